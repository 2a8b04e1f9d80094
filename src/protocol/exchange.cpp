#include "protocol/exchange.h"

#include <array>

#include "common/clock.h"

std::atomic<std::uint8_t> g_frameSequence{0};

namespace {

constexpr std::size_t kHeaderLength = 3;
constexpr std::size_t kCrcLength = 2;
constexpr int kReadBudget = 500;
constexpr int kBudgetStep = 20;
constexpr std::chrono::milliseconds kRetrySleep{20};

// Collects the command, sequence and length bytes of the next frame.
bool ReadHeader(UnitLink& link, FrameRecord& response, const std::atomic<int>* stopFlag)
{
    std::size_t got = 0;
    int budget = kReadBudget;
    while (got < kHeaderLength) {
        if ((stopFlag != nullptr && stopFlag->load() != 0) || budget <= 0) {
            break;
        }
        std::size_t delivered = 0;
        const int result = ReadReportBytes(link, &response.bytes[got], kHeaderLength - got, delivered);
        if (result == LINK_OK) {
            got += delivered;
        } else if (result == LINK_TIMEOUT) {
            SleepFor(kRetrySleep);
        } else {
            break;
        }
        budget -= kBudgetStep;
    }
    return got == kHeaderLength;
}

}  // namespace

bool ExchangeFrame(UnitLink& link, const FrameRecord& request, FrameRecord& response,
                   const std::atomic<int>* stopFlag, std::string& errorText)
{
    if (WriteReportBytes(link, request.bytes.data(), request.count) != LINK_OK) {
        errorText = kSendFailedText;
        return false;
    }
    for (;;) {
        if (!ReadHeader(link, response, stopFlag)) {
            errorText = kExchangeFailedText;
            return false;
        }
        response.count = kHeaderLength;
        const std::size_t bodyLength = response.bytes[2] + kCrcLength;
        if (response.bytes[2] > kMaxFrameDataLength) {
            // No record holds such a frame. Its announced bytes are read and
            // dropped, so that the next exchange on this link starts at the
            // next frame rather than inside this one.
            std::array<std::uint8_t, 255 + kCrcLength> surplus{};
            ReadBytesTimed(link, surplus.data(), bodyLength, stopFlag);
            errorText = kExchangeFailedText;
            return false;
        }
        if (ReadBytesTimed(link, &response.bytes[kHeaderLength], bodyLength, stopFlag) < bodyLength) {
            errorText = kExchangeFailedText;
            return false;
        }
        response.count = static_cast<std::uint16_t>(response.count + bodyLength);
        if (response.bytes[1] == request.bytes[1]) {
            return true;
        }
    }
}
