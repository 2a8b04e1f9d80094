#pragma once
// One request/response exchange with a unit over its link.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/unit_link.h"
#include "protocol/frame.h"

// The sequence number the next request carries; the commands advance it.
extern std::atomic<std::uint8_t> g_frameSequence;

inline constexpr std::string_view kSendFailedText = "USBでのメッセージ送信に失敗しました";
inline constexpr std::string_view kExchangeFailedText = "エラーが発生したか、ユーザー操作によって中断されました";

// Sends request once and waits for the response that carries its sequence
// number; responses to other requests are read and dropped. On failure
// errorText is set and response holds whatever arrived.
bool ExchangeFrame(UnitLink& link, const FrameRecord& request, FrameRecord& response,
                   const std::atomic<int>* stopFlag, std::string& errorText);
