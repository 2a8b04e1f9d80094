// The measured-value items on the real dialog: worked values both ways,
// fraction checks that depend on the integer part, and the rule that these
// items store only with their box checked.
#include <gtest/gtest.h>

#include <map>

#include "block/block_bytes.h"
#include "block/block_items.h"
#include "block/dialog_fixture.h"
#include "block/field_codecs.h"

namespace {

// Drives the measured-value items through a real dialog, one check box at a time, and compares the
// whole block or the shown texts with values worked out by hand. ZeroBlock gives each case a known
// start; the table tests then load it with ToScreen and, when storing, type the case's entries,
// check its box and call FromScreen. ToScreen has to come first, because controls that a case
// leaves alone keep what it showed. Dialog and prompter last for a whole test, so message boxes
// pile up from row to row.
class SensorTest : public DialogFixture {
protected:
    // A block whose every value shows as text its codec accepts back.
    static PropertyBlock ZeroBlock(std::uint8_t unitType)
    {
        PropertyBlock block{};
        block[kUnitTypeOffset] = unitType;
        // A port of 0 is refused when its item is stored, so an all-items pass over a plain zero
        // block would stop there and never reach the sensor items.
        for (std::size_t port : {48, 50, 52}) WriteLe16(block, port, 1);
        return block;
    }
};

// One pass with a single item checked: what is entered on top of a shown ZeroBlock, and what the
// block, the prompter and the selection must look like afterwards.
struct StoreCase {
    const char* name;
    std::uint8_t unitType;
    int checkBox;
    std::vector<std::pair<int, std::string>> texts;
    std::vector<std::pair<int, int>> selections;  // combo, item data
    std::vector<int> checks;
    // A rejected row can list bytes too: channels stored before the bad one stay stored. In
    // "low-cut stops at the channel", 1.2 reaches byte 161 as 0x12 before the "x" of the next
    // channel ends the pass.
    std::map<std::size_t, int> bytes;  // expected afterwards (others stay 0)
    // Null means that no new box may appear, even for a failing row: "abc" as integrated power
    // fails without one from the prompter.
    const char* message = nullptr;     // a rejection shows this
    // Zero means the pass must succeed; otherwise it must fail and leave this edit's text
    // selected.
    int failingEdit = 0;
};

// Multi-byte values are little-endian. Low-cut 5.25 on type 16 pads the fraction to 250 and stores
// the digits 5250 as 0x50, 0x52, while type 17 keeps one decimal in byte 161. Integrated power is
// binary in tenths: 12345678.9 becomes 123456789, or 0x075BCD15. CO2 -1000 is 0x03E8 with 0x1000
// as the sign, giving 0xE8, 0x13. Temperature has its sign in byte 172, and -0.0 stores no sign.
const StoreCase kStoreCases[] = {
    {"pulse count", 10, 1044, {{1045, "12345678"}}, {}, {}, {{96, 0x78}, {97, 0x56}, {98, 0x34}, {99, 0x12}}},
    {"pulse count too long", 10, 1046, {{1047, "123456789"}}, {}, {}, {}, kBcd8Message, 1047},
    {"pulse pick coefficient", 15, 1119, {{1117, "12"}, {1122, "5"}}, {}, {}, {{105, 0x50}, {106, 0x12}}},
    {"pulse pick total", 15, 1120, {{1118, "87654321"}, {1123, "0001"}}, {}, {},
     {{108, 0x01}, {110, 0x21}, {111, 0x43}, {112, 0x65}, {113, 0x87}}},
    {"circuit", 17, 1121, {}, {{1126, 3}, {1129, 1}}, {1130, 1133}, {{114, 0x79}}},
    {"circuit, type 18 lists", 18, 1121, {}, {{1223, 2}, {1224, 3}, {1126, 1}}, {1131}, {{114, 0xE4}}},
    {"low-cut 6.000", 16, 1140, {{1142, "6"}, {1203, "0"}}, {}, {}, {{161, 0x60}}},
    {"low-cut 5.25", 16, 1140, {{1142, "5"}, {1203, "25"}}, {}, {}, {{160, 0x50}, {161, 0x52}}},
    {"low-cut 6.001", 16, 1140, {{1142, "6"}, {1203, "1"}}, {}, {}, {}, kLowCutThousandthsMessage, 1203},
    {"low-cut 7", 16, 1140, {{1142, "7"}}, {}, {}, {}, kLowCutThousandthsMessage, 1142},
    {"low-cut 9.9", 17, 1140, {{1142, "9"}, {1203, "9"}}, {}, {}, {{161, 0x99}}},
    {"low-cut stops at the channel", 17, 1140, {{1142, "1"}, {1203, "2"}, {1144, "3"}, {1204, "x"}}, {}, {},
     {{161, 0x12}}, kLowCutTenthsMessage, 1204},
    {"voltage 100.5", 16, 1138, {{1139, "100"}, {1179, "5"}}, {}, {}, {{54, 0x05}, {55, 0x10}}},
    {"voltage 1000", 16, 1138, {{1139, "1000"}}, {}, {}, {}, kBcd3Message, 1139},
    {"power factor 1.", 16, 1155, {{1156, "1"}, {1174, ""}}, {}, {}, {}, kPowerFactorMessage, 1174},
    {"power factor 1.01", 16, 1155, {{1156, "1"}, {1174, "01"}}, {}, {}, {}, kPowerFactorMessage, 1174},
    {"power factor 0.5", 16, 1155, {{1156, "0"}, {1174, "5"}}, {}, {}, {{65, 0x50}}},
    {"power factor 1.00", 16, 1155, {{1156, "1"}, {1174, "00"}}, {}, {}, {{66, 0x01}}},
    {"power factor 2", 16, 1155, {{1156, "2"}}, {}, {}, {}, kBinaryDigitMessage, 1156},
    {"output message", 17, 1183, {}, {}, {1184, 1185, 1186, 1187, 1188}, {{73, 0x1F}}},
    {"output message, type 18", 18, 1183, {}, {}, {1184, 1185, 1186, 1187, 1188}, {{73, 0x15}}},
    {"integrated power", 16, 1189, {{1211, "12345678"}, {1207, "9"}}, {}, {},
     {{116, 0x15}, {117, 0xCD}, {118, 0x5B}, {119, 0x07}}},
    {"integrated power ch4", 16, 1192, {{1220, "1"}, {1210, "2"}}, {}, {}, {{128, 12}}},
    {"integrated power, no number", 16, 1190, {{1218, "abc"}}, {}, {}, {}, nullptr, 1218},
    {"integrated power, negative", 16, 1190, {{1218, "-1"}}, {}, {}, {}, kEnergyMessage, 1218},
    {"acoustic 16 kHz", 224, 1193, {}, {{1194, 1}}, {}, {{16, 225}, {115, 0x01}}},
    {"acoustic 44.1 kHz", 225, 1193, {}, {{1194, 0}, {1196, 1}}, {}, {{16, 224}, {115, 0x04}}},
    {"acoustic item on another type", 17, 1193, {}, {{1194, 1}}, {}, {{16, 17}}},
    {"CO2 -1000", 21, 1227, {{1228, "-1000"}}, {}, {}, {{168, 0xE8}, {169, 0x13}}},
    {"CO2 1001", 21, 1227, {{1228, "1001"}}, {}, {}, {}, kCo2OffsetMessage, 1228},
    {"temperature -0.5", 0, 1229, {{1231, "-0"}, {1232, "5"}}, {}, {}, {{170, 5}, {172, 1}}},
    {"temperature -0.0", 0, 1229, {{1231, "-0"}, {1232, "0"}}, {}, {}, {}},
    {"temperature -10.0", 0, 1229, {{1231, "-10"}, {1232, "0"}}, {}, {}, {{171, 0x10}, {172, 1}}},
    {"temperature 9.9", 0, 1229, {{1231, "9"}, {1232, "9"}}, {}, {}, {{170, 9}, {171, 9}}},
    {"temperature 10.5", 0, 1229, {{1231, "10"}, {1232, "5"}}, {}, {}, {}, kTemperatureOffsetMessage, 1232},
    {"temperature -11", 0, 1229, {{1231, "-11"}}, {}, {}, {}, kTemperatureUnitsMessage, 1231},
    {"humidity -35", 1, 1230, {{1233, "-35"}}, {}, {}, {{173, 0x35}, {174, 1}}},
    {"humidity 50", 1, 1230, {{1233, "50"}}, {}, {}, {{173, 0x50}}},
    {"humidity 51", 1, 1230, {{1233, "51"}}, {}, {}, {}, kHumidityOffsetMessage, 1233},
};

TEST_F(SensorTest, StoresWorkedValuesAndRejectsBadOnes)
{
    for (const StoreCase& c : kStoreCases) {
        SCOPED_TRACE(c.name);
        PropertyBlock block = ZeroBlock(c.unitType);
        // Fills the controls the row does not set: "low-cut 7" enters only the integer part and
        // relies on the zero fraction shown here.
        ASSERT_TRUE(ToScreen(block));
        UncheckAll();
        ops.SetCheck(c.checkBox, true);
        for (const auto& [edit, text] : c.texts) ops.SetText(edit, text);
        for (auto [combo, value] : c.selections) SelectValue(combo, value);
        // Boxes inside an item, such as the five of the output message, are set after UncheckAll
        // so that it cannot clear them again.
        for (int box : c.checks) ops.SetCheck(box, true);
        // Earlier rows may have raised boxes, so only growth from this count belongs to the row.
        const std::size_t boxesBefore = prompter.Boxes().size();

        const bool ok = FromScreen(block, false);

        EXPECT_EQ(ok, c.failingEdit == 0);
        // Built afresh rather than copied from the block, so a rejected row without bytes demands
        // that nothing changed at all.
        PropertyBlock expected = ZeroBlock(c.unitType);
        for (auto [offset, value] : c.bytes) expected[offset] = static_cast<std::uint8_t>(value);
        for (std::size_t i = 0; i < kPropertyBlockSize; ++i) {
            // Converted to int because a failing comparison would otherwise print the bytes as
            // characters.
            EXPECT_EQ(int(block[i]), int(expected[i])) << "byte " << i;
        }
        const auto boxes = prompter.Boxes();
        if (c.message) {
            // Ends the whole test when no box was added, since back() on an empty list is
            // undefined.
            ASSERT_EQ(boxes.size(), boxesBefore + 1);
            EXPECT_EQ(boxes.back().text, c.message);
            EXPECT_EQ(boxes.back().icon, MessageIcon::None);
        } else {
            EXPECT_EQ(boxes.size(), boxesBefore);
        }
        if (c.failingEdit != 0) {
            EXPECT_TRUE(IsAllSelected(c.failingEdit));
        }
    }
}

TEST_F(SensorTest, ShowsWorkedValues)
{
    struct ShowCase {
        const char* name;
        std::uint8_t unitType;
        std::map<std::size_t, int> bytes;
        // Only the controls listed here are compared; the ids include combos, whose selected text
        // is read the same way.
        std::map<int, std::string> texts;
    } const cases[] = {
        {"low-cut thousandths", 16, {{160, 0x50}, {161, 0x52}}, {{1142, "5"}, {1203, "250"}}},
        {"low-cut tenths", 17, {{160, 0x34}, {161, 0x99}}, {{1142, "9"}, {1203, "9"}}},
        {"voltage", 16, {{54, 0x15}, {55, 0x00}}, {{1139, "001"}, {1179, "5"}}},
        {"power factor", 16, {{65, 0x05}, {66, 0x01}}, {{1156, "1"}, {1174, "05"}}},
        {"pulse pick", 15, {{104, 0x00}, {105, 0x50}, {106, 0x07}}, {{1122, "5000"}, {1117, "7"}}},
        {"temperature -0.5", 0, {{170, 5}, {172, 1}}, {{1231, "-0"}, {1232, "5"}}},
        {"temperature 10", 0, {{171, 0x10}}, {{1231, "10"}, {1232, "0"}}},
        {"temperature tenths above 9", 0, {{170, 0x0C}, {171, 0x2A}}, {{1231, "999"}, {1232, "9"}}},
        {"humidity -35", 1, {{173, 0x35}, {174, 2}}, {{1233, "-35"}}},
        {"humidity high digit above 5", 1, {{173, 0x63}}, {{1233, "3"}}},
        {"circuit and echo", 18, {{114, 0xE4}}, {{1199, "e4"}, {1223, "単相3線(2CT)1P3W"}}},
        {"acoustic echo", 225, {{115, 0x05}}, {{1216, "5"}, {1221, "e1"}, {1194, "1 : 16kHz"}}},
        {"output message echo", 18, {{73, 0x1F}}, {{1200, "1f"}}},
    };
    // Showing is more lenient than storing. Temperature bytes 0x0C and 0x2A are not decimal digits
    // and appear as 9 and 999, humidity 0x63 loses its high digit and shows 3, and a humidity sign
    // byte of 2 reads as minus although storing writes 1.
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        PropertyBlock block = ZeroBlock(c.unitType);
        for (auto [offset, value] : c.bytes) block[offset] = static_cast<std::uint8_t>(value);
        ASSERT_TRUE(ToScreen(block));
        for (const auto& [id, text] : c.texts) EXPECT_EQ(Text(id), text) << id;
    }
    PropertyBlock block = ZeroBlock(18);
    // 0x0A is bits 1 and 3, the two that type 18 drops on storing: with all five boxes checked it
    // writes 0x15, not 0x1F.
    block[73] = 0x0A;
    ASSERT_TRUE(ToScreen(block));
    EXPECT_TRUE(ops.IsChecked(1185));  // shown for every type
    EXPECT_TRUE(ops.IsChecked(1187));
    EXPECT_FALSE(ops.IsChecked(1184));
}

TEST_F(SensorTest, ValuesComeBackAsEntered)
{
    PropertyBlock block = ZeroBlock(16);
    ToScreen(block);
    UncheckAll();
    // One box covers all the voltage channels, two bytes each from byte 54, so both pairs of edits
    // below are stored by the same item.
    ops.SetCheck(1138, true);
    ops.SetText(1139, "1");
    ops.SetText(1179, "5");
    ops.SetText(1141, "100");
    ops.SetText(1180, "5");
    ASSERT_TRUE(FromScreen(block, false));
    // 1.5 is held as the digits 001 and 5, hence 0x0015; 100.5 gives 0x1005 in the next channel.
    EXPECT_EQ(ReadLe16(block, 54), 0x0015);
    EXPECT_EQ(ReadLe16(block, 56), 0x1005);
    ToScreen(block);
    // The integer part comes back padded to three digits, so the text differs from the "1" typed
    // although the value is the same.
    EXPECT_EQ(Text(1139), "001");
    EXPECT_EQ(Text(1141), "100");
    EXPECT_EQ(Text(1180), "5");
}

TEST_F(SensorTest, CheckedItemsOnlyStoreEvenForAllItems)
{
    PropertyBlock block = ZeroBlock(16);
    block[160] = 0x12;
    ToScreen(block);
    UncheckAll();
    // Each of these texts would be rejected if its item were read, so a silent, successful pass
    // shows that the items were skipped.
    for (int edit : {1142, 1203, 1045, 1139, 1228}) ops.SetText(edit, "x");
    const PropertyBlock before = block;
    ASSERT_TRUE(FromScreen(block, true));
    // The general items did run, but they put back what ToScreen had shown, which leaves the block
    // equal.
    EXPECT_EQ(block, before);
    EXPECT_TRUE(prompter.Boxes().empty());

    // The same "x" now fails, so it was the unchecked box that kept it from being read above.
    ops.SetCheck(1140, true);
    EXPECT_FALSE(FromScreen(block, false));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{kLowCutThousandthsMessage});
    EXPECT_EQ(block, before);
}

}  // namespace
