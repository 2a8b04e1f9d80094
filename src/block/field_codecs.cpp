/*
 * Converts between the packed fields of a property block and the dialog's combo boxes and edits.
 * Combo fields are masked bits scaled by a factor and matched against the entries' item data.
 * Digit fields are packed BCD, four bits per decimal digit, and share one template driven by a
 * small rule record; signed and energy fields go through a decimal scan with a range check. When
 * saving, a field is assigned only after its entry has passed, and a refused edit ends the pass
 * through DataExchange::Fail.
 */
#include "block/field_codecs.h"

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>

#include "block/text_util.h"

// Masks first, then divides: byte 0x65 with mask 0xF0 and divisor 16 looks for an entry holding 6.
// Without a match it falls back to the entry whose data is -1, if the list has one. Returns false,
// with the selection untouched, when neither exists, the control is missing or the divisor is 0.
bool SelectComboByValue(ControlOps& ops, int combo, std::uint8_t byte, std::uint8_t mask,
                        std::uint8_t divisor)
{
    if (!ops.HasControl(combo) || divisor == 0) {
        return false;
    }
    const auto wanted = static_cast<std::int32_t>(static_cast<unsigned>(byte & mask) / divisor);
    int index = ops.ComboFind(combo, wanted);
    if (index < 0) index = ops.ComboFind(combo, -1);
    if (index < 0) return false;
    ops.ComboSelect(combo, index);
    return true;
}

// The reverse of SelectComboByValue: data 6 with factor 16 and mask 0xF0 turns byte 0x35 into
// 0x65, keeping the bits outside the mask. Returns the stored data, or -1 when nothing was
// written.
std::int32_t StoreComboValue(ControlOps& ops, int combo, std::uint8_t& byte, std::uint8_t mask,
                             std::uint8_t factor)
{
    if (!ops.HasControl(combo)) {
        return -1;
    }
    const int selected = ops.ComboCurrent(combo);
    if (selected < 0) {
        return -1;
    }
    const std::int32_t data = ops.ComboGetItemData(combo, selected);
    // The fallback entry stands for a value the list does not know, so the byte keeps what it had.
    if (data == -1) {
        return -1;
    }
    // The lists hold only values that fit their mask, so the product is not
    // masked again.
    const auto product = static_cast<std::uint32_t>(data) * factor;
    byte = static_cast<std::uint8_t>((byte & ~mask) | (product & 0xFFu));
    return data;
}

void ExchangeComboField(DataExchange& dx, int combo, std::uint8_t& byte, std::uint8_t mask,
                        std::uint8_t factor)
{
    if (dx.SaveAndValidate()) {
        StoreComboValue(dx.Ops(), combo, byte, mask, factor);
    } else if (!SelectComboByValue(dx.Ops(), combo, byte, mask, factor)) {
        // Clears a selection left from an earlier value; saving with none selected then leaves the
        // byte unchanged.
        dx.Ops().ComboSelect(combo, -1);
    }
}

namespace {

// The rules for one kind of BCD edit, read by ExchangeBcd in both directions.
struct BcdMember {
    std::size_t digits;      // most characters accepted
    char highestDigit;
    bool padRight;           // a fraction: shorter entries get zeros on the right
    int displayDigits;       // at least this many hex digits are shown
    const char* message;
};

constexpr BcdMember kBcd8{8, '9', false, 1, kBcd8Message};
constexpr BcdMember kBcd4{4, '9', false, 1, kBcd4Message};
// Shown with leading zeros, so 0x007 appears as "007", whereas kBcd4 shows the same value as "7".
constexpr BcdMember kBcd3{3, '9', false, 3, kBcd3Message};
constexpr BcdMember kBcdDigit{1, '9', false, 1, kBcdDigitMessage};
constexpr BcdMember kLowCutDigit{1, '9', false, 1, kLowCutTenthsMessage};
constexpr BcdMember kLowCutUnits{1, '6', false, 1, kLowCutThousandthsMessage};
constexpr BcdMember kBinaryDigit{1, '1', false, 1, kBinaryDigitMessage};
constexpr BcdMember kBcdFraction2{2, '9', true, 2, kBcd2Message};
// With '0' as the highest digit, only "0" or "00" is accepted; a blank entry is still refused.
constexpr BcdMember kPowerFactorZero{2, '0', true, 2, kPowerFactorMessage};
constexpr BcdMember kBcdFraction3{3, '9', true, 3, kBcd3Message};
constexpr BcdMember kLowCutFraction{3, '9', true, 3, kLowCutThousandthsMessage};
constexpr BcdMember kLowCutZero{3, '0', true, 3, kLowCutThousandthsMessage};
constexpr BcdMember kBcdFraction4{4, '9', true, 4, kBcd4Message};

// Printing packed BCD as hex yields its decimal digits directly: 0x0123 with a minimum of 3 gives
// "123", and 0x5 gives "005".
std::string FormatHex(std::uint64_t value, int minDigits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%0*" PRIx64, minDigits, value);
    return text;
}

// Value must have four bits for each digit the member allows, since the packed result is cast
// without a further check: 16 bits hold up to four digits, 32 bits up to eight.
template <class Value>
void ExchangeBcd(DataExchange& dx, int edit, Value& value, const BcdMember& member)
{
    dx.PrepareEditCtrl(edit);
    if (!dx.SaveAndValidate()) {
        dx.Ops().SetText(edit, FormatHex(value, member.displayDigits));
        return;
    }
    std::string text = TrimWhiteSpace(dx.EditText(edit));
    std::size_t length = CountUtf16Units(text);
    // A fraction's digits count from the left, so "5" in a three-digit field means "500" and packs
    // to 0x500. Empty text is not padded, so it is refused below instead of turning into zero.
    if (member.padRight && length >= 1 && length < member.digits) {
        text.append(member.digits - length, '0');
        length = member.digits;
    }
    if (length == 0 || length > member.digits) {
        dx.Fail(member.message);
    }
    std::uint64_t packed = 0;
    for (const char c : text) {
        // Signs, inner spaces and the bytes of non-ASCII characters all fall outside this range
        // and are refused.
        if (c < '0' || c > member.highestDigit) {
            dx.Fail(member.message);
        }
        // Each digit takes one hex place: "123" becomes 0x123, not 123.
        packed = packed * 16 + static_cast<std::uint64_t>(c - '0');
    }
    value = static_cast<Value>(packed);
}

// The "%u"-style scan: white space skipped, one sign, then the digits up to
// the first other character. A number too long for 32 bits comes back as a
// magnitude beyond every range instead of wrapping round into one (the C
// scan would have let 4294967295 through as -1).
std::optional<long long> ScanDecimal(const std::string& text)
{
    std::size_t p = SkipWhiteSpace(text, 0);
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    const std::size_t digitsStart = p;
    long long magnitude = 0;
    while (p < text.size() && IsAsciiDigit(text[p])) {
        magnitude = magnitude * 10 + (text[p] - '0');
        // Pinned just above 32 bits after every digit, so the product cannot overflow on a long
        // entry.
        if (magnitude > 0xFFFFFFFFll) {
            magnitude = 0x100000000ll;
        }
        ++p;
    }
    // Empty text or a lone sign holds no number; trailing characters do not matter, so "12x" still
    // gives 12.
    if (p == digitsStart) {
        return std::nullopt;
    }
    return negative ? -magnitude : magnitude;
}

// Reads a signed decimal in [low, high] or fails with message.
long long ReadRangedDecimal(DataExchange& dx, int edit, long long low, long long high,
                            const char* message)
{
    const auto value = ScanDecimal(dx.EditText(edit));
    // The message covers both an unreadable text and a number out of range. Fail does not return,
    // so the value below is present.
    if (!value || *value < low || *value > high) {
        dx.Fail(message);
    }
    return *value;
}

}  // namespace

// Eight digits fill the 32 bits exactly: "12345678" is stored as 0x12345678.
void ExchangeBcd8(DataExchange& dx, int edit, std::uint32_t& value)
{
    ExchangeBcd(dx, edit, value, kBcd8);
}

void ExchangeBcd4(DataExchange& dx, std::uint16_t& value)
{
    ExchangeBcd(dx, kPulsePickCoefficientIntegerEdit, value, kBcd4);
}

void ExchangeBcd3(DataExchange& dx, int edit, std::uint16_t& value)
{
    ExchangeBcd(dx, edit, value, kBcd3);
}

void ExchangeBcdDigit(DataExchange& dx, int edit, std::uint16_t& value)
{
    ExchangeBcd(dx, edit, value, kBcdDigit);
}

void ExchangeLowCutDigit(DataExchange& dx, int edit, std::uint16_t& value)
{
    ExchangeBcd(dx, edit, value, kLowCutDigit);
}

// A single digit from 0 to 6; 7 to 9 are refused with the thousandths message.
void ExchangeLowCutUnits(DataExchange& dx, int edit, std::uint16_t& value)
{
    ExchangeBcd(dx, edit, value, kLowCutUnits);
}

void ExchangeBinaryDigit(DataExchange& dx, int edit, std::uint16_t& value)
{
    ExchangeBcd(dx, edit, value, kBinaryDigit);
}

void ExchangeBcdFraction2(DataExchange& dx, int edit, std::uint16_t& value)
{
    ExchangeBcd(dx, edit, value, kBcdFraction2);
}

void ExchangePowerFactorZero(DataExchange& dx, int edit, std::uint16_t& value)
{
    ExchangeBcd(dx, edit, value, kPowerFactorZero);
}

void ExchangeBcdFraction3(DataExchange& dx, int edit, std::uint16_t& value)
{
    ExchangeBcd(dx, edit, value, kBcdFraction3);
}

void ExchangeLowCutFraction(DataExchange& dx, int edit, std::uint16_t& value)
{
    ExchangeBcd(dx, edit, value, kLowCutFraction);
}

// Takes one to three zeros and nothing else, so the stored value is 0.
void ExchangeLowCutZero(DataExchange& dx, int edit, std::uint16_t& value)
{
    ExchangeBcd(dx, edit, value, kLowCutZero);
}

void ExchangeBcdFraction4(DataExchange& dx, int edit, std::uint16_t& value)
{
    ExchangeBcd(dx, edit, value, kBcdFraction4);
}

// The word holds sign and magnitude, not two's complement: the low 12 bits are the plain binary
// amount, and a nonzero top nibble means negative. For example, -250 is stored as 0x10FA and shown
// again as -250.
void ExchangeCo2Offset(DataExchange& dx, std::uint16_t& word)
{
    const int edit = kCo2OffsetEdit;
    const long long shown = (word & 0xF000) != 0 ? -static_cast<long long>(word & 0x0FFF) : word;
    if (PrepareDecimalEdit(dx, edit, shown)) {
        return;
    }
    const long long v = ReadRangedDecimal(dx, edit, -1000, 1000, kCo2OffsetMessage);
    // The range limit of 1000 (0x3E8) keeps the magnitude clear of the sign bit.
    word = v >= 0 ? static_cast<std::uint16_t>(v) : static_cast<std::uint16_t>(-v | 0x1000);
}

// An integer cannot carry the sign of zero, so negativeZero travels beside value. It is shown as
// "-0" only while value is 0, and saving sets it anew each time.
void ExchangeTemperatureUnits(DataExchange& dx, std::int16_t& value, bool& negativeZero)
{
    const int edit = kTemperatureUnitsEdit;
    dx.PrepareEditCtrl(edit);
    if (!dx.SaveAndValidate()) {
        dx.Ops().SetText(edit, negativeZero && value == 0 ? std::string("-0") : std::to_string(value));
        return;
    }
    const std::string text = dx.EditText(edit);
    const long long v = ReadRangedDecimal(dx, edit, -10, 10, kTemperatureUnitsMessage);
    value = static_cast<std::int16_t>(v);
    // Any entry that reads as minus zero keeps its sign: " -0" or "-0" with
    // an input method's trailing space would otherwise turn -0.5 into +0.5.
    negativeZero = v == 0 && TrimWhiteSpace(text).starts_with('-');
}

void ExchangeHumidityOffset(DataExchange& dx, std::int16_t& value)
{
    const int edit = kHumidityOffsetEdit;
    if (PrepareDecimalEdit(dx, edit, value)) {
        return;
    }
    value = static_cast<std::int16_t>(ReadRangedDecimal(dx, edit, -50, 50, kHumidityOffsetMessage));
}

// The length limit counts every character after trimming, so a sign or leading zeros use up
// places: "+12345678" has nine and is refused.
void ExchangeEnergyUnits(DataExchange& dx, int edit, std::uint32_t& value)
{
    if (PrepareDecimalEdit(dx, edit, value)) {
        return;
    }
    const std::string text = TrimWhiteSpace(dx.EditText(edit));
    const std::size_t length = CountUtf16Units(text);
    if (length < 1 || length > 8) {
        dx.Fail(kEnergyMessage);
    }
    const auto scanned = ScanDecimal(text);
    if (!scanned) {
        // Text without a number is refused without a message box; the edit only gets the focus and
        // has its text selected.
        dx.Fail();
    }
    // Eight characters cannot exceed 99999999, so in practice this catches negative entries such
    // as "-5".
    if (*scanned < 0 || *scanned > 99999999) {
        dx.Fail(kEnergyMessage);
    }
    value = static_cast<std::uint32_t>(*scanned);
}

void ExchangeEnergyTenth(DataExchange& dx, int edit, std::uint32_t& value)
{
    if (PrepareDecimalEdit(dx, edit, value)) {
        return;
    }
    const std::string text = TrimWhiteSpace(dx.EditText(edit));
    // Exactly one character is required, which also guarantees that text[0] exists below.
    if (CountUtf16Units(text) != 1) {
        dx.Fail(kEnergyMessage);
    }
    if (!IsAsciiDigit(text[0])) {
        dx.Fail();
    }
    value = static_cast<std::uint32_t>(text[0] - '0');
}

// Display only: it bypasses DataExchange, so the control handled last stays as it was.
void ShowUnsigned16(ControlOps& ops, int edit, std::uint16_t value)
{
    ops.SetText(edit, std::to_string(value));
}

// At least one lower-case hex digit and no prefix: 0x0A appears as "a", 0x1F as "1f".
void ShowHexByte(ControlOps& ops, int edit, std::uint8_t value)
{
    ops.SetText(edit, FormatHex(value, 1));
}
