#pragma once
// A unit's tile: its port, serial number, unit type and own values, and its
// state in a colour, a symbol and words large enough to read from two
// metres, with a bar of the pieces while it is written.

#include <QFrame>

#include "station/station_board.h"
#include "station/station_style.h"

class QLabel;
class QProgressBar;
class QPushButton;

// What the tile's state line says: the symbol and the words.
QString TileStateText(const UnitTileState& tile);
TileLook LookOf(TileState state);
// The unit type's name as the dialog's unit type field shows it, "" before
// the unit was read.
QString TileTypeText(const UnitTileState& tile);
// The row and the unit's own values: "行 3　unit-id=21　channel=33".
QString TileValuesText(const UnitTileState& tile);

class UnitTile : public QFrame {
    Q_OBJECT
public:
    // labels: whether a label may be reprinted from here.
    UnitTile(bool labels, QWidget* parent = nullptr);

    void Show(const UnitTileState& tile);
    const std::string& Port() const { return m_port; }

Q_SIGNALS:
    void ReprintAsked(const QString& port);

private:
    std::string m_port;
    bool m_labels;
    QLabel* m_portLine;
    QLabel* m_state;
    QLabel* m_serial;
    QLabel* m_type;
    QLabel* m_values;
    QLabel* m_reason;
    QProgressBar* m_pieces;
    QPushButton* m_reprint;
};
