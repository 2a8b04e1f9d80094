/*
 * Walks the item table in order and moves each selected item between block and dialog, using the
 * overload that fits the item's kind. The walk runs inside the exchange, so a rejected entry ends
 * it and also skips the refresh of the reset button and the version text.
 */
#include "block/sync_block_and_screen.h"

#include <cstdio>
#include <string>
#include <variant>

#include "block/block_bytes.h"
#include "block/block_items.h"
#include "block/field_codecs.h"
#include "block/item_parts.h"
#include "block/sensor_items.h"

namespace {

void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item, const ComboItem&)
{
    ExchangeComboFields(dx, block[item.offset], item.combos);
}

void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item, const DecimalByteItem& parts)
{
    // Number and combos share one byte, so on a save the combos come last and their selections
    // override the bits under their masks.
    ExchangeTextByte(dx, parts.edit, block[item.offset]);
    ExchangeComboFields(dx, block[item.offset], item.combos);
}

void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item, const CheckBitsItem& parts)
{
    std::uint8_t& byte = block[item.offset];
    if (dx.SaveAndValidate()) {
        // Bits outside keptBits are cleared so that unchecked boxes end as 0.
        byte &= parts.keptBits;
    }
    ExchangeCheckBits(dx, byte, parts.boxes);
    ExchangeComboFields(dx, byte, item.combos);
}

void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item, const IpAddressItem& parts)
{
    std::uint32_t address = ReadLe32(block, item.offset);
    ExchangeIpAddress(dx, parts.control, address);
    if (dx.SaveAndValidate()) {
        WriteLe32(block, item.offset, address);
    }
}

void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item, const PortNumberItem& parts)
{
    if (!dx.SaveAndValidate()) {
        ShowUnsigned16(dx.Ops(), parts.edit, ReadLe16(block, item.offset));
        return;
    }
    std::uint32_t port = 0;
    ExchangeTextUnsigned32(dx, parts.edit, port);
    // The port is checked at 32 bits before it is narrowed; otherwise 70000 would be stored as
    // 4464.
    if (port == 0 || port > 65535) {
        dx.Fail(parts.message, MessageIcon::Warning);
    }
    WriteLe16(block, item.offset, static_cast<std::uint16_t>(port));
}

// Each kind has its overload; a kind without one does not compile.
void ExchangeItem(DataExchange& dx, PropertyBlock& block, const BlockItem& item)
{
    std::visit([&](const auto& parts) { ExchangeItemParts(dx, block, item, parts); }, item.parts);
}

bool IsItemTaken(DataExchange& dx, const BlockItem& item, bool allItems)
{
    const bool checked = dx.Ops().IsChecked(item.checkBox);
    // On a save, an item with needsCheck is taken only when its box is checked, even if all items
    // were asked for. A load has no such exception.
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
    // Bytes 79 down to 74 holding 1, 2, 3, 4, 5, 6 give "1.02304506". Bytes 77 and 75 contribute
    // only their low digit.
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
    // The unit type is read after the items, since one of them may have changed it.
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
