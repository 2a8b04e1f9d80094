#include "block/sync_block_and_screen.h"

#include <cstdio>
#include <string>

#include "block/block_bytes.h"
#include "block/block_items.h"
#include "block/field_codecs.h"
#include "block/item_parts.h"
#include "block/sensor_items.h"

namespace {

void ExchangeRelay(DataExchange& dx, PropertyBlock& block, const BlockItem& item)
{
    std::uint8_t& byte = block[item.offset];
    if (dx.SaveAndValidate()) {
        byte &= 0xE0;
    }
    ExchangeCheckBits(dx, byte, kRelayCheckBoxes);
    ExchangeComboFields(dx, byte, item.combos);
}

void ExchangeEnergyMessage(DataExchange& dx, PropertyBlock& block, const BlockItem& item)
{
    std::uint8_t& byte = block[item.offset];
    if (dx.SaveAndValidate()) {
        byte = 0;
    }
    ExchangeCheckBits(dx, byte, kEnergyMessageCheckBoxes);
    ExchangeComboFields(dx, byte, item.combos);
}

void ExchangeIpItem(DataExchange& dx, PropertyBlock& block, const BlockItem& item)
{
    std::uint32_t address = ReadLe32(block, item.offset);
    ExchangeIpAddress(dx, item.control, address);
    if (dx.SaveAndValidate()) {
        WriteLe32(block, item.offset, address);
    }
}

void ExchangePortNumber(DataExchange& dx, PropertyBlock& block, const BlockItem& item)
{
    if (!dx.SaveAndValidate()) {
        ShowUnsigned16(dx.Ops(), item.control, ReadLe16(block, item.offset));
        return;
    }
    std::uint32_t port = 0;
    ExchangeTextUnsigned32(dx, item.control, port);
    if (port == 0 || port > 65535) {
        dx.Fail(item.message, MessageIcon::Warning);
    }
    WriteLe16(block, item.offset, static_cast<std::uint16_t>(port));
}

// Every kind is listed, with no default, so that a new kind cannot be left
// out unnoticed.
void ExchangeItem(DataExchange& dx, PropertyBlock& block, const BlockItem& item)
{
    switch (item.kind) {
    case ItemKind::Combos:
        ExchangeComboFields(dx, block[item.offset], item.combos);
        break;
    case ItemKind::GroupId:
        ExchangeTextByte(dx, item.control, block[item.offset]);
        ExchangeComboFields(dx, block[item.offset], item.combos);
        break;
    case ItemKind::AbsLumi:
        ExchangeTextByte(dx, item.control, block[item.offset]);
        break;
    case ItemKind::Relay:
        ExchangeRelay(dx, block, item);
        break;
    case ItemKind::IpAddress:
        ExchangeIpItem(dx, block, item);
        break;
    case ItemKind::PortNumber:
        ExchangePortNumber(dx, block, item);
        break;
    case ItemKind::EnergyMessage:
        ExchangeEnergyMessage(dx, block, item);
        break;
    case ItemKind::PulseCount:
        ExchangePulseCount(dx, block, item);
        break;
    case ItemKind::PulsePickCoefficient:
        ExchangePulsePickCoefficient(dx, block, item);
        break;
    case ItemKind::PulsePickTotal:
        ExchangePulsePickTotal(dx, block, item);
        break;
    case ItemKind::CircuitSetting:
        ExchangeCircuitSetting(dx, block, item);
        break;
    case ItemKind::LowCutCurrent:
        ExchangeLowCutCurrent(dx, block, item);
        break;
    case ItemKind::Voltage:
        ExchangeVoltage(dx, block, item);
        break;
    case ItemKind::PowerFactor:
        ExchangePowerFactor(dx, block, item);
        break;
    case ItemKind::OutputMessage:
        ExchangeOutputMessage(dx, block, item);
        break;
    case ItemKind::IntegratedPower:
        ExchangeIntegratedPower(dx, block, item);
        break;
    case ItemKind::AcousticNode:
        ExchangeAcousticNode(dx, block, item);
        break;
    case ItemKind::Co2Offset:
        ExchangeCo2Item(dx, block, item);
        break;
    case ItemKind::TemperatureOffset:
        ExchangeTemperatureItem(dx, block, item);
        break;
    case ItemKind::HumidityOffset:
        ExchangeHumidityItem(dx, block, item);
        break;
    }
}

bool IsItemTaken(DataExchange& dx, const BlockItem& item, bool allItems)
{
    const bool checked = dx.Ops().IsChecked(item.checkBox);
    if (dx.SaveAndValidate() && item.needsCheck) {
        return checked;
    }
    return allItems || checked;
}

bool HasFunctionReset(std::uint8_t unitType)
{
    return unitType == 22 || unitType == 0 || unitType == 1 || unitType == 160;
}

std::string UnitVersionText(const PropertyBlock& block)
{
    char text[64];
    std::snprintf(text, sizeof text, "%x.%02x%x%02x%x%02x", block[79], block[78], block[77] & 0x0Fu,
                  block[76], block[75] & 0x0Fu, block[74]);
    return text;
}

}  // namespace

bool SyncBlockAndScreen(DataExchange& exchange, PropertyBlock& block, bool allItems)
{
    const bool passed = exchange.Run([&] {
        for (const BlockItem& item : kBlockItems) {
            if (IsItemTaken(exchange, item, allItems)) {
                ExchangeItem(exchange, block, item);
            }
        }
    });
    if (!passed) {
        return false;
    }
    ControlOps& ops = exchange.Ops();
    ops.ShowControl(kFunctionResetButton, HasFunctionReset(block[kUnitTypeOffset]));
    if (allItems || !exchange.SaveAndValidate()) {
        if (exchange.SaveAndValidate()) {
            // The version is never written back; the text is read and dropped.
            (void)ops.GetText(kUnitVersionEdit);
        } else {
            ops.SetText(kUnitVersionEdit, exchange.UnitBlockRead() ? UnitVersionText(block) : std::string());
        }
    }
    return true;
}
