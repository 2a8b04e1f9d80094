// The program's exchange and block commands against a simulated unit that
// misbehaves in the ways a unit on a cable can.

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/recording_clock.h"
#include "protocol/commands.h"
#include "protocol/exchange.h"

namespace {

using unitsim::Fault;

// The copy does no length check, so it relies on PropertyBlock being at least as long as the
// simulator's block. Tests use the result to compare what the program read or wrote with what the
// unit really holds.
PropertyBlock ToProgramBlock(const unitsim::Block& block)
{
    PropertyBlock out;
    std::copy(block.begin(), block.end(), out.begin());
    return out;
}

constexpr std::uint32_t kAnsweringUnitTimeoutMs = 5000;
// A silent unit costs 25 waits: 25 × 5 ms rather than 25 × 300 ms.
constexpr std::uint32_t kSilentUnitTimeoutMs = 5;

// Each test gets a new fixture, so faults, recorded requests and the stop flag do not carry over
// from one test to the next. The frame sequence is a global and does carry over, which is why
// tests load it first and check differences instead of fixed numbers.
class ProtocolFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        unitsim::UnitConfig config;
        config.serial = "A1";
        config.block = e2e::CountingBlock();
        ASSERT_EQ(bus.sim.AddUnit(config), "A1");
        Open();
    }
    // This also runs after tests whose link failed to open or lost its unit, so CloseUnit has to
    // accept such links.
    void TearDown() override { CloseUnit(link); }

    void Open()
    {
        // Closing first lets a test call Open again to reconnect. On the call from SetUp the link
        // is still default-constructed. The fresh UnitLink drops the old time-outs, so both are
        // set again before OpenUnit.
        CloseUnit(link);
        link = UnitLink{};
        // A unit that answers ends each wait at once, so a long read time-out
        // costs nothing and keeps a slow machine from turning an answer into
        // a time-out and a retry pause. Silent-unit tests shorten it.
        link.readTimeoutMs = kAnsweringUnitTimeoutMs;
        link.writeTimeoutMs = 50;
        ASSERT_EQ(OpenUnit(1, u"A1", link, 1), OPEN_OK);
    }

    PropertyBlock UnitBlock() { return ToProgramBlock(*bus.sim.GetBlock("A1")); }

    // The clock is never passed to the code under test, yet the tests read the pauses that code
    // makes from it. Members are destroyed in reverse order, so link goes before bus, and clock
    // goes last.
    RecordingClock clock;
    e2e::SimulatedBus bus;
    UnitLink link;
    std::atomic<int> stop{0};
    std::string errorText;
};

TEST_F(ProtocolFaults, CleanReadSendsEightGoodRequestsInOrder)
{
    const std::uint8_t first = g_frameSequence.load();
    PropertyBlock block = UnreadPropertyBlock();
    ASSERT_TRUE(ReadPropertyBlock(link, block, &stop, errorText)) << errorText;
    EXPECT_EQ(block, UnitBlock());
    const auto requests = bus.sim.Requests("A1");
    ASSERT_EQ(requests.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_TRUE(requests[i].crcOk);
        EXPECT_EQ(requests[i].frame[0], 0x11);
        // The cast makes the expected number wrap as the one-byte counter does: with first = 250,
        // the request at i = 7 must carry 257 - 256 = 1.
        EXPECT_EQ(requests[i].frame[1], static_cast<std::uint8_t>(first + i));
        // Eight pieces of 32 bytes cover the 256-byte block, with offsets running from 0 to 224.
        EXPECT_EQ(requests[i].frame[3], i * 32);
    }
    EXPECT_EQ(bus.sim.BadReports("A1"), 0);
    EXPECT_EQ(clock.Total().count(), 0);
}

TEST_F(ProtocolFaults, WrittenBlockStaysInTheUnit)
{
    // Starting from the unit's own content means only the chosen bytes differ: 100 in the piece at
    // 96, and 255, the last byte of the piece at 224.
    PropertyBlock block = UnitBlock();
    block[100] = 0x5A;
    block[255] = 0x01;
    const DateStamp stamp{2024, 3, 9, 14, 5};
    ASSERT_TRUE(WritePropertyBlock(link, block, &stop, errorText, stamp)) << errorText;
    // A write pauses 200 for each of its eight pieces, 1600 in all, whereas a clean read pauses
    // for nothing.
    EXPECT_EQ(clock.Total().count(), 8 * 200);
    // The write also puts the date stamp into the caller's block; otherwise the two would differ
    // at the stamp bytes checked below, which hold decimal digits as hex: 2024 gives 0x24 and 14
    // gives 0x14.
    EXPECT_EQ(UnitBlock(), block);
    EXPECT_EQ(UnitBlock()[0x5A], 0x24);
    EXPECT_EQ(UnitBlock()[0x5F], 0x14);

    Open();  // a new connection finds what was written
    PropertyBlock readBack = UnreadPropertyBlock();
    ASSERT_TRUE(ReadPropertyBlock(link, readBack, &stop, errorText)) << errorText;
    EXPECT_EQ(readBack, block);
}

TEST_F(ProtocolFaults, DroppedPieceIsAcknowledgedAndShowsOnlyOnReadingBack)
{
    const PropertyBlock before = UnitBlock();
    // Only the piece at offset 96 is dropped, bytes 96 to 127. The change at 100 is lost while the
    // one at 200, in the piece at 192, arrives.
    bus.sim.SetFault("A1", Fault::DropWrite, unitsim::FaultOn(96));
    PropertyBlock block = before;
    // Flipping every bit guarantees a value different from the old one, whatever the unit held.
    block[100] = static_cast<std::uint8_t>(before[100] ^ 0xFF);
    block[200] = static_cast<std::uint8_t>(before[200] ^ 0xFF);
    ASSERT_TRUE(WritePropertyBlock(link, block, &stop, errorText, DateStamp{2024, 3, 9, 14, 5})) << errorText;
    EXPECT_EQ(block[100], before[100] ^ 0xFF);  // the answer claims the new bytes

    PropertyBlock readBack = UnreadPropertyBlock();
    ASSERT_TRUE(ReadPropertyBlock(link, readBack, &stop, errorText)) << errorText;
    for (std::size_t i = 0; i < readBack.size(); ++i) {
        EXPECT_EQ(readBack[i], i >= 96 && i < 128 ? before[i] : block[i]) << "offset " << i;
    }
}

TEST_F(ProtocolFaults, SpoiledAnswersStillGiveTheRightBlock)
{
    const std::pair<Fault, std::optional<int>> faults[] = {
        {Fault::ForeignSequenceFirst, std::nullopt},
        {Fault::SplitResponse, 1},
        {Fault::SplitResponse, 7},
        {Fault::MergedResponses, std::nullopt},
        {Fault::CountBeyondReport, std::nullopt},
    };
    for (const auto& [fault, param] : faults) {
        SCOPED_TRACE(unitsim::FaultName(fault));
        // Faults and requests are cleared for each round, since the count of eight below is for
        // one read. Without the clearing, the second round would count 16.
        bus.sim.ClearFaults("A1");
        bus.sim.SetFault("A1", fault, unitsim::FaultOn(param));
        bus.sim.ClearRequests("A1");
        PropertyBlock block = UnreadPropertyBlock();
        ASSERT_TRUE(ReadPropertyBlock(link, block, &stop, errorText)) << errorText;
        EXPECT_EQ(block, UnitBlock());
        // Exactly eight requests show that the read got past the spoiled answer by reading on, not
        // by asking again.
        EXPECT_EQ(bus.sim.Requests("A1").size(), 8u) << "a request was sent again";
    }
}

TEST_F(ProtocolFaults, OversizeLengthFailsThatExchangeOnlyAndTheNextOneWorks)
{
    // The fault is used up after one answer, so the second read below succeeds on the same
    // connection without reopening it.
    bus.sim.SetFault("A1", Fault::OversizeLength, unitsim::FaultFor(1));
    PropertyBlock block = UnreadPropertyBlock();
    EXPECT_FALSE(ReadPropertyBlock(link, block, &stop, errorText));
    EXPECT_EQ(errorText, kExchangeFailedText);
    EXPECT_EQ(block, UnreadPropertyBlock());

    block = UnreadPropertyBlock();
    ASSERT_TRUE(ReadPropertyBlock(link, block, &stop, errorText)) << errorText;
    EXPECT_EQ(block, UnitBlock());
}

TEST_F(ProtocolFaults, RefusedResetFailsAndStillAdvancesTheSequence)
{
    bus.sim.SetFault("A1", Fault::RefuseReset, unitsim::FaultFor(1));
    const std::uint8_t before = g_frameSequence.load();
    EXPECT_FALSE(ResetFunctionBoard(link, &stop, errorText));
    EXPECT_EQ(errorText, kResetRefusedText);
    // A refusal is still an answer, so it uses up its sequence number and the next reset goes out
    // with a new one.
    EXPECT_EQ(g_frameSequence.load(), static_cast<std::uint8_t>(before + 1));
    errorText.clear();
    EXPECT_TRUE(ResetFunctionBoard(link, &stop, errorText)) << errorText;
    const auto requests = bus.sim.Requests("A1");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].frame[1], static_cast<std::uint8_t>(before + 1));
}

TEST_F(ProtocolFaults, UnplugDuringAReadIsAnIoFailureNotATimeOut)
{
    // The unit goes away after three pieces, so 3 × 32 = 96 bytes are filled in and the rest keep
    // the unread value 0xFF.
    bus.sim.SetFault("A1", Fault::UnplugAfter, unitsim::FaultOn(3));
    const std::uint8_t before = g_frameSequence.load();
    PropertyBlock block = UnreadPropertyBlock();
    EXPECT_FALSE(ReadPropertyBlock(link, block, &stop, errorText));
    EXPECT_EQ(errorText, kExchangeFailedText);
    const PropertyBlock unit = UnitBlock();
    for (std::size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(block[i], i < 96 ? unit[i] : 0xFF) << "offset " << i;
    }
    // The sequence moves on by the three answered requests only; the fourth, which got no answer,
    // does not advance it.
    EXPECT_EQ(g_frameSequence.load(), static_cast<std::uint8_t>(before + 3));
    // The end of the connection ends the wait at once: no retry pauses.
    EXPECT_EQ(clock.Count(), 0u);

    // Writing to the gone unit fails too.
    errorText.clear();
    EXPECT_FALSE(ResetFunctionBoard(link, &stop, errorText));
    EXPECT_FALSE(errorText.empty());
}

TEST_F(ProtocolFaults, SilentUnitUsesUpTheBudget)
{
    bus.sim.SetFault("A1", Fault::Silent, unitsim::FaultOn());
    // At the fixture's 5000 ms, the 25 waits would take over two minutes. The new value applies to
    // the link that is already open.
    link.readTimeoutMs = kSilentUnitTimeoutMs;
    PropertyBlock block = UnreadPropertyBlock();
    EXPECT_FALSE(ReadPropertyBlock(link, block, &stop, errorText));
    EXPECT_EQ(errorText, kExchangeFailedText);
    EXPECT_EQ(clock.Count(), 25u);
    // Each of the 25 empty waits is followed by a pause of 20, which makes 500.
    EXPECT_EQ(clock.Total().count(), 25 * 20);
    EXPECT_EQ(bus.sim.Requests("A1").size(), 1u);  // sent once, never again
}

TEST_F(ProtocolFaults, StopFlagEndsTheWait)
{
    bus.sim.SetFault("A1", Fault::Silent, unitsim::FaultOn());
    // The flag is set before the read begins, so the read must give up without a single retry
    // pause.
    stop = 1;
    PropertyBlock block = UnreadPropertyBlock();
    EXPECT_FALSE(ReadPropertyBlock(link, block, &stop, errorText));
    EXPECT_EQ(errorText, kExchangeFailedText);
    EXPECT_EQ(clock.Count(), 0u);
}

TEST_F(ProtocolFaults, UnitHeldElsewhereFailsTheFirstSend)
{
    // The connection from SetUp is closed first, so that the OpenUnit below is the call that meets
    // the fault.
    CloseUnit(link);
    bus.sim.SetFault("A1", Fault::HeldExclusively, unitsim::FaultOn());
    link = UnitLink{};
    link.readTimeoutMs = 5;
    link.writeTimeoutMs = 50;
    EXPECT_EQ(OpenUnit(1, u"A1", link, 1), OPEN_IN_USE);
    PropertyBlock block = UnreadPropertyBlock();
    // The link is used although it did not open. The read must then report a failed send, not a
    // failed exchange, leave the block as it was, and let nothing reach the unit.
    EXPECT_FALSE(ReadPropertyBlock(link, block, &stop, errorText));
    EXPECT_EQ(errorText, kSendFailedText);
    EXPECT_EQ(block, UnreadPropertyBlock());
    EXPECT_TRUE(bus.sim.Requests("A1").empty());
}

}  // namespace
