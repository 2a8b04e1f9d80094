/*
 * Turns a unit's values into a label, as a PDF or on a printer. Both ways set up a page of the
 * label's size and meet in PaintOn, which encodes the QR code before it starts a painter, so
 * values too long for a code stop the label before anything is drawn. Lengths are held in
 * millimetres or in modules of the code and become device units only in PaintLabel, so one drawing
 * serves devices of any resolution.
 */
#include "station/unit_label.h"

#include <qrencode.h>

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <memory>

#include "station/qt_text.h"
#include "station/station_style.h"

namespace {

// UTF-8, so that a scanner reads a Japanese unit type name as such.
constexpr unsigned kEciUtf8 = 26;
// Around the code, in modules: the code's own standard asks for four.
constexpr int kQuietModules = 4;
constexpr double kMarginMm = 1.5;
constexpr double kGapMm = 1.5;
// The serial number stands out; the rest shares what height is left.
constexpr double kSerialShare = 1.6;

// Lets unique_ptr release the library's objects with the library's own functions, on the early
// returns of EncodeQr too.
struct QrCodeFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};
struct QrInputFree {
    void operator()(QRinput* input) const { QRinput_free(input); }
};

// The label's lines beside the code, the serial number's first.
std::vector<QString> TextLines(const LabelContent& content)
{
    // A serial number's controls would print it turned around or cut.
    std::vector<QString> lines{OutsideText(content.serial), Utf8(content.unitType)};
    for (const auto& [key, value] : content.values) lines.push_back(OutsideText(key + " " + value));
    return lines;
}

// The largest pixel size at which every line fits width and the lines
// together height (the first kSerialShare times as tall as the others).
double FittingSize(const QFont& base, const std::vector<QString>& lines, double width, double height)
{
    // TextLines gives at least two lines, so the subtraction cannot wrap. With four lines the
    // shares are 1.6 + 3 = 4.6: a height of 460 gives 100 a share, and size starts at 100 / 1.25 =
    // 80, the serial number's line at 128.
    const double shares = kSerialShare + static_cast<double>(lines.size() - 1);
    double size = height / shares / 1.25;
    QFont font = base;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double factor = i == 0 ? kSerialShare : 1.0;
        font.setPixelSize(std::max(1, static_cast<int>(size * factor)));
        const double needed = QFontMetricsF(font).horizontalAdvance(lines[i]);
        // Each line is measured at the size the earlier ones left, and size only goes down: a line
        // that needs 300 where 200 is free takes 80 to about 53. The result is for the plain
        // lines; the caller multiplies it by kSerialShare for the first.
        if (needed > width) size *= width / needed;
    }
    return size;
}

}  // namespace

std::string LabelCodeText(const LabelContent& content)
{
    // The serial number goes in as it is, not through OutsideText as on the printed lines. Serial
    // A1, type X and channel 33 give "serial=A1", "type=X" and "channel=33", with no line end
    // after the last.
    std::string text = "serial=" + content.serial + "\ntype=" + content.unitType;
    for (const auto& [key, value] : content.values) text += "\n" + key + "=" + value;
    return text;
}

std::optional<QrMatrix> EncodeQr(const std::string& text)
{
    // Version 0 lets the library take the smallest code that holds the text. The ECI header has to
    // be appended ahead of the data, since it tells how the bytes after it are to be read.
    const std::unique_ptr<QRinput, QrInputFree> input(QRinput_new2(0, QR_ECLEVEL_M));
    if (!input || QRinput_appendECIheader(input.get(), kEciUtf8) != 0 ||
        QRinput_append(input.get(), QR_MODE_8, static_cast<int>(text.size()),
                       reinterpret_cast<const unsigned char*>(text.data())) != 0)
        return std::nullopt;
    const std::unique_ptr<QRcode, QrCodeFree> code(QRcode_encodeInput(input.get()));
    // Text too long for the largest code ends here, and PaintOn turns the empty result into its
    // message.
    if (!code) return std::nullopt;
    QrMatrix matrix;
    matrix.size = code->width;
    // Filled in the library's order, row after row, which is the order QrMatrix::At counts on:
    // module (x, y) is at y * size + x.
    matrix.dark.resize(static_cast<std::size_t>(code->width) * code->width);
    // The lowest bit of each module tells dark or light.
    for (std::size_t i = 0; i < matrix.dark.size(); ++i) matrix.dark[i] = (code->data[i] & 1) != 0;
    return matrix;
}

void PaintLabel(QPainter& painter, const QRectF& area, const LabelContent& content, const QrMatrix& code)
{
    // Device units in a millimetre: at 254 dots per inch it is 10, and the margin of 1.5 mm
    // becomes 15 units.
    const double perMm = painter.device()->logicalDpiY() / 25.4;
    const QRectF inner = area.adjusted(kMarginMm * perMm, kMarginMm * perMm, -kMarginMm * perMm, -kMarginMm * perMm);
    painter.save();
    painter.fillRect(area, Qt::white);

    // The code as a square at the left, as tall as the label allows.
    const double side = std::min(inner.height(), inner.width() / 2);
    // The quiet zone lies within side, not around it. A code of 33 modules is divided as 33 + 2 *
    // 4 = 41, so a side of 410 gives modules of 10, and the first dark one starts 40 in from the
    // edge.
    const double module = side / (code.size + 2 * kQuietModules);
    const QPointF origin(inner.left() + kQuietModules * module, inner.top() + (inner.height() - side) / 2 +
                                                                    kQuietModules * module);
    // An outline would make each dark module larger than its square and eat into the light ones
    // beside it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < code.size; ++y)
        for (int x = 0; x < code.size; ++x)
            if (code.At(x, y)) painter.drawRect(QRectF(origin.x() + x * module, origin.y() + y * module, module, module));

    const QRectF text(inner.left() + side + kGapMm * perMm, inner.top(), inner.width() - side - kGapMm * perMm,
                      inner.height());
    const std::vector<QString> lines = TextLines(content);
    QFont font = LabelFont();
    const double size = FittingSize(font, lines, text.width(), text.height());
    painter.setPen(Qt::black);
    double y = text.top();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Has to round and scale as FittingSize does, or the lines drawn are not the ones that
        // were measured.
        font.setPixelSize(std::max(1, static_cast<int>(size * (i == 0 ? kSerialShare : 1.0))));
        font.setBold(i == 0);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        // drawText places the baseline, while y is the top of the line, hence the ascent.
        painter.drawText(QPointF(text.left(), y + metrics.ascent()), lines[i]);
        y += metrics.height();
    }
    painter.restore();
}

namespace {

QPageLayout LabelLayout(QSizeF sizeMm)
{
    // QPageSize is given the short side as its width, and the orientation turns it back: a label
    // of 62 x 29 becomes a page of 29 x 62 in landscape. ExactMatch keeps Qt from taking a
    // standard size that is merely close.
    const QSizeF portrait(std::min(sizeMm.width(), sizeMm.height()), std::max(sizeMm.width(), sizeMm.height()));
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       sizeMm.width() > sizeMm.height() ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

bool PaintOn(QPagedPaintDevice& device, const LabelContent& content, std::string& why)
{
    const std::optional<QrMatrix> code = EncodeQr(LabelCodeText(content));
    if (!code) {
        why = "the values do not fit a QR code";
        return false;
    }
    QPainter painter;
    if (!painter.begin(&device)) {
        why = "the label cannot be drawn";
        return false;
    }
    PaintLabel(painter, QRectF(0, 0, device.width(), device.height()), content, *code);
    return painter.end();
}

}  // namespace

std::optional<std::string> LabelPdf(const LabelContent& content, QSizeF sizeMm, std::string& why)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The buffer is declared first so that it outlives the writer, and the block ends the
        // writer before the buffer is read.
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("unitsetter-station"));
        writer.setTitle(Utf8(content.serial));
        if (!writer.setPageLayout(LabelLayout(sizeMm))) {
            why = "the label size cannot be set";
            return std::nullopt;
        }
        if (!PaintOn(writer, content, why)) return std::nullopt;
    }
    return buffer.data().toStdString();
}

bool PrintLabelOn(const QString& printer, const LabelContent& content, QSizeF sizeMm, std::string& why)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(printer);
    // An unknown name gives a null info; it is turned down before a QPrinter is made from it.
    if (info.isNull()) {
        why = "no printer named " + printer.toStdString();
        return false;
    }
    QPrinter device(info, QPrinter::HighResolution);
    device.setFullPage(true);
    device.setDocName(Utf8(content.serial));
    if (!device.setPageLayout(LabelLayout(sizeMm))) {
        why = "the printer takes no label of that size";
        return false;
    }
    return PaintOn(device, content, why);
}
