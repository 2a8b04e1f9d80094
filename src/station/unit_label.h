#pragma once
// The label stuck on a unit once it was written and verified: its unit type,
// serial number and the values of its own (unit ID, channel ...) in text,
// and the same in a QR code, for a scanner at the next station.

#include <QSizeF>
#include <QString>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QPainter;
class QRectF;

struct LabelContent {
    std::string unitType;  // as the dialog's unit type field shows it
    std::string serial;
    std::vector<std::pair<std::string, std::string>> values;  // item key, value as written
};

// The label as 62 x 29 mm, a common roll of address labels.
inline constexpr double kDefaultLabelWidthMm = 62;
inline constexpr double kDefaultLabelHeightMm = 29;
// The smallest a label may be set to: below it no QR code of a few values
// can be read.
inline constexpr double kMinimumLabelMm = 15;
inline constexpr double kMaximumLabelMm = 300;

// What the QR code holds, UTF-8: a line per field, "serial=...",
// "type=...", then "KEY=VALUE" for each value.
std::string LabelCodeText(const LabelContent& content);

// The QR code's modules, row by row: true for dark. None when the text does
// not fit a QR code.
struct QrMatrix {
    int size = 0;
    std::vector<bool> dark;

    bool At(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x]; }
};
std::optional<QrMatrix> EncodeQr(const std::string& text);

// Draws the label onto area of painter: the QR code at the left, the texts
// at its right, each shrunk to fit.
void PaintLabel(QPainter& painter, const QRectF& area, const LabelContent& content, const QrMatrix& code);

// The label as a one-page PDF of sizeMm; empty with why when it cannot be made.
std::optional<std::string> LabelPdf(const LabelContent& content, QSizeF sizeMm, std::string& why);

// Sends the label to the printer of that name (a CUPS queue); false with why.
bool PrintLabelOn(const QString& printer, const LabelContent& content, QSizeF sizeMm, std::string& why);
