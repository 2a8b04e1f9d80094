#pragma once
// The measured-value items: pulse counters and factors, current sensor
// channels, integrated power, the acoustic node and the sensor offsets. Each
// moves one item in the exchange's direction; a rejected entry ends the pass
// through the exchange's failure step.

#include "block/block_items.h"
#include "block/data_exchange.h"
#include "block/property_block.h"

void ExchangePulseCount(DataExchange& dx, PropertyBlock& block, const BlockItem& item);
void ExchangePulsePickCoefficient(DataExchange& dx, PropertyBlock& block, const BlockItem& item);
void ExchangePulsePickTotal(DataExchange& dx, PropertyBlock& block, const BlockItem& item);
void ExchangeCircuitSetting(DataExchange& dx, PropertyBlock& block, const BlockItem& item);
void ExchangeLowCutCurrent(DataExchange& dx, PropertyBlock& block, const BlockItem& item);
void ExchangeVoltage(DataExchange& dx, PropertyBlock& block, const BlockItem& item);
void ExchangePowerFactor(DataExchange& dx, PropertyBlock& block, const BlockItem& item);
void ExchangeOutputMessage(DataExchange& dx, PropertyBlock& block, const BlockItem& item);
void ExchangeIntegratedPower(DataExchange& dx, PropertyBlock& block, const BlockItem& item);
void ExchangeAcousticNode(DataExchange& dx, PropertyBlock& block, const BlockItem& item);
void ExchangeCo2Item(DataExchange& dx, PropertyBlock& block, const BlockItem& item);
void ExchangeTemperatureItem(DataExchange& dx, PropertyBlock& block, const BlockItem& item);
void ExchangeHumidityItem(DataExchange& dx, PropertyBlock& block, const BlockItem& item);
