// The settings dialog with units on hidraw: arrival through udev, the
// automatic read, a write, and a unit pulled in the middle of a read.

#include "link/device_watcher.h"
#include "link/hidraw_backend.h"
#include "operations/dialog_on_bus.h"
#include "operations/operation_texts.h"
#include "protocol/exchange.h"
#include "umockdev/mock_hidraw.h"

namespace {

using namespace std::chrono_literals;

constexpr char kOneUnit[] = "1 個のユニットが存在します。 *** 書換可 ***";
constexpr char kNoUnit[] = "0 個のユニットが存在します。 (書換不可)";
constexpr char kTwoUnits[] = "2 個のユニットが存在します。 (書換不可)";

class HidrawDialog : public ops_test::DialogOnBus {
protected:
    void SetUp() override
    {
        if (!mockhidraw::MockHidraw::Available()) {
            GTEST_SKIP() << "umockdev's preload library could not be loaded into the test program";
        }
        mock = std::make_unique<mockhidraw::MockHidraw>();
        InstallHidBackend(MakeHidrawBackend());
        theApp.m_makeDeviceWatcher = MakeHidrawWatcher;
    }
    void TearDown() override
    {
        status.reset();
        dlg.reset();
        InstallHidBackend(nullptr);
        mock.reset();
    }

    std::string PlugUnit(const std::string& serial)
    {
        mockhidraw::UnitSpec spec;
        spec.serial = serial;
        spec.block = unitsim::PlausibleBlock(0x01, 3);
        return mock->Plug(spec);
    }

    bool ReadSucceeded() { return Text(kStatusLineId) == kReadSucceededText && dlg->m_bBusy == 0; }

    std::unique_ptr<mockhidraw::MockHidraw> mock;
};

TEST_F(HidrawDialog, ArrivingUnitIsDetectedReadWrittenAndPulledMidRead)
{
    OpenDialog();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Text(kConnectionStateId), kNoUnit);

    // Plugged in: the udev event, the count, and the read it starts by itself.
    const std::string unit = PlugUnit("A1");
    ASSERT_TRUE(RunUntil([&] { return ReadSucceeded(); })) << Text(kStatusLineId);
    EXPECT_EQ(Text(kConnectionStateId), kOneUnit);
    EXPECT_EQ(dlg->m_block, *mock->Sim().GetBlock(unit));

    Choose(1087, 42);  // the unit ID list, item not ticked: only the stamp changes
    Click(kWriteButtonId);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Text(kStatusLineId), kWriteSucceededText);
    std::size_t writes = 0;
    for (const auto& request : mock->Sim().Requests(unit)) writes += request.frame.at(0) == 0x12;
    EXPECT_EQ(writes, 8u);

    // Pulled in the middle of a read: the failure, then the removal.
    const std::size_t boxes = prompter.Boxes().size();
    mock->Sim().SetFault(unit, unitsim::Fault::UnplugAfter, unitsim::FaultOn(3));
    Click(kReadButtonId);
    ASSERT_TRUE(RunUntilIdle());
    const std::string failure = Text(kStatusLineId);
    EXPECT_TRUE(failure == kExchangeFailedText || failure == kSendFailedText) << failure;
    EXPECT_EQ(prompter.Boxes().size(), boxes + 1);
    mock->ForgetUnpluggedUnits();
    ASSERT_TRUE(RunUntil([&] { return Text(kConnectionStateId) == kNoUnit; }));
    EXPECT_EQ(OperationButtonsEnabled(), std::vector<bool>(5, false));
}

// A unit the user may not open is connected all the same: with another unit
// beside it nothing can be written, and the status line says which node and why.
TEST_F(HidrawDialog, UnitTheUserMayNotOpenCountsAndIsNamed)
{
    PlugUnit("A1");
    const std::string other = PlugUnit("B2");
    mock->DenyAccess("/dev/hidraw0");
    mockhidraw::WithoutFileAccessOverride asUser;  // detection runs on this thread
    OpenDialog();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Text(kConnectionStateId), kTwoUnits);
    EXPECT_EQ(OperationButtonsEnabled(), std::vector<bool>(5, false));
    EXPECT_EQ(Text(kStatusLineId).rfind("/dev/hidraw0: アクセス権がありません", 0), 0u) << Text(kStatusLineId);
    EXPECT_TRUE(mock->Sim().Requests(other).empty());
}

}  // namespace
