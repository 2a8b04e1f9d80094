#pragma once
// Value controls follow their item check boxes; the all-items box; the
// interlock between transmit power and radio channel.

#include <array>
#include <cstddef>

#include "block/control_ops.h"
#include "block/property_block.h"

inline constexpr std::size_t kItemCount = 57;
inline constexpr std::size_t kMaxValueControls = 8;

// One item check box and the value controls it enables; unused value slots
// hold 0.
struct ItemEnablingRow {
    int item;
    std::array<int, kMaxValueControls> values;
};

// In the order UpdateItemEnabling visits them.
extern const std::array<ItemEnablingRow, kItemCount> kItemEnablingTable;

// Enables each value control whose item check box is checked and disables
// the others, visible or not. The Modbus RTU node (type 35) keeps its data
// length 1076 and label 1094 disabled.
void UpdateItemEnabling(ControlOps& ops, const PropertyBlock& block);

// What a click on the all-items box 1086 does to the item check boxes,
// followed by UpdateItemEnabling.
void ApplyAllItemsSelection(ControlOps& ops, const PropertyBlock& block);

// What a change of a value combo or value check box does: every item copied
// from the screen into the block (a rejected entry shows its message and
// ends the copy there), then the power and channel lists rebuilt from the
// block as far as the copy came.
void ApplyValueChange(ControlOps& ops, PropertyBlock& block, bool unitBlockRead);

// Refills the transmit-power list 1065 and the channel list 1089 from the
// block's channel (offset 2) and power (offset 3) bytes and selects them.
void RebuildChannelList(ControlOps& ops, const PropertyBlock& block);

// Sets the block's channel and transmit power so that RebuildChannelList
// offers every entry of both lists (1mW with a channel of 25 to 60): a
// value is then refused only where no power or channel would take it.
void OpenChannelAndPowerLists(PropertyBlock& block);
