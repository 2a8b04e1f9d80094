#include "block/sync_block_and_screen.h"

#include <cstdio>
#include <string>

#include "block/block_bytes.h"
#include "block/block_items.h"
#include "block/field_codecs.h"
#include "block/sensor_items.h"

namespace {

void ExchangeCombos(DataExchange& dx, std::uint8_t& byte, const BlockItem& item)
{
    for (const ComboField& field : item.combos) {
        if (field.combo != 0) {
            ExchangeComboField(dx, field.combo, byte, field.mask, field.factor);
        }
    }
}

// Check boxes that mirror single bits of a byte: box i stands for bit bits[i].
template <std::size_t N>
std::uint8_t ReadCheckBits(ControlOps& ops, const std::array<int, N>& boxes,
                           const std::array<int, N>& bits)
{
    std::uint8_t value = 0;
    for (std::size_t i = 0; i < N; ++i) {
        if (ops.IsChecked(boxes[i])) {
            value = static_cast<std::uint8_t>(value | (1u << bits[i]));
        }
    }
    return value;
}

template <std::size_t N>
void ShowCheckBits(ControlOps& ops, const std::array<int, N>& boxes, const std::array<int, N>& bits,
                   std::uint8_t value)
{
    for (std::size_t i = 0; i < N; ++i) {
        ops.SetCheck(boxes[i], (value >> bits[i]) & 1u);
    }
}

constexpr std::array<int, 5> kLowFiveBits{0, 1, 2, 3, 4};
constexpr std::array<int, 2> kEnergyMessageBits{0, 2};
constexpr std::array<int, 2> kEnergyMessageBoxes{kEnergyTotalCheckBox, kEnergyActiveCheckBox};

void ExchangeRelay(DataExchange& dx, PropertyBlock& block, const BlockItem& item)
{
    std::uint8_t& byte = block[item.offset];
    if (dx.SaveAndValidate()) {
        byte = static_cast<std::uint8_t>((byte & 0xE0) | ReadCheckBits(dx.Ops(), kRelayCheckBoxes, kLowFiveBits));
    } else {
        ShowCheckBits(dx.Ops(), kRelayCheckBoxes, kLowFiveBits, byte);
    }
    ExchangeCombos(dx, byte, item);
}

void ExchangeEnergyMessage(DataExchange& dx, PropertyBlock& block, const BlockItem& item)
{
    std::uint8_t& byte = block[item.offset];
    if (dx.SaveAndValidate()) {
        byte = ReadCheckBits(dx.Ops(), kEnergyMessageBoxes, kEnergyMessageBits);
    } else {
        ShowCheckBits(dx.Ops(), kEnergyMessageBoxes, kEnergyMessageBits, byte);
    }
    ExchangeCombos(dx, byte, item);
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

void ExchangeItem(DataExchange& dx, PropertyBlock& block, const BlockItem& item)
{
    switch (item.kind) {
    case ItemKind::Combos:
        ExchangeCombos(dx, block[item.offset], item);
        break;
    case ItemKind::GroupId:
        ExchangeTextByte(dx, item.control, block[item.offset]);
        ExchangeCombos(dx, block[item.offset], item);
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
    default:
        ExchangeSensorItem(dx, block, item);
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
