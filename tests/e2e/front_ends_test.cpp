// The two front ends agree: for the same unit, the command line's screen and
// the dialog's hold the same controls after a read, show prints what the
// dialog shows, and an entry is taken or refused alike by both.

#include <QApplication>
#include <cctype>
#include <sstream>

#include "block/data_exchange.h"
#include "block/sync_block_and_screen.h"
#include "e2e/e2e_support.h"
#include "form/dialog_template.h"
#include "form/item_input.h"
#include "operations/dialog_on_bus.h"
#include "operations/headless_operations.h"

namespace {

using ops_test::DialogOnBus;

// Buttons whose enabling follows the dialog's unit count and busy state.
constexpr int kOperationButtons[] = {1004, 1005, 1041, 1042, 1281};

// One unit to be read by both front ends. The name labels the test and its failure output, and an
// empty byte list leaves the plausible block unchanged.
struct UnitCase {
    const char* name;
    std::uint8_t unitType;
    // Bytes laid over the simulator's plausible block of that type.
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
};

// Each pair is a block offset and the value stored there, so {170, 5} puts 5 at offset 170.
const UnitCase kUnitCases[] = {
    {"temperature and humidity", 0x01, {{170, 5}, {171, 0x10}, {172, 1}, {173, 0x35}}},
    {"current 5A, odd values", 0x10, {{2, 70}, {3, 0}, {114, 0xB5}, {160, 0x50}, {161, 0x52}, {73, 0x1F}}},
    {"current, own circuit lists", 0x12, {{114, 0x9A}, {25, 0x05}}},
    {"Modbus RTU node", 0x23, {{20, 0xD5}, {22, 0x03}, {23, 1}}},
    {"acoustic 16 kHz", 0xE1, {{115, 0x07}}},
    {"network spy, group ID 7", 0xFC, {{1, 7}}},
    {"Ethernet base", 0xFE, {{47, 1}, {52, 0}, {53, 0}}},
    {"no record", 0x64, {}},
};

// A unit read by the dialog (at its start) and onto a headless screen.
class BothScreens : public DialogOnBus {
protected:
    // Puts one unit on the bus and lets the dialog finish its initial read before the headless
    // screen reads the same unit. It returns void because the ASSERT_ macros require that; a
    // failed one leaves this function only.
    void ReadBoth(std::uint8_t unitType, const std::vector<std::pair<std::size_t, std::uint8_t>>& bytes)
    {
        unitsim::Block block = unitsim::PlausibleBlock(unitType, 1);
        // Pairs are applied in order, so a repeated offset would keep its last value. Offsets must
        // lie within the block.
        for (auto [offset, value] : bytes) block[offset] = value;
        AddUnit("A1", unitType, block);
        OpenDialog();
        ASSERT_TRUE(RunUntilIdle());
        std::string failure;
        static const std::atomic<int> kNeverStop{0};
        ASSERT_TRUE(ReadUnitOntoScreen(headless, DetectConnectedUnits(), kNeverStop, failure)) << failure;
    }

    // GoogleTest builds a new fixture object for each test, so no controls or message boxes carry
    // over from another case.
    HeadlessScreen headless;
};

// GoogleTest finds this overload through the namespace of UnitCase, so it has to stay beside the
// type. Failures then print the case name.
void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.name; }

class FrontEnds : public BothScreens, public ::testing::WithParamInterface<UnitCase> {};

// Flattens a list's item data into one string, so a single comparison covers number, order and
// values. Data 1, 2, 3 gives "1 2 3 ", and a control with no entries gives an empty string.
std::string ListEntries(const ControlOps& ops, int id)
{
    std::ostringstream entries;
    for (int i = 0; i < ops.ComboCount(id); ++i) entries << ops.ComboGetItemData(id, i) << " ";
    return entries.str();
}

TEST_P(FrontEnds, ScreensAgreeControlByControlAfterARead)
{
    ReadBoth(GetParam().unitType, GetParam().bytes);
    const ControlOps& dialog = dlg->Controls();
    const ControlOps& cli = headless.Controls();
    for (const ControlTemplate& control : kDialogTemplate) {
        const int id = control.id;
        if (id == kUnnamedControl || id == kConnectionStateId) continue;
        // Every control runs through the same assertions, so the id has to be attached to tell
        // which one failed.
        SCOPED_TRACE(id);
        EXPECT_EQ(cli.IsControlVisible(id), dialog.IsControlVisible(id));
        // Only the enabled state of these buttons is exempt; their visibility, text and other
        // properties are still compared.
        if (std::find(std::begin(kOperationButtons), std::end(kOperationButtons), id) == std::end(kOperationButtons)) {
            EXPECT_EQ(cli.IsControlDisabled(id), dialog.IsControlDisabled(id));
        }
        EXPECT_EQ(cli.IsChecked(id), dialog.IsChecked(id));
        EXPECT_EQ(cli.GetText(id), dialog.GetText(id));
        EXPECT_EQ(cli.ComboCurrent(id), dialog.ComboCurrent(id));
        EXPECT_EQ(ListEntries(cli, id), ListEntries(dialog, id));
    }
    // Catches differences in bytes that no control displays, which the loop cannot see.
    EXPECT_EQ(headless.Block(), dlg->m_block);
}

TEST_P(FrontEnds, ShowPrintsWhatTheDialogShows)
{
    ReadBoth(GetParam().unitType, GetParam().bytes);
    // The expected output is built from the dialog's controls alone: two heading lines, then one
    // line per shown item in the order of kItemKeys.
    std::string expected = "unit type: " + Text(kUnitTypeFieldId) + "\nversion: " + Text(kVersionFieldId) + "\n";
    std::size_t shownItems = 0;
    for (const ItemKey& key : kItemKeys) {
        if (!IsItemShown(dlg->Controls(), key)) continue;
        ++shownItems;
        expected += std::string(key.key) + " (" + ItemCaption(dlg->Controls(), key) +
                    "): " + JoinItemValues(ShownItemValues(dlg->Controls(), key)) + "\n";
    }
    // Keeps the test from passing on little more than the headings if the dialog showed almost
    // nothing.
    EXPECT_GE(shownItems, 4u);
    // The command reads the unit again for itself, so this covers its own read and formatting, not
    // the headless screen filled by ReadBoth.
    const e2e::CliRun run = e2e::RunCliArgs({"--bus", bus.Path(), "show"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
}

std::string CaseName(const char* name)
{
    // GoogleTest parameter names allow only letters, digits and underscores. "current 5A, odd
    // values" becomes "current_5A__odd_values", so case names must still differ after this
    // replacement.
    std::string id;
    // The cast matters because isalnum is undefined for negative char values other than EOF.
    for (const char* c = name; *c; ++c) id += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return id;
}

INSTANTIATE_TEST_SUITE_P(UnitTypes, FrontEnds, ::testing::ValuesIn(kUnitCases),
                         [](const auto& info) { return CaseName(info.param.name); });

// The values typed as the command line types them, then the screen taken
// into the unit's block as a write does.
struct EntryCase {
    const char* name;
    std::uint8_t unitType;
    // Item key and typed text, entered in this order.
    std::vector<std::pair<std::string, std::string>> values;
    // Whether the whole pass succeeds; one refused value makes it false for the case.
    bool taken;
};

// Several cases sit on either side of a limit: a low-cut of 6.000 is taken and 6.001 refused, a
// voltage of 999.9 is taken and 1000.0 refused.
const EntryCase kEntryCases[] = {
    {"radio", 0x01, {{"power", "1"}, {"channel", "70"}, {"unit-id", "42"}, {"destination-id", "7"}}, true},
    {"split values", 0x10,
     {{"current-voltage", "100.5,200.0,1.0,999.9"}, {"current-low-cut", "6.000,5.25,0.5,1.0"},
      {"current-power-factor", "1.00,0.5,0.05,0.99"}, {"energy-ch1", "12345678.9"}},
     true},
    {"low-cut refused", 0x10, {{"current-low-cut", "6.001,0,0,0"}}, false},
    {"voltage refused", 0x10, {{"current-voltage", "1000.0,0,0,0"}}, false},
    {"energy refused without a box", 0x10, {{"energy-ch2", "abc.1"}}, false},
    {"check boxes and lists", 0x12, {{"current-circuit", "単相3線(2CT)1P3W,on,off,3,off,on"}, {"current-messages", "on,on,on"}}, true},
    {"offsets", 0x01, {{"temperature-offset", "-0.5"}, {"humidity-offset", "-35"}}, true},
    {"temperature refused", 0x01, {{"temperature-offset", "10.5"}}, false},
    {"ports", 0xFE, {{"port", "0"}, {"ip-address", "10.1.2.3"}}, false},
    {"acoustic", 0xE0, {{"acoustic", "1 : 16kHz,1,0 : 1秒"}}, true},
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class Entries : public BothScreens, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(Entries, AreTakenAndRefusedAlike)
{
    const EntryCase& c = GetParam();
    ReadBoth(c.unitType, {});
    // Both target blocks start from the bytes as read, before anything is typed, so what the pass
    // changes comes from the screens.
    PropertyBlock fromDialog = dlg->m_block;
    PropertyBlock fromCli = headless.Block();
    std::string dialogError;
    std::string cliError;
    for (const auto& [key, value] : c.values) {
        SCOPED_TRACE(key);
        // The result is dereferenced directly, so every key in kEntryCases must be one that
        // FindItemKey knows.
        const ItemKey& item = *FindItemKey(key);
        // Typing has to succeed even in the cases marked as refused; the refusal is expected
        // later, from SyncBlockAndScreen.
        ASSERT_TRUE(TypeItemValue(dlg->Controls(), dlg->m_block, true, item, value, dialogError)) << dialogError;
        ASSERT_TRUE(TypeItemValue(headless.Controls(), headless.Block(), true, item, value, cliError)) << cliError;
    }
    // Marks where the dialog's boxes from the pass begin, leaving out those shown while reading
    // and typing.
    const std::size_t boxesBefore = prompter.Boxes().size();
    DataExchange toDialogBlock(dlg->Controls(), true, true);
    DataExchange toCliBlock(headless.Controls(), true, true);
    const bool dialogPassed = SyncBlockAndScreen(toDialogBlock, fromDialog, false);
    const bool cliPassed = SyncBlockAndScreen(toCliBlock, fromCli, false);
    // Each result is checked against the table, since comparing the two only with each other would
    // miss both being wrong in the same way.
    EXPECT_EQ(cliPassed, c.taken);
    EXPECT_EQ(dialogPassed, c.taken);
    // Also compared after a refusal, so both front ends must leave the same bytes when a pass
    // stops early.
    EXPECT_EQ(fromCli, fromDialog);
    std::vector<std::string> dialogBoxes;
    for (std::size_t i = boxesBefore; i < prompter.Boxes().size(); ++i) dialogBoxes.push_back(prompter.Boxes()[i].text);
    const std::vector<std::string> cliBoxes = headless.BoxTexts();
    // The command line's screen saw every box since its read; the value
    // changes showed theirs on both before the pass.
    ASSERT_GE(cliBoxes.size(), dialogBoxes.size());
    // Compares only the tail: with five boxes on the command line's side and two from the dialog's
    // pass, the last two of the five must match. The size check above keeps the start iterator
    // within the vector.
    EXPECT_EQ(std::vector<std::string>(cliBoxes.end() - static_cast<long>(dialogBoxes.size()), cliBoxes.end()),
              dialogBoxes);
}

// Yields names such as Values/Entries.AreTakenAndRefusedAlike/low_cut_refused, which can be used
// to filter for a single case.
INSTANTIATE_TEST_SUITE_P(Values, Entries, ::testing::ValuesIn(kEntryCases),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
