/*
 * Makes the texts of the dialog's controls fit the room their widgets leave for them.
 * ControlTextFitter measures a control's caption, or the longest values it may hold, works out
 * what is drawn around the text, and passes both to FitTexts as functions. FitTexts widens into
 * the free space, condenses the font, shrinks it to a floor and at last widens past the free
 * space, stopping as soon as the text fits. Wrapped labels go their own way, as they run short of
 * height, not width. Widgets are changed in place, so their font and geometry must be set
 * beforehand.
 */
#include "screen/text_fitting.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "form/dialog_template.h"
#include "form/option_lists.h"
#include "screen/control_widgets.h"
#include "screen/dialog_builder.h"

namespace {

// Percentages of the font's normal width, as QFont::setStretch takes them: condensing tries 95, 90
// and so on down to 75.
constexpr int kNarrowestStretch = 75;
constexpr int kStretchStep = 5;

// The longest value each shown edit takes from the user or shows: '9' stands
// for any decimal digit, 'f' for any hexadecimal one.
struct EditValuePattern {
    int id;
    std::string_view pattern;
};
// An edit whose id is not listed here gets no texts from ValueTextsOf, so FitValues leaves it as
// it is.
constexpr EditValuePattern kEditValuePatterns[] = {
    {1045, "99999999"}, {1047, "99999999"},  // pulse counts
    {1117, "9999"}, {1122, "9999"}, {1118, "99999999"}, {1123, "9999"},  // pulse pick
    {1036, "99999"}, {1038, "99999"}, {1062, "99999"},  // port numbers
    {1106, "999"},  // group ID
    {1139, "999"}, {1141, "999"}, {1143, "999"}, {1145, "999"},  // voltages
    {1179, "9"}, {1180, "9"}, {1181, "9"}, {1182, "9"},
    {1142, "9"}, {1144, "9"}, {1146, "9"}, {1157, "9"},  // low-cut currents
    {1203, "999"}, {1204, "999"}, {1205, "999"}, {1206, "999"},
    {1156, "9"}, {1158, "9"}, {1160, "9"}, {1163, "9"},  // power factors
    {1174, "99"}, {1175, "99"}, {1176, "99"}, {1178, "99"},
    {1211, "99999999"}, {1218, "99999999"}, {1219, "99999999"}, {1220, "99999999"},  // integrated power
    {1207, "9"}, {1208, "9"}, {1209, "9"}, {1210, "9"},
    {1228, "-9999"},  // CO2 offset
    {1231, "-99"}, {1232, "9"}, {1233, "-99"},  // temperature and humidity offsets
    {1199, "ff"}, {1200, "ff"}, {1216, "ff"}, {1221, "ff"},  // bytes echoed in hexadecimal
    {1090, "ff.ffffffffff"},  // the unit's version
};

// Address fields take up to three digits.
constexpr std::string_view kAddressFieldPattern = "999";

QString PatternText(std::string_view pattern) { return QString::fromLatin1(pattern.data(), qsizetype(pattern.size())); }

// Rounded up, so that a text of 41.2 pixels asks for 42 and does not lose its last fraction.
int Advance(const QFont& font, const QString& text)
{
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// The widest text the pattern stands for in font.
int PatternWidth(const QFont& font, const QString& pattern)
{
    const QFontMetricsF metrics(font);
    auto widestOf = [&](QStringView chars) {
        QChar widest = chars.front();
        for (QChar c : chars)
            if (metrics.horizontalAdvance(c) > metrics.horizontalAdvance(widest)) widest = c;
        return widest;
    };
    const QChar digit = widestOf(u"0123456789");
    const QChar hex = widestOf(u"0123456789abcdef");
    QString text = pattern;
    // Other characters, such as a sign or a point, stand for themselves: where 0 is the widest
    // digit, "-9999" is measured as "-0000".
    for (QChar& c : text) {
        if (c == u'9') c = digit;
        else if (c == u'f') c = hex;
    }
    return Advance(font, text);
}

int WidestText(const QFont& font, const std::vector<QString>& texts)
{
    int widest = 0;
    for (const QString& text : texts) widest = std::max(widest, Advance(font, text));
    return widest;
}

int LongestLineWidth(const QFont& font, const QString& text)
{
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString& line : text.split(u'\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// Height a label needs for its text at its width.
int LabelHeightNeeded(QLabel& label)
{
    // One line's height is the least, since heightForWidth may give less for a label without text.
    const int lineHeight = QFontMetrics(label.font()).height();
    return label.wordWrap() ? std::max(label.heightForWidth(label.width()), lineHeight) : lineHeight;
}

// Never makes rect lower. An odd pixel goes to the bottom: from 10 to 15 high, the top moves up 2
// and the bottom down 3.
void GrowEvenlyToHeight(QRect& rect, int height)
{
    if (height > rect.height()) rect.adjust(0, -(height - rect.height()) / 2, 0, (height - rect.height() + 1) / 2);
}

// The narrowest width from width on at which the texts fit, up to limit.
int GrowToFit(int width, int limit, int needed, const std::function<int(int)>& roomAt)
{
    // Each round adds just what is missing. With 10 pixels of chrome and 55 needed, a width of 50
    // has room for 40, so it grows by 15 to 65 and fits. More rounds are needed where the room
    // gains less than the width does, as when several fields share it. A limit below the starting
    // width changes nothing.
    int grown = width;
    while (grown < limit && roomAt(grown) < needed) grown = std::min(limit, grown + std::max(1, needed - roomAt(grown)));
    return grown;
}

}  // namespace

// widest gives the pixels the texts need in a font, and roomAt the pixels a control of a given
// width leaves for them. freeWidth is called only when the texts do not fit at the starting width.
// The width never shrinks.
TextFit FitTexts(const QFont& start, int width, const std::function<int()>& freeWidth, int floorPixels,
                 const std::function<int(const QFont&)>& widest, const std::function<int(int)>& roomAt)
{
    TextFit fit{start, width};
    int needed = widest(fit.font);
    if (needed <= roomAt(fit.width)) return fit;
    fit.width = std::max(fit.width, GrowToFit(fit.width, freeWidth(), needed, roomAt));
    // The room stays fixed while the font is changed; the width moves again only in the last step.
    const int room = roomAt(fit.width);
    if (needed > room) {
        // The widest stretch step at which the texts fit, looked for from
        // where the width in proportion to the stretch puts it: a text set
        // narrower is measured afresh each time, the dearest part of fitting.
        auto neededAt = [&](int stretch) {
            QFont font = fit.font;
            font.setStretch(stretch);
            return widest(font);
        };
        // With 130 needed and room for 110 the proportion is 84, rounded down to the step 80. No
        // room at all gives 0, which the clamp raises to 75. The upper bound is 95, as the
        // unstretched font has already failed.
        const int guess = room > 0 ? 100 * room / needed / kStretchStep * kStretchStep : 0;
        int stretch = std::clamp(guess, kNarrowestStretch, 100 - kStretchStep);
        needed = neededAt(stretch);
        if (needed <= room) {
            // The guess fits, so less condensing is tried until a step fails; needed is kept in
            // line with the stretch chosen.
            for (int wider = stretch + kStretchStep; wider < 100; wider += kStretchStep) {
                const int neededWider = neededAt(wider);
                if (neededWider > room) break;
                stretch = wider;
                needed = neededWider;
            }
        } else {
            // The guess was too wide. If 75 is still too wide, that stretch stays and the loop
            // below makes the font smaller as well.
            while (needed > room && stretch - kStretchStep >= kNarrowestStretch) {
                stretch -= kStretchStep;
                needed = neededAt(stretch);
            }
        }
        fit.font.setStretch(stretch);
    }
    // Relies on a font sized in pixels: one sized in points reports a pixelSize of -1, and with a
    // positive floor the loop would not run.
    for (int pixels = fit.font.pixelSize() - 1; needed > room && pixels >= floorPixels; --pixels) {
        fit.font.setPixelSize(pixels);
        needed = widest(fit.font);
    }
    // The last resort: the control may run past the free space, so that its text is not cut off.
    if (needed > room) fit.width = GrowToFit(fit.width, std::numeric_limits<int>::max(), needed, roomAt);
    return fit;
}

// The style is asked for the edit field's rectangle, as it alone knows how much the arrow and the
// frame take. The option is filled in here because QComboBox keeps its own initStyleOption
// protected.
int DropDownTextRoom(const QComboBox& list)
{
    QStyleOptionComboBox option;
    option.initFrom(&list);
    option.editable = list.isEditable();
    option.frame = list.hasFrame();
    const QRect field = list.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &list);
    // The closed list draws its entry one pixel in from each side of the field.
    return field.width() - 2;
}

int LineEditTextRoom(const QLineEdit& edit)
{
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
    option.state |= QStyle::State_Sunken;
    if (edit.isReadOnly()) option.state |= QStyle::State_ReadOnly;
    // The style knows nothing of the edit's own text margins, so they are taken off separately.
    const QRect contents =
        edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit).marginsRemoved(edit.textMargins());
    // Qt keeps 2 pixels each side, and scrolls unless one more pixel and the
    // cursor fit beside the text.
    const int cursor = edit.style()->pixelMetric(QStyle::PM_TextCursorWidth, &option, &edit);
    // Contents 60 pixels wide with a cursor of 1 leave 60 - 4 - 1 - 1 = 54 for the text.
    return contents.width() - 2 * 2 - 1 - cursor;
}

// A list gives its entries as they read, while edits and address fields give patterns for
// PatternWidth to fill in. An empty result means there is nothing to fit.
std::vector<QString> ValueTextsOf(const ControlTemplate& tmpl)
{
    std::vector<QString> texts;
    if (tmpl.kind == ControlKind::List) {
        if (const OptionListSpec* list = FindOptionList(tmpl.id))
            ForEachOption(*list, [&](std::string_view text, std::int32_t) {
                texts.push_back(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
            });
    } else if (tmpl.kind == ControlKind::Edit) {
        for (const EditValuePattern& edit : kEditValuePatterns)
            if (edit.id == tmpl.id) texts.push_back(PatternText(edit.pattern));
    } else if (tmpl.kind == ControlKind::IpAddress) {
        texts.push_back(PatternText(kAddressFieldPattern));
    }
    return texts;
}

// Answers from the same tables as ValueTextsOf without building the texts; a kind added to one
// needs its case in the other.
bool HasTextToFit(const ControlTemplate& tmpl)
{
    switch (tmpl.kind) {
    case ControlKind::List:
        return FindOptionList(tmpl.id) != nullptr;
    case ControlKind::Edit:
        return std::any_of(std::begin(kEditValuePatterns), std::end(kEditValuePatterns),
                           [&](const EditValuePattern& edit) { return edit.id == tmpl.id; });
    case ControlKind::IpAddress:
        return true;
    default:
        return !tmpl.caption.empty();
    }
}

// Value controls are fitted to what they may come to hold, not to what they show now, so a later
// value needs no new fitting. freeRightEdge gives an x position in the parent's coordinates, like
// the widget's own geometry.
void ControlTextFitter::Fit(QWidget& widget, const ControlTemplate& tmpl, const std::function<int()>& freeRightEdge)
{
    switch (tmpl.kind) {
    case ControlKind::List:
    case ControlKind::Edit:
    case ControlKind::IpAddress:
        FitValues(widget, ValueTextsOf(tmpl), freeRightEdge);
        return;
    default:
        FitCaption(widget, tmpl, CaptionForDisplay(tmpl.caption), freeRightEdge);
    }
}

void ControlTextFitter::FitValues(QWidget& widget, const std::vector<QString>& texts,
                                 const std::function<int()>& freeRightEdge)
{
    if (texts.empty()) return;
    // Every list looks alike, whether its entries need the room or not.
    if (auto* list = qobject_cast<DropDownList*>(&widget)) list->UseCompactStyle();
    std::function<int(const QFont&)> widest;
    std::function<int(int)> roomAt;
    const int width = widget.width();
    if (auto* address = qobject_cast<IpAddressControl*>(&widget)) {
        // What surrounds the text is measured once on the first field and taken as the same for
        // the others and at any width.
        const int chrome = address->Field(0)->width() - LineEditTextRoom(*address->Field(0));
        widest = [&](const QFont& font) { return PatternWidth(font, texts.front()); };
        roomAt = [address, chrome](int w) { return address->FieldWidthAt(w) - chrome; };
    } else {
        int room = 0;
        if (auto* list = qobject_cast<QComboBox*>(&widget)) room = DropDownTextRoom(*list);
        else if (auto* edit = qobject_cast<QLineEdit*>(&widget)) room = LineEditTextRoom(*edit);
        // DropDownTextRoom asks the list's style, so the compact style has to be set before this.
        // A width of 80 with room for 56 gives a chrome of 24, and thus room for 76 at a width of
        // 100.
        const int chrome = width - room;
        // A 9 or an f in a list entry is plain text and must not be widened as a placeholder.
        const bool patterns = !qobject_cast<QComboBox*>(&widget);
        widest = [&texts, patterns](const QFont& font) {
            if (!patterns) return WidestText(font, texts);
            int most = 0;
            for (const QString& pattern : texts) most = std::max(most, PatternWidth(font, pattern));
            return most;
        };
        roomAt = [chrome](int w) { return w - chrome; };
    }
    // Subtracting x turns the free edge into the greatest width the widget can take from where it
    // stands.
    const TextFit fit = FitTexts(widget.font(), width, [&] { return freeRightEdge() - widget.x(); }, m_floorPixels,
                                 widest, roomAt);
    if (fit.font != widget.font()) widget.setFont(fit.font);
    if (fit.width != width) widget.resize(fit.width, widget.height());
}

void ControlTextFitter::FitCaption(QWidget& widget, const ControlTemplate& tmpl, const QString& caption,
                                  const std::function<int()>& freeRightEdge)
{
    if (caption.isEmpty()) return;
    auto* label = qobject_cast<QLabel*>(&widget);
    if (label && label->wordWrap()) {
        FitWrapped(*label, freeRightEdge);
        return;
    }
    // Taken before any change, and assumed to stay the same while the width and the font vary.
    const int chrome = Chrome(widget, tmpl);
    QRect rect = widget.geometry();
    const TextFit fit = FitTexts(
        widget.font(), rect.width(), [&] { return freeRightEdge() - rect.left(); }, m_floorPixels,
        [&caption](const QFont& font) { return LongestLineWidth(font, caption); },
        [chrome](int w) { return w - chrome; });
    if (fit.font != widget.font()) widget.setFont(fit.font);
    // The left edge stays, so a wider caption grows to the right only.
    rect.setWidth(fit.width);
    const int lines = static_cast<int>(caption.count(u'\n')) + 1;
    if (label) {
        // Two lines of 13 pixels without a frame need 26, so a label 20 high gains 3 above and 3
        // below. Buttons, group boxes and check boxes of one line keep their height.
        GrowEvenlyToHeight(rect, QFontMetrics(fit.font).height() * lines + 2 * label->frameWidth());
    } else if (tmpl.kind == ControlKind::CheckBox && lines > 1) {
        GrowEvenlyToHeight(rect, QFontMetrics(fit.font).height() * lines);
    }
    if (rect != widget.geometry()) widget.setGeometry(rect);
}

// What a control draws beside its caption, in pixels.
int ControlTextFitter::Chrome(QWidget& widget, const ControlTemplate& tmpl)
{
    switch (tmpl.kind) {
    case ControlKind::CheckBox:
        // A negative value means not measured yet; the first check box sets it for the rest.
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
void ControlTextFitter::FitWrapped(QLabel& label, const std::function<int()>& freeRightEdge)
{
    QRect rect = label.geometry();
    if (LabelHeightNeeded(label) > rect.height()) {
        // All the free width is taken at once, since fewer lines may then be enough; the right
        // edge never moves left.
        rect.setRight(std::max(rect.right(), freeRightEdge()));
        label.setGeometry(rect);
    }
    QFont font = label.font();
    // The font is set on the label at each step, because LabelHeightNeeded measures the label
    // itself.
    for (int stretch = 100 - kStretchStep; LabelHeightNeeded(label) > rect.height() && stretch >= kNarrowestStretch;
         stretch -= kStretchStep) {
        font.setStretch(stretch);
        label.setFont(font);
    }
    // Reached with text still too high only at the narrowest stretch, which font keeps while its
    // size goes down.
    for (int pixels = font.pixelSize() - 1; LabelHeightNeeded(label) > rect.height() && pixels >= m_floorPixels;
         --pixels) {
        font.setPixelSize(pixels);
        label.setFont(font);
    }
    // Whatever height is still missing is added above and below, so the text is shown whole even
    // at the smallest font.
    GrowEvenlyToHeight(rect, LabelHeightNeeded(label));
    label.setGeometry(rect);
}
