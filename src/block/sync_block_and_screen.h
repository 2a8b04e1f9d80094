#pragma once

#include "block/data_exchange.h"
#include "block/property_block.h"

// Moves every item between the block and the dialog in the exchange's
// direction: all items, or only those whose item check box is checked. Screen
// to block checks every entry and stops at the first rejected one (its message
// shown, its control focused): false, with the items before it applied and
// the rest untouched. Shows the unit version in edit 1090 from bytes 74-79
// when the exchange says the block came from a unit, else an empty text.
bool SyncBlockAndScreen(DataExchange& exchange, PropertyBlock& block, bool allItems);
