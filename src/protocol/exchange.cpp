#include "protocol/exchange.h"

#include <array>
#include <chrono>
#include <span>

#include "protocol/frame_trace.h"

std::atomic<std::uint8_t> g_frameSequence{0};

namespace {

constexpr std::size_t kHeaderLength = 3;
constexpr std::size_t kCrcLength = 2;

bool StopRequested(const std::atomic<int>* stopFlag)
{
    return stopFlag != nullptr && stopFlag->load() != 0;
}

// Whether a failed read ended because the stop was asked for.
std::string_view WaitFailure(const std::atomic<int>* stopFlag, std::string_view otherwise)
{
    return StopRequested(stopFlag) ? "stopped" : otherwise;
}

// The answers to other requests of one exchange: the first ones traced
// whole, the rest counted.
class DroppedFrames {
public:
    void Add(std::span<const std::uint8_t> frame)
    {
        if (++count_ <= kTracedDropsPerExchange) {
            TraceFrame(FrameTraceKind::Dropped, frame);
        }
    }
    // Before the exchange's last line.
    void TraceUncounted() const
    {
        if (count_ > kTracedDropsPerExchange) {
            TraceUntracedDrops(count_ - kTracedDropsPerExchange);
        }
    }

private:
    std::uint64_t count_ = 0;
};

// Fails the exchange; the trace learns why and what of a frame had come.
bool Fail(const FrameRecord& request, const DroppedFrames& dropped, std::string_view text, std::string_view reason,
          std::span<const std::uint8_t> arrived, std::string& errorText)
{
    dropped.TraceUncounted();
    TraceExchangeFailure(request, reason, arrived);
    errorText = text;
    return false;
}

}  // namespace

std::chrono::milliseconds ExchangeTimeLimit(const UnitLink& link)
{
    // One budget for the header, one for the body.
    return 2 * ReadBudgetDuration(link);
}

bool ExchangeFrame(UnitLink& link, const FrameRecord& request, FrameRecord& response,
                   const std::atomic<int>* stopFlag, std::string& errorText)
{
    const auto deadline = std::chrono::steady_clock::now() + ExchangeTimeLimit(link);
    const bool sent = WriteReportBytes(link, request.bytes.data(), request.count) == LINK_OK;
    TraceFrame(FrameTraceKind::Sent, std::span(request.bytes.data(), request.count));
    DroppedFrames dropped;
    if (!sent) {
        return Fail(request, dropped, kSendFailedText, "send failed", {}, errorText);
    }
    for (;;) {
        // The header has a budget of its own, the body another.
        const std::size_t headerRead = ReadBytesTimed(link, response.bytes.data(), kHeaderLength, stopFlag);
        if (headerRead < kHeaderLength) {
            return Fail(request, dropped, kExchangeFailedText, WaitFailure(stopFlag, "no header"),
                        std::span(response.bytes.data(), headerRead), errorText);
        }
        response.count = kHeaderLength;
        const std::size_t bodyLength = response.bytes[2] + kCrcLength;
        if (response.bytes[2] > kMaxFrameDataLength) {
            // No record holds such a frame. Its announced bytes are read and
            // dropped, so that the next exchange on this link starts at the
            // next frame rather than inside this one.
            std::array<std::uint8_t, 255 + kCrcLength> surplus{};
            ReadBytesTimed(link, surplus.data(), bodyLength, stopFlag);
            return Fail(request, dropped, kExchangeFailedText, "length beyond a frame",
                        std::span(response.bytes.data(), kHeaderLength), errorText);
        }
        const std::size_t bodyRead = ReadBytesTimed(link, &response.bytes[kHeaderLength], bodyLength, stopFlag);
        if (bodyRead < bodyLength) {
            return Fail(request, dropped, kExchangeFailedText, WaitFailure(stopFlag, "body incomplete"),
                        std::span(response.bytes.data(), kHeaderLength + bodyRead), errorText);
        }
        response.count = static_cast<std::uint16_t>(response.count + bodyLength);
        const std::span frame(response.bytes.data(), response.count);
        if (response.bytes[1] == request.bytes[1]) {
            dropped.TraceUncounted();
            TraceFrame(FrameTraceKind::Received, frame);
            return true;
        }
        dropped.Add(frame);
        // A unit that keeps answering other requests would hold the exchange
        // (and a write, which the exit waits for) for ever; one that answers
        // another request now and then is still heard out.
        if (std::chrono::steady_clock::now() >= deadline) {
            return Fail(request, dropped, kExchangeFailedText, "time limit passed", {}, errorText);
        }
    }
}
