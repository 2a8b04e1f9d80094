#include "protocol/exchange.h"

#include <array>

std::atomic<std::uint8_t> g_frameSequence{0};

namespace {

constexpr std::size_t kHeaderLength = 3;
constexpr std::size_t kCrcLength = 2;

}  // namespace

bool ExchangeFrame(UnitLink& link, const FrameRecord& request, FrameRecord& response,
                   const std::atomic<int>* stopFlag, std::string& errorText)
{
    if (WriteReportBytes(link, request.bytes.data(), request.count) != LINK_OK) {
        errorText = kSendFailedText;
        return false;
    }
    for (;;) {
        // The header has a budget of its own, the body another.
        if (ReadBytesTimed(link, response.bytes.data(), kHeaderLength, stopFlag) < kHeaderLength) {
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
