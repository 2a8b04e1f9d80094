// What the window shows of the units, before any widget: tiles in the order
// a person reads ports, a tile kept after its unit left until the port's
// next unit, the counts and the last failures; the line's rate.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "operations/headless_operations.h"
#include "operations/parallel_provisioning.h"
#include "record/record_store.h"
#include "station/attempt_reason.h"
#include "station/label_output.h"
#include "station/line_rate.h"
#include "station/station_board.h"
#include "station/station_texts.h"

namespace {

using std::chrono::minutes;
using std::chrono::seconds;

TEST(StationBoard, TilesFollowThePortsAsAPersonReadsThem)
{
    StationBoard board;
    for (const char* port : {"1-2.10", "1-2.9", "1-10", "1-2", "2-1", "1-2.1", "1-02.3"}) board.Seen(port, "S");
    std::vector<std::string> ports;
    for (const UnitTileState& tile : board.Tiles()) ports.push_back(tile.port);
    EXPECT_EQ(ports, (std::vector<std::string>{"1-2", "1-2.1", "1-02.3", "1-2.9", "1-2.10", "1-10", "2-1"}));
    // A bus entry's name orders the same way.
    EXPECT_TRUE(PortBefore("0001_0001_A2.hid", "0001_0001_A10.hid"));
    EXPECT_FALSE(PortBefore("1-2", "1-2"));
}

TEST(StationBoard, ATileStaysAfterItsUnitLeftUntilThePortsNextUnit)
{
    StationBoard board;
    const auto now = std::chrono::system_clock::now();
    board.Seen("1-1", "A1").state = TileState::Writing;
    board.Seen("1-2", "B2");  // never claimed
    board.Finished("1-1", TileState::Failed, "pulled out", now);
    board.Left("1-1");
    board.Left("1-2");
    ASSERT_EQ(board.Tiles().size(), 1u) << "a unit pulled before it was served leaves nothing to read";
    EXPECT_TRUE(board.Tiles()[0].unplugged);
    EXPECT_EQ(board.Tiles()[0].reason, "pulled out");

    UnitTileState& next = board.Seen("1-1", "C3");
    EXPECT_EQ(next.serial, "C3");
    EXPECT_FALSE(next.unplugged);
    EXPECT_EQ(next.state, TileState::Waiting);
    EXPECT_TRUE(next.reason.empty());
    EXPECT_EQ(board.Tiles().size(), 1u);
}

TEST(StationBoard, CountsEachOutcomeAndKeepsTheLastFailuresNewestFirst)
{
    StationBoard board;
    const auto now = std::chrono::system_clock::now();
    for (int i = 0; i < 30; ++i) {
        const std::string port = "1-" + std::to_string(i);
        board.Seen(port, "S" + std::to_string(i));
        board.Finished(port, i % 3 == 0 ? TileState::Ok : i % 3 == 1 ? TileState::Failed : TileState::Refused,
                       "why " + std::to_string(i), now + seconds(i));
    }
    EXPECT_EQ(board.Ok(), 10);
    EXPECT_EQ(board.FailedCount(), 10);
    EXPECT_EQ(board.RefusedCount(), 10);
    EXPECT_EQ(board.Serving(), 0);
    ASSERT_EQ(board.Failures().size(), StationBoard::kFailuresKept);
    EXPECT_EQ(board.Failures().front().reason, "why 29");
    EXPECT_EQ(board.Failures().front().serial, "S29");
    EXPECT_TRUE(board.Failures().front().refused);
    EXPECT_TRUE(std::none_of(board.Failures().begin(), board.Failures().end(),
                             [](const FailureNote& note) { return note.reason == "why 0" || note.reason == "why 3"; }));
}

TEST(LineRate, UnitsPerHourOverTheLastTenMinutesAndWhenThePlanRunsOut)
{
    const auto start = LineRate::Clock::now();
    LineRate rate(start);
    EXPECT_FALSE(rate.PerHour(start + minutes(5))) << "no unit yet";
    rate.AddVerified(start + seconds(10));
    EXPECT_FALSE(rate.PerHour(start + seconds(20))) << "too short a run to tell";
    // 1 unit in the first minute: 60 an hour.
    EXPECT_DOUBLE_EQ(*rate.PerHour(start + minutes(1)), 60.0);
    for (int i = 1; i <= 19; ++i) rate.AddVerified(start + minutes(10) + seconds(30 * i));
    // At 20 min the first unit has left the window: 19 in ten minutes.
    EXPECT_DOUBLE_EQ(*rate.PerHour(start + minutes(20)), 19 * 6.0);
    EXPECT_EQ(*rate.TimeFor(57, start + minutes(20)), seconds(30 * 60));
    EXPECT_FALSE(rate.PerHour(start + minutes(40))) << "nothing in the last ten minutes";
}

TEST(LabelFileName, AUnitsSerialNumberNamesNoOtherFolderAndNoHiddenFile)
{
    struct Case {
        std::string serial;
        std::string tag;
        std::string file;
    };
    const Case cases[] = {
        {"A1-0042", "17", "/out/label-17-A1-0042.pdf"},
        {"../../etc/x", "3", "/out/label-3-_._.._etc_x.pdf"},
        {".hidden", "4", "/out/label-4-_hidden.pdf"},
        {"", "1-2.3", "/out/label-1-2.3-_.pdf"},
        {"ユニット", "5", "/out/label-5-____________.pdf"},
        {std::string(100, 'Z'), "6", "/out/label-6-" + std::string(48, 'Z') + ".pdf"},
    };
    for (const Case& c : cases) EXPECT_EQ(LabelFileName("/out", c.serial, c.tag), c.file) << c.serial;
}

// The operator reads why in the window's words; the engine's own follow
// where they tell more than the sentence does.
TEST(AttemptReason, ASentenceForEachKindOfOutcomeWithTheEnginesWordsWhereTheyTellMore)
{
    struct Case {
        const char* name;
        bool refused;
        std::string refusal;
        WriteResult result;
        bool unitRead;
        std::string text;
        bool conflict;
        bool verified;
        std::string expected;
    };
    const std::string open = kReasonDetailOpen;
    const std::string close = kReasonDetailClose;
    const Case cases[] = {
        {"verified", false, "", WriteResult::Written, true, "", false, true, ""},
        {"row taken", false, "", WriteResult::Written, true, "", true, true,
         kReasonRowTakenText + open + "row 3 went to B2" + close},
        {"no row", true, kNoPlanRowLeftText, WriteResult::Failed, false, "", false, false, kReasonNoRowLeftText},
        {"held", true, kHeldText, WriteResult::Failed, false, "", false, false, kReasonHeldText},
        {"other refusal", true, "2 units connected", WriteResult::Failed, false, "", false, false,
         kReasonRefusedText + open + "2 units connected" + close},
        {"differs", false, "", WriteResult::Mismatch, true, kReadBackDiffersText, false, false, kReasonMismatchText},
        {"read back failed", false, "", WriteResult::Mismatch, true, std::string(kReadBackFailedLead) + "timeout",
         false, false, kReasonReadBackFailedText + open + "timeout" + close},
        {"not read", false, "", WriteResult::Failed, false, "no answer", false, false,
         kReasonReadFailedText + open + "no answer" + close},
        {"write cut", false, "", WriteResult::Failed, true, "pulled", false, false,
         kReasonWriteFailedText + open + "pulled" + close},
        {"unusable", false, "", WriteResult::Unusable, true, "no channel", false, false,
         kReasonUnusableText + open + "no channel" + close},
    };
    for (const Case& c : cases) {
        ProvisionRecord record;
        record.refused = c.refused;
        record.refusal = c.refusal;
        record.report.result = c.result;
        record.report.unitRead = c.unitRead;
        record.report.text = c.text;
        AttemptStored stored;
        stored.conflict = c.conflict;
        if (c.conflict) stored.problem = "row 3 went to B2";
        EXPECT_EQ(AttemptReason(record, stored, c.verified), c.expected) << c.name;
    }
}

}  // namespace
