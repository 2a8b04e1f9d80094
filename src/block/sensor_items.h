#pragma once
// The measured-value items: pulse counters and factors, current sensor
// channels, integrated power, the acoustic node and the sensor offsets. Each
// moves one item in the exchange's direction; a rejected entry ends the pass
// through the exchange's failure step.

#include "block/block_items.h"
#include "block/data_exchange.h"
#include "block/property_block.h"

void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item, const PulseCountItem& parts);
void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item,
                       const PulsePickCoefficientItem& parts);
void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item,
                       const PulsePickTotalItem& parts);
void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item,
                       const CircuitSettingItem& parts);
void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item,
                       const LowCutCurrentItem& parts);
void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item, const VoltageItem& parts);
void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item, const PowerFactorItem& parts);
void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item,
                       const OutputMessageItem& parts);
void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item,
                       const IntegratedPowerItem& parts);
void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item,
                       const AcousticNodeItem& parts);
void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item, const Co2OffsetItem& parts);
void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item,
                       const TemperatureOffsetItem& parts);
void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item,
                       const HumidityOffsetItem& parts);
