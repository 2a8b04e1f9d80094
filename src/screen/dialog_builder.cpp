#include "screen/dialog_builder.h"

#include <QCheckBox>
#include <QEvent>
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
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "form/accessible_names.h"
#include "form/dialog_template.h"
#include "form/screen_layouts.h"
#include "screen/control_widgets.h"

namespace {

constexpr const char* kTemplateIndexProperty = "unitsetterTemplateIndex";

int RoundToInt(double value) { return static_cast<int>(std::lround(value)); }

// Height a label needs for its text at its width.
int LabelHeightNeeded(QLabel& label)
{
    const int lineHeight = QFontMetrics(label.font()).height();
    return label.wordWrap() ? std::max(label.heightForWidth(label.width()), lineHeight) : lineHeight;
}

void GrowEvenlyToHeight(QRect& rect, int height)
{
    if (height > rect.height()) rect.adjust(0, -(height - rect.height()) / 2, 0, (height - rect.height() + 1) / 2);
}

// Fits captions to their controls. The fallback font sets kana full-width,
// where the dialog font sets them narrower, and it is taller. A caption keeps
// the dialog font's size: its control first grows into the free room beside
// it, then the caption is set condensed, down to three quarters of its width;
// only a caption that still does not fit shrinks, down to a floor; a check
// box, button or label that then still does not fit, or a label lower than
// its lines, grows regardless. Each font state is measured once, as opening
// the dialog measures some 150 captions.
class CaptionFitter {
public:
    explicit CaptionFitter(int floorPixels) : m_floorPixels(floorPixels) {}

    void Fit(QWidget& widget, const ControlTemplate& tmpl, const QString& caption,
             const std::function<int()>& freeRightEdge)
    {
        if (caption.isEmpty()) return;
        auto* label = qobject_cast<QLabel*>(&widget);
        if (label && label->wordWrap()) {
            FitWrapped(*label, freeRightEdge);
            return;
        }
        const int chrome = Chrome(widget, tmpl);
        QFont font = widget.font();
        int width = LongestLineWidth(font, caption);
        QRect rect = widget.geometry();
        if (width > rect.width() - chrome) {
            const int grown = std::min(width + chrome, freeRightEdge() - rect.left());
            if (grown > rect.width()) rect.setWidth(grown);
        }
        const int room = rect.width() - chrome;
        for (int stretch = 100 - kStretchStep; width > room && stretch >= kNarrowestStretch; stretch -= kStretchStep) {
            font.setStretch(stretch);
            width = LongestLineWidth(font, caption);
        }
        for (int pixels = font.pixelSize() - 1; width > room && pixels >= m_floorPixels; --pixels) {
            font.setPixelSize(pixels);
            width = LongestLineWidth(font, caption);
        }
        if (font != widget.font()) widget.setFont(font);
        if (width > room) rect.setWidth(width + chrome);
        const int lines = static_cast<int>(caption.count(u'\n')) + 1;
        if (label) {
            GrowEvenlyToHeight(rect, QFontMetrics(font).height() * lines + 2 * label->frameWidth());
        } else if (tmpl.kind == ControlKind::CheckBox && lines > 1) {
            GrowEvenlyToHeight(rect, QFontMetrics(font).height() * lines);
        }
        if (rect != widget.geometry()) widget.setGeometry(rect);
    }

private:
    static constexpr int kNarrowestStretch = 75;
    static constexpr int kStretchStep = 5;

    static int LongestLineWidth(const QFont& font, const QString& text)
    {
        const QFontMetrics metrics(font);
        int widest = 0;
        for (const QString& line : text.split(u'\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
        return widest;
    }

    // What a control draws beside its caption, in pixels.
    int Chrome(QWidget& widget, const ControlTemplate& tmpl)
    {
        switch (tmpl.kind) {
        case ControlKind::CheckBox:
            if (m_checkBoxChrome < 0) {
                // The same for every check box of the dialog's style.
                QStyleOptionButton option;
                option.initFrom(&widget);
                m_checkBoxChrome = widget.style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, &widget) +
                                   widget.style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, &widget) + 1;
            }
            return m_checkBoxChrome;
        case ControlKind::Button:
            return 6;
        case ControlKind::GroupBox:
            return 16;
        default:
            return 0;
        }
    }

    // A text laid out on several lines, which must not wrap further: it may
    // grow to the right, be set condensed, then shrink.
    void FitWrapped(QLabel& label, const std::function<int()>& freeRightEdge)
    {
        QRect rect = label.geometry();
        if (LabelHeightNeeded(label) > rect.height()) {
            rect.setRight(std::max(rect.right(), freeRightEdge()));
            label.setGeometry(rect);
        }
        QFont font = label.font();
        for (int stretch = 100 - kStretchStep; LabelHeightNeeded(label) > rect.height() && stretch >= kNarrowestStretch;
             stretch -= kStretchStep) {
            font.setStretch(stretch);
            label.setFont(font);
        }
        for (int pixels = font.pixelSize() - 1; LabelHeightNeeded(label) > rect.height() && pixels >= m_floorPixels;
             --pixels) {
            font.setPixelSize(pixels);
            label.setFont(font);
        }
        GrowEvenlyToHeight(rect, LabelHeightNeeded(label));
        label.setGeometry(rect);
    }

    int m_floorPixels;
    int m_checkBoxChrome = -1;
};

// Where a control's place is, in pixels, as shown: a list's template height
// includes its dropped-down part, and closed it is as high as an edit.
QRect PlaceOf(const DialogBaseUnits& units, const ControlTemplate& tmpl)
{
    QRect rect = MapDialogRect(units, tmpl.x, tmpl.y, tmpl.w, tmpl.h);
    if (tmpl.kind == ControlKind::List)
        rect.setHeight(std::min(rect.height(), MapDialogRect(units, 0, tmpl.y, 0, 14).height()));
    return rect;
}

// The right edge up to which the control at index may grow: short of the
// nearest control to its right on its row that some screen shows with it,
// inside a group box around it, and inside the dialog.
int FreeRightEdge(std::size_t index, const std::vector<QRect>& places, const ScreenLayouts& layouts,
                  int dialogWidth)
{
    constexpr int kSpacing = 2;
    constexpr int kGroupFrame = 4;
    const QRect& own = places[index];
    int edge = dialogWidth - kSpacing;
    for (std::size_t other = 0; other < places.size(); ++other) {
        const QRect& place = places[other];
        const bool sameRow = place.top() <= own.bottom() && own.top() <= place.bottom();
        if (other == index || !sameRow || place.right() <= own.left()) continue;
        if (!layouts.SeenTogether(index, other)) continue;
        if (kDialogTemplate[other].kind == ControlKind::GroupBox && place.contains(own)) {
            edge = std::min(edge, place.right() - kGroupFrame);
        } else if (place.left() > own.left()) {
            edge = std::min(edge, place.left() - kSpacing);
        }
    }
    return edge;
}

// Fits the captions of controls hidden at start when each is first shown:
// most of them never are, for any one unit type, and measuring text is the
// dearest part of building the dialog.
class DeferredCaptionFits : public QObject {
public:
    DeferredCaptionFits(QWidget& dialog, std::vector<QRect> places, ScreenLayouts layouts, int floorPixels)
        : QObject(&dialog),
          m_places(std::move(places)),
          m_dialogWidth(dialog.width()),
          m_layouts(std::move(layouts)),
          m_fitter(floorPixels)
    {
    }

    // Fits widget's caption now when it is shown, else when it is first shown.
    void Fit(QWidget& widget, std::size_t index)
    {
        if (CaptionForDisplay(kDialogTemplate[index].caption).isEmpty()) return;
        if (widget.isVisibleTo(widget.parentWidget())) {
            FitNow(widget, index);
        } else {
            m_waiting.emplace(&widget, index);
            widget.installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShowToParent) {
            const auto found = m_waiting.find(watched);
            if (found != m_waiting.end()) {
                auto* widget = static_cast<QWidget*>(watched);
                const std::size_t index = found->second;
                m_waiting.erase(found);
                widget->removeEventFilter(this);
                FitNow(*widget, index);
            }
        }
        return false;
    }

private:
    void FitNow(QWidget& widget, std::size_t index)
    {
        m_fitter.Fit(widget, kDialogTemplate[index], CaptionForDisplay(kDialogTemplate[index].caption),
                     [&] { return FreeRightEdge(index, m_places, m_layouts, m_dialogWidth); });
    }

    std::vector<QRect> m_places;
    int m_dialogWidth;
    ScreenLayouts m_layouts;
    CaptionFitter m_fitter;
    std::unordered_map<QObject*, std::size_t> m_waiting;
};

// Controls without a caption of their own get the name derived for them; an
// address control's four fields are numbered after it.
void NameForScreenReaders(QWidget& widget, const std::string& name)
{
    if (name.empty()) return;
    const QString text = QString::fromUtf8(name);
    widget.setAccessibleName(text);
    if (auto* address = qobject_cast<IpAddressControl*>(&widget)) {
        for (int i = 0; i < 4; ++i) address->Field(i)->setAccessibleName(QStringLiteral("%1 %2/4").arg(text).arg(i + 1));
    }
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

    ScreenLayouts layouts;
    const std::vector<std::string> names = AccessibleNames(layouts);
    std::vector<QRect> places(kDialogTemplate.size());
    std::vector<std::size_t> byOrder(kDialogTemplate.size());
    for (std::size_t i = 0; i < kDialogTemplate.size(); ++i) {
        places[i] = PlaceOf(units, kDialogTemplate[i]);
        byOrder[static_cast<std::size_t>(kDialogTemplate[i].order)] = i;
    }

    // A caption with no free room beside it shrinks, to no less than 10 px at 96 DPI.
    auto* captions =
        new DeferredCaptionFits(dialog, places, std::move(layouts), std::max(1, RoundToInt(10.0 * dpi / 96.0)));
    DialogControls controls;
    controls.inOrder.reserve(kDialogTemplate.size());
    QWidget* previousTabStop = nullptr;
    for (std::size_t index : byOrder) {
        const ControlTemplate& tmpl = kDialogTemplate[index];
        QWidget* widget = CreateControl(dialog, tmpl);
        widget->setProperty(kTemplateIndexProperty, static_cast<int>(index));
        if (tmpl.id != kUnnamedControl) widget->setObjectName(QString::number(tmpl.id));
        widget->setGeometry(places[index]);
        widget->setVisible(tmpl.visibleAtStart);
        captions->Fit(*widget, index);
        NameForScreenReaders(*widget, names[index]);
        widget->setFocusPolicy(tmpl.IsTabStop() ? Qt::StrongFocus : Qt::NoFocus);
        if (tmpl.IsTabStop()) {
            if (previousTabStop) QWidget::setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        }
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
