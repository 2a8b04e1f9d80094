#pragma once
// How the station window looks: the dialog's Japanese face, sizes an
// operator reads from two metres, and a colour and a symbol per outcome, so
// that no one has to tell red from green.

#include <QColor>
#include <QFont>
#include <QString>

// The dialog's face at a pixel size of the station's own.
QFont StationFont(int pixelSize);

// The face of a label: a Latin face first, as the Japanese face's Latin
// letters and digits come out of Qt's PDF without their text (a viewer's
// copy and pdftotext would find no serial number), then the dialog's.
QFont LabelFont();

// Pixel sizes (logical: a scaled screen scales them).
inline constexpr int kBodyPixels = 14;
inline constexpr int kTileStatePixels = 26;  // a tile's state, read from two metres
inline constexpr int kTileSerialPixels = 20;
inline constexpr int kCountPixels = 28;

// What a tile shows: its look follows the unit's state.
enum class TileLook { Idle, Working, Ok, Failed, Refused };

struct TileColours {
    QColor background;
    QColor text;
};
TileColours ColoursOf(TileLook look);
QString SymbolOf(TileLook look);
