// The frame trace against the simulator, mostly through unitsetter-cli
// --trace FILE: every frame of an exchange in the file, in the documented
// line form, and a trace file that cannot be written leaves the command's
// work alone.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>

#include "cli_commands.h"
#include "e2e/e2e_support.h"
#include "e2e/trace_file.h"
#include "protocol/commands.h"
#include "protocol/exchange.h"
#include "protocol/frame_trace.h"
#include "support/file_size_limit.h"
#include "support/recording_clock.h"
#include "support/temp_dir.h"
#include "unitsim/sim_frame.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using e2e::ReadTrace;
using e2e::Trace;
using e2e::TraceLine;

// Puts one simulated unit, A1, on a bus in a temporary folder. The member order matters: sim is
// built from bus.Path() and tracePath from files, so each folder must be declared before its user,
// and it also outlives it.
class CliTrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        unitsim::UnitConfig config;
        config.serial = "A1";
        config.block = e2e::CountingBlock();
        ASSERT_EQ(sim.AddUnit(config), "A1");
    }
    // Runs while bus and sim still exist, as members are destroyed only after TearDown. Two tests
    // install a backend made for this bus folder, which must not stay installed for later tests.
    void TearDown() override { InstallHidBackend(nullptr); }

    e2e::CliRun Read(const std::string& tracePath)
    {
        return e2e::RunCliArgs({"--bus", bus.Path(), "--trace", tracePath, "read"});
    }

    // A read of the unit open on link, traced to tracePath, that fails; the
    // link is closed after it.
    void TraceAFailingRead(UnitLink& link)
    {
        {
            // The inner scope ends the trace before the link is closed, so callers find a finished
            // file with its closing note. An ASSERT in here leaves only this helper, which is why
            // callers wrap it in ASSERT_NO_FATAL_FAILURE.
            ScopedFrameTrace trace;
            std::string error;
            ASSERT_TRUE(trace.Start(tracePath, error)) << error;
            PropertyBlock block = UnreadPropertyBlock();
            std::atomic<int> stop{0};
            EXPECT_FALSE(ReadPropertyBlock(link, block, &stop, error));
        }
        CloseUnit(link);
    }

    TempDir bus;
    unitsim::Simulator sim{bus.Path()};
    TempDir files;
    const std::string tracePath = files.File("trace.txt");
};

TEST_F(CliTrace, BlockReadTracesEachRequestAndItsAnswer)
{
    // The counter runs on from exchange to exchange, so expected sequences are reckoned from its
    // value just before the command, not from zero.
    const std::uint8_t first = g_frameSequence.load();
    ASSERT_EQ(Read(tracePath).status, kCliOk);
    const Trace trace = ReadTrace(tracePath);
    // Eight pieces of 32 bytes make up the 256-byte block, and each takes one request and one
    // answer: 8 * 2 = 16 frames.
    ASSERT_EQ(trace.frames.size(), 16u);
    const unitsim::Block block = e2e::CountingBlock();
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("piece " + std::to_string(i));
        // The cast wraps as the one-byte sequence does: with first = 250, piece 6 has sequence 0.
        const auto sequence = static_cast<std::uint8_t>(first + i);
        // The last piece, i = 7, starts at 224 and ends at 256, so every offset still fits one
        // byte.
        const auto offset = static_cast<std::uint8_t>(32 * i);
        const TraceLine& request = trace.frames[2 * i];
        const TraceLine& answer = trace.frames[2 * i + 1];
        EXPECT_EQ(request.kind, "send");
        EXPECT_EQ(request.sequence, sequence);
        EXPECT_EQ(request.command, 0x11);
        EXPECT_EQ(request.bytes, unitsim::MakeFrame(0x11, sequence, Bytes{offset, 0x20}));
        EXPECT_EQ(answer.kind, "recv");
        EXPECT_EQ(answer.sequence, sequence);
        EXPECT_EQ(answer.command, 0x11);
        // An answer repeats the offset ahead of its 32 block bytes, giving 33 data bytes. A
        // request carries just the offset and the length 0x20.
        Bytes data = {offset};
        data.insert(data.end(), block.begin() + offset, block.begin() + offset + 32);
        EXPECT_EQ(answer.bytes, unitsim::MakeFrame(0x11, sequence, data));
    }
    ASSERT_EQ(trace.comments.size(), 2u);
    EXPECT_NE(trace.comments[0].find("trace started"), std::string::npos);
    EXPECT_NE(trace.comments[1].find("trace ended, 0 lines lost"), std::string::npos);

    // A second run appends.
    ASSERT_EQ(Read(tracePath).status, kCliOk);
    EXPECT_EQ(ReadTrace(tracePath).frames.size(), 32u);
}

TEST_F(CliTrace, AnswerToAnotherRequestIsTracedAsDropped)
{
    sim.SetFault("A1", unitsim::Fault::ForeignSequenceFirst, unitsim::FaultFor(1));
    const std::uint8_t first = g_frameSequence.load();
    ASSERT_EQ(Read(tracePath).status, kCliOk);
    const Trace trace = ReadTrace(tracePath);
    // The 16 frames of an undisturbed read plus the one foreign answer. That answer has the right
    // command and differs in its sequence, and the matching answer is taken next without the
    // request being sent again.
    ASSERT_EQ(trace.frames.size(), 17u);
    EXPECT_EQ(trace.frames[0].kind, "send");
    EXPECT_EQ(trace.frames[1].kind, "drop");
    EXPECT_NE(trace.frames[1].sequence, first);
    EXPECT_EQ(trace.frames[1].command, 0x11);
    EXPECT_EQ(trace.frames[1].bytes.size(), 38u);
    EXPECT_EQ(trace.frames[2].kind, "recv");
    EXPECT_EQ(trace.frames[2].sequence, first);
}

TEST_F(CliTrace, FailedExchangeIsTracedWithItsReason)
{
    sim.SetFault("A1", unitsim::Fault::Silent, unitsim::FaultOn());
    // This test drives the link itself instead of going through the command line, so it has to
    // install the bus backend before OpenUnit.
    InstallHidBackend(MakeVirtualBusBackend(bus.Path()));
    UnitLink link;
    link.readTimeoutMs = 5;  // a silent unit costs 25 of them
    link.writeTimeoutMs = 50;
    ASSERT_EQ(OpenUnit(1, u"A1", link, 1), OPEN_OK);
    RecordingClock clock;
    const std::uint8_t first = g_frameSequence.load();
    ASSERT_NO_FATAL_FAILURE(TraceAFailingRead(link));
    const Trace trace = ReadTrace(tracePath);
    // One send and one fail: the silent request is not repeated, and the read gives up at the
    // first of its eight pieces.
    ASSERT_EQ(trace.frames.size(), 2u);
    EXPECT_EQ(trace.frames[0].kind, "send");
    EXPECT_EQ(trace.frames[1].kind, "fail");
    EXPECT_EQ(trace.frames[1].sequence, first);
    EXPECT_EQ(trace.frames[1].command, 0x11);
    EXPECT_EQ(trace.frames[1].reason, "no header");
    EXPECT_TRUE(trace.frames[1].bytes.empty());
}

TEST_F(CliTrace, FloodedExchangeTracesItsFirstForeignFramesAndCountsTheRest)
{
    sim.SetFault("A1", unitsim::Fault::Flood, unitsim::FaultOn());
    InstallHidBackend(MakeVirtualBusBackend(bus.Path()));
    UnitLink link;
    // The exchange's time limit is then about a second; the real clock's
    // pauses give the flood's first frame time to come.
    link.readTimeoutMs = 1;
    link.writeTimeoutMs = 50;
    ASSERT_EQ(OpenUnit(1, u"A1", link, 1), OPEN_OK);
    ASSERT_NO_FATAL_FAILURE(TraceAFailingRead(link));
    const Trace trace = ReadTrace(tracePath);
    // The request and the failure frame the traced drops, whose number is capped. The drops
    // therefore fill the indexes 1 to kTracedDropsPerExchange, with the failure right behind them.
    ASSERT_EQ(trace.frames.size(), 2 + kTracedDropsPerExchange);
    EXPECT_EQ(trace.frames.front().kind, "send");
    for (std::size_t i = 1; i <= kTracedDropsPerExchange; ++i) EXPECT_EQ(trace.frames[i].kind, "drop");
    EXPECT_EQ(trace.frames.back().kind, "fail");
    EXPECT_EQ(trace.frames.back().reason, "time limit passed");
    // The count stands between the last traced frame and the failure.
    std::ifstream in(tracePath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Three lines are not frames: the start note, the count of untraced drops and the end note.
    ASSERT_EQ(lines.size(), trace.frames.size() + 3);
    static const std::regex kCountLine(R"(# \S+ \S+ (\d+) more answers to other requests dropped, not traced)");
    std::smatch count;
    // Counted from the end, the last line is the end note, the one before it the failure, and the
    // third the count.
    ASSERT_TRUE(std::regex_match(lines[lines.size() - 3], count, kCountLine)) << lines[lines.size() - 3];
    EXPECT_GT(std::stoull(count[1]), 100u) << "a flood of a second brings many more";
}

TEST_F(CliTrace, TraceThatCannotBeWrittenLeavesTheReadAlone)
{
    const e2e::CliRun plain = e2e::RunCliArgs({"--bus", bus.Path(), "read"});
    ASSERT_EQ(plain.status, kCliOk);
    // A file that takes no more than its first line fails every later
    // write; a device is no trace file, and a missing folder cannot hold one.
    const std::string full = files.File("full.txt");
    // The cases fail at different moments. The size-limited file can be opened and loses lines
    // later, which shows only in the lost-line count; the other two are refused at the start and
    // named in the error output. The exit status and the output must match the untraced run in all
    // three.
    for (const std::string& path : {full, std::string("/dev/full"), files.File("missing/trace.txt")}) {
        SCOPED_TRACE(path);
        std::optional<FileSizeLimit> limit;
        if (path == full) limit.emplace(80);
        const e2e::CliRun traced = Read(path);
        // Lifted right after the run, so the limit covers nothing but the traced command and the
        // next path starts without it.
        limit.reset();
        EXPECT_EQ(traced.status, kCliOk);
        EXPECT_EQ(traced.out, plain.out);
        if (path == full) {
            // None of the read's 8 requests and 8 answers fits into the file, which makes 16 lost
            // lines. The check is a lower bound because notes can be lost as well.
            EXPECT_GE(LostFrameTraceLines(), 16u);
        } else {
            EXPECT_NE(traced.err.find("cannot trace to " + path), std::string::npos) << traced.err;
        }
    }
}

}  // namespace
