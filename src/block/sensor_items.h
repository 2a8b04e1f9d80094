#pragma once
// The measured-value items: pulse counters and factors, current sensor
// channels, integrated power, the acoustic node and the sensor offsets.

#include "block/block_items.h"
#include "block/data_exchange.h"
#include "block/property_block.h"

// Moves one sensor item (one whose kind is not handled by the general pass)
// in the exchange's direction; a rejected entry ends the pass through the
// exchange's failure step.
void ExchangeSensorItem(DataExchange& dx, PropertyBlock& block, const BlockItem& item);
