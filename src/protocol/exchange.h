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

// How long one exchange may run from its send: the header's and the body's
// budgets as a silent unit uses them up. A unit that keeps sending responses
// to other requests fails the exchange once this has passed.
std::chrono::milliseconds ExchangeTimeLimit(const UnitLink& link);

// Sends request once and waits for the response that carries its sequence
// number; responses to other requests are read and dropped, for no longer
// than ExchangeTimeLimit. stopFlag (may be null) is read before every read
// attempt. On failure errorText is set and response holds whatever arrived.
bool ExchangeFrame(UnitLink& link, const FrameRecord& request, FrameRecord& response,
                   const std::atomic<int>* stopFlag, std::string& errorText);
