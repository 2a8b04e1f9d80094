#pragma once
// Reads a frame trace as unitsetter and unitsetter-cli write it with --trace
// into the exchanges it holds, for a unit that replays them. A trace comes
// from outside (a technician sends it), so every line is checked against the
// line form and every size is bounded; a trace that breaks either is refused
// with the line that did.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "unitsim/sim_ti_txt.h"

namespace unitsim {

using Frame = std::vector<std::uint8_t>;

inline constexpr std::size_t kMaxTraceLineLength = 1024;  // a 128-byte frame takes some 470
inline constexpr std::size_t kMaxTraceLines = 1'000'000;
inline constexpr std::size_t kMaxTracedExchanges = 10'000;
// Answers to other requests kept whole per exchange; the program traces no
// more than 16 and counts the rest.
inline constexpr std::size_t kKeptForeignFrames = 16;

// The reasons a failed exchange gives.
inline constexpr std::string_view kSendFailedReason = "send failed";
inline constexpr std::string_view kNoHeaderReason = "no header";
inline constexpr std::string_view kBodyIncompleteReason = "body incomplete";
inline constexpr std::string_view kLengthBeyondReason = "length beyond a frame";
inline constexpr std::string_view kStoppedReason = "stopped";
inline constexpr std::string_view kTimeLimitReason = "time limit passed";

// One request and what came of it.
struct TracedExchange {
    enum class End {
        Answered,    // a recv line: answer is the response
        Failed,      // a fail line: answer is what arrived of an unfinished frame
        Unfinished,  // the trace stops before the exchange's end
    };
    int line = 0;  // of the send line
    Frame request;
    std::vector<Frame> foreign;      // the first answers to other requests, whole
    std::uint64_t foreignCount = 0;  // every answer to another request, counted ones too
    End end = End::Unfinished;
    Frame answer;
    std::string reason;  // of a failure
};

// A station serving several units at once names each line's unit
// ("unit=1-2.3", its port); a trace names this many at the most.
inline constexpr std::size_t kMaxTracedUnits = 1000;
inline constexpr std::size_t kMaxUnitNameLength = 64;

struct ReplayTrace {
    std::vector<TracedExchange> exchanges;
    std::uint64_t linesLost = 0;  // as the trace's end lines count them
    std::vector<std::string> units;  // every unit the lines name, in the order first named
};

// False with error ("line N: why") when the text is no trace or is beyond
// the bounds above. Of a trace whose lines name their units, unit chooses
// the one replayed (the others' lines are passed over); a trace of several
// units and no choice, or a unit it does not name, is refused with the
// units it names. A trace naming one unit alone replays that one.
bool ParseReplayTrace(std::istream& in, ReplayTrace& trace, std::string& error, std::string_view unit = {});
bool ReadReplayTraceFile(const std::string& path, ReplayTrace& trace, std::string& error,
                         std::string_view unit = {});

// The block as the trace leaves it, over base: each answered read gives the
// bytes its answer carries, each answered written piece the bytes it wrote.
// shown, when given, receives how many bytes the trace gave.
Block TracedBlock(const ReplayTrace& trace, const Block& base, std::size_t* shown = nullptr);

}  // namespace unitsim
