#pragma once
// Pieces that several items are made of: combo fields, and check boxes that
// mirror single bits of a byte.

#include <cstdint>
#include <span>

#include "block/block_items.h"
#include "block/data_exchange.h"

// Each field in turn; a field without a combo is an unused slot.
void ExchangeComboFields(DataExchange& dx, std::uint8_t& byte, std::span<const ComboField> fields);

// boxes[i] is the check box of bit i, 0 where the bit has none. Screen to
// block sets the bits of the checked boxes and leaves the others as they are
// (an item that owns them clears them first); block to screen checks each box
// exactly when its bit is set.
void ExchangeCheckBits(DataExchange& dx, std::uint8_t& byte, std::span<const int> boxes);
