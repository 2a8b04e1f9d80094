#include "form/accessible_names.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "block/text_util.h"
#include "form/dialog_template.h"
#include "form/item_enabling.h"
#include "form/screen_layouts.h"

namespace {

// The read-only fields that echo an item's byte in hexadecimal, as the label
// "ユニットタイプ 0x" does for the unit type; none has a label of its own.
struct HexEcho {
    int field;
    int item;
};
constexpr HexEcho kHexEchoes[] = {{1199, 1121}, {1200, 1183}, {1216, 1193}};

// Spoken after the item's name: for a hex echo, for the two halves of a
// number split by a "." label, and for the one value of an item.
constexpr const char* kHexSuffix = " 0x";
constexpr const char* kWholeSuffix = " 整数部";
constexpr const char* kFractionSuffix = " 小数部";
constexpr const char* kValueSuffix = " 値";

// How far left of a control its label may end, in dialog units.
constexpr int kLabelGap = 16;
// How far the middles of a control and its label may lie apart vertically.
constexpr int kRowSlack = 3;
// How far a "." label may lie from the edits it joins.
constexpr int kDotSlack = 3;

const ControlTemplate& At(std::size_t index) { return kDialogTemplate[index]; }

bool IsValueControl(const ControlTemplate& t)
{
    return t.kind == ControlKind::List || t.kind == ControlKind::Edit || t.kind == ControlKind::IpAddress;
}

// A list's template height includes its dropped-down part; closed it is an edit's.
int ShownHeight(const ControlTemplate& t) { return t.kind == ControlKind::List ? 14 : t.h; }
int Right(const ControlTemplate& t) { return t.x + t.w; }
int Bottom(const ControlTemplate& t) { return t.y + ShownHeight(t); }
// Twice the vertical middle, to stay in whole numbers.
int Middle2(const ControlTemplate& t) { return 2 * t.y + ShownHeight(t); }

bool OverlapVertically(const ControlTemplate& a, const ControlTemplate& b)
{
    return a.y < Bottom(b) && b.y < Bottom(a);
}

bool IsDot(const ControlTemplate& t) { return t.kind == ControlKind::Text && t.caption == "."; }

// A caption read out on one line.
std::string OneLine(std::string_view caption) { return ReplaceLineBreaks(caption, " "); }

// The template's entries that names are looked up among, sorted out once:
// each lookup scans these few instead of the whole template.
struct Candidates {
    std::vector<std::size_t> labels;  // texts with a caption, not "."
    std::vector<std::size_t> dots;    // "." labels
    std::vector<std::size_t> edits;
    std::unordered_map<int, int> itemOfValue;  // value control id -> item check box id, first row wins

    Candidates()
    {
        for (std::size_t i = 0; i < kDialogTemplate.size(); ++i) {
            const ControlTemplate& t = At(i);
            if (IsDot(t)) dots.push_back(i);
            else if (t.kind == ControlKind::Text && !t.caption.empty()) labels.push_back(i);
            else if (t.kind == ControlKind::Edit) edits.push_back(i);
        }
        for (const ItemEnablingRow& row : kItemEnablingTable)
            for (int value : row.values) itemOfValue.emplace(value, row.item);
    }
};

// The item check box whose ticking enables the control.
std::string ItemCaptionOf(int id, const ScreenLayouts& layouts, const Candidates& candidates)
{
    if (const auto found = candidates.itemOfValue.find(id); found != candidates.itemOfValue.end()) {
        const std::size_t item = layouts.IndexOf(found->second);
        return item != ScreenLayouts::npos ? OneLine(At(item).caption) : std::string();
    }
    for (const HexEcho& echo : kHexEchoes) {
        if (echo.field == id) {
            const std::size_t item = layouts.IndexOf(echo.item);
            return item != ScreenLayouts::npos ? OneLine(At(item).caption) + kHexSuffix : std::string();
        }
    }
    return {};
}

// The edit left of a "." label that stands just left of the control.
std::optional<std::size_t> WholePartOf(const ControlTemplate& control, const Candidates& candidates)
{
    for (std::size_t d : candidates.dots) {
        const ControlTemplate& dot = At(d);
        if (!OverlapVertically(dot, control) || dot.x > control.x || control.x - dot.x > dot.w + kDotSlack) continue;
        for (std::size_t e : candidates.edits) {
            const ControlTemplate& whole = At(e);
            if (&whole != &control && OverlapVertically(whole, dot) &&
                std::abs(Right(whole) - dot.x) <= kDotSlack)
                return e;
        }
    }
    return std::nullopt;
}

// The text label standing closest left of the control on its row, in a
// layout that shows both.
std::string FieldLabelOf(std::size_t index, const ScreenLayouts& layouts, const Candidates& candidates)
{
    const ControlTemplate& control = At(index);
    const ControlTemplate* best = nullptr;
    for (std::size_t l : candidates.labels) {
        const ControlTemplate& label = At(l);
        const int gap = control.x - Right(label);
        if (label.x >= control.x || gap > kLabelGap || gap < -kLabelGap / 4) continue;
        if (std::abs(Middle2(label) - Middle2(control)) > 2 * kRowSlack) continue;
        if (!layouts.SeenTogether(index, l)) continue;
        if (!best || Right(label) > Right(*best)) best = &label;
    }
    return best ? OneLine(best->caption) : std::string();
}

std::string Join(const std::string& item, const std::string& field)
{
    if (field.empty() || field == item) return item;
    if (item.empty()) return field;
    return item + " " + field;
}

// A value control's item and field; when it has no field of its own, a word
// tells it from its item check box, whose name is the item's caption.
std::string NameOfValueControl(std::size_t index, const ScreenLayouts& layouts, const Candidates& candidates,
                               bool splitAtDot)
{
    const std::string item = ItemCaptionOf(At(index).id, layouts, candidates);
    const std::string name = Join(item, FieldLabelOf(index, layouts, candidates));
    if (item.empty() || name != item || item.ends_with(kHexSuffix)) return name;
    return name + (splitAtDot ? kWholeSuffix : kValueSuffix);
}

}  // namespace

std::vector<std::string> AccessibleNames(const ScreenLayouts& layouts)
{
    const Candidates candidates;
    std::vector<std::optional<std::size_t>> wholeOf(kDialogTemplate.size());
    std::vector<bool> splitAtDot(kDialogTemplate.size(), false);
    for (std::size_t i : candidates.edits) {
        wholeOf[i] = WholePartOf(At(i), candidates);
        if (wholeOf[i]) splitAtDot[*wholeOf[i]] = true;
    }

    std::vector<std::string> names(kDialogTemplate.size());
    for (std::size_t i = 0; i < kDialogTemplate.size(); ++i) {
        if (IsValueControl(At(i)) && !wholeOf[i]) names[i] = NameOfValueControl(i, layouts, candidates, splitAtDot[i]);
    }
    for (std::size_t i = 0; i < kDialogTemplate.size(); ++i) {
        const ControlTemplate& control = At(i);
        if (wholeOf[i]) {
            std::string whole = names[*wholeOf[i]];
            if (whole.ends_with(kWholeSuffix)) whole.resize(whole.size() - std::string_view(kWholeSuffix).size());
            names[i] = whole + kFractionSuffix;
        } else if (control.kind == ControlKind::Text && control.Has(kEdge) && control.caption.empty()) {
            // The connection and status lines speak their label's name.
            names[i] = FieldLabelOf(i, layouts, candidates);
        }
    }
    return names;
}
