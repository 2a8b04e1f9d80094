#include "screen/dialog_builder.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "screen/control_widgets.h"
#include "form/dialog_template.h"

namespace {

constexpr const char* kTemplateIndexProperty = "unitsetterTemplateIndex";

int RoundToInt(double value) { return static_cast<int>(std::lround(value)); }

int LongestLineWidth(const QFont& font, const QString& text)
{
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString& line : text.split(u'\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// Room for the caption inside a control, in pixels, leaving what the style
// draws around it.
int CaptionRoom(QWidget& widget, const ControlTemplate& tmpl)
{
    const int width = widget.width();
    switch (tmpl.kind) {
    case ControlKind::CheckBox: {
        QStyleOptionButton option;
        option.initFrom(&widget);
        const int indicator = widget.style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, &widget);
        const int spacing = widget.style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, &widget);
        return width - indicator - spacing - 1;
    }
    case ControlKind::Button:
        return width - 6;
    case ControlKind::GroupBox:
        return width - 16;
    default:
        return width;
    }
}

// Height a label needs for its text at its width.
int LabelHeightNeeded(QLabel& label)
{
    const int lineHeight = QFontMetrics(label.font()).height();
    return label.wordWrap() ? std::max(label.heightForWidth(label.width()), lineHeight) : lineHeight;
}

bool CaptionFits(QWidget& widget, const ControlTemplate& tmpl, const QString& caption)
{
    if (auto* label = qobject_cast<QLabel*>(&widget); label && label->wordWrap())
        return LabelHeightNeeded(*label) <= widget.height();
    return LongestLineWidth(widget.font(), caption) <= CaptionRoom(widget, tmpl);
}

// The fallback font is wider and taller than the template was laid out for:
// shrink a caption's font until it fits its control, down to a floor; a
// label or check box that still does not fit, or a label lower than one
// line, grows instead.
void FitCaption(QWidget& widget, const ControlTemplate& tmpl, const QString& caption, int floorPixels)
{
    if (caption.isEmpty()) return;
    QFont font = widget.font();
    int pixelSize = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    while (pixelSize > floorPixels && !CaptionFits(widget, tmpl, caption)) {
        --pixelSize;
        font.setPixelSize(pixelSize);
        widget.setFont(font);
    }
    QRect rect = widget.geometry();
    auto* label = qobject_cast<QLabel*>(&widget);
    if (!label) {
        // Check boxes and buttons widen to the right to show their whole caption.
        const int missing = LongestLineWidth(widget.font(), caption) - CaptionRoom(widget, tmpl);
        if ((tmpl.kind == ControlKind::CheckBox || tmpl.kind == ControlKind::Button) && missing > 0) {
            rect.setWidth(rect.width() + missing);
            widget.setGeometry(rect);
        }
        return;
    }
    if (!label->wordWrap()) {
        const int width = LongestLineWidth(widget.font(), caption) + 2 * label->frameWidth();
        if (width > rect.width()) rect.setWidth(width);
    }
    const int height = LabelHeightNeeded(*label) + 2 * label->frameWidth();
    if (height > rect.height()) rect.adjust(0, -(height - rect.height()) / 2, 0, (height - rect.height() + 1) / 2);
    widget.setGeometry(rect);
}

QWidget* CreateControl(QWidget& dialog, const ControlTemplate& tmpl)
{
    const QString caption = CaptionForDisplay(tmpl.caption);
    switch (tmpl.kind) {
    case ControlKind::CheckBox:
        return new QCheckBox(caption, &dialog);
    case ControlKind::Button: {
        auto* button = new QPushButton(caption, &dialog);
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    }
    case ControlKind::List:
        return new DropDownList(&dialog);
    case ControlKind::Edit: {
        QLineEdit* edit = tmpl.Has(kDigits) ? new DigitsEdit(&dialog) : new QLineEdit(&dialog);
        edit->setReadOnly(tmpl.Has(kReadOnly));
        edit->setAlignment((tmpl.Has(kRight) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        edit->setText(caption);
        if (tmpl.Has(kReadOnly)) {
            // A read-only edit looks like a disabled one's face, as the system draws it.
            QPalette palette = edit->palette();
            palette.setColor(QPalette::Base, palette.color(QPalette::Window));
            edit->setPalette(palette);
        }
        return edit;
    }
    case ControlKind::IpAddress:
        return new IpAddressControl(&dialog);
    case ControlKind::Text: {
        auto* label = new QLabel(caption, &dialog);
        label->setTextFormat(Qt::PlainText);
        Qt::Alignment align = tmpl.Has(kRight) ? Qt::AlignRight : Qt::AlignLeft;
        if (tmpl.Has(kVCentred)) {
            align |= Qt::AlignVCenter;
        } else {
            align |= Qt::AlignTop;
            // Only texts laid out on several lines wrap; a one-line caption
            // stays on one line, where the wider fallback font would
            // otherwise push its last characters onto a line nobody sees.
            label->setWordWrap(caption.contains(u'\n'));
        }
        label->setAlignment(align);
        if (tmpl.Has(kEdge)) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        return label;
    }
    case ControlKind::HLine:
    case ControlKind::VLine: {
        auto* line = new QFrame(&dialog);
        line->setFrameShape(tmpl.kind == ControlKind::HLine ? QFrame::HLine : QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }
    case ControlKind::GroupBox:
        return new QGroupBox(caption, &dialog);
    }
    return nullptr;
}

}  // namespace

DialogBaseUnits BaseUnitsForDpi(double logicalDpi)
{
    const double scale = logicalDpi > 0 ? logicalDpi / 96.0 : 1.0;
    return DialogBaseUnits{6.0 * scale, 12.0 * scale};
}

QRect MapDialogRect(const DialogBaseUnits& units, int x, int y, int w, int h)
{
    const int left = RoundToInt(x * units.x / 4.0);
    const int top = RoundToInt(y * units.y / 8.0);
    const int right = RoundToInt((x + w) * units.x / 4.0);
    const int bottom = RoundToInt((y + h) * units.y / 8.0);
    return QRect(left, top, right - left, bottom - top);
}

QFont DialogFont(double logicalDpi)
{
    const double scale = logicalDpi > 0 ? logicalDpi / 96.0 : 1.0;
    const QStringList families = QFontDatabase::families();
    QFont font;
    if (families.contains(QStringLiteral("MS UI Gothic"))) {
        font.setFamily(QStringLiteral("MS UI Gothic"));
    } else {
        font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
                          QStringLiteral("IPAPGothic"), QStringLiteral("VL PGothic"),
                          QStringLiteral("Droid Sans Fallback")});
        font.setStyleHint(QFont::SansSerif);
    }
    // 9 pt at 96 DPI.
    font.setPixelSize(std::max(1, RoundToInt(12.0 * scale)));
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

QString CaptionForDisplay(std::string_view caption)
{
    QString text = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
    // Some message texts break a line with a bare CR.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return text;
}

QString CaptionFromDisplay(const QString& shown)
{
    QString text = shown;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text;
}

DialogControls BuildDialogControls(QWidget& dialog)
{
    const double dpi = dialog.logicalDpiY();
    const DialogBaseUnits units = BaseUnitsForDpi(dpi);
    dialog.setFont(DialogFont(dpi));
    dialog.setFixedSize(MapDialogRect(units, 0, 0, kDialogWidthDu, kDialogHeightDu).size());

    std::vector<std::size_t> byOrder(kDialogTemplate.size());
    for (std::size_t i = 0; i < kDialogTemplate.size(); ++i)
        byOrder[static_cast<std::size_t>(kDialogTemplate[i].order)] = i;

    // Captions shrink to no less than 10 px at 96 DPI; beyond that they grow.
    const int captionFloor = std::max(1, RoundToInt(10.0 * dpi / 96.0));
    const int labelFloor = std::max(1, RoundToInt(9.0 * dpi / 96.0));
    DialogControls controls;
    controls.inOrder.reserve(kDialogTemplate.size());
    QWidget* previousTabStop = nullptr;
    for (std::size_t index : byOrder) {
        const ControlTemplate& tmpl = kDialogTemplate[index];
        QWidget* widget = CreateControl(dialog, tmpl);
        widget->setProperty(kTemplateIndexProperty, static_cast<int>(index));
        if (tmpl.id != kUnnamedControl) widget->setObjectName(QString::number(tmpl.id));
        QRect rect = MapDialogRect(units, tmpl.x, tmpl.y, tmpl.w, tmpl.h);
        if (tmpl.kind == ControlKind::List) {
            // The template's height includes the dropped-down part; the
            // closed list is as high as an edit.
            rect.setHeight(std::min(rect.height(), MapDialogRect(units, 0, tmpl.y, 0, 14).height()));
        }
        widget->setGeometry(rect);
        // A label that grew would slip under the control beside it: labels
        // may shrink a little further.
        FitCaption(*widget, tmpl, CaptionForDisplay(tmpl.caption),
                   tmpl.kind == ControlKind::Text ? labelFloor : captionFloor);
        widget->setFocusPolicy(tmpl.IsTabStop() ? Qt::StrongFocus : Qt::NoFocus);
        if (tmpl.IsTabStop()) {
            if (previousTabStop) QWidget::setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        }
        widget->setVisible(tmpl.visibleAtStart);
        if (tmpl.id != kUnnamedControl) controls.byId.emplace(tmpl.id, widget);
        controls.inOrder.push_back(widget);
    }
    return controls;
}

const ControlTemplate* TemplateOf(const QWidget* widget)
{
    if (!widget) return nullptr;
    bool ok = false;
    const int index = widget->property(kTemplateIndexProperty).toInt(&ok);
    if (!ok || index < 0 || index >= static_cast<int>(kDialogTemplate.size())) return nullptr;
    return &kDialogTemplate[static_cast<std::size_t>(index)];
}
