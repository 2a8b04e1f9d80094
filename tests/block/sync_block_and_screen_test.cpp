// The item pass on the real dialog: what a block shows, what the screen
// stores, where a pass stops, and which bytes it may touch.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "block/block_bytes.h"
#include "block/block_items.h"
#include "block/dialog_fixture.h"
#include "block/field_codecs.h"
#include "block/item_footprint.h"
#include "block/valid_block.h"

namespace {

class SyncTest : public DialogFixture {};

// The item table names only controls the dialog has, of the right kinds,
// and every item check box once.
TEST_F(SyncTest, ItemTableMatchesTheDialog)
{
    std::set<int> boxes;
    for (const BlockItem& item : kBlockItems) {
        EXPECT_TRUE(boxes.insert(item.checkBox).second) << item.checkBox;
        EXPECT_TRUE(ops.HasControl(item.checkBox)) << item.checkBox;
        EXPECT_FALSE(ops.IsEdit(item.checkBox)) << item.checkBox;
        EXPECT_LE(item.offset + item.width, int(kPropertyBlockSize)) << item.checkBox;
        for (const ComboField& field : item.combos) {
            // Combo 0 marks an unused place in an item's list of fields.
            if (field.combo == 0) continue;
            EXPECT_NE(FindOptionList(field.combo), nullptr) << field.combo;
            EXPECT_NE(field.mask, 0) << field.combo;
            // The two checks together tie the factor to the mask. For mask 0x0C the factor must be
            // 4: 0x0C & 3 is 0, so no bit lies below it, and 0x0C & 4 is not.
            EXPECT_EQ(field.mask & (field.factor - 1), 0) << field.combo;  // factor = lowest mask bit
            EXPECT_NE(field.mask & field.factor, 0) << field.combo;
        }
    }
    std::vector<int> edits{1106, 1022, 1036, 1038, 1062, 1045, 1047, 1228, 1233, 1199, 1200, 1216, 1221, 1090};
    for (const auto* table : {&kLowCutEdits, &kVoltageEdits, &kPowerFactorEdits, &kIntegratedPowerEdits}) {
        for (const SplitEdits& e : *table) edits.insert(edits.end(), {e.integer, e.fraction});
    }
    for (const SplitEdits& e : {kPulsePickCoefficientEdits, kPulsePickTotalEdits, kTemperatureOffsetEdits}) {
        edits.insert(edits.end(), {e.integer, e.fraction});
    }
    for (int edit : edits) EXPECT_TRUE(ops.IsEdit(edit)) << edit;
    // The IP address controls must exist but are no plain edits; they are read and set through
    // calls of their own, as the address test below does.
    for (int ip : {1028, 1030, 1032}) EXPECT_TRUE(ops.HasControl(ip) && !ops.IsEdit(ip)) << ip;
    EXPECT_EQ(boxes.size(), 57u);
}

TEST_F(SyncTest, UnreadBlockOnScreen)
{
    // The button is shown first, so that finding it hidden at the end proves that the pass did it.
    ops.ShowControl(kFunctionResetButton, true);
    ops.SetText(kUnitVersionEdit, "old");
    PropertyBlock block = UnreadPropertyBlock();
    ASSERT_TRUE(ToScreen(block));

    // All ones read as the largest value of each field: two bytes give 65535. Four bytes give
    // 4294967295, which is split before its last digit into 429496729 and 5 for the edits 1211 and
    // 1207.
    const std::pair<int, const char*> texts[] = {
        {1066, "MAX-21dB"}, {1072, "MAX-21dB"}, {1084, "MAX-9dB"}, {1085, "7回"},
        {1280, "255"}, {1283, "3軸合成出力"}, {1036, "65535"}, {1038, "65535"},
        {1062, "65535"}, {1090, ""}, {1106, "255"}, {1022, "255"},
        {1045, "ffffffff"}, {1122, "ffff"}, {1117, "ffff"}, {1118, "ffffffff"},
        {1139, "fff"}, {1179, "f"}, {1156, "f"}, {1174, "ff"},
        {1211, "429496729"}, {1207, "5"}, {1228, "-4095"}, {1231, "-999"},
        {1232, "9"}, {1233, "-999"}, {1199, "ff"}, {1200, "ff"},
    };
    for (auto [id, text] : texts) {
        EXPECT_EQ(Text(id), text) << id;
    }
    // Lists that lack the all-ones value select their empty entry; the two
    // without one are left without a selection.
    for (int combo : {1065, 1089, 1088, 1073, 1074, 1075, 1078, 1116, 1261}) {
        // Without a selection the index is -1, which must not be used to fetch item data; the
        // empty entry is a real one whose data is -1.
        ASSERT_GE(ops.ComboCurrent(combo), 0) << combo;
        EXPECT_EQ(ops.ComboGetItemData(combo, ops.ComboCurrent(combo)), -1) << combo;
    }
    EXPECT_EQ(ops.ComboCurrent(1080), -1);
    EXPECT_EQ(ops.ComboCurrent(1087), -1);
    EXPECT_TRUE(ops.IsChecked(1067));
    EXPECT_TRUE(ops.IsChecked(1270));
    EXPECT_FALSE(ops.IsControlVisible(kFunctionResetButton));
    EXPECT_TRUE(prompter.Boxes().empty());
}

TEST_F(SyncTest, VersionTextFollowsTheReadFlag)
{
    PropertyBlock block = UnreadPropertyBlock();
    // Read from the end, 01 and 07 give 1.07; the little-endian words 0x1234 and 0x0456 then add
    // their last three digits, 234 and 456.
    const std::uint8_t version[] = {0x56, 0x04, 0x34, 0x12, 0x07, 0x01};
    std::copy(std::begin(version), std::end(version), block.begin() + 74);
    ASSERT_TRUE(ToScreen(block, true));
    EXPECT_EQ(Text(kUnitVersionEdit), "1.07234456");
    ASSERT_TRUE(ToScreen(block, false));
    EXPECT_EQ(Text(kUnitVersionEdit), "");

    // Screen to block never writes the version back.
    ToScreen(block, true);
    PropertyBlock stored = UnreadPropertyBlock();
    // Even with all items taken, some items store only when their own box is checked. Clearing the
    // boxes keeps them out, so their texts cannot stop the pass.
    UncheckAll();
    ASSERT_TRUE(FromScreen(stored, true));
    EXPECT_TRUE(std::all_of(stored.begin() + 74, stored.begin() + 80, [](auto b) { return b == 0xFF; }));
}

TEST_F(SyncTest, FunctionResetButtonFollowsUnitType)
{
    PropertyBlock block{};
    for (int type = 0; type < 256; ++type) {
        block[kUnitTypeOffset] = static_cast<std::uint8_t>(type);
        ASSERT_TRUE(FromScreen(block, false));  // nothing checked: still runs
        // Only these four types show the button. The step that sets it runs at the end of every
        // pass that succeeds, even one that stores nothing.
        const bool expected = type == 22 || type == 0 || type == 1 || type == 160;
        EXPECT_EQ(ops.IsControlVisible(kFunctionResetButton), expected) << type;
    }
}

TEST_F(SyncTest, NothingCheckedChangesNoByte)
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    PropertyBlock block;
    for (auto& b : block) b = static_cast<std::uint8_t>(random());
    // For 224 the acoustic item also owns byte 16, the type itself, so this type puts the most at
    // risk if an unchecked item were to run.
    block[kUnitTypeOffset] = 224;
    ToScreen(block);
    // These texts would be refused if they were read. No message box at the end shows that the
    // edits of unchecked items are not even parsed.
    for (int edit : {1036, 1106, 1045, 1142, 1228}) ops.SetText(edit, "bad");
    SelectValue(1194, 1);
    UncheckAll();
    const PropertyBlock before = block;
    ASSERT_TRUE(FromScreen(block, false));
    EXPECT_EQ(block, before);
    EXPECT_TRUE(prompter.Boxes().empty());
}

TEST_F(SyncTest, FailingItemStopsThePass)
{
    PropertyBlock block = UnreadPropertyBlock();
    block[kUnitTypeOffset] = 22;
    ToScreen(block);
    UncheckAll();
    ops.SetCheck(1006, true);  // item 1
    SelectValue(1087, 5);
    ops.SetCheck(1037, true);  // item 22
    ops.SetText(1036, "0");
    ops.SetCheck(1007, true);  // item 57
    SelectValue(1280, 9);
    // Type 22 has the button, so a pass that reached its last step would show it again. It staying
    // hidden proves that the pass stopped early.
    ops.ShowControl(kFunctionResetButton, false);

    EXPECT_FALSE(FromScreen(block, false));
    // What was stored before the failing item stays in the block; a failed pass does not undo it,
    // so callers cannot take the block as unchanged.
    EXPECT_EQ(block[0], 5);
    EXPECT_EQ(block[48], 0xFF);
    EXPECT_EQ(block[49], 0xFF);
    // This item's box is checked and its list is set to 9, but it comes after the failing port and
    // is never reached.
    EXPECT_EQ(block[14], 0xFF);
    ASSERT_EQ(prompter.Boxes().size(), 1u);
    EXPECT_EQ(prompter.Boxes()[0].text, kPortNumberMessage);
    EXPECT_EQ(prompter.Boxes()[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(IsAllSelected(1036));
    EXPECT_FALSE(ops.IsControlVisible(kFunctionResetButton));  // later steps did not run
}

TEST_F(SyncTest, PortNumbersAndBytesFromText)
{
    // Ports run from 1 to 65535, and spaces around the number are allowed. Numbers outside the
    // range, even one too long for 32 bits, get the port's own message, while text that is no
    // number gets the general parse message.
    struct Case {
        int checkBox;
        int edit;
        const char* text;
        std::size_t offset;
        int stored;  // -1: rejected
        const char* message;
    } const cases[] = {
        {1037, 1036, "1", 48, 1, nullptr},
        {1039, 1038, " 65535 ", 50, 65535, nullptr},
        {1061, 1062, "502", 52, 502, nullptr},
        {1037, 1036, "65536", 48, -1, kPortNumberMessage},
        {1039, 1038, "0", 50, -1, kHttpPortNumberMessage},
        {1061, 1062, "99999999999", 52, -1, kModbusPortNumberMessage},
        {1061, 1062, "x", 52, -1, kParseUnsignedMessage},
        {1023, 1022, "200", 19, 200, nullptr},
        {1023, 1022, "256", 19, -1, kParseByteMessage},
        {1008, 1106, "42", 1, 42, nullptr},
        {1008, 1106, "", 1, -1, kParseByteMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PropertyBlock block = UnreadPropertyBlock();
        ToScreen(block);
        UncheckAll();
        ops.SetCheck(c.checkBox, true);
        ops.SetText(c.edit, c.text);
        // The prompter keeps its boxes across all cases, so only the growth by one can be checked.
        const std::size_t before = prompter.Boxes().size();
        const bool ok = FromScreen(block, false);
        EXPECT_EQ(ok, c.stored >= 0);
        if (c.stored >= 0) {
            // The single-byte cases lie at offsets 1 and 19 and the ports from 48 on, so the
            // offset is enough to tell the width.
            const int width = c.offset >= 48 ? 2 : 1;
            // Ports are stored low byte first: 502 is 0x01F6, so byte 52 holds 0xF6 and byte 53
            // holds 0x01.
            EXPECT_EQ(block[c.offset] | (width == 2 ? block[c.offset + 1] << 8 : 0), c.stored);
        } else {
            // The failing item is the only one checked, so the block must still be as it was, with
            // no half-written port.
            EXPECT_EQ(block, UnreadPropertyBlock());
            ASSERT_EQ(prompter.Boxes().size(), before + 1);
            EXPECT_EQ(prompter.Boxes().back().text, c.message);
        }
    }
}

TEST_F(SyncTest, AllItemsChecksEveryGeneralItemCheckedOrNot)
{
    PropertyBlock block = UnreadPropertyBlock();
    WriteLe16(block, 48, 0);  // a port edit showing 0
    ToScreen(block);
    UncheckAll();
    SelectValue(1280, 3);
    // No box is checked, yet the port showing 0 is refused: with allItems set, such a general item
    // is judged and stored regardless of its box.
    EXPECT_FALSE(FromScreen(block, true));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{kPortNumberMessage});
    EXPECT_EQ(block[14], 0xFF);  // destination ID comes after the port
}

TEST_F(SyncTest, GeneralItemsClearTheirOwnBits)
{
    PropertyBlock block = UnreadPropertyBlock();
    ToScreen(block);
    UncheckAll();
    // The block starts as all ones, so any bit that is 0 afterwards was cleared by the item before
    // it put its own value in.
    ops.SetCheck(1016, true);
    ops.SetCheck(1068, true);
    ops.SetCheck(1071, true);
    SelectValue(1085, 2);
    ops.SetCheck(1027, true);
    SelectValue(1079, 1);
    SelectValue(1080, 1);
    ops.SetCheck(1052, true);
    ops.SetCheck(1271, true);
    SelectValue(1272, 1);
    ASSERT_TRUE(FromScreen(block, false));
    EXPECT_EQ(block[5], 0x40 | 0x12);
    // Two lists share this byte: 1079 supplies bit 0 and 1080 bit 1, so value 1 in both makes
    // 0x03, and the six unused bits are cleared.
    EXPECT_EQ(block[21], 0x03);
    EXPECT_EQ(block[31], 0x06);

    // An empty entry keeps a value the list lacks.
    ops.SetCheck(1016, false);
    ops.SetCheck(1027, false);
    ops.SetCheck(1052, false);
    block[1] = 42;
    // Item 1114 owns only the low three bits of byte 11, so the upper five, 0xF8, must come
    // through its store unchanged.
    block[11] = 0xF8;
    ToScreen(block);
    ops.SetCheck(1008, true);
    ops.SetCheck(1114, true);
    ASSERT_TRUE(FromScreen(block, false));
    EXPECT_EQ(block[1], 42);
    EXPECT_EQ(block[11], 0xF8);
}

// A value the list lacks, shown after one it has, is not replaced by the
// earlier value on the way back.
TEST_F(SyncTest, UnlistedValueDoesNotInheritTheEarlierSelection)
{
    PropertyBlock first = UnreadPropertyBlock();
    first[0] = 5;
    first[21] = 0x02;
    ToScreen(first);
    // These two asserts make sure that there is an earlier selection to inherit; without one the
    // rest of the test would prove nothing.
    ASSERT_EQ(Text(1087), "5");
    ASSERT_EQ(Text(1080), "有");

    PropertyBlock second = UnreadPropertyBlock();
    ToScreen(second);
    // 0xFF is in neither list and neither has an empty entry, so the old selection must be dropped
    // to -1 and not left standing.
    EXPECT_EQ(ops.ComboCurrent(1087), -1);
    EXPECT_EQ(ops.ComboCurrent(1080), -1);
    UncheckAll();
    ops.SetCheck(1006, true);
    ops.SetCheck(1027, true);
    ASSERT_TRUE(FromScreen(second, false));
    // With nothing selected the item leaves its byte alone. A selection left over from the first
    // block would have stored 5 here and 0x02 in byte 21.
    EXPECT_EQ(second[0], 0xFF);
    EXPECT_EQ(second[21], 0xFF);
}

TEST_F(SyncTest, IpAddressesAreStoredLittleEndian)
{
    PropertyBlock block = UnreadPropertyBlock();
    ToScreen(block);
    UncheckAll();
    ops.SetCheck(1029, true);
    ops.SetIpAddress(1028, 0xC0A8000A);  // 192.168.0.10
    ops.SetCheck(1033, true);
    // An address of zero is a value like any other: it passes and is stored as four zero bytes.
    ops.SetIpAddress(1032, 0);
    ASSERT_TRUE(FromScreen(block, false));
    EXPECT_EQ(std::vector<int>(block.begin() + 32, block.begin() + 36), (std::vector<int>{0x0A, 0x00, 0xA8, 0xC0}));
    EXPECT_EQ(std::vector<int>(block.begin() + 40, block.begin() + 44), (std::vector<int>{0, 0, 0, 0}));
    // The item for this address is not checked, so its bytes keep their ones even though its
    // neighbours on both sides are stored.
    EXPECT_EQ(block[36], 0xFF);

    PropertyBlock shown = UnreadPropertyBlock();
    WriteLe32(shown, 36, 0x0A000001);
    ToScreen(shown);
    EXPECT_EQ(ops.GetIpAddress(1030), 0x0A000001u);
}

// Every field holding a value its item accepts comes back byte for byte.
TEST_F(SyncTest, ValidBlocksSurviveARoundTrip)
{
    std::mt19937 random(1234);
    for (int unitType : {0, 16, 17, 18, 22, 224, 225, 254}) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE("unit type " + std::to_string(unitType) + " round " + std::to_string(round));
            const PropertyBlock original = MakeValidBlock(random, static_cast<std::uint8_t>(unitType));
            // ToScreen takes a block it could change, so it gets a copy and the original stays a
            // sound reference for the comparison.
            PropertyBlock block = original;
            ASSERT_TRUE(ToScreen(block));
            // All boxes are needed despite allItems, because some items store only when their own
            // box is checked.
            for (int box : AllItemCheckBoxes()) ops.SetCheck(box, true);
            // The target has all ones wherever an item stores, and the
            // original's bits elsewhere (no item brings those back).
            PropertyBlock stored = original;
            for (std::size_t i = 0; i < kPropertyBlockSize; ++i) {
                // Setting the owned bits to ones makes a missing store visible. With mask 0x07 an
                // original 0x53 starts as 0x57 and comes back only if the item writes its bits.
                stored[i] |= NamedBits(i, original[kUnitTypeOffset]);
            }
            // The unit type stays a type of the same layout; the acoustic
            // item puts the other sampling frequency's type back.
            const std::uint8_t type = original[kUnitTypeOffset];
            // This must follow the loop, which has set the whole type byte to 0xFF for the
            // acoustic types. Flipping bit 0 turns 224 into 225 and back, so the item has a type
            // to correct.
            stored[kUnitTypeOffset] = type == 224 || type == 225 ? type ^ 1 : type;
            ASSERT_TRUE(FromScreen(stored, true)) << ::testing::PrintToString(MessageTexts());
            for (std::size_t i = 0; i < kPropertyBlockSize; ++i) {
                // Both sides are turned into int so that a failure prints numbers rather than
                // characters.
                EXPECT_EQ(int(stored[i]), int(original[i])) << "byte " << i;
            }
        }
    }
}

// Random blocks and random entries: a pass never touches a byte or bit that
// no taken item names.
TEST_F(SyncTest, RandomPassesTouchOnlyTakenItems)
{
    std::mt19937 random(20240601);
    const std::vector<int> boxes = AllItemCheckBoxes();
    const int edits[] = {1022, 1036, 1038, 1062, 1106, 1045, 1047, 1117, 1118, 1122, 1123, 1139,
                         1142, 1156, 1174, 1179, 1203, 1207, 1211, 1228, 1231, 1232, 1233};
    // A mix of texts that fit some edits, lie out of range for others or are no numbers at all, so
    // that passes succeed in part and fail at different items.
    const char* texts[] = {"", "0", "-0", "5", "9", "10", "-11", "x", " 12 ", "65535", "999999999", "1.5"};
    const std::uint8_t types[] = {0, 16, 18, 22, 224, 225};
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        // Mostly valid blocks with a few bytes spoiled, so that passes get
        // far, and now and then pure noise.
        PropertyBlock block = MakeValidBlock(random, types[random() % std::size(types)]);
        if (random() % 4 == 0) {
            for (auto& b : block) b = static_cast<std::uint8_t>(random());
        }
        // Between none and three bytes are spoiled, and the unit type's own byte may be among
        // them.
        for (int spoil = random() % 4; spoil > 0; --spoil) {
            block[random() % kPropertyBlockSize] = static_cast<std::uint8_t>(random());
        }
        // Showing a block must succeed whatever its bytes are, pure noise included; only the way
        // back may refuse.
        ASSERT_TRUE(ToScreen(block, random() % 2));

        for (int box : boxes) ops.SetCheck(box, random() % 2);
        for (int i = random() % 3; i > 0; --i) {
            ops.SetText(edits[random() % std::size(edits)], texts[random() % std::size(texts)]);
        }
        PropertyBlock target;
        // The target is drawn separately from the block on the screen, so a stored value nearly
        // always differs from what was there and a stray write shows up.
        for (auto& b : target) b = static_cast<std::uint8_t>(random());
        // Half of the time the target gets one of the listed types, so that the rules that depend
        // on the type are reached; a random byte would seldom name one.
        if (random() % 2) target[kUnitTypeOffset] = types[random() % std::size(types)];
        const bool allItems = random() % 2;
        const PropertyBlock before = target;
        // The result does not matter here. A pass that stops halfway has stored less, and the
        // limit on what may change holds for it as well.
        FromScreen(target, allItems);

        // The check boxes are read after the pass, so this relies on a screen-to-block pass
        // leaving them as they were.
        const auto allowed = AllowedChanges(ops, allItems);
        for (std::size_t i = 0; i < kPropertyBlockSize; ++i) {
            // The XOR leaves the changed bits, and the mask removes those a taken item owns. From
            // 0xF8 to 0xFB with 0x07 allowed gives 0; from 0xF8 to 0x78 leaves 0x80 and fails.
            EXPECT_EQ((target[i] ^ before[i]) & ~allowed[i], 0) << "byte " << i;
        }
    }
}

}  // namespace
