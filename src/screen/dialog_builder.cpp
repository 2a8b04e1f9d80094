#include "screen/dialog_builder.h"

#include <QAccessible>
#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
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
#include "screen/text_fitting.h"

namespace {

// Which template entry built each control, kept beside the controls on
// their surface: a dynamic property on each control costs a lookup among
// its class's properties and an event, some 2 000 instructions apiece.
class TemplateIndexes : public QObject {
public:
    explicit TemplateIndexes(QWidget& surface) : QObject(&surface) {}
    std::unordered_map<const QWidget*, std::size_t> byWidget;

    static const TemplateIndexes* Of(const QWidget& surface)
    {
        for (const QObject* child : surface.children())
            if (const auto* indexes = dynamic_cast<const TemplateIndexes*>(child)) return indexes;
        return nullptr;
    }
};

int RoundToInt(double value) { return static_cast<int>(std::lround(value)); }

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

// Fits the captions and values of controls hidden at start when each is
// first shown: most of them never are, for any one unit type, and measuring
// text is the dearest part of building the dialog.
class DeferredTextFits : public QObject {
public:
    DeferredTextFits(QWidget& dialog, std::vector<QRect> places, ScreenLayouts layouts, int floorPixels)
        : QObject(&dialog),
          m_places(std::move(places)),
          m_dialogWidth(dialog.width()),
          m_layouts(std::move(layouts)),
          m_fitter(floorPixels)
    {
    }

    // Fits widget's texts now when it is shown, else when it is first shown.
    void Fit(QWidget& widget, std::size_t index)
    {
        if (!HasTextToFit(kDialogTemplate[index])) return;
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
        m_fitter.Fit(widget, kDialogTemplate[index],
                     [&] { return FreeRightEdge(index, m_places, m_layouts, m_dialogWidth); });
        if (kDialogTemplate[index].kind == ControlKind::CheckBox && !kDialogTemplate[index].visibleAtStart)
            ShareFaceWithRow(widget, index);
    }

    // Item check boxes side by side on a row take one face: the smallest
    // size and narrowest stretch that any of them needed, which fits them all.
    void ShareFaceWithRow(QWidget& widget, std::size_t index)
    {
        auto stretchOf = [](const QFont& font) { return font.stretch() > 0 ? font.stretch() : 100; };
        for (const auto& [peer, peerIndex] : m_fittedBoxes) {
            if (m_places[peerIndex].top() != m_places[index].top() || !m_layouts.SeenTogether(index, peerIndex))
                continue;
            QFont shared = widget.font();
            shared.setPixelSize(std::min(shared.pixelSize(), peer->font().pixelSize()));
            shared.setStretch(std::min(stretchOf(shared), stretchOf(peer->font())));
            if (widget.font() != shared) widget.setFont(shared);
            if (peer->font() != shared) peer->setFont(shared);
        }
        m_fittedBoxes.emplace_back(&widget, index);
    }

    std::vector<QRect> m_places;
    int m_dialogWidth;
    ScreenLayouts m_layouts;
    ControlTextFitter m_fitter;
    std::unordered_map<QObject*, std::size_t> m_waiting;
    std::vector<std::pair<QWidget*, std::size_t>> m_fittedBoxes;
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
    } else if (auto* label = qobject_cast<QLabel*>(&widget)) {
        SpeakLineText(*label);
    }
}

// The names are derived from the whole template, and naming a widget makes
// Qt build its accessibility interface there and then: both wait until a
// screen reader is there, which on most stations it never is.
class ScreenReaderNames : public QObject, public QAccessible::ActivationObserver {
public:
    ScreenReaderNames(QWidget& surface, std::vector<QWidget*> byIndex)
        : QObject(&surface), m_byIndex(std::move(byIndex))
    {
        if (QAccessible::isActive()) {
            Apply();
        } else {
            QAccessible::installActivationObserver(this);
        }
    }
    ~ScreenReaderNames() override { QAccessible::removeActivationObserver(this); }
    ScreenReaderNames(const ScreenReaderNames&) = delete;
    ScreenReaderNames& operator=(const ScreenReaderNames&) = delete;

    void accessibilityActiveChanged(bool active) override
    {
        if (active) Apply();
    }

private:
    void Apply()
    {
        if (m_named) return;
        m_named = true;
        const std::vector<std::string> names = AccessibleNames(ScreenLayouts{});
        for (std::size_t index = 0; index < m_byIndex.size(); ++index) NameForScreenReaders(*m_byIndex[index], names[index]);
    }

    std::vector<QWidget*> m_byIndex;  // by template index; children of the surface, as this is
    bool m_named = false;
};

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
        // Most edits start blank; setting a blank text still lays it out.
        if (!caption.isEmpty()) edit->setText(caption);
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
    if (caption.find('\r') != std::string_view::npos)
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
    std::vector<QRect> places(kDialogTemplate.size());
    std::vector<std::size_t> byOrder(kDialogTemplate.size());
    for (std::size_t i = 0; i < kDialogTemplate.size(); ++i) {
        places[i] = PlaceOf(units, kDialogTemplate[i]);
        byOrder[static_cast<std::size_t>(kDialogTemplate[i].order)] = i;
    }

    // A text with no free room beside it shrinks, to no less than 10 px at 96 DPI.
    auto* captions =
        new DeferredTextFits(dialog, places, std::move(layouts), std::max(1, RoundToInt(10.0 * dpi / 96.0)));
    auto* indexes = new TemplateIndexes(dialog);
    DialogControls controls;
    controls.inOrder.reserve(kDialogTemplate.size());
    QWidget* previousTabStop = nullptr;
    for (std::size_t index : byOrder) {
        const ControlTemplate& tmpl = kDialogTemplate[index];
        QWidget* widget = CreateControl(dialog, tmpl);
        indexes->byWidget.emplace(widget, index);
        if (tmpl.id != kUnnamedControl) widget->setObjectName(QString::number(tmpl.id));
        widget->setGeometry(places[index]);
        widget->setVisible(tmpl.visibleAtStart);
        widget->setFocusPolicy(tmpl.IsTabStop() ? Qt::StrongFocus : Qt::NoFocus);
        if (tmpl.IsTabStop()) {
            if (previousTabStop) QWidget::setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        }
        if (tmpl.id != kUnnamedControl) controls.byId.emplace(tmpl.id, widget);
        controls.inOrder.push_back(widget);
    }
    // Fitting runs over all the controls once they are built, not control by
    // control between the creations: one kind of work at a time keeps its
    // code in the processor's cache (about 7 % fewer instruction-cache misses).
    std::vector<QWidget*> byIndex(kDialogTemplate.size());
    for (std::size_t order = 0; order < byOrder.size(); ++order) {
        byIndex[byOrder[order]] = controls.inOrder[order];
        captions->Fit(*controls.inOrder[order], byOrder[order]);
    }
    new ScreenReaderNames(dialog, std::move(byIndex));
    return controls;
}

QWidget& AddScrollingSurface(QWidget& dialog)
{
    dialog.setFont(DialogFont(dialog.logicalDpiY()));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* surface = new QWidget(&dialog);
    layout->addWidget(surface);
    return *surface;
}

namespace {

// Moves surface into a scroll area in its place, once a screen is found too
// small for it. Not at start: every control built inside a scroll area
// costs about a tenth more to create, on the many screens that hold the
// whole dialog.
void PutSurfaceInScrollArea(QWidget& dialog, QWidget& surface)
{
    const QWidget* viewport = surface.parentWidget();
    if (viewport && qobject_cast<const QScrollArea*>(viewport->parentWidget())) return;
    // Moving a widget takes the focus from whichever control inside it has it.
    QWidget* focus = dialog.focusWidget();
    auto* scroll = new QScrollArea(&dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    delete dialog.layout()->replaceWidget(&surface, scroll);
    scroll->setWidget(&surface);
    scroll->show();
    if (focus && focus != dialog.focusWidget()) focus->setFocus();
    // The dialog's least size follows the scroll area's now, not the surface's.
    dialog.layout()->activate();
}

}  // namespace

void FitDialogToScreen(QWidget& dialog, QWidget& surface)
{
    const QScreen* screen = dialog.screen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    // The window frame is known once the window is mapped; until then a
    // caption bar's height is kept free.
    QSize frame = dialog.frameGeometry().size() - dialog.geometry().size();
    if (frame.isEmpty()) frame = QSize(0, dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog));
    const QSize room = available.size() - frame;
    const QSize whole = surface.size();
    const int bar = dialog.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &dialog);
    QSize size = whole.boundedTo(room);
    // A scroll bar along one side takes room from the other.
    if (size.width() < whole.width()) size.setHeight(std::min(room.height(), whole.height() + bar));
    if (size.height() < whole.height()) size.setWidth(std::min(room.width(), whole.width() + bar));
    const bool scrolls = size.width() < whole.width() || size.height() < whole.height();
    if (scrolls) PutSurfaceInScrollArea(dialog, surface);
    dialog.setMaximumSize(scrolls ? whole + QSize(bar, bar) : whole);
    dialog.resize(size);
    // Keep the caption bar and the controls on the screen.
    QRect placed = dialog.frameGeometry();
    placed.setSize(size + frame);
    if (placed.right() > available.right()) placed.moveRight(available.right());
    if (placed.bottom() > available.bottom()) placed.moveBottom(available.bottom());
    if (placed.left() < available.left()) placed.moveLeft(available.left());
    if (placed.top() < available.top()) placed.moveTop(available.top());
    if (placed.topLeft() != dialog.frameGeometry().topLeft()) dialog.move(placed.topLeft());
}

void SpeakLineText(QLabel& label)
{
    if (!label.accessibleName().isEmpty()) label.setAccessibleDescription(label.text());
}

const ControlTemplate* TemplateOf(const QWidget* widget)
{
    const QWidget* surface = widget ? widget->parentWidget() : nullptr;
    const TemplateIndexes* indexes = surface ? TemplateIndexes::Of(*surface) : nullptr;
    if (!indexes) return nullptr;
    const auto found = indexes->byWidget.find(widget);
    return found != indexes->byWidget.end() ? &kDialogTemplate[found->second] : nullptr;
}
