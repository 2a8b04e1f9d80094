/*
 * Checks how a byte stream is cut into reports of 0x3F, a count byte and that many stream bytes,
 * and how it is put together again. The fixture opens the link on an in-memory interface; a test
 * then queues reports, time-outs or errors there and adjusts the lengths in the link. Afterwards
 * it compares result and bytes with what the fake recorded. Surplus bytes stay in the link between
 * calls, so the order of reads within a test matters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include "link/unit_link.h"
#include "support/fake_hid.h"
#include "support/recording_clock.h"

namespace {

using namespace std::chrono_literals;
using fakehid::FakeInterface;

// The bytes count upwards, so a lost, repeated or swapped one shows. Later parts of a stream are
// written through first: after Sequence(3) comes Sequence(37, 4), the bytes 4 to 40.
std::vector<std::uint8_t> Sequence(std::size_t count, std::uint8_t first = 1)
{
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

std::vector<std::uint8_t> Report(std::vector<std::uint8_t> head, std::size_t length = 64)
{
    head.resize(length, 0);
    return head;
}

class ReportIo : public ::testing::Test {
protected:
    ReportIo() { fakehid::OpenLinkOn(link, unit); }

    std::vector<std::uint8_t> Read(std::size_t count, int expectedResult)
    {
        // The fill and the 99 expose a call that leaves delivered unset: it would hand back count
        // filler bytes and fail the comparison. The min keeps resize from adding zeros when
        // delivered exceeds count.
        std::vector<std::uint8_t> dst(count, 0xEE);
        std::size_t delivered = 99;
        EXPECT_EQ(ReadReportBytes(link, dst.data(), count, delivered), expectedResult);
        dst.resize(std::min(delivered, count));
        return dst;
    }

    RecordingClock clock;
    std::shared_ptr<FakeInterface> unit = std::make_shared<FakeInterface>();
    UnitLink link;
};

TEST_F(ReportIo, WritesTheStreamInReportsOfTheOutputLength)
{
    struct Case {
        std::size_t count;
        std::uint16_t outputLength;
        std::vector<std::size_t> perReport;
    };
    // ID and count take two bytes, so length 64 leaves 62 for the stream and 100 bytes go out as
    // 62 + 38. Length 256 still carries 62, with more padding; 33 leaves 31, so 38 bytes become 31
    // + 7.
    const std::vector<Case> cases = {
        {0, 64, {}},
        {38, 64, {38}},
        {62, 64, {62}},
        {100, 64, {62, 38}},
        {100, 256, {62, 38}},
        {38, 33, {31, 7}},  // a short report carries fewer stream bytes, none is cut off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        unit->written.clear();
        link.outputReportLength = c.outputLength;
        const auto stream = Sequence(c.count);
        EXPECT_EQ(WriteReportBytes(link, stream.data(), stream.size()), LINK_OK);
        ASSERT_EQ(unit->written.size(), c.perReport.size());
        std::size_t at = 0;
        for (std::size_t i = 0; i < c.perReport.size(); ++i) {
            std::vector<std::uint8_t> expected = {0x3F, static_cast<std::uint8_t>(c.perReport[i])};
            expected.insert(expected.end(), stream.begin() + at, stream.begin() + at + c.perReport[i]);
            EXPECT_EQ(unit->written[i], Report(expected, c.outputLength));
            at += c.perReport[i];
        }
    }
    EXPECT_EQ(unit->writeTimeouts.front(), 50ms);
}

TEST_F(ReportIo, WriteFailures)
{
    const auto stream = Sequence(100);
    struct Case {
        const char* what;
        std::uint16_t outputLength;
        std::vector<IoResult> results;
        int expected;
        std::size_t writesTried;
    };
    // 100 bytes need two reports at length 64, so an error can fall on the second. Length 2 leaves
    // 2 - 2 = 0 stream bytes and could never finish.
    const std::vector<Case> cases = {
        {"time-out stops at the first report", 64, {IoResult::Timeout}, LINK_TIMEOUT, 1},
        {"error on the second report", 64, {IoResult::Ok, IoResult::Error}, LINK_IO_ERROR, 2},
        {"no output length", 0, {}, LINK_IO_ERROR, 0},
        {"length of only the count byte", 2, {}, LINK_IO_ERROR, 0},
        {"longer than the report buffer", 257, {}, LINK_IO_ERROR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unit->writeTimeouts.clear();
        unit->writeResults.assign(c.results.begin(), c.results.end());
        link.outputReportLength = c.outputLength;
        EXPECT_EQ(WriteReportBytes(link, stream.data(), stream.size()), c.expected);
        // A failed write leaves its time-out in this list too, so the size counts attempts, not
        // reports that got through.
        EXPECT_EQ(unit->writeTimeouts.size(), c.writesTried);
    }
}

TEST_F(ReportIo, NotOpenLinkInEitherDirection)
{
    link.open = 0;
    const auto stream = Sequence(3);
    EXPECT_EQ(WriteReportBytes(link, stream.data(), stream.size()), LINK_NOT_OPEN);
    unit->QueueStream(stream);
    EXPECT_TRUE(Read(3, LINK_NOT_OPEN).empty());
    EXPECT_EQ(unit->readCalls, 0);
    EXPECT_TRUE(unit->written.empty());
}

TEST_F(ReportIo, KeepsTheSurplusOfAReportPending)
{
    const auto stream = Sequence(40);
    unit->QueueStream(stream);
    EXPECT_EQ(Read(3, LINK_OK), Sequence(3));
    EXPECT_EQ(link.pendingCount, 37);
    // Served from the 37 pending bytes alone, so the read count stays at 1.
    EXPECT_EQ(Read(37, LINK_OK), Sequence(37, 4));
    EXPECT_EQ(unit->readCalls, 1);
    EXPECT_EQ(unit->readBufferSizes.front(), 64u);
    EXPECT_EQ(unit->readTimeouts.front(), 300ms);
}

TEST_F(ReportIo, PendingBytesComeFirstThenNewReports)
{
    unit->QueueStream(Sequence(10));
    unit->QueueStream(Sequence(70, 11));  // 62 + 8
    EXPECT_EQ(Read(4, LINK_OK), Sequence(4));
    // The reports hold 10, 62 and 8 bytes. This read takes the 6 left of the first, then 62 and 8:
    // 76 with nothing over.
    EXPECT_EQ(Read(76, LINK_OK), Sequence(76, 5));
    EXPECT_EQ(link.pendingCount, 0);
    EXPECT_EQ(unit->readCalls, 3);
}

TEST_F(ReportIo, SkipsReportsThatAreNotStreamReports)
{
    unit->QueueReport(Report({0x01, 0x03, 0xAA, 0xBB, 0xCC}));
    unit->QueueReport(Report({0x3F, 63}));  // count beyond the report: dropped whole
    unit->QueueReport({0x3F, 0x05, 0xAA, 0xBB});  // a short report claiming more than it holds
    unit->QueueReport({0x3F});                    // no count byte
    unit->QueueReport(Report({0x3F, 0x02, 0x10, 0x20}));
    EXPECT_EQ(Read(2, LINK_OK), (std::vector<std::uint8_t>{0x10, 0x20}));
    EXPECT_EQ(unit->readCalls, 5);
}

TEST_F(ReportIo, CountByteUpToTheReportEndIsTaken)
{
    link.inputReportLength = 8;
    unit->QueueReport({0x3F, 0x06, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(Read(6, LINK_OK), Sequence(6));
}

TEST_F(ReportIo, TimeOutWithAndWithoutBytes)
{
    // With nothing queued the fake times out. That is LINK_TIMEOUT if no byte came, but a short
    // success if some did, as with 2 of 5 below.
    EXPECT_TRUE(Read(5, LINK_TIMEOUT).empty());

    unit->QueueStream(Sequence(2));
    EXPECT_EQ(Read(5, LINK_OK), Sequence(2));

    // Bytes already pending count as arrived: they must not be lost to a time-out.
    unit->QueueStream(Sequence(4));
    EXPECT_EQ(Read(1, LINK_OK), Sequence(1));
    EXPECT_EQ(Read(5, LINK_OK), Sequence(3, 2));
    EXPECT_EQ(link.pendingCount, 0);
}

TEST_F(ReportIo, EndlessReportsWithoutStreamBytesEndAsATimeOut)
{
    // Reports of another ID, or with no stream byte, keep coming faster than
    // the read time-out: the call must still end within that time-out.
    constexpr int kGiveUpAfter = 1000;
    link.readTimeoutMs = 20;
    for (const std::vector<std::uint8_t>& useless : {std::vector<std::uint8_t>{0x01, 0x05, 1, 2, 3, 4, 5},
                                                     std::vector<std::uint8_t>{0x3F, 0x00}}) {
        unit->readCalls = 0;
        // The sleep makes real time pass, so the 20 ms limit ends the call after about twenty
        // reads or fewer. Feeding stops at the thousandth read, so a call without an overall limit
        // fails the check below instead of hanging.
        unit->onRead = [&](fakehid::FakeInterface& iface) {
            std::this_thread::sleep_for(1ms);
            if (iface.readCalls < kGiveUpAfter) {
                iface.QueueReport(Report(useless));
            }
        };
        EXPECT_TRUE(Read(3, LINK_TIMEOUT).empty());
        EXPECT_LT(unit->readCalls, kGiveUpAfter);
    }
    // Bytes pending from before are handed over, as with any time-out.
    unit->onRead = nullptr;
    // The hook can have queued a report that the last call did not read; it would stand before the
    // new stream.
    unit->input.clear();
    unit->QueueStream(Sequence(4));
    EXPECT_EQ(Read(1, LINK_OK), Sequence(1));
    unit->onRead = [&](fakehid::FakeInterface& iface) {
        std::this_thread::sleep_for(1ms);
        if (iface.readCalls < kGiveUpAfter) {
            iface.QueueReport(Report({0x01}));
        }
    };
    unit->readCalls = 0;
    // Bytes 2, 3 and 4 are pending, so the time-out yields these three with LINK_OK.
    EXPECT_EQ(Read(5, LINK_OK), Sequence(3, 2));
    EXPECT_LT(unit->readCalls, kGiveUpAfter);
}

TEST_F(ReportIo, ReadErrorsAndUnusableInputLengths)
{
    unit->QueueEvent(IoResult::Error);
    EXPECT_TRUE(Read(3, LINK_IO_ERROR).empty());

    for (std::uint16_t length : {std::uint16_t{0}, std::uint16_t{8193}}) {
        link.inputReportLength = length;
        const int callsBefore = unit->readCalls;
        // A readable report is waiting, so the unchanged read count shows that the length is
        // refused before the interface is asked. 8193 is one past the longest accepted length.
        unit->QueueStream(Sequence(3));
        Read(3, LINK_IO_ERROR);
        EXPECT_EQ(unit->readCalls, callsBefore);
        unit->input.clear();
    }
    link.inputReportLength = 8192;
    unit->QueueStream(Sequence(3), 8192);
    EXPECT_EQ(Read(3, LINK_OK), Sequence(3));
}

TEST_F(ReportIo, ReadBytesTimedGathersAcrossTimeOuts)
{
    // A time-out on its own costs a sleep; one after some bytes ends the attempt.
    unit->QueueEvent(IoResult::Timeout);
    unit->QueueStream(Sequence(2));
    unit->QueueEvent(IoResult::Timeout);
    unit->QueueStream(Sequence(3, 3));
    std::vector<std::uint8_t> dst(5);
    std::atomic<int> stop{0};
    // Attempt 1 times out empty and sleeps 20 ms, attempt 2 returns 2 bytes at its time-out
    // without a sleep, and attempt 3 brings the other 3.
    EXPECT_EQ(ReadBytesTimed(link, dst.data(), dst.size(), &stop), 5u);
    EXPECT_EQ(dst, Sequence(5));
    EXPECT_EQ(clock.Sleeps(), std::vector<std::chrono::milliseconds>{20ms});
    EXPECT_EQ(ReadBytesTimed(link, dst.data(), 0, &stop), 0u);
}

TEST_F(ReportIo, ReadBytesTimedGivesUpOnASilentUnitAfterTwentyFiveAttempts)
{
    std::vector<std::uint8_t> dst(5);
    EXPECT_EQ(ReadBytesTimed(link, dst.data(), dst.size(), nullptr), 0u);
    EXPECT_EQ(unit->readCalls, 25);
    EXPECT_EQ(clock.Sleeps(), std::vector<std::chrono::milliseconds>(25, 20ms));
}

TEST_F(ReportIo, ReadBytesTimedBudgetCountsAttemptsThatBroughtBytes)
{
    // One byte per attempt: the budget ends after 25 of them.
    for (int i = 0; i < 30; ++i) {
        // The time-out behind each byte ends the attempt there; without it one attempt would
        // gather several reports.
        unit->QueueStream(Sequence(1));
        unit->QueueEvent(IoResult::Timeout);
    }
    std::vector<std::uint8_t> dst(30);
    EXPECT_EQ(ReadBytesTimed(link, dst.data(), dst.size(), nullptr), 25u);
    EXPECT_TRUE(clock.Sleeps().empty());
}

TEST_F(ReportIo, ReadBytesTimedStopsOnTheStopFlagAndOnErrors)
{
    std::vector<std::uint8_t> dst(5);
    std::atomic<int> stop{1};
    unit->QueueStream(Sequence(5));
    EXPECT_EQ(ReadBytesTimed(link, dst.data(), dst.size(), &stop), 0u);
    EXPECT_EQ(unit->readCalls, 0);

    // Set while waiting: the next attempt does not start.
    stop = 0;
    unit->input.clear();
    unit->onRead = [&](FakeInterface& self) {
        // The flag goes up inside the third read. That attempt still ends normally, and the check
        // before the fourth stops the loop.
        if (self.readCalls == 3) {
            stop = 1;
        }
    };
    EXPECT_EQ(ReadBytesTimed(link, dst.data(), dst.size(), &stop), 0u);
    EXPECT_EQ(unit->readCalls, 3);

    stop = 0;
    unit->onRead = nullptr;
    unit->QueueStream(Sequence(2));
    unit->QueueEvent(IoResult::Timeout);
    unit->QueueEvent(IoResult::Error);
    // The first attempt ends with 2 bytes, the second meets the error. The call stops, but still
    // reports the bytes already gathered.
    EXPECT_EQ(ReadBytesTimed(link, dst.data(), dst.size(), &stop), 2u);
}

}  // namespace
