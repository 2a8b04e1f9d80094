// Faulty units met once, kept as traces (traces/README.md says how each was
// recorded), and met again through unitsim's replay: the command fails the
// same way, with the same trace lines.

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "e2e/replay_support.h"
#include "protocol/exchange.h"
#include "support/recording_clock.h"

namespace {

using namespace std::chrono_literals;

std::string TracePath(const std::string& name) { return std::string(UNITSETTER_TESTS_DIR) + "/e2e/traces/" + name; }

const std::vector<std::string> kRecordedWrite = {"write", "--set", "unit-id=9"};

class ReplayedFault : public ::testing::Test {
protected:
    // A silent unit then costs 25 waits of 5 ms, a flood a time limit of
    // about a second; the pauses between pieces are not waited out.
    ReplayedFault() { clock.SetIoTimeout(5ms); }
    ~ReplayedFault() override { clock.SetIoTimeout(std::nullopt); }

    // The recorded write again, strictly against the recorded unit.
    void ExpectTheRecordedFailure(const std::string& name, const std::string& err)
    {
        e2e::ReplayedUnit unit(TracePath(name));
        const e2e::ReplayedRun replayed = unit.Run(kRecordedWrite);
        EXPECT_EQ(replayed.run.status, kCliFailed);
        EXPECT_EQ(replayed.run.err, err);
        EXPECT_EQ(e2e::KindsCommandsAndReasons(replayed.trace),
                  e2e::KindsCommandsAndReasons(e2e::ReadTrace(TracePath(name))));
        EXPECT_EQ(replayed.progress.replayed, replayed.progress.traced);
        EXPECT_EQ(replayed.progress.unheld, 0u);
    }

    RecordingClock clock;
};

TEST_F(ReplayedFault, UnitFloodingAnswersToOtherRequests)
{
    ExpectTheRecordedFailure("flooding_unit.trace", std::string(kExchangeFailedText) + "\n");
}

TEST_F(ReplayedFault, UnitSilentAfterItsThirdPiece)
{
    ExpectTheRecordedFailure("silent_after_third_piece.trace", std::string(kExchangeFailedText) + "\n");
}

TEST_F(ReplayedFault, UnitDroppingAWrittenPiece)
{
    ExpectTheRecordedFailure("dropped_piece.trace",
                             "the unit read back otherwise than written (written -> read back):\n"
                             "unit-id (無線ユニットID): 9 -> 1 [0x00: 09 -> 01]\n");
}

TEST_F(ReplayedFault, PastTheTraceThePlainUnitAnswersFromTheBlockTheTraceLeft)
{
    e2e::ReplayedUnit unit(TracePath("silent_after_third_piece.trace"), false);
    EXPECT_EQ(unit.Run(kRecordedWrite).run.status, kCliFailed);
    // The trace is used up: the unit is the one the trace left, pieces 0 to
    // 2 written (unit ID 9) and the rest as read.
    const e2e::ReplayedRun read = unit.Run({"read"});
    EXPECT_EQ(read.run.status, kCliOk) << read.run.err;
    EXPECT_EQ(read.run.out.substr(0, 10), "@1800\r\n09 ");
    ASSERT_EQ(read.reports.size(), 8u);
    EXPECT_NE(read.reports[0].find("every traced request has been replayed; answered as the plain unit"),
              std::string::npos)
        << read.reports[0];
}

TEST(ReplayProgram, ServesATraceAndRefusesOneItCannotRead)
{
    TempDir files;
    TempDir bus;
    const std::string broken = files.Write("broken.trace", "# a trace\nsend seq=00 cmd=11 | 11 00\n");
    const e2e::ProcessResult refused = e2e::RunProgram({UNITSIM_PATH, "--bus", bus.Path(), "--replay", broken});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "unitsim: " + broken +
                               ": line 2: neither a '#' line nor a line that starts with the date and time\n");

    e2e::RunningProgram sim({UNITSIM_PATH, "--bus", bus.Path(), "--replay", TracePath("dropped_piece.trace"),
                             "--strict", "--unit", "serial=A1"});
    ASSERT_TRUE(sim.WaitFor([&] { return sim.Out().find("ready\n") != std::string::npos; }));
    EXPECT_EQ(sim.Out().substr(0, sim.Out().find(';')),
              "replaying 24 traced requests from " + TracePath("dropped_piece.trace") + " (strict)");
    // The write's read, as traced.
    EXPECT_EQ(e2e::RunCliArgs({"--bus", bus.Path(), "read"}).status, kCliOk);
    // A reset is not the trace's next request: refused, and said so (after
    // the reset's 25 waits of 50 ms).
    EXPECT_EQ(e2e::RunCliArgs({"--bus", bus.Path(), "reset"}).status, kCliFailed);
    InstallHidBackend(nullptr);
    ASSERT_TRUE(sim.WaitFor([&] { return sim.Err().find("not answered (strict)") != std::string::npos; }));
    EXPECT_EQ(sim.Err().rfind("unitsim: A1: request not in the trace at its turn: 31 ", 0), 0u) << sim.Err();
}

}  // namespace
