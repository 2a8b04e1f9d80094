#pragma once
// Items by key on a screen without widgets: what the screen shows of an
// item, and what a user's ticks and entries do to it, each input followed by
// the dialog's own handler for it. A value is typed as it is shown:
//
//   edit             its text, as typed
//   split value      INTEGER.FRACTION into the two edits (text after the
//                    first point goes to the fraction edit)
//   drop-down list   the text of an entry as the list shows it, or the
//                    entry's number in the block (its item data) in decimal
//   check box        on or off
//   address          a.b.c.d, four numbers of 0 to 255
//
// An item of several values takes them in screen order, separated by
// commas, one for each value the unit type shows.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "block/control_ops.h"
#include "block/property_block.h"
#include "form/item_keys.h"

inline constexpr std::string_view kCheckedText = "on";
inline constexpr std::string_view kUncheckedText = "off";
inline constexpr char kValueSeparator = ',';
inline constexpr char kSplitPoint = '.';

// The pieces of text between its commas (one piece when it has none).
std::vector<std::string> SplitAtCommas(std::string_view text);

// The item is on the screen: its check box or one of its values is shown.
bool IsItemShown(const ControlOps& ops, const ItemKey& key);

// The shown values of the item, in screen order.
std::vector<ItemField> ShownFields(const ControlOps& ops, const ItemKey& key);
std::string ShownFieldText(const ControlOps& ops, const ItemField& field);
std::vector<std::string> ShownItemValues(const ControlOps& ops, const ItemKey& key);
// The values as one entry takes them: joined by commas.
std::string JoinItemValues(const std::vector<std::string>& values);

// The item check box's caption as the dialog shows it, on one line.
std::string ItemCaption(const ControlOps& ops, const ItemKey& key);

// A click on the item's check box when it is not ticked yet. False, with
// why, when the box is hidden or disabled: the user could not tick it.
bool TickItem(ControlOps& ops, const PropertyBlock& block, const ItemKey& key, std::string& error);

// The all-items box ticked.
void TickAllItems(ControlOps& ops, const PropertyBlock& block);

// Ticks the item and types value (UTF-8) into its shown values, as a user picks a
// list entry, clicks a check box or types into an edit, each followed by
// the dialog's handler. False, with why, where the screen cannot take it: a
// hidden or disabled item, a read-only or disabled control, the wrong number
// of values, no such list entry, a check box value other than on and off,
// or no address. What the codecs think of a typed text shows only when the
// screen is copied into the block.
bool TypeItemValue(ControlOps& ops, PropertyBlock& block, bool unitBlockRead, const ItemKey& key,
                   std::string_view value, std::string& error);

// The unit types with a record whose layout shows an item, in ascending
// order, and whether the types without one (the base layout) show it.
struct ItemUnitTypes {
    std::vector<std::uint32_t> types;
    bool unknownTypes = false;
};
// For each item of kItemKeys, at the same index.
std::array<ItemUnitTypes, kItemKeys.size()> UnitTypesShowingItems();
