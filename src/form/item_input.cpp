/*
 * Enters item values given as text into the dialog's controls, and reads shown items back in the
 * same text form. TypeItemValue ticks the item, splits the text into one part per shown field and
 * sets the fields in order; a change that notifies runs ApplyValueChange at once, so later fields
 * meet the rebuilt lists. A failure returns false with a message, but the tick and the fields set
 * before it remain. UnitTypesShowingItems applies the layouts to controls in memory to find which
 * unit types show each item.
 */
#include "form/item_input.h"

#include <charconv>

#include "block/text_util.h"
#include "common/safe_text.h"
#include "form/control_ids.h"
#include "form/dialog_template.h"
#include "form/headless_controls.h"
#include "form/item_enabling.h"
#include "form/option_lists.h"
#include "form/unit_layout.h"
#include "form/unit_types.h"
#include "form/value_notifications.h"

namespace {

ControlKind KindOf(int id)
{
    // An id without a template counts as static text, which callers here treat like an edit: its
    // text is read or set as it is.
    const ControlTemplate* tmpl = FindControlTemplate(id);
    return tmpl ? tmpl->kind : ControlKind::Text;
}

bool IsReadOnly(int id)
{
    const ControlTemplate* tmpl = FindControlTemplate(id);
    return tmpl && tmpl->Has(kReadOnly);
}

std::string Quoted(std::string_view text) { return "'" + Excerpt(text) + "'"; }

// The texts of a list's entries, read as the list shows each when selected;
// a selection made by code notifies nothing, and the old one comes back.
std::vector<std::string> ListEntryTexts(ControlOps& ops, int list)
{
    const int selected = ops.ComboCurrent(list);
    std::vector<std::string> texts;
    for (int i = 0; i < ops.ComboCount(list); ++i) {
        ops.ComboSelect(list, i);
        texts.push_back(ops.GetText(list));
    }
    ops.ComboSelect(list, selected);
    return texts;
}

// The entry a list value names: its text first, else its item data.
int FindListEntry(ControlOps& ops, int list, std::string_view value)
{
    const std::vector<std::string> texts = ListEntryTexts(ops, list);
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == value) return static_cast<int>(i);
    // The number must fill the whole value, so "64x" and an empty value fail here. In the power
    // list "1" matches no text but finds "1mW 出力" by its data. The blank entry's data is refused,
    // which leaves that entry reachable by its text alone.
    std::int32_t data = 0;
    const auto [next, error] = std::from_chars(value.data(), value.data() + value.size(), data);
    if (error != std::errc() || next != value.data() + value.size() || data == kEmptyItemData) return -1;
    for (int i = 0; i < ops.ComboCount(list); ++i)
        if (ops.ComboGetItemData(list, i) == data) return i;
    return -1;
}

// The entries a list offers, for a message; long lists are cut short.
std::string DescribeEntries(ControlOps& ops, int list)
{
    constexpr std::size_t kMostNamed = 16;
    const std::vector<std::string> texts = ListEntryTexts(ops, list);
    std::string described;
    // Sixteen entries are named in full; a seventeenth turns into the dots.
    for (std::size_t i = 0; i < texts.size() && i < kMostNamed; ++i)
        described += (i > 0 ? ", " : "") + Quoted(texts[i]);
    if (texts.size() > kMostNamed) described += ", ...";
    return described;
}

// Why an entry the list has at the start is missing now: the power and
// channel lists leave out what the other's selection rules out.
std::string InterlockHint(int list, std::string_view value)
{
    const OptionListSpec* spec = FindOptionList(list);
    if (spec == nullptr || (list != kChannelComboId && list != kTransmitPowerComboId)) return {};
    bool offered = false;
    // Compares by text or by data, as FindListEntry does, so a number that names a withheld entry
    // earns the hint too. A value the full list never had gets none.
    for (const auto& [text, data] : ExpandOptionList(*spec))
        offered = offered || (data != kEmptyItemData && (text == value || std::to_string(data) == value));
    if (!offered) return {};
    return list == kChannelComboId
               ? "; the power/channel interlock offers channels 64 to 75 only with power '1mW 出力' (set power first)"
               : "; the power/channel interlock offers '20mW出力' only with a channel of 60 or below (set the channel "
                 "first)";
}

}  // namespace

std::vector<std::string> SplitAtCommas(std::string_view text)
{
    // Empty parts are kept: n separators give n + 1 parts, and an empty text gives one empty part,
    // which lets a single field be set to nothing.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(kValueSeparator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool IsItemShown(const ControlOps& ops, const ItemKey& key)
{
    // A visible field is enough, even where the check box is hidden; TickItem is stricter and
    // wants the box itself visible and enabled.
    return ops.IsControlVisible(key.checkBox) || !ShownFields(ops, key).empty();
}

std::vector<ItemField> ShownFields(const ControlOps& ops, const ItemKey& key)
{
    // The order of key.fields is the order of the values in the text, both when read and when
    // typed. Control 0 marks an unused slot, and a split number is judged by its whole part alone.
    std::vector<ItemField> fields;
    for (const ItemField& field : key.fields) {
        if (field.control != 0 && ops.IsControlVisible(field.control)) fields.push_back(field);
    }
    return fields;
}

std::string ShownFieldText(const ControlOps& ops, const ItemField& field)
{
    if (field.fraction != 0) return ops.GetText(field.control) + kSplitPoint + ops.GetText(field.fraction);
    if (KindOf(field.control) == ControlKind::CheckBox)
        return std::string(ops.IsChecked(field.control) ? kCheckedText : kUncheckedText);
    return ops.GetText(field.control);
}

std::vector<std::string> ShownItemValues(const ControlOps& ops, const ItemKey& key)
{
    std::vector<std::string> values;
    for (const ItemField& field : ShownFields(ops, key)) values.push_back(ShownFieldText(ops, field));
    return values;
}

std::string JoinItemValues(const std::vector<std::string>& values)
{
    // SplitAtCommas undoes this as long as there is at least one value and none contains the
    // separator.
    std::string joined;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) joined += kValueSeparator;
        joined += values[i];
    }
    return joined;
}

std::string ItemCaption(const ControlOps& ops, const ItemKey& key) { return ReplaceLineBreaks(ops.GetText(key.checkBox), " "); }

bool TickItem(ControlOps& ops, const PropertyBlock& block, const ItemKey& key, std::string& error)
{
    if (!ops.IsControlVisible(key.checkBox) || ops.IsControlDisabled(key.checkBox)) {
        error = std::string(key.key) + ": this unit type does not let the item be ticked";
        return false;
    }
    // Setting the check by code does not enable the value controls, so the table pass follows;
    // without it TypeItemValue would find them still disabled.
    if (!ops.IsChecked(key.checkBox)) {
        ops.SetCheck(key.checkBox, true);
        UpdateItemEnabling(ops, block);
    }
    return true;
}

void TickAllItems(ControlOps& ops, const PropertyBlock& block)
{
    // The box has to be ticked first, since ApplyAllItemsSelection takes its direction from it. It
    // runs even if the box was ticked already, which ticks again items cleared one by one since.
    if (!ops.IsChecked(kAllItemsCheckId)) ops.SetCheck(kAllItemsCheckId, true);
    ApplyAllItemsSelection(ops, block);
}

bool TypeItemValue(ControlOps& ops, PropertyBlock& block, bool unitBlockRead, const ItemKey& key,
                   std::string_view value, std::string& error)
{
    const std::string name(key.key);
    if (!TickItem(ops, block, key, error)) return false;
    const std::vector<ItemField> fields = ShownFields(ops, key);
    const std::vector<std::string> parts = SplitAtCommas(value);
    // An empty value still counts as one part, so an item with no shown fields is refused whatever
    // is given.
    if (parts.size() != fields.size()) {
        error = name + ": " + std::to_string(fields.size()) + (fields.size() == 1 ? " value" : " values") +
                " wanted, in the form " + Quoted(JoinItemValues(ShownItemValues(ops, key))) + "; " +
                std::to_string(parts.size()) + " given";
        return false;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const ItemField& field = fields[i];
        const std::string_view part = parts[i];
        // Both halves of a split number must be changeable before either is set; fraction 0 means
        // the field has no second half.
        for (int id : {field.control, field.fraction}) {
            if (id != 0 && (ops.IsControlDisabled(id) || IsReadOnly(id))) {
                error = name + ": value " + std::to_string(i + 1) + " cannot be changed on this unit type";
                return false;
            }
        }
        bool notify = false;
        if (field.fraction != 0) {
            // The first split point divides the part, and any later one stays in the fraction.
            // Without one, the whole part takes everything and the fraction is emptied rather than
            // left at its old value.
            const std::size_t point = part.find(kSplitPoint);
            ops.SetText(field.control, std::string(part.substr(0, point)));
            ops.SetText(field.fraction, point == std::string_view::npos ? std::string() : std::string(part.substr(point + 1)));
            continue;
        }
        switch (KindOf(field.control)) {
        case ControlKind::CheckBox: {
            if (part != kCheckedText && part != kUncheckedText) {
                error = name + ": value " + std::to_string(i + 1) + " is " + Quoted(part) + ", not on or off";
                return false;
            }
            const bool checked = part == kCheckedText;
            // A click only where the box is to change.
            if (checked != ops.IsChecked(field.control)) {
                ops.SetCheck(field.control, checked);
                notify = true;
            }
            break;
        }
        case ControlKind::List: {
            // Looked up only now, because an earlier field of the same item may have caused the
            // list to be rebuilt.
            const int entry = FindListEntry(ops, field.control, part);
            if (entry < 0) {
                error = name + ": value " + std::to_string(i + 1) + " has no entry " + Quoted(part) +
                        " in its list (" + DescribeEntries(ops, field.control) + ")" +
                        InterlockHint(field.control, part);
                return false;
            }
            ops.ComboSelect(field.control, entry);
            // Unlike a check box, a list notifies even when the entry was already selected.
            notify = true;
            break;
        }
        case ControlKind::IpAddress: {
            const std::optional<std::uint32_t> address = ParseDottedAddress(part);
            if (!address) {
                error = name + ": " + Quoted(part) + " is no address of the form a.b.c.d";
                return false;
            }
            ops.SetIpAddress(field.control, *address);
            break;
        }
        default:
            // The text goes in unexamined; no format or range is tested at this point.
            ops.SetText(field.control, std::string(part));
            break;
        }
        if (notify && NotifiesValueChange(field.control)) ApplyValueChange(ops, block, unitBlockRead);
    }
    return true;
}

std::array<ItemUnitTypes, kItemKeys.size()> UnitTypesShowingItems()
{
    std::array<ItemUnitTypes, kItemKeys.size()> showing;
    bool unknownSeen = false;
    // The counter is wider than a byte so that it can reach 256 and end the loop after code 255.
    for (std::uint32_t code = 0; code < 256; ++code) {
        const bool known = FindUnitType(code) != nullptr;
        // Codes without a record are all laid out alike: one stands for all.
        if (!known && unknownSeen) continue;
        unknownSeen = unknownSeen || !known;
        // Fresh controls for each code keep one layout's visibility from carrying over into the
        // next.
        HeadlessControlOps ops;
        ApplyUnitLayout(ops, code);
        for (std::size_t i = 0; i < kItemKeys.size(); ++i) {
            const bool shown = IsItemShown(ops, kItemKeys[i]);
            // Known codes are collected in ascending order, while the single unknown code laid out
            // sets just the flag.
            if (!known) showing[i].unknownTypes = shown;
            else if (shown) showing[i].types.push_back(code);
        }
    }
    return showing;
}
