/*
 * Runs the block read, the block write and the board reset against a scripted unit and checks the
 * bytes sent, the block held, the error text and the sequence number left behind. The 256-byte
 * block travels in eight pieces of 32; a piece takes its number from g_frameSequence and advances
 * it once answered, while a reset advances it even when refused or unanswered. That counter is
 * global and outlasts a command, so the fixture zeroes it around a test. Scripts and flags have to
 * be set before the command, since it runs to its end in one call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "protocol/commands.h"
#include "protocol/exchange.h"
#include "scripted_unit.h"

namespace {

using namespace std::chrono_literals;
using scripted::Bytes;
using scripted::Frame;
using Answer = scripted::ScriptedUnit::Answer;

class Commands : public ::testing::Test {
protected:
    Commands() { g_frameSequence = 0; }
    ~Commands() override { g_frameSequence = 0; }

    // The unit stays silent from request index failAt on.
    void FailFrom(std::size_t failAt)
    {
        env.unit.script = [this, failAt](std::size_t index, const Bytes& request) -> std::optional<Answer> {
            if (index >= failAt) {
                return std::nullopt;
            }
            return Answer{env.unit.DefaultAnswer(request)};
        };
    }

    scripted::UnitOnLink env;
    std::atomic<int> stop{0};
    std::string errorText;
    // Starts as 0xFF throughout, so a byte that no answer filled still shows after a failed read.
    PropertyBlock block = UnreadPropertyBlock();
};

TEST_F(Commands, ReadFetchesTheBlockInEightPiecesWithRisingSequenceNumbers)
{
    ASSERT_TRUE(ReadPropertyBlock(env.link, block, &stop, errorText));
    EXPECT_EQ(block, env.unit.block);
    EXPECT_EQ(g_frameSequence.load(), 8);
    ASSERT_EQ(env.unit.requests.size(), 8u);
    // Three header bytes (command, sequence, data length 2), then offset 0 and piece length 0x20,
    // then two CRC bytes.
    EXPECT_EQ(env.unit.requests[0], (Bytes{0x11, 0x00, 0x02, 0x00, 0x20, 0xF5, 0x05}));
    for (std::size_t i = 0; i < 8; ++i) {
        // Offsets run 0, 32 and so on up to 224, so the last piece ends exactly at byte 256 and
        // the offset fits one byte.
        EXPECT_EQ(env.unit.requests[i], Frame(0x11, static_cast<std::uint8_t>(i), {static_cast<std::uint8_t>(32 * i), 0x20}));
    }
    EXPECT_TRUE(env.clock.Sleeps().empty());
}

TEST_F(Commands, ReadTakesThirtyTwoBytesWhateverTheLengthByteSays)
{
    // A unit that answers with N = 40: bytes beyond the piece are not looked at.
    env.unit.script = [this](std::size_t, const Bytes& request) -> std::optional<Answer> {
        Bytes data = {request[3]};
        data.insert(data.end(), env.unit.block.begin() + request[3], env.unit.block.begin() + request[3] + 32);
        // The offset and 32 block bytes make 33, so seven bytes of 0xEE fill the data up to 40.
        // Copying by the length byte would put 39 bytes at an offset, and at 224 that runs past
        // the block's end.
        data.resize(40, 0xEE);
        return Answer{Frame(0x11, request[1], data)};
    };
    ASSERT_TRUE(ReadPropertyBlock(env.link, block, &stop, errorText));
    EXPECT_EQ(block, env.unit.block);
}

TEST_F(Commands, FailedReadPieceKeepsTheRestAndTheNextCommandReusesItsNumber)
{
    // The pieces at 0, 32 and 64 use 250, 251 and 252 and leave 253; the silent fourth does not
    // advance it, so the reset below goes out as 253 again.
    g_frameSequence = 250;
    FailFrom(3);  // the piece at offset 96
    EXPECT_FALSE(ReadPropertyBlock(env.link, block, &stop, errorText));
    EXPECT_EQ(errorText, kExchangeFailedText);
    EXPECT_EQ(g_frameSequence.load(), 253);
    for (std::size_t i = 0; i < block.size(); ++i) {
        EXPECT_EQ(block[i], i < 96 ? env.unit.block[i] : 0xFF) << "byte " << i;
    }

    env.unit.script = nullptr;
    env.iface->input.clear();
    EXPECT_TRUE(ResetFunctionBoard(env.link, &stop, errorText));
    EXPECT_EQ(env.unit.requests.back()[1], 253);
}

TEST_F(Commands, WriteStampsTheDateAndSendsEveryPiece)
{
    const DateStamp stamp{2024, 3, 9, 14, 5};
    std::optional<Bytes> stampWhenFirstSent;
    env.unit.script = [&](std::size_t index, const Bytes& request) -> std::optional<Answer> {
        if (index == 0) {
            // Taken as the first piece arrives, although the stamp travels in the third (bytes 64
            // to 95): it must be in the block before anything is sent.
            stampWhenFirstSent = Bytes(block.begin() + 0x5A, block.begin() + 0x60);
        }
        // Each piece goes out after the pauses of the pieces before it.
        EXPECT_EQ(env.clock.Count(), index);
        return Answer{env.unit.DefaultAnswer(request)};
    };
    PropertyBlock sent;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // 256 different values, so a piece cut from the wrong offset cannot match by chance.
        sent[i] = static_cast<std::uint8_t>(255 - i);
    }
    block = sent;
    // Here sent becomes the expected block; block itself goes in unstamped, so the write has to
    // add the stamp.
    PutWriteDateStamp(sent, stamp);

    ASSERT_TRUE(WritePropertyBlock(env.link, block, &stop, errorText, stamp));

    // Two decimal digits to a byte, the low half of the year first: 2024 gives 24 20, then day 09,
    // month 03, minute 05, hour 14.
    const Bytes expectedStamp = {0x24, 0x20, 0x09, 0x03, 0x05, 0x14};
    EXPECT_EQ(Bytes(sent.begin() + 0x5A, sent.begin() + 0x60), expectedStamp);
    EXPECT_EQ(stampWhenFirstSent, expectedStamp);
    ASSERT_EQ(env.unit.requests.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        Bytes data = {static_cast<std::uint8_t>(32 * i)};
        data.insert(data.end(), sent.begin() + 32 * i, sent.begin() + 32 * i + 32);
        EXPECT_EQ(env.unit.requests[i], Frame(0x12, static_cast<std::uint8_t>(i), data));
        EXPECT_EQ(env.unit.requests[i].size(), 38u);
    }
    EXPECT_EQ(env.unit.block, sent);
    EXPECT_EQ(block, sent);
    // The pause follows the last piece too, hence eight and not seven.
    EXPECT_EQ(env.clock.Sleeps(), std::vector<std::chrono::milliseconds>(8, 200ms));
    EXPECT_EQ(g_frameSequence.load(), 8);
}

TEST_F(Commands, WrittenBlockHoldsWhatTheUnitAnswered)
{
    // The unit answers with the lowest bit flipped, 0x10 as 0x11, so the test can tell the
    // answered bytes from the sent ones.
    env.unit.writeAnswerXor = 0x01;
    block.fill(0x10);
    ASSERT_TRUE(WritePropertyBlock(env.link, block, &stop, errorText, DateStamp{2024, 3, 9, 14, 5}));
    EXPECT_EQ(block, env.unit.block);
    EXPECT_EQ(block[0], 0x11);
    EXPECT_EQ(block[0x5A], 0x24 ^ 0x01);
}

TEST_F(Commands, FailedWritePieceStopsWithoutAdvancingForIt)
{
    FailFrom(2);
    EXPECT_FALSE(WritePropertyBlock(env.link, block, &stop, errorText, DateStamp{2030, 12, 31, 23, 59}));
    EXPECT_EQ(errorText, kExchangeFailedText);
    EXPECT_EQ(g_frameSequence.load(), 2);
    EXPECT_EQ(env.unit.requests.size(), 3u);
    // The stamp lies in the very piece that failed, yet the block keeps it: a failed write does
    // not put the caller's old bytes back.
    EXPECT_EQ(Bytes(block.begin() + 0x5A, block.begin() + 0x60), (Bytes{0x30, 0x20, 0x31, 0x12, 0x59, 0x23}));
    const auto sleeps = env.clock.Sleeps();
    // The unanswered piece adds shorter waits of its own, so only the 200 ms pauses after answered
    // pieces are counted.
    const auto pauses = std::count(sleeps.begin(), sleeps.end(), 200ms);
    EXPECT_EQ(pauses, 2);
}

TEST_F(Commands, LocalDateStampIsAPlausibleDate)
{
    const DateStamp now = LocalDateStamp();
    // The value changes from run to run, so only ranges can be checked; a year counted from 1900
    // would fail here.
    EXPECT_GE(now.year, 2024);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_TRUE(now.day >= 1 && now.day <= 31);
    EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
    EXPECT_TRUE(now.minute >= 0 && now.minute <= 59);
}

TEST_F(Commands, ResetOutcomesAllAdvanceTheSequence)
{
    struct Case {
        const char* what;
        std::optional<Bytes> answerData;  // nullopt: the unit stays silent
        bool ok;
        std::string_view text;
    };
    // Data byte 1 decides: 0 means done, 1 means refused.
    const std::vector<Case> cases = {
        {"done, whatever data byte 0 holds", Bytes{0x7F, 0x00}, true, ""},
        {"refused", Bytes{0x00, 0x01}, false, kResetRefusedText},
        {"no answer", std::nullopt, false, kExchangeFailedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting at 255 also checks the wrap, as one advance must give 0.
        g_frameSequence = 255;
        env.unit.requests.clear();
        env.unit.script = [&](std::size_t, const Bytes& request) -> std::optional<Answer> {
            if (!c.answerData) {
                return std::nullopt;
            }
            return Answer{Frame(0x31, request[1], *c.answerData)};
        };
        errorText.clear();
        EXPECT_EQ(ResetFunctionBoard(env.link, &stop, errorText), c.ok);
        EXPECT_EQ(errorText, c.text);
        EXPECT_EQ(g_frameSequence.load(), 0);
        ASSERT_EQ(env.unit.requests.size(), 1u);
        EXPECT_EQ(env.unit.requests[0],
                  Frame(0x31, 255, {0x04, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    }
}

TEST_F(Commands, ResetRequestFromStart)
{
    ASSERT_TRUE(ResetFunctionBoard(env.link, &stop, errorText));
    // Length 0x0D is 13 data bytes: 04 00 01 and ten zeros, with the CRC after them.
    EXPECT_EQ(env.unit.requests.front(), (Bytes{0x31, 0x00, 0x0D, 0x04, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0x17, 0x7B}));
    EXPECT_EQ(g_frameSequence.load(), 1);
}

TEST_F(Commands, NotOpenLinkFailsAtTheFirstPiece)
{
    env.link.open = 0;
    EXPECT_FALSE(ReadPropertyBlock(env.link, block, &stop, errorText));
    // Nothing went out, so the text differs from that of an unanswered request and the number
    // stays free.
    EXPECT_EQ(errorText, kSendFailedText);
    EXPECT_EQ(block, UnreadPropertyBlock());
    EXPECT_EQ(g_frameSequence.load(), 0);
}

TEST_F(Commands, StopFlagEndsABlockRead)
{
    stop = 1;
    EXPECT_FALSE(ReadPropertyBlock(env.link, block, &stop, errorText));
    EXPECT_EQ(errorText, kExchangeFailedText);
    // The flag ends the wait, not the sending: the first request still goes out, and its number is
    // not advanced.
    EXPECT_EQ(env.unit.requests.size(), 1u);
    EXPECT_EQ(g_frameSequence.load(), 0);
}

}  // namespace
