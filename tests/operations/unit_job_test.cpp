// One unit's job against a simulated unit: the steps it tells, the blocks
// it ends with, and the step at which each kind of trouble stops it.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

#include "link/virtual_bus_backend.h"
#include "operations/operation_texts.h"
#include "operations/unit_job.h"
#include "protocol/commands.h"
#include "protocol/exchange.h"
#include "support/recording_clock.h"
#include "support/temp_dir.h"
#include "unitsim/simulator.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kNewUnitId = 77;

class UnitJobTest : public ::testing::Test {
protected:
    UnitJobTest()
    {
        InstallHidBackend(MakeVirtualBusBackend(bus.Path()));
        unitsim::UnitConfig config;
        config.serial = "A1";
        config.block = unitsim::PlausibleBlock(0x01, 5);
        sim.AddUnit(config);
        // The bus names an interface by its entry's name.
        path = std::filesystem::path(sim.EntryPaths("A1").at(0)).filename();
    }
    ~UnitJobTest() override { InstallHidBackend(nullptr); }

    // Reads, gives the unit a new unit ID, writes and reads back; every
    // step told is kept.
    UnitJob WriteJob()
    {
        UnitJob job;
        job.open = PathOpener(path, u"A1", true);
        job.timeouts = kWriteTimeouts;
        job.order = [](PropertyBlock& block, std::string&) {
            block[0] = kNewUnitId;
            return true;
        };
        job.verify = [](const PropertyBlock& sent, const PropertyBlock& readBack, std::string& why) {
            why = "differs";
            return sent[0] == readBack[0];
        };
        job.progress = [this](const UnitJobProgress& progress) {
            std::lock_guard lock(mutex);
            told.push_back(progress);
        };
        return job;
    }

    std::vector<UnitJobStage> Stages()
    {
        std::lock_guard lock(mutex);
        std::vector<UnitJobStage> stages;
        for (const UnitJobProgress& progress : told) stages.push_back(progress.stage);
        return stages;
    }

    std::size_t Pieces() const
    {
        std::size_t pieces = 0;
        for (const auto& request : sim.Requests("A1")) pieces += request.frame.at(0) == CMD_WRITE_BLOCK;
        return pieces;
    }

    RecordingClock clock;  // no pauses between pieces
    TempDir bus;
    unitsim::Simulator sim{bus.Path()};
    std::string path;
    std::mutex mutex;
    std::vector<UnitJobProgress> told;
    std::atomic<int> stop{0};
};

TEST_F(UnitJobTest, ReadsWritesAndReadsBackTellingEachPiece)
{
    const unitsim::Block before = *sim.GetBlock("A1");
    const UnitJobResult result = RunUnitJob(WriteJob(), stop);
    ASSERT_TRUE(result.Ok()) << result.failure;
    EXPECT_TRUE(result.Written());

    std::vector<UnitJobStage> expected = {UnitJobStage::Reading, UnitJobStage::Writing};
    expected.insert(expected.end(), kBlockPieces, UnitJobStage::PieceWritten);
    expected.push_back(UnitJobStage::Verifying);
    EXPECT_EQ(Stages(), expected);
    for (int piece = 1; piece <= kBlockPieces; ++piece) EXPECT_EQ(told.at(static_cast<std::size_t>(piece + 1)).piece, piece);

    EXPECT_EQ(result.before, before);
    PropertyBlock sent = before;
    sent[0] = kNewUnitId;
    EXPECT_EQ(result.sent, sent);
    // The unit holds what was sent, stamped; so do its answers and the read back.
    EXPECT_EQ(result.answered, *sim.GetBlock("A1"));
    EXPECT_EQ(result.after, result.answered);
    EXPECT_EQ(sim.GetBlock("A1")->at(0), kNewUnitId);
    EXPECT_EQ(sim.OpenConnections("A1"), 0);
}

// Where each kind of trouble stops the job, what it says, and how much of
// the write reached the unit.
TEST_F(UnitJobTest, StopsAtTheStepThatFailed)
{
    clock.SetIoTimeout(5ms);
    struct Case {
        const char* name;
        std::function<void(UnitJob&)> arrange;
        UnitJobStep failedAt;
        std::string failure;
        std::size_t pieces;
    };
    const Case cases[] = {
        {"another unit took the path", [this](UnitJob& job) { job.open = PathOpener(path, u"B2", true); },
         UnitJobStep::Open, std::string(kOpenFailedText), 0},
        {"silent unit", [this](UnitJob&) { sim.SetFault("A1", unitsim::Fault::Silent, unitsim::FaultOn()); },
         UnitJobStep::Read, std::string(kExchangeFailedText), 0},
        {"held by another program",
         [this](UnitJob&) { sim.SetFault("A1", unitsim::Fault::HeldExclusively, unitsim::FaultOn()); },
         UnitJobStep::Read, std::string(kSendFailedText), 0},
        {"the order does not fit",
         [](UnitJob& job) {
             job.order = [](PropertyBlock&, std::string& why) {
                 why = "no";
                 return false;
             };
         },
         UnitJobStep::Order, "no", 0},
        {"stopped before the first piece",
         [this](UnitJob& job) {
             job.order = [this](PropertyBlock&, std::string&) { return stop.exchange(1), true; };
         },
         UnitJobStep::Write, std::string(kExchangeFailedText), 0},
        // The fourth piece reaches it as it goes.
        {"pulled after three pieces",
         [this](UnitJob&) { sim.SetFault("A1", unitsim::Fault::UnplugAfter, unitsim::FaultOn(8 + 3)); },
         UnitJobStep::Write, std::string(kExchangeFailedText), 4},
        {"a piece kept its old bytes",
         [this](UnitJob&) { sim.SetFault("A1", unitsim::Fault::DropWrite, unitsim::FaultOn(0)); },
         UnitJobStep::Verify, "differs", kBlockPieces},
    };
    const unitsim::Block before = *sim.GetBlock("A1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.SetBlock("A1", before);
        sim.ClearFaults("A1");
        sim.Plug("A1");
        sim.ClearRequests("A1");
        stop = 0;
        UnitJob job = WriteJob();
        c.arrange(job);
        const UnitJobResult result = RunUnitJob(job, stop);
        EXPECT_EQ(result.failedAt, c.failedAt);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(Pieces(), c.pieces);
        EXPECT_EQ(result.Written(), c.failedAt == UnitJobStep::Verify);
    }
}

// A stop while the pieces go out lets them all go, and the read back too.
TEST_F(UnitJobTest, AStopDuringThePiecesLetsTheWriteEnd)
{
    UnitJob job = WriteJob();
    job.progress = [this](const UnitJobProgress& progress) {
        if (progress.stage == UnitJobStage::PieceWritten && progress.piece == 1) stop = 1;
    };
    PieceWriteGuard pieces;
    const UnitJobResult result = RunUnitJob(job, stop, &pieces);
    EXPECT_TRUE(result.Ok()) << result.failure;
    EXPECT_EQ(Pieces(), static_cast<std::size_t>(kBlockPieces));
    EXPECT_TRUE(result.after.has_value());
    // The pieces are done: the exit may go at once.
    EXPECT_TRUE(pieces.AskExit());
}

}  // namespace
