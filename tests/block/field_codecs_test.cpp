// The conversions between one control and one value, both directions, with
// their accept/reject boundaries and the failure step.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "block/data_exchange.h"
#include "block/field_codecs.h"
#include "block/fake_control_ops.h"

namespace {

// The edit for all codecs that are told their edit; Bcd4 ignores it and uses a fixed one.
constexpr int kEdit = 1045;

// A codec on an edit, whatever the width of its value.
using Codec = std::function<void(DataExchange&, int, std::uint64_t&)>;

// Gives codecs of different value types one signature, so that a single table can drive them. The
// value is narrowed to the codec's own type on the way in and widened again on the way out.
template <class Value>
Codec Wrap(void (*codec)(DataExchange&, int, Value&))
{
    return [codec](DataExchange& dx, int edit, std::uint64_t& value) {
        Value v = static_cast<Value>(value);
        codec(dx, edit, v);
        // A rejected text must not get as far as this line. With an 8-bit Value, 0xABCD goes in as
        // 0xCD and would come back as 0xCD, and the check for an untouched value would fail.
        value = v;
    };
}

// Holds copies of what the fake recorded, because the fake itself ends with the call to Store.
struct Outcome {
    bool ok = false;
    std::uint64_t value = 0;
    std::vector<std::pair<std::string, MessageIcon>> messages;
    std::vector<std::string> steps;
};

// Put in before each store; no row of the table expects this value, so finding it afterwards
// proves that nothing was stored.
constexpr std::uint64_t kUntouched = 0xABCD;

// Runs a codec from the screen to the value on a fresh set of controls, so that no row sees
// messages or steps of an earlier one.
Outcome Store(const Codec& codec, const std::string& text, int edit = kEdit)
{
    FakeControlOps ops;
    ops.AddEdit(edit, text);
    DataExchange dx(ops, true);
    Outcome out;
    out.value = kUntouched;
    // The codec works on out.value itself, so a value changed in spite of a rejection would be
    // seen.
    out.ok = dx.Run([&] { codec(dx, edit, out.value); });
    out.messages = ops.messages;
    out.steps = ops.steps;
    return out;
}

// The other direction: the value goes to the screen and the edit's new text is returned. Showing
// must succeed without a message whatever the value.
std::string Show(const Codec& codec, std::uint64_t value, int edit = kEdit)
{
    FakeControlOps ops;
    // The edit starts with a text no codec produces, so a codec that writes nothing is noticed.
    ops.AddEdit(edit, "old");
    DataExchange dx(ops, false);
    EXPECT_TRUE(dx.Run([&] { codec(dx, edit, value); }));
    EXPECT_TRUE(ops.messages.empty());
    return ops.At(edit).text;
}

// A row with neither a stored value nor a message stands for a silent rejection: no message
// appears, but the edit still gets the focus and the selection.
struct StoreCase {
    const char* codec;
    std::string text;
    std::optional<std::uint64_t> stored;  // nullopt: rejected
    const char* message;                  // on rejection; nullptr for none
};

// The map is built on the first call and kept. An unknown name throws from at, so a misspelt row
// cannot be skipped.
Codec CodecNamed(const std::string& name)
{
    static const std::map<std::string, Codec> codecs = {
        {"Bcd8", Wrap(&ExchangeBcd8)},
        {"Bcd4", [](DataExchange& dx, int, std::uint64_t& v) {
             // ExchangeBcd4 has no parameter for the edit, so Wrap cannot take it. The ID handed
             // to this function is dropped; EditOf supplies the matching one when the controls are
             // made.
             std::uint16_t w = std::uint16_t(v);
             ExchangeBcd4(dx, w);
             v = w;
         }},
        {"Bcd3", Wrap(&ExchangeBcd3)},
        {"BcdDigit", Wrap(&ExchangeBcdDigit)},
        {"LowCutDigit", Wrap(&ExchangeLowCutDigit)},
        {"LowCutUnits", Wrap(&ExchangeLowCutUnits)},
        {"BinaryDigit", Wrap(&ExchangeBinaryDigit)},
        {"BcdFraction2", Wrap(&ExchangeBcdFraction2)},
        {"PowerFactorZero", Wrap(&ExchangePowerFactorZero)},
        {"BcdFraction3", Wrap(&ExchangeBcdFraction3)},
        {"LowCutFraction", Wrap(&ExchangeLowCutFraction)},
        {"LowCutZero", Wrap(&ExchangeLowCutZero)},
        {"BcdFraction4", Wrap(&ExchangeBcdFraction4)},
        {"EnergyUnits", Wrap(&ExchangeEnergyUnits)},
        {"EnergyTenth", Wrap(&ExchangeEnergyTenth)},
        {"TextByte", Wrap(&ExchangeTextByte)},
        {"TextUnsigned32", Wrap(&ExchangeTextUnsigned32)},
    };
    return codecs.at(name);
}

// Bcd4 always works on its own edit.
int EditOf(const std::string& codec)
{
    // The fake must hold the very edit the codec looks for, and the expected focus steps name the
    // same ID.
    return codec == "Bcd4" ? kPulsePickCoefficientIntegerEdit : kEdit;
}

// Four digits and 59 blanks fill 63 characters, so a 5 after them is the 64th and is not seen.
// With 58 blanks the 5 is the 63rd, is seen, and makes the text invalid.
const std::string k59Blanks(59, ' ');
const std::string kWide = "\u3000";  // ideographic space, as input methods type it
const std::string kNbsp = "\u00A0";
const std::string kEm = "\u2003";

// Whole numbers are stored as one hex digit per decimal digit: 1234 becomes 0x1234. Fractions are
// filled up on the right, so with three places 5 means .500 and gives 0x500, while 05 gives 0x050.
// The energy codecs check the length first and then read the leading digits: 1234567 and a
// character of two units make 9 and are refused, 123456 with the same character makes 8 and gives
// 123456.
const StoreCase kStoreCases[] = {
    {"Bcd8", " 1234 ", 0x1234, nullptr},
    {"Bcd8", "\t99999999\t", 0x99999999, nullptr},
    {"Bcd8", "12a4", std::nullopt, kBcd8Message},
    {"Bcd8", "123456789", std::nullopt, kBcd8Message},
    {"Bcd8", "", std::nullopt, kBcd8Message},
    {"Bcd8", "   ", std::nullopt, kBcd8Message},
    {"Bcd8", "-1", std::nullopt, kBcd8Message},
    {"Bcd8", "1 2", std::nullopt, kBcd8Message},
    {"Bcd8", "１", std::nullopt, kBcd8Message},  // full-width digit
    // Only the first 63 characters count: the 64th is never seen.
    {"Bcd8", "1234" + k59Blanks + "5", 0x1234, nullptr},
    {"Bcd8", "1234" + std::string(58, ' ') + "5", std::nullopt, kBcd8Message},
    {"Bcd4", "9999", 0x9999, nullptr},
    {"Bcd4", "10000", std::nullopt, kBcd4Message},
    {"Bcd3", "7", 0x7, nullptr},
    {"Bcd3", "999", 0x999, nullptr},
    {"Bcd3", "1000", std::nullopt, kBcd3Message},
    {"BcdDigit", "9", 9, nullptr},
    {"BcdDigit", "10", std::nullopt, kBcdDigitMessage},
    {"BcdDigit", "", std::nullopt, kBcdDigitMessage},
    {"LowCutDigit", "9", 9, nullptr},
    {"LowCutDigit", "x", std::nullopt, kLowCutTenthsMessage},
    {"LowCutUnits", "6", 6, nullptr},
    {"LowCutUnits", "7", std::nullopt, kLowCutThousandthsMessage},
    {"BinaryDigit", "1", 1, nullptr},
    {"BinaryDigit", "2", std::nullopt, kBinaryDigitMessage},
    {"BcdFraction2", "5", 0x50, nullptr},
    {"BcdFraction2", "05", 0x05, nullptr},
    {"BcdFraction2", "123", std::nullopt, kBcd2Message},
    {"BcdFraction2", "", std::nullopt, kBcd2Message},
    {"PowerFactorZero", "0", 0, nullptr},
    {"PowerFactorZero", "00", 0, nullptr},
    {"PowerFactorZero", "01", std::nullopt, kPowerFactorMessage},
    {"PowerFactorZero", "", std::nullopt, kPowerFactorMessage},
    {"BcdFraction3", "5", 0x500, nullptr},
    {"BcdFraction3", "05", 0x050, nullptr},
    {"BcdFraction3", "0050", std::nullopt, kBcd3Message},
    {"LowCutFraction", " 25", 0x250, nullptr},
    {"LowCutFraction", "1000", std::nullopt, kLowCutThousandthsMessage},
    {"LowCutZero", "0", 0, nullptr},
    {"LowCutZero", "00", 0, nullptr},
    {"LowCutZero", "000", 0, nullptr},
    {"LowCutZero", "001", std::nullopt, kLowCutThousandthsMessage},
    {"LowCutZero", "1", std::nullopt, kLowCutThousandthsMessage},
    {"BcdFraction4", "5", 0x5000, nullptr},
    {"BcdFraction4", "12345", std::nullopt, kBcd4Message},
    // Integrated power: a text without a number fails silently.
    {"EnergyUnits", " 99999999 ", 99999999, nullptr},
    {"EnergyUnits", "0", 0, nullptr},
    {"EnergyUnits", "12ab", 12, nullptr},
    {"EnergyUnits", "7.5", 7, nullptr},
    {"EnergyUnits", "abc", std::nullopt, nullptr},
    {"EnergyUnits", "-1", std::nullopt, kEnergyMessage},
    {"EnergyUnits", "123456789", std::nullopt, kEnergyMessage},
    {"EnergyUnits", "", std::nullopt, kEnergyMessage},
    // Lengths count UTF-16 units: a character beyond the BMP counts twice.
    {"EnergyUnits", "1234567\xF0\x9F\x98\x80", std::nullopt, kEnergyMessage},
    {"EnergyUnits", "123456\xF0\x9F\x98\x80", 123456, nullptr},
    {"EnergyTenth", " 7 ", 7, nullptr},
    {"EnergyTenth", "x", std::nullopt, nullptr},
    {"EnergyTenth", "12", std::nullopt, kEnergyMessage},
    {"EnergyTenth", "", std::nullopt, kEnergyMessage},
    {"EnergyTenth", "\xF0\x9F\x98\x80", std::nullopt, kEnergyMessage},
    // The framework's byte: 0 to 255, blanks around, plus but no minus.
    {"TextByte", "255", 255, nullptr},
    {"TextByte", "0", 0, nullptr},
    {"TextByte", " \t12 \t", 12, nullptr},
    {"TextByte", "+5", 5, nullptr},
    {"TextByte", "007", 7, nullptr},
    {"TextByte", "256", std::nullopt, kParseByteMessage},
    {"TextByte", "+0", std::nullopt, kParseByteMessage},
    {"TextByte", "-1", std::nullopt, kParseByteMessage},
    {"TextByte", "", std::nullopt, kParseByteMessage},
    {"TextByte", "12a", std::nullopt, kParseByteMessage},
    {"TextByte", "1 2", std::nullopt, kParseByteMessage},
    {"TextByte", "4294967040", std::nullopt, kParseByteMessage},
    {"TextByte", "4294967296", std::nullopt, kParseByteMessage},
    {"TextUnsigned32", "65535", 65535, nullptr},
    {"TextUnsigned32", " 0 ", 0, nullptr},
    {"TextUnsigned32", "99999999999", 0xFFFFFFFFu, nullptr},
    {"TextUnsigned32", "-1", std::nullopt, kParseUnsignedMessage},
    {"TextUnsigned32", "abc", std::nullopt, kParseUnsignedMessage},
    {"TextUnsigned32", "80x", std::nullopt, kParseUnsignedMessage},
    // Unicode white space counts wherever white space is trimmed or skipped;
    // lengths count what is left.
    {"Bcd8", "1234" + kWide, 0x1234, nullptr},
    {"Bcd8", kWide + "1234", 0x1234, nullptr},
    {"Bcd8", kNbsp + "1234" + kNbsp, 0x1234, nullptr},
    {"Bcd8", " " + kWide + "\t" + kNbsp + "1234" + kEm + kWide + " ", 0x1234, nullptr},
    {"Bcd8", "12345678" + kWide + kWide, 0x12345678, nullptr},
    {"Bcd8", "1234\u2028", 0x1234, nullptr},
    {"Bcd8", "123456789" + kWide, std::nullopt, kBcd8Message},
    {"Bcd8", "12" + kWide + "34", std::nullopt, kBcd8Message},
    {"Bcd8", "１２" + kWide, std::nullopt, kBcd8Message},
    {"Bcd8", "1234\u200B", std::nullopt, kBcd8Message},   // zero width: not white space
    {"Bcd8", "1234\xC0\xA0", std::nullopt, kBcd8Message},  // overlong blank
    {"Bcd8", kWide, std::nullopt, kBcd8Message},
    {"BcdDigit", "7" + kWide, 7, nullptr},
    {"BcdFraction3", "5" + kWide, 0x500, nullptr},
    {"PowerFactorZero", kNbsp + "0" + kWide, 0, nullptr},
    {"EnergyUnits", "99999999" + kWide, 99999999, nullptr},
    {"EnergyUnits", kNbsp + "12", 12, nullptr},
    {"EnergyUnits", kWide + kNbsp, std::nullopt, kEnergyMessage},
    {"EnergyTenth", kWide + "7" + kWide, 7, nullptr},
    {"EnergyTenth", kWide, std::nullopt, kEnergyMessage},
    {"EnergyTenth", "７", std::nullopt, nullptr},
    // The framework's blanks take the wide and no-break spaces, not line breaks.
    {"TextByte", "12" + kWide, 12, nullptr},
    {"TextByte", kWide + kNbsp + "12" + kNbsp + "\t", 12, nullptr},
    {"TextByte", kWide + "0", 0, nullptr},
    {"TextByte", kWide, std::nullopt, kParseByteMessage},
    {"TextByte", kWide + "-1", std::nullopt, kParseByteMessage},
    {"TextByte", "1" + kWide + "2", std::nullopt, kParseByteMessage},
    {"TextByte", "12\n", std::nullopt, kParseByteMessage},
    {"TextByte", "12\u2028", std::nullopt, kParseByteMessage},
    {"TextByte", "１２", std::nullopt, kParseByteMessage},
    {"TextUnsigned32", kNbsp + "502" + kWide, 502, nullptr},
};

// Besides the plain limits, the rows hold values that would look valid if cut off: 4294967296 is
// 2^32 and leaves 0 in 32 bits, and 4294967040 has a low byte of 0, yet TextByte refuses both.
// TextUnsigned32 instead takes a number that is too large and stores the greatest 32-bit value.
TEST(FieldCodecs, StoreAcceptsAndRejectsAtTheBoundaries)
{
    for (const StoreCase& c : kStoreCases) {
        SCOPED_TRACE(std::string(c.codec) + " '" + c.text + "'");
        const int edit = EditOf(c.codec);
        const Outcome out = Store(CodecNamed(c.codec), c.text, edit);
        // An accepted text must leave no trace but the value: no message, and the focus stays
        // where it was.
        if (c.stored) {
            EXPECT_TRUE(out.ok);
            EXPECT_EQ(out.value, *c.stored);
            EXPECT_TRUE(out.messages.empty());
            EXPECT_TRUE(out.steps.empty());
            continue;
        }
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.value, kUntouched);
        if (c.message) {
            // Asserted rather than expected, because the next lines index the first message.
            ASSERT_EQ(out.messages.size(), 1u);
            EXPECT_EQ(out.messages[0].first, c.message);
            EXPECT_EQ(out.messages[0].second, MessageIcon::None);
        } else {
            EXPECT_TRUE(out.messages.empty());
        }
        // The focus comes before the selection, and both are due even when the rejection is
        // silent.
        const std::vector<std::string> failureStep{"focus " + std::to_string(edit),
                                                   "select " + std::to_string(edit)};
        EXPECT_EQ(out.steps, failureStep);
    }
}

// Codecs with a fixed number of digits fill up with zeros on the left: 0x50 in three places is
// 050. Bcd8, Bcd4 and the plain numbers do not. Half-bytes above 9 are not refused on showing but
// appear as hex letters, as in ffffffff.
TEST(FieldCodecs, ShowFormatsTheValue)
{
    struct ShowCase {
        const char* codec;
        std::uint64_t value;
        const char* text;
    } const cases[] = {
        {"Bcd8", 0xFFFFFFFF, "ffffffff"}, {"Bcd8", 0x1234, "1234"},
        {"Bcd4", 0x0007, "7"},            {"Bcd3", 0x007, "007"},
        {"BcdDigit", 0xF, "f"},           {"BcdFraction2", 0x05, "05"},
        {"BcdFraction3", 0x50, "050"},    {"BcdFraction4", 0x5, "0005"},
        {"LowCutZero", 0, "000"},         {"EnergyUnits", 429496729, "429496729"},
        {"EnergyTenth", 5, "5"},          {"TextByte", 7, "7"},
        {"TextUnsigned32", 65535, "65535"},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.codec);
        EXPECT_EQ(Show(CodecNamed(c.codec), c.value, EditOf(c.codec)), c.text);
    }
}

// No control is added at all. The exchange must report failure and keep the caller's 5, but it has
// no text to complain about, so no message is shown.
TEST(FieldCodecs, FailureStepOnAMissingEditHasNoMessage)
{
    FakeControlOps ops;
    DataExchange dx(ops, true);
    std::uint32_t value = 5;
    EXPECT_FALSE(dx.Run([&] { ExchangeBcd8(dx, 1045, value); }));
    EXPECT_EQ(value, 5u);
    EXPECT_TRUE(ops.messages.empty());
}

// The signed decimals, through their fixed edits.
struct SignedOutcome {
    bool ok;
    long long value;
    // Filled in by the temperature codec alone; for the other two it keeps its starting value and
    // means nothing.
    bool negativeZero;
    std::vector<std::string> messages;
};

// All three edits get the same text, and each codec picks its own by its fixed ID. Any name other
// than co2 and temperature selects the humidity codec.
SignedOutcome StoreSigned(const std::string& which, const std::string& text)
{
    FakeControlOps ops;
    ops.AddEdit(kCo2OffsetEdit, text);
    ops.AddEdit(kTemperatureUnitsEdit, text);
    ops.AddEdit(kHumidityOffsetEdit, text);
    DataExchange dx(ops, true);
    // 12345 is not among the values these tests expect, so it cannot be taken for a stored one.
    SignedOutcome out{false, 12345, true, {}};
    out.ok = dx.Run([&] {
        if (which == "co2") {
            std::uint16_t word = 0;
            ExchangeCo2Offset(dx, word);
            out.value = word;
        } else if (which == "temperature") {
            std::int16_t v = 0;
            // Starts as true so that a codec which never clears the flag is caught by the texts
            // that are no negative zero.
            bool nz = true;
            ExchangeTemperatureUnits(dx, v, nz);
            out.value = v;
            out.negativeZero = nz;
        } else {
            std::int16_t v = 0;
            ExchangeHumidityOffset(dx, v);
            out.value = v;
        }
    });
    for (auto& m : ops.messages) {
        out.messages.push_back(m.first);
    }
    return out;
}

// The accepted ranges are -1000 to 1000 for co2, -10 to 10 for temperature and -50 to 50 for
// humidity. Reading stops at the first character that is no digit, so 7.5 gives 7, but a blank
// between sign and digits is refused. The co2 word keeps the sign apart from the magnitude: -5 is
// 0x1000 + 5 = 0x1005, and -1000 is 0x1000 + 0x3E8 = 0x13E8.
TEST(FieldCodecs, SignedDecimalsReadLikePercentU)
{
    struct Case {
        const char* which;
        const char* text;
        std::optional<long long> stored;
        const char* message;
    } const cases[] = {
        {"co2", "-5", 0x1005, nullptr},
        {"co2", "1000", 1000, nullptr},
        {"co2", "-1000", 0x13E8, nullptr},
        {"co2", "7.5", 7, nullptr},
        {"co2", " +3x", 3, nullptr},
        {"co2", "1001", std::nullopt, kCo2OffsetMessage},
        {"co2", "-1001", std::nullopt, kCo2OffsetMessage},
        {"co2", "abc", std::nullopt, kCo2OffsetMessage},
        {"co2", "- 5", std::nullopt, kCo2OffsetMessage},
        // Would wrap round to -1 in a 32-bit scan; it is out of range.
        {"co2", "4294967295", std::nullopt, kCo2OffsetMessage},
        {"temperature", "10", 10, nullptr},
        {"temperature", "-10", -10, nullptr},
        {"temperature", "-11", std::nullopt, kTemperatureUnitsMessage},
        {"temperature", "", std::nullopt, kTemperatureUnitsMessage},
        {"humidity", "-50", -50, nullptr},
        {"humidity", "50", 50, nullptr},
        {"humidity", "51", std::nullopt, kHumidityOffsetMessage},
        {"co2", "\u3000-5", 0x1005, nullptr},
        {"co2", "\u00A0\u3000+7", 7, nullptr},
        {"co2", "\u3000", std::nullopt, kCo2OffsetMessage},
        {"co2", "－5", std::nullopt, kCo2OffsetMessage},  // full-width minus
        {"temperature", "\u3000-10\u3000", -10, nullptr},
        {"humidity", "\u00A050", 50, nullptr},
        {"humidity", "\u3000５", std::nullopt, kHumidityOffsetMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.which) + " '" + c.text + "'");
        const SignedOutcome out = StoreSigned(c.which, c.text);
        EXPECT_EQ(out.ok, c.stored.has_value());
        if (c.stored) {
            EXPECT_EQ(out.value, *c.stored);
            EXPECT_TRUE(out.messages.empty());
        } else {
            // Comparing the whole list demands exactly one message, not just that the right one is
            // among them.
            EXPECT_EQ(out.messages, std::vector<std::string>{c.message});
        }
    }
}

// An integer has no negative zero, so the codec hands the sign over in a flag of its own. It is
// set only for a minus before a value of zero, with blanks or further zeros allowed.
TEST(FieldCodecs, TemperatureNegativeZeroFlag)
{
    for (const char* minusZero : {"-0", " -0", "-0 ", "-0\u3000", "-00"}) {
        EXPECT_TRUE(StoreSigned("temperature", minusZero).negativeZero) << minusZero;
    }
    EXPECT_FALSE(StoreSigned("temperature", "00").negativeZero);
    EXPECT_FALSE(StoreSigned("temperature", "0\u3000").negativeZero);
    EXPECT_FALSE(StoreSigned("temperature", "+0").negativeZero);
    // A negative number carries its sign in the value, so the flag stays false.
    EXPECT_FALSE(StoreSigned("temperature", "-5").negativeZero);

    FakeControlOps ops;
    ops.AddEdit(kTemperatureUnitsEdit);
    DataExchange dx(ops, false);
    // On showing, the flag matters for zero alone: -5 with the flag set gets one minus sign, not
    // two.
    struct {
        std::int16_t value;
        bool negativeZero;
        const char* text;
    } const shows[] = {{0, true, "-0"}, {0, false, "0"}, {-5, true, "-5"}, {7, false, "7"}};
    for (auto s : shows) {
        // The codec takes both by reference, since it also serves the storing direction, so it is
        // given copies.
        std::int16_t v = s.value;
        bool nz = s.negativeZero;
        ExchangeTemperatureUnits(dx, v, nz);
        EXPECT_EQ(ops.At(kTemperatureUnitsEdit).text, s.text);
    }
}

// The low 12 bits are the magnitude and 0x1000 is the sign; the bits above do not count, so 0xFFFF
// shows as -4095. The limit of 1000 applies to storing only, and larger magnitudes are shown as
// they are.
TEST(FieldCodecs, Co2OffsetShowsSignAndMagnitude)
{
    FakeControlOps ops;
    ops.AddEdit(kCo2OffsetEdit);
    DataExchange dx(ops, false);
    for (auto [word, text] : {std::pair<std::uint16_t, const char*>{0x1005, "-5"},
                              {0xFFFF, "-4095"},
                              {0x0FFF, "4095"},
                              {0x03E8, "1000"}}) {
        std::uint16_t w = word;
        ExchangeCo2Offset(dx, w);
        EXPECT_EQ(ops.At(kCo2OffsetEdit).text, text);
    }
}

// The value looked for is the masked byte divided by the last argument, which moves the field down
// to bit 0. If no entry has it, the blank entry with the data -1 is taken, and only a list without
// one reports failure.
TEST(FieldCodecs, SelectComboByValue)
{
    FakeControlOps ops;
    ops.AddCombo(1, {0, 1, 2, -1});
    ops.AddCombo(2, {0, 1, 2});
    ops.AddCombo(3, {0, 1, 2, 3, 4, 5, 6, 7});

    // 5 has no entry, so the blank one at index 3 is selected and the call succeeds.
    EXPECT_TRUE(SelectComboByValue(ops, 1, 5, 0xFF, 1));
    EXPECT_EQ(ops.ComboCurrent(1), 3);
    EXPECT_TRUE(SelectComboByValue(ops, 1, 0xFE, 0x06, 2));  // bits 1-2 hold 3, no entry
    EXPECT_EQ(ops.ComboCurrent(1), 3);
    // 0x04 & 0x06 is 4, and 4 / 2 = 2, which is found at index 2.
    EXPECT_TRUE(SelectComboByValue(ops, 1, 0x04, 0x06, 2));
    EXPECT_EQ(ops.ComboCurrent(1), 2);

    // This list has no blank entry. A selection is made beforehand to show that a failed search
    // leaves it alone.
    ops.ComboSelect(2, 1);
    EXPECT_FALSE(SelectComboByValue(ops, 2, 5, 0xFF, 1));
    EXPECT_EQ(ops.ComboCurrent(2), 1);

    // 0xFF & 0x38 is 56, and 56 / 8 = 7, the greatest value a field of three bits can hold.
    EXPECT_TRUE(SelectComboByValue(ops, 3, 0xFF, 0x38, 8));
    EXPECT_EQ(ops.ComboCurrent(3), 7);

    EXPECT_FALSE(SelectComboByValue(ops, 99, 0, 0xFF, 1));
}

// The reverse of the selection: the entry's data is multiplied up to its place and replaces the
// masked bits, while the others keep their value. The stored data is returned, or -1 if there was
// nothing to store.
TEST(FieldCodecs, StoreComboValue)
{
    FakeControlOps ops;
    ops.AddCombo(1, {-1, 0, 1});

    std::uint8_t byte = 0xFF;
    ops.ComboSelect(1, 2);
    // The entry holds 1. 0xFF without the mask 0xFE leaves 0x01, and 1 * 2 is added to it, which
    // gives 0x03.
    EXPECT_EQ(StoreComboValue(ops, 1, byte, 0xFE, 2), 1);
    EXPECT_EQ(byte, 0x03);

    // One byte goes through all three failing calls and is checked once at the end, so a change by
    // any of them would show.
    byte = 0xA5;
    ops.ComboSelect(1, 0);  // the empty entry
    EXPECT_EQ(StoreComboValue(ops, 1, byte, 0xFF, 1), -1);
    ops.ComboSelect(1, -1);  // no selection
    EXPECT_EQ(StoreComboValue(ops, 1, byte, 0xFF, 1), -1);
    EXPECT_EQ(StoreComboValue(ops, 99, byte, 0xFF, 1), -1);
    EXPECT_EQ(byte, 0xA5);

    ops.ComboSelect(1, 1);
    // Storing 0 must clear the field: 0xA5 without the bits of 0x30 is 0x85. The result 0 is a
    // success, so callers have to compare with -1 and not test for zero.
    EXPECT_EQ(StoreComboValue(ops, 1, byte, 0x30, 16), 0);
    EXPECT_EQ(byte, 0x85);
}

// These take the controls directly, without a DataExchange, as they have no storing direction. Hex
// bytes appear in small letters and without a leading zero, so 0x05 shows as 5.
TEST(FieldCodecs, ShowOnlyCodecs)
{
    FakeControlOps ops;
    ops.AddEdit(1);
    ShowHexByte(ops, 1, 0xE1);
    EXPECT_EQ(ops.At(1).text, "e1");
    ShowHexByte(ops, 1, 0x05);
    EXPECT_EQ(ops.At(1).text, "5");
    ShowUnsigned16(ops, 1, 65535);
    EXPECT_EQ(ops.At(1).text, "65535");
}

}  // namespace
