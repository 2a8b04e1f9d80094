#include <gtest/gtest.h>

#include <ctime>

#include "protocol/frame_trace.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FrameTrace, LineFormOfEachKind)
{
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 9;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_sec = 7;
    local.tm_isdst = -1;
    const auto time = std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::microseconds(4021);

    const Bytes request = {0x11, 0x00, 0x02, 0x00, 0x20, 0xF5, 0x05};
    struct Case {
        FrameTraceKind kind;
        std::uint8_t sequence;
        const char* reason;
        Bytes bytes;
        const char* line;
        const char* unit = "";
    };
    const Case cases[] = {
        {FrameTraceKind::Sent, 0x00, "", request, "2024-03-09 14:05:07.004021 send seq=00 cmd=11 | 11 00 02 00 20 F5 05"},
        {FrameTraceKind::Received, 0x00, "", {0x11, 0x00, 0x00, 0xAB, 0xCD},
         "2024-03-09 14:05:07.004021 recv seq=00 cmd=11 | 11 00 00 AB CD"},
        {FrameTraceKind::Dropped, 0x80, "", {0x11, 0x80, 0x00, 0x12, 0x34},
         "2024-03-09 14:05:07.004021 drop seq=80 cmd=11 | 11 80 00 12 34"},
        {FrameTraceKind::Failed, 0xFE, "body incomplete", {0x11, 0xFE, 0x21, 0x00},
         "2024-03-09 14:05:07.004021 fail seq=FE cmd=11 body incomplete | 11 FE 21 00"},
        {FrameTraceKind::Failed, 0x07, "send failed", {}, "2024-03-09 14:05:07.004021 fail seq=07 cmd=11 send failed |"},
        // Beside other units: the line names its own.
        {FrameTraceKind::Sent, 0x00, "", request,
         "2024-03-09 14:05:07.004021 send seq=00 cmd=11 unit=1-2.3 | 11 00 02 00 20 F5 05", "1-2.3"},
        {FrameTraceKind::Failed, 0x07, "no header", {},
         "2024-03-09 14:05:07.004021 fail seq=07 cmd=11 unit=A1 no header |", "A1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFrameTraceLine(time, c.kind, c.sequence, 0x11, c.reason, c.bytes, c.unit), c.line);
    }
}

}  // namespace
