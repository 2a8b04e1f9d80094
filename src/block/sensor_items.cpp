/*
 * Converts measured values between their packed places in the property block and the dialog's
 * edits, boxes and lists, with one overload per kind of item. On a save, a rejected entry leaves
 * the pass inside the codec, so the write that follows is reached only with accepted values, while
 * channels stored earlier in the loop stay stored. Several items choose their layout or their
 * lists by the unit type byte of the same block. The acoustic item can change that byte, so
 * whatever is handled after it sees the new type.
 */
#include "block/sensor_items.h"

#include <algorithm>
#include <array>
#include <span>
#include <variant>

#include "block/block_bytes.h"
#include "block/field_codecs.h"
#include "block/item_parts.h"

// Each value is read from the block first and handed to its codecs: block to
// screen they show it, screen to block they replace it once every codec of
// the value has passed, and only then is it written back, channel by channel.

namespace {

// Block to screen of a split value: the fraction, then the units digit.
void ShowSplitValue(DataExchange& dx, const SplitEdits& edits,
                    void (*showFraction)(DataExchange&, int, std::uint16_t&), std::uint16_t fraction,
                    std::uint16_t units)
{
    // The codecs take references, but these bind to this function's own copies, so showing a value
    // cannot alter the block.
    showFraction(dx, edits.fraction, fraction);
    ExchangeBcdDigit(dx, edits.integer, units);
}

// A byte of two BCD digits shown as a number: a low digit above 9 shows as
// 999, and a high digit counts only up to highestTens.
std::int16_t DecodeOffsetMagnitude(std::uint8_t byte, unsigned highestTens)
{
    // With highestTens 1, 0x15 gives 15 and 0x25 gives 5, because the tens digit 2 is out of range
    // and dropped. 0x1A gives 999 + 10 = 1009.
    const unsigned low = byte & 0x0F;
    const unsigned high = byte >> 4;
    int value = low <= 9 ? int(low) : 999;
    if (high <= highestTens) {
        value += 10 * int(high);
    }
    return static_cast<std::int16_t>(value);
}

// Some codecs always use one edit; the items name the same ones.
constexpr bool ItemsNameTheCodecsOwnEdits()
{
    // The codecs concerned take no edit argument or ignore the table's one, so an entry naming
    // another edit would have no effect on them. Walking the table at compile time turns such a
    // mismatch into a build error. Each std::get is guarded by the holds_alternative before it.
    for (const BlockItem& item : kBlockItems) {
        const ItemParts& parts = item.parts;
        if ((std::holds_alternative<PulsePickCoefficientItem>(parts) &&
             std::get<PulsePickCoefficientItem>(parts).edits.integer != kPulsePickCoefficientIntegerEdit) ||
            (std::holds_alternative<Co2OffsetItem>(parts) && std::get<Co2OffsetItem>(parts).edit != kCo2OffsetEdit) ||
            (std::holds_alternative<TemperatureOffsetItem>(parts) &&
             std::get<TemperatureOffsetItem>(parts).edits.integer != kTemperatureUnitsEdit) ||
            (std::holds_alternative<HumidityOffsetItem>(parts) &&
             std::get<HumidityOffsetItem>(parts).edit != kHumidityOffsetEdit))
            return false;
    }
    return true;
}
static_assert(ItemsNameTheCodecsOwnEdits());

}  // namespace

void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item, const PulseCountItem& parts)
{
    // The count is packed decimal, not binary: 0x00001234 stands for 1234, so no arithmetic may be
    // done on it without unpacking.
    std::uint32_t count = ReadLe32(block, item.offset);
    ExchangeBcd8(dx, parts.edit, count);
    if (dx.SaveAndValidate()) {
        WriteLe32(block, item.offset, count);
    }
}

void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem&,
                       const PulsePickCoefficientItem& parts)
{
    // Both parts pass their codecs before either is written, so a rejected integer also keeps the
    // old fraction in the block. The fraction is left-aligned: an entry of 5 becomes 0x5000, not
    // 0x0005.
    std::uint16_t fraction = ReadLe16(block, parts.fractionAt);
    std::uint16_t integer = ReadLe16(block, parts.integerAt);
    ExchangeBcdFraction4(dx, parts.edits.fraction, fraction);
    ExchangeBcd4(dx, integer);
    if (dx.SaveAndValidate()) {
        WriteLe16(block, parts.fractionAt, fraction);
        WriteLe16(block, parts.integerAt, integer);
    }
}

void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem&, const PulsePickTotalItem& parts)
{
    std::uint16_t fraction = ReadLe16(block, parts.fractionAt);
    // The integer part has eight packed digits here and so needs 32 bits, while the fraction keeps
    // the four-digit form.
    std::uint32_t integer = ReadLe32(block, parts.integerAt);
    ExchangeBcdFraction4(dx, parts.edits.fraction, fraction);
    ExchangeBcd8(dx, parts.edits.integer, integer);
    if (dx.SaveAndValidate()) {
        WriteLe16(block, parts.fractionAt, fraction);
        WriteLe32(block, parts.integerAt, integer);
    }
}

void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item, const CircuitSettingItem& parts)
{
    std::uint8_t& byte = block[item.offset];
    if (dx.SaveAndValidate()) {
        // The boxes can only set bits, so the low four are cleared first to let unchecked ones end
        // as 0. The upper four must survive, because a combo without a selection keeps the bits
        // already there.
        byte &= 0xF0;
    }
    ExchangeCheckBits(dx, byte, parts.channelBoxes);
    // Only the chosen list's combos are read or filled; those of the other list are not touched by
    // this item.
    const bool ownLists = block[kUnitTypeOffset] == kCurrentNodeUnitType;
    ExchangeComboFields(dx, byte, ownLists ? std::span<const ComboField>(parts.type18Combos)
                                           : std::span<const ComboField>(item.combos));
    // Runs in both directions and after all changes to the byte, so a save shows the value just
    // stored.
    ShowHexByte(dx.Ops(), parts.echoEdit, byte);
}

void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item, const LowCutCurrentItem& parts)
{
    // Two layouts share the same two bytes, and the unit type alone tells them apart: 5.250 is the
    // word 0x5250, while 5.2 is 0x52 in the high byte with a zero low byte.
    const bool thousandths = block[kUnitTypeOffset] == kCurrentNode5AUnitType;
    for (std::size_t ch = 0; ch < parts.channels.size(); ++ch) {
        const SplitEdits& edits = parts.channels[ch];
        const std::size_t offset = item.offset + 2 * ch;
        if (!dx.SaveAndValidate()) {
            if (thousandths) {
                const std::uint16_t word = ReadLe16(block, offset);
                ShowSplitValue(dx, edits, ExchangeBcdFraction3, word & 0x0FFF, word >> 12);
            } else {
                // The low byte is ignored for display, although a save sets it to 0.
                const std::uint8_t high = block[offset + 1];
                ShowSplitValue(dx, edits, ExchangeBcdDigit, high & 0x0F, high >> 4);
            }
            continue;
        }
        if (thousandths) {
            // Units digit in bits 12-15, three decimals below: 0.000 to 6.000.
            std::uint16_t units = 0;
            std::uint16_t fraction = 0;
            // The units must be read before the fraction, because they decide which fractions are
            // allowed: 5 may be followed by three free decimals, 6 only by zeros.
            ExchangeLowCutUnits(dx, edits.integer, units);
            if (units > 5) {
                ExchangeLowCutZero(dx, edits.fraction, fraction);
            } else {
                ExchangeLowCutFraction(dx, edits.fraction, fraction);
            }
            WriteLe16(block, offset, static_cast<std::uint16_t>((units << 12) | (fraction & 0x0FFF)));
        } else {
            // Units and tenths in the high byte, 0.0 to 9.9; the low byte is 0.
            std::uint16_t units = 0;
            std::uint16_t tenths = 0;
            ExchangeLowCutDigit(dx, edits.integer, units);
            ExchangeLowCutDigit(dx, edits.fraction, tenths);
            // Each codec yields one decimal digit, which fills one half of the byte: 9 and 9 give
            // 0x99.
            block[offset + 1] = static_cast<std::uint8_t>((units << 4) | (tenths & 0x0F));
            block[offset] = 0;
        }
    }
}

void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item, const VoltageItem& parts)
{
    for (std::size_t ch = 0; ch < parts.channels.size(); ++ch) {
        const std::size_t offset = item.offset + 2 * ch;
        const std::uint16_t word = ReadLe16(block, offset);
        // The lowest four bits are the tenths and the twelve above them three packed digits:
        // 0x1005 splits into 0x100 and 5 and shows as 100.5.
        std::uint16_t tenths = word & 0x0F;
        std::uint16_t integer = word >> 4;
        ExchangeBcdDigit(dx, parts.channels[ch].fraction, tenths);
        ExchangeBcd3(dx, parts.channels[ch].integer, integer);
        if (dx.SaveAndValidate()) {
            WriteLe16(block, offset, static_cast<std::uint16_t>((integer << 4) | (tenths & 0x0F)));
        }
    }
}

void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item, const PowerFactorItem& parts)
{
    for (std::size_t ch = 0; ch < parts.channels.size(); ++ch) {
        const SplitEdits& edits = parts.channels[ch];
        const std::size_t offset = item.offset + 2 * ch;
        if (!dx.SaveAndValidate()) {
            const std::uint16_t word = ReadLe16(block, offset);
            // The hundredths take the low byte and the units digit bits 8-11: 0x0095 is 0.95 and
            // 0x0100 is 1.00. Bits 12-15 are not shown, and a save writes them as 0.
            ShowSplitValue(dx, edits, ExchangeBcdFraction2, word & 0xFF, (word >> 8) & 0x0F);
            continue;
        }
        std::uint16_t units = 0;
        std::uint16_t fraction = 0;
        ExchangeBinaryDigit(dx, edits.integer, units);
        // The units digit selects the check for the fraction: after 1 only a zero fraction fits
        // the range, after 0 any two digits do.
        if (units == 1) {
            ExchangePowerFactorZero(dx, edits.fraction, fraction);
        } else {
            ExchangeBcdFraction2(dx, edits.fraction, fraction);
        }
        WriteLe16(block, offset, static_cast<std::uint16_t>(((units & 0x0F) << 8) | (fraction & 0xFF)));
    }
}

void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item, const OutputMessageItem& parts)
{
    std::uint8_t& byte = block[item.offset];
    if (dx.SaveAndValidate()) {
        // The whole byte is cleared, unlike in the circuit setting, so a bit without a check box
        // also ends as 0.
        byte = 0;
    }
    ExchangeCheckBits(dx, byte, parts.boxes);
    // The mask clears bits 1 and 3, so 0x0F is stored as 0x05 even when those boxes are checked.
    // This has to follow the check boxes, which would set the bits again, and precede the echo.
    if (dx.SaveAndValidate() && block[kUnitTypeOffset] == kCurrentNodeUnitType) {
        // This type has no instantaneous messages.
        byte &= static_cast<std::uint8_t>(~0x0A);
    }
    ShowHexByte(dx.Ops(), parts.echoEdit, byte);
}

void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item,
                       const IntegratedPowerItem& parts)
{
    const SplitEdits& edits = parts.edits;
    const std::uint32_t word = ReadLe32(block, item.offset);
    // This value is plain binary in tenths, not packed decimal: 12345 splits into 1234 and 5. The
    // largest entry, 99999999.9, gives 999999999 and fits in 32 bits.
    std::uint32_t integer = word / 10;
    std::uint32_t tenth = word % 10;
    ExchangeEnergyUnits(dx, edits.integer, integer);
    ExchangeEnergyTenth(dx, edits.fraction, tenth);
    if (dx.SaveAndValidate()) {
        WriteLe32(block, item.offset, integer * 10 + tenth);
    }
}

void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item, const AcousticNodeItem& parts)
{
    std::uint8_t& unitType = block[kUnitTypeOffset];
    // For other unit types the item does nothing in either direction, so its byte and the echo
    // edits keep their contents.
    if (unitType != kAcoustic44kUnitType && unitType != kAcoustic16kUnitType) {
        return;
    }
    std::uint8_t& byte = block[item.offset];
    ExchangeComboFields(dx, byte, item.combos);
    ShowHexByte(dx.Ops(), parts.echoEdit, byte);
    // Bit 0 must already hold the new combo selection, so this comes after the combo fields. On a
    // load the type byte is left alone, even if it disagrees with bit 0.
    if (dx.SaveAndValidate()) {
        // The two types are the two sampling frequencies of one node.
        unitType = (byte & 0x01) != 0 ? kAcoustic16kUnitType : kAcoustic44kUnitType;
    }
    ShowHexByte(dx.Ops(), parts.unitTypeEchoEdit, unitType);
}

void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem& item, const Co2OffsetItem&)
{
    // The codec handles sign and magnitude itself, so the word goes in and out undecoded.
    std::uint16_t word = ReadLe16(block, item.offset);
    ExchangeCo2Offset(dx, word);
    if (dx.SaveAndValidate()) {
        WriteLe16(block, item.offset, word);
    }
}

void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem&, const TemperatureOffsetItem& parts)
{
    // Tenths, units and sign lie in three separate bytes: -5.3 is stored as 3, 5 and 1.
    const std::size_t tenthsAt = parts.tenthsAt;
    const std::size_t unitsAt = parts.unitsAt;
    const std::size_t signAt = parts.signAt;
    if (!dx.SaveAndValidate()) {
        std::int16_t value = DecodeOffsetMagnitude(block[unitsAt], 1);
        bool negativeZero = false;
        // An integer cannot hold minus zero, so the flag carries the sign of a value such as -0.5.
        // It is set for every negative value, not just for zero.
        if (block[signAt] != 0) {
            value = static_cast<std::int16_t>(-value);
            negativeZero = true;
        }
        // A digit above 9 is shown as 9, so 0x0C appears as 9.
        std::uint16_t tenths = std::min<std::uint16_t>(block[tenthsAt] & 0x0F, 9);
        ExchangeTemperatureUnits(dx, value, negativeZero);
        ExchangeBcdDigit(dx, parts.edits.fraction, tenths);
        return;
    }
    std::int16_t value = 0;
    bool negativeZero = false;
    std::uint16_t tenths = 0;
    ExchangeTemperatureUnits(dx, value, negativeZero);
    ExchangeBcdDigit(dx, parts.edits.fraction, tenths);
    // The units codec lets 10 and -10 through on their own, so 10.1 can be caught only once both
    // parts are known. Nothing has been written at this point.
    if (tenths != 0 && (value == 10 || value == -10)) {
        dx.Fail(kTemperatureOffsetMessage);
    }
    // "-0" with tenths is negative; minus zero alone is stored as plus zero.
    bool negative = negativeZero && tenths != 0;
    // The sign has its own byte, so the magnitude is made positive before it is packed: -3 becomes
    // 3 with negative set.
    if (value < 0) {
        value = static_cast<std::int16_t>(-value);
        negative = true;
    }
    block[tenthsAt] = static_cast<std::uint8_t>(tenths & 0x0F);
    // 10 is the only two-digit magnitude that gets here, and its packed form is 0x10. Smaller
    // values equal their packed digit.
    block[unitsAt] = value >= 10 ? 0x10 : static_cast<std::uint8_t>(value);
    block[signAt] = negative ? 1 : 0;
}

void ExchangeItemParts(DataExchange& dx, PropertyBlock& block, const BlockItem&, const HumidityOffsetItem& parts)
{
    const std::size_t magnitudeAt = parts.magnitudeAt;
    const std::size_t signAt = parts.signAt;
    if (!dx.SaveAndValidate()) {
        // Tens count up to 5 here: 0x50 gives 50, but 0x63 gives 3.
        std::int16_t value = DecodeOffsetMagnitude(block[magnitudeAt], 5);
        if (block[signAt] != 0) {
            value = static_cast<std::int16_t>(-value);
        }
        ExchangeHumidityOffset(dx, value);
        return;
    }
    std::int16_t value = 0;
    ExchangeHumidityOffset(dx, value);
    // -25 is stored as magnitude 0x25 with sign 1. An entry that reads as zero gets sign 0.
    const unsigned magnitude = value < 0 ? unsigned(-value) : unsigned(value);
    block[magnitudeAt] = static_cast<std::uint8_t>(((magnitude / 10) << 4) | (magnitude % 10));
    block[signAt] = value < 0 ? 1 : 0;
}

