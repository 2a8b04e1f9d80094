#include "protocol/commands.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>

#include "common/clock.h"
#include "protocol/exchange.h"
#include "protocol/frame.h"

namespace {

constexpr std::size_t kPieceLength = 32;
static_assert(kPieceLength * kBlockPieces == kPropertyBlockSize);
constexpr std::size_t kPieceDataStart = 4;  // frame byte of response data byte 1
constexpr std::chrono::milliseconds kPauseAfterWrittenPiece{200};
constexpr std::array<std::uint8_t, 13> kResetData = {0x04, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The number's decimal digits read as hexadecimal: 24 becomes 0x24.
unsigned DecimalDigitsAsHex(int value)
{
    unsigned result = 0;
    unsigned shift = 0;
    // Each digit fills the next four bits from the right: 2024 gives 0x4, 0x20, 0 and 0x2000,
    // together 0x2024. A negative value counts as 0, and the shift bound ends the loop after eight
    // digits.
    for (unsigned rest = static_cast<unsigned>(std::max(value, 0)); rest != 0 && shift < 32; rest /= 10) {
        result |= (rest % 10) << shift;
        shift += 4;
    }
    return result;
}

void AdvanceSequence() { g_frameSequence.fetch_add(1); }

// Response data bytes 1 to 32 over block bytes offset to offset + 31.
void CopyPieceIntoBlock(const FrameRecord& response, PropertyBlock& block, std::size_t offset)
{
    // Data byte 0, at frame byte 3, is not block content and is skipped.
    std::copy_n(response.bytes.begin() + kPieceDataStart, kPieceLength, block.begin() + offset);
}

}  // namespace

DateStamp LocalDateStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

void PutWriteDateStamp(PropertyBlock& block, const DateStamp& stamp)
{
    const unsigned year = DecimalDigitsAsHex(stamp.year);
    // The year goes in low byte first: 2024 is stored as 0x24, 0x20. Day comes before month and
    // minute before hour.
    block[kDateStampOffset + 0] = static_cast<std::uint8_t>(year & 0xFF);
    block[kDateStampOffset + 1] = static_cast<std::uint8_t>((year >> 8) & 0xFF);
    block[kDateStampOffset + 2] = static_cast<std::uint8_t>(DecimalDigitsAsHex(stamp.day));
    block[kDateStampOffset + 3] = static_cast<std::uint8_t>(DecimalDigitsAsHex(stamp.month));
    block[kDateStampOffset + 4] = static_cast<std::uint8_t>(DecimalDigitsAsHex(stamp.minute));
    block[kDateStampOffset + 5] = static_cast<std::uint8_t>(DecimalDigitsAsHex(stamp.hour));
}

bool ReadPropertyBlock(UnitLink& link, PropertyBlock& block, const std::atomic<int>* stopFlag,
                       std::string& errorText)
{
    FrameRecord request{};
    FrameRecord response{};
    for (std::size_t offset = 0; offset < kPropertyBlockSize; offset += kPieceLength) {
        const std::array<std::uint8_t, 2> data = {static_cast<std::uint8_t>(offset), kPieceLength};
        BuildRequest(request, CMD_READ_BLOCK, g_frameSequence.load(), data);
        if (!ExchangeFrame(link, request, response, stopFlag, errorText)) {
            return false;
        }
        AdvanceSequence();
        CopyPieceIntoBlock(response, block, offset);
    }
    return true;
}

bool WritePropertyBlock(UnitLink& link, PropertyBlock& block, const std::atomic<int>* stopFlag,
                        std::string& errorText, const PieceAnswered& answered)
{
    return WritePropertyBlock(link, block, stopFlag, errorText, LocalDateStamp(), answered);
}

bool WritePropertyBlock(UnitLink& link, PropertyBlock& block, const std::atomic<int>* stopFlag,
                        std::string& errorText, const DateStamp& stamp, const PieceAnswered& answered)
{
    PutWriteDateStamp(block, stamp);
    FrameRecord request{};
    FrameRecord response{};
    for (std::size_t offset = 0; offset < kPropertyBlockSize; offset += kPieceLength) {
        std::array<std::uint8_t, 1 + kPieceLength> data{};
        data[0] = static_cast<std::uint8_t>(offset);
        std::copy_n(block.begin() + offset, kPieceLength, data.begin() + 1);
        BuildRequest(request, CMD_WRITE_BLOCK, g_frameSequence.load(), data);
        if (!ExchangeFrame(link, request, response, stopFlag, errorText)) {
            return false;
        }
        CopyPieceIntoBlock(response, block, offset);
        if (answered) answered(static_cast<int>(offset / kPieceLength) + 1);
        SleepFor(kPauseAfterWrittenPiece);
        AdvanceSequence();
    }
    return true;
}

bool ResetFunctionBoard(UnitLink& link, const std::atomic<int>* stopFlag, std::string& errorText)
{
    FrameRecord request{};
    FrameRecord response{};
    BuildRequest(request, CMD_RESET_FUNCTION_BOARD, g_frameSequence.load(), kResetData);
    bool ok = ExchangeFrame(link, request, response, stopFlag, errorText);
    if (ok && response.bytes[4] != 0) {
        errorText = kResetRefusedText;
        ok = false;
    }
    AdvanceSequence();
    return ok;
}
