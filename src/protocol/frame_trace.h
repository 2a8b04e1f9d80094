#pragma once
// A record of every frame the exchange sends and receives, appended to a file
// for support. Off until started; while off an exchange pays one atomic load
// per frame. While on, lines go through a bounded queue to a writer thread of
// their own, so a slow, full or broken file never holds up or fails an
// exchange: a line that cannot be queued or written is counted as lost.
//
// One line per frame, fields separated by single spaces:
//   2024-03-09 14:05:07.123456 send seq=00 cmd=11 | 11 00 02 00 20 F5 05
// local date and time to the microsecond; the kind; the sequence number and
// command code in hex; for a failure its reason; then after "|" the frame's
// bytes in hex. Kinds: send (a request written to the unit, also when the
// write failed), recv (the response that answers it), drop (a response
// carrying another sequence number, read and dropped), fail (the exchange
// failed: seq and cmd are the request's, the reason follows, and the bytes
// are what arrived of an unfinished frame). Lines starting with "#" mark
// where a trace starts and ends, and count the answers to other requests of
// one exchange beyond the first kTracedDropsPerExchange:
//   # 2024-03-09 14:05:08.123456 1024 more answers to other requests dropped, not traced
// A program serving several units at once names each line's unit, after
// the command code or the time: "unit=1-2.3".

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "protocol/frame.h"

enum class FrameTraceKind { Sent, Received, Dropped, Failed };

// Answers to other requests traced whole in one exchange. A unit that floods
// the link would otherwise write a line per frame for as long as the
// exchange lasts (about a hundred megabytes at the read's time-outs); past
// these the frames are only counted, in a "#" line before the exchange's
// last line.
inline constexpr std::size_t kTracedDropsPerExchange = 16;

// One trace line, without its line end; unit empty for a program that
// serves one unit.
std::string FormatFrameTraceLine(std::chrono::system_clock::time_point time, FrameTraceKind kind,
                                 std::uint8_t sequence, std::uint8_t command, std::string_view reason,
                                 std::span<const std::uint8_t> bytes, std::string_view unit = {});

// While it lives, the frames this thread exchanges are traced under the
// unit's name (its port, or its serial number): for a worker serving one of
// several units.
class TracedUnitName {
public:
    explicit TracedUnitName(std::string name);
    ~TracedUnitName();
    TracedUnitName(const TracedUnitName&) = delete;
    TracedUnitName& operator=(const TracedUnitName&) = delete;

private:
    std::string m_previous;
};

// Starts appending to the file at path, which is created when missing; a
// trace already running is stopped first. False with error set when the file
// cannot be opened for writing; tracing is then off.
bool StartFrameTrace(const std::string& path, std::string& error);
// Writes out the lines still queued and closes the file.
void StopFrameTrace();
// The file the running trace appends to; empty while none runs.
std::string FrameTracePath();
// Lines of the current or last trace that never reached its file.
std::uint64_t LostFrameTraceLines();

// A trace that ends with the scope that started it.
class ScopedFrameTrace {
public:
    ScopedFrameTrace() = default;
    ScopedFrameTrace(const ScopedFrameTrace&) = delete;
    ScopedFrameTrace& operator=(const ScopedFrameTrace&) = delete;
    ~ScopedFrameTrace();
    bool Start(const std::string& path, std::string& error);

private:
    bool started_ = false;
};

extern std::atomic<bool> g_frameTraceOn;

void QueueFrameTrace(FrameTraceKind kind, std::uint8_t sequence, std::uint8_t command, std::string_view reason,
                     std::span<const std::uint8_t> bytes);
void QueueUntracedDrops(std::uint64_t count);

// A frame sent, received or dropped, under its own sequence number and command.
inline void TraceFrame(FrameTraceKind kind, std::span<const std::uint8_t> frame)
{
    if (g_frameTraceOn.load(std::memory_order_relaxed) && frame.size() >= 2) {
        QueueFrameTrace(kind, frame[1], frame[0], {}, frame);
    }
}

// The answers to other requests beyond kTracedDropsPerExchange that one
// exchange dropped, as one "#" line; none when count is 0.
inline void TraceUntracedDrops(std::uint64_t count)
{
    if (count > 0 && g_frameTraceOn.load(std::memory_order_relaxed)) {
        QueueUntracedDrops(count);
    }
}

// A failed exchange of request; arrived is what came of an unfinished frame.
inline void TraceExchangeFailure(const FrameRecord& request, std::string_view reason,
                                 std::span<const std::uint8_t> arrived)
{
    if (g_frameTraceOn.load(std::memory_order_relaxed)) {
        QueueFrameTrace(FrameTraceKind::Failed, request.bytes[1], request.bytes[0], reason, arrived);
    }
}
