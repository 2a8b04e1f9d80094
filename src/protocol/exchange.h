#pragma once
// One request/response exchange with a unit over its link.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/unit_link.h"
#include "protocol/frame.h"

// The sequence number the next request carries; the commands advance it.
extern std::atomic<std::uint8_t> g_frameSequence;

inline constexpr std::string_view kSendFailedText = "USBでのメッセージ送信に失敗しました";
inline constexpr std::string_view kExchangeFailedText = "エラーが発生したか、ユーザー操作によって中断されました";

// What ends an exchange before its answer has come. A plain stop flag does
// both; a write's pieces take ForeignFramesOnly, so that the exit lets a
// unit that answers finish its piece but ends one that floods.
struct ExchangeStop {
    ExchangeStop(const std::atomic<int>* flag = nullptr) : beforeRead(flag), atForeignFrame(flag) {}
    static ExchangeStop ForeignFramesOnly(const std::atomic<int>* flag)
    {
        ExchangeStop stop;
        stop.atForeignFrame = flag;
        return stop;
    }

    // Read before every read attempt.
    const std::atomic<int>* beforeRead = nullptr;
    // Read instead of waiting on past a response to another request.
    const std::atomic<int>* atForeignFrame = nullptr;
};

// How long one exchange may run from its send: the header's and the body's
// budgets as a silent unit uses them up. A unit that keeps sending responses
// to other requests fails the exchange once this has passed.
std::chrono::milliseconds ExchangeTimeLimit(const UnitLink& link);

// Sends request once and waits for the response that carries its sequence
// number; responses to other requests are read and dropped, for no longer
// than ExchangeTimeLimit. On failure errorText is set and response holds
// whatever arrived.
bool ExchangeFrame(UnitLink& link, const FrameRecord& request, FrameRecord& response, ExchangeStop stop,
                   std::string& errorText);
