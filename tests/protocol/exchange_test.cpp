#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "protocol/exchange.h"
#include "scripted_unit.h"

namespace {

using scripted::Bytes;
using scripted::Concat;
using scripted::Frame;
using Answer = scripted::ScriptedUnit::Answer;

// Cuts the record's buffer to the count bytes in use, so that whole frames can be compared.
Bytes Held(const FrameRecord& record) { return Bytes(record.bytes.begin(), record.bytes.begin() + record.count); }

class Exchange : public ::testing::Test {
protected:
    // An answer must carry sequence 7; frames numbered 6, 8 or 0x87 below are foreign.
    Exchange() { request = MakeRequest(0x11, 7, {0x40, 0x20}); }

    static FrameRecord MakeRequest(std::uint8_t command, std::uint8_t sequence, const Bytes& data)
    {
        FrameRecord record{};
        BuildRequest(record, command, sequence, data);
        return record;
    }

    // Answers the first request with stream, in reports of perReport bytes.
    void AnswerWith(Bytes stream, std::size_t perReport = 62)
    {
        // Captured by value, because the script runs inside a later exchange, when AnswerWith has
        // returned.
        env.unit.script = [stream, perReport](std::size_t index, const Bytes&) -> std::optional<Answer> {
            if (index == 0) {
                return Answer{stream, perReport};
            }
            return std::nullopt;
        };
    }

    bool Run()
    {
        // A marker: success must leave the text as it is, and a failure must replace it.
        errorText = "untouched";
        return ExchangeFrame(env.link, request, response, &stop, errorText);
    }

    scripted::UnitOnLink env;
    FrameRecord request;
    FrameRecord response{};
    std::atomic<int> stop{0};
    std::string errorText;
};

TEST_F(Exchange, TakesTheResponseByItsSequenceNumberAlone)
{
    // With 33 data bytes the frame is 38 long. Sent one byte per report it takes 38 reads, more
    // than the 25 attempts, so a read that brings bytes must not use up the limit.
    const Bytes answer = Frame(0x11, 7, Bytes(33, 0xA5));
    Bytes badCrcOtherCommand = Frame(0x55, 7, {1, 2, 3});
    // Flipping all bits changes the last CRC byte whatever it was, so the CRC is sure to be wrong.
    badCrcOtherCommand.back() ^= 0xFF;
    struct Case {
        const char* what;
        Bytes stream;
        std::size_t perReport;
        Bytes expected;
    };
    // In the foreign-first case 38 + 38 = 76 bytes cross a 62-byte report, so our frame begins in
    // one report and ends in the next. The largest frame is 3 + 123 + 2 = 128 bytes.
    const std::vector<Case> cases = {
        {"whole response in one report", answer, 62, answer},
        {"response split over many reports", answer, 4, answer},
        {"one byte per report", answer, 1, answer},
        {"foreign sequence first, then ours", Concat(Frame(0x11, 6, Bytes(33, 1)), answer), 62, answer},
        {"two responses in one report", Concat(Frame(0x11, 8, {9}), Frame(0x11, 7, {1, 2})), 62,
         Frame(0x11, 7, {1, 2})},
        {"wrong CRC and command accepted", badCrcOtherCommand, 62, badCrcOtherCommand},
        {"no data", Frame(0x11, 7, {}), 62, Frame(0x11, 7, {})},
        {"largest frame a record holds", Frame(0x11, 7, Bytes(123, 0x3C)), 62, Frame(0x11, 7, Bytes(123, 0x3C))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        env.iface->written.clear();
        env.unit.requests.clear();
        // Bytes left over in the input or the link would be read as the start of the next case's
        // answer.
        env.iface->input.clear();
        env.link.pendingCount = 0;
        AnswerWith(c.stream, c.perReport);
        response = FrameRecord{};
        ASSERT_TRUE(Run());
        EXPECT_EQ(errorText, "untouched");
        EXPECT_EQ(Held(response), c.expected);
        EXPECT_EQ(env.iface->written.size(), 1u) << "the request is sent once";
        EXPECT_EQ(env.unit.requests.front(), Held(request));
    }
}

TEST_F(Exchange, SurplusOfAReportServesTheNextExchange)
{
    // The unit answers both requests at once, in one report.
    env.unit.script = [](std::size_t index, const Bytes&) -> std::optional<Answer> {
        if (index == 0) {
            return Answer{Concat(Frame(0x11, 7, {1}), Frame(0x31, 8, {0, 0}))};
        }
        return std::nullopt;
    };
    ASSERT_TRUE(Run());
    EXPECT_EQ(Held(response), Frame(0x11, 7, {1}));
    request = MakeRequest(0x31, 8, {4, 0, 1});
    ASSERT_TRUE(Run());
    EXPECT_EQ(Held(response), Frame(0x31, 8, {0, 0}));
    // The second answer came from the pending bytes without a read. It was there before its
    // request was sent, so sending must not discard what is pending.
    EXPECT_EQ(env.iface->readCalls, 1);
}

TEST_F(Exchange, LengthBeyondARecordFailsWithoutSpoilingTheNextExchange)
{
    // Header 11 07 C8 announces 200 data bytes: 202 bytes follow.
    Bytes oversized = {0x11, 0x07, 200};
    oversized.resize(3 + 202, 0x77);
    // The zeros behind the record catch an overrun: storing all 205 bytes of the frame would leave
    // 0x77 in them.
    struct Guarded {
        FrameRecord record{};
        std::array<std::uint8_t, 256> after{};
    } guarded;
    AnswerWith(oversized);
    errorText.clear();
    EXPECT_FALSE(ExchangeFrame(env.link, request, guarded.record, &stop, errorText));
    EXPECT_EQ(errorText, kExchangeFailedText);
    EXPECT_EQ(guarded.after, (std::array<std::uint8_t, 256>{}));
    // The surplus must be gone, or 77 77 77 would pass for a header announcing 119 data bytes.
    EXPECT_EQ(env.link.pendingCount, 0);

    env.unit.script = nullptr;
    request = MakeRequest(0x11, 8, {0x00, 0x20});
    ASSERT_TRUE(Run());
    EXPECT_EQ(response.bytes[1], 8);
    EXPECT_EQ(response.count, 38);
}

TEST_F(Exchange, LengthBeyondARecordWithNoSurplusArrivingStillFails)
{
    AnswerWith({0x11, 0x07, 0xFF});
    EXPECT_FALSE(Run());
    EXPECT_EQ(errorText, kExchangeFailedText);
    // One read brings the header, then 25 empty ones wait for the rest that is to be thrown away.
    EXPECT_EQ(env.iface->readCalls, 1 + 25);
}

TEST_F(Exchange, SilentUnitGivesUpAfterTwentyFiveAttempts)
{
    AnswerWith({});
    EXPECT_FALSE(Run());
    EXPECT_EQ(errorText, kExchangeFailedText);
    EXPECT_EQ(env.iface->readCalls, 25);
    // Each empty read is followed by a 20 ms pause, 500 ms in all on the test's clock.
    EXPECT_EQ(env.clock.Sleeps(), std::vector<std::chrono::milliseconds>(25, std::chrono::milliseconds(20)));
    EXPECT_EQ(env.iface->written.size(), 1u);
}

TEST_F(Exchange, BodyThatNeverComesFails)
{
    // Length 2 calls for four more bytes, two of data and two of CRC, but one comes.
    AnswerWith({0x11, 0x07, 0x02, 0xAA});
    EXPECT_FALSE(Run());
    EXPECT_EQ(errorText, kExchangeFailedText);
    // The count stays at the three header bytes although a fourth is stored, so it does not tell
    // how much of a broken frame arrived.
    EXPECT_EQ(response.count, 3);
    EXPECT_EQ(response.bytes[3], 0xAA);  // what arrived is kept
}

TEST_F(Exchange, StopFlagEndsTheWaitAtTheNextAttempt)
{
    AnswerWith({});
    env.iface->onRead = [this](fakehid::FakeInterface& self) {
        if (self.readCalls == 4) {
            // Raised during the fourth read, which brings nothing; the flag is seen before a
            // fifth.
            stop = 1;
        }
    };
    EXPECT_FALSE(Run());
    EXPECT_EQ(errorText, kExchangeFailedText);
    EXPECT_EQ(env.iface->readCalls, 4);
}

// A hostile unit that answers every read with a response to another request
// until `flood` has passed, then gives the right answer.
class FloodingUnit : public Exchange {
protected:
    void Flood(std::chrono::seconds flood)
    {
        AnswerWith({});
        env.link.readTimeoutMs = 1;
        const auto until = std::chrono::steady_clock::now() + flood;
        env.iface->onRead = [this, until](fakehid::FakeInterface& self) {
            // A new frame is queued as soon as the last is used up, so no read comes back empty
            // and the 25 attempts never run out.
            if (!self.input.empty()) return;
            // 0x87 differs from 7 in the top bit alone, so a comparison that ignored that bit
            // would take the wrong frame.
            self.QueueStream(std::chrono::steady_clock::now() < until ? Frame(0x11, 0x87, Bytes(33, 0xEE))
                                                                      : Frame(0x11, 7, Bytes(33, 0xA5)));
        };
    }
};

TEST_F(FloodingUnit, ExchangeEndsOnceItsTimeLimitHasPassed)
{
    Flood(std::chrono::seconds(60));
    // The right answer is 60 seconds away, so only the limit can end this exchange; it runs in
    // real time and has to be short.
    ASSERT_LT(ExchangeTimeLimit(env.link), std::chrono::seconds(2));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Run());
    EXPECT_EQ(errorText, kExchangeFailedText);
    EXPECT_GE(std::chrono::steady_clock::now() - start, ExchangeTimeLimit(env.link));
    EXPECT_EQ(env.iface->written.size(), 1u);
}

TEST_F(Exchange, SendFailures)
{
    env.link.open = 0;
    EXPECT_FALSE(Run());
    EXPECT_EQ(errorText, kSendFailedText);
    EXPECT_TRUE(env.iface->written.empty());
    EXPECT_EQ(env.iface->readCalls, 0);

    env.link.open = 1;
    // Now the link is open but the write itself times out; an answer to a request that did not go
    // out is not waited for.
    env.iface->writeResults = {IoResult::Timeout};
    EXPECT_FALSE(Run());
    EXPECT_EQ(errorText, kSendFailedText);
    EXPECT_EQ(env.iface->readCalls, 0);
}

TEST_F(Exchange, UnitPulledOutWhileWaiting)
{
    AnswerWith({});
    // A read error ends the wait at once, where an empty read would be tried again up to 25 times.
    env.iface->QueueEvent(IoResult::Error);
    EXPECT_FALSE(Run());
    EXPECT_EQ(errorText, kExchangeFailedText);
    EXPECT_EQ(env.iface->readCalls, 1);
}

}  // namespace
