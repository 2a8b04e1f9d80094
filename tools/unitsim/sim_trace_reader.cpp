#include "unitsim/sim_trace_reader.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <fstream>
#include <optional>

#include "unitsim/sim_frame.h"

namespace unitsim {
namespace {

constexpr std::uint8_t kReadCommand = 0x11;
constexpr std::uint8_t kWriteCommand = 0x12;
constexpr std::size_t kPiece = 32;
constexpr std::size_t kTimeStampLength = 26;  // 2024-03-09 14:05:07.004021
constexpr std::string_view kTimeStampForm = "dddd-dd-dd dd:dd:dd.dddddd";

constexpr std::string_view kReasons[] = {kSendFailedReason, kNoHeaderReason, kBodyIncompleteReason,
                                         kLengthBeyondReason, kStoppedReason, kTimeLimitReason};

constexpr std::string_view kTraceStarted = " trace started, pid ";
constexpr std::string_view kTraceEnded = " trace ended, ";
constexpr std::string_view kLinesLost = " lines lost";
constexpr std::string_view kMoreDropped = " more answers to other requests dropped, not traced";

enum class Kind { Send, Recv, Drop, Fail };

struct FrameLine {
    Kind kind = Kind::Send;
    std::uint8_t sequence = 0;
    std::uint8_t command = 0;
    std::string_view unit;  // empty when the line names none
    std::string_view reason;
    Frame bytes;
};

bool IsTimeStamp(std::string_view text)
{
    if (text.size() < kTimeStampLength) return false;
    for (std::size_t i = 0; i < kTimeStampLength; ++i) {
        const char want = kTimeStampForm[i];
        if (want == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != want) return false;
    }
    return true;
}

// Two upper-case hexadecimal digits, as the trace writes them.
std::optional<std::uint8_t> HexByte(std::string_view two)
{
    if (two.size() != 2) return std::nullopt;
    int value = 0;
    for (const char c : two) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + digit;
    }
    return static_cast<std::uint8_t>(value);
}

std::optional<std::uint64_t> Count(std::string_view digits)
{
    std::uint64_t value = 0;
    const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || failed != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool TakePrefix(std::string_view& text, std::string_view prefix)
{
    if (text.substr(0, prefix.size()) != prefix) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// "seq=SS" or "cmd=CC" and the space after it.
bool TakeField(std::string_view& text, std::string_view name, std::uint8_t& value)
{
    if (!TakePrefix(text, name) || text.size() < 3 || text[2] != ' ') return false;
    const auto byte = HexByte(text.substr(0, 2));
    if (!byte) return false;
    value = *byte;
    text.remove_prefix(3);
    return true;
}

// "unit=NAME " when the line names its unit; false with why when the name
// is no port name as the trace writes it.
bool TakeUnit(std::string_view& text, std::string_view& unit, std::string& why)
{
    if (!TakePrefix(text, "unit=")) return true;
    const std::size_t end = text.find(' ');
    unit = text.substr(0, end);
    const bool printable = std::all_of(unit.begin(), unit.end(), [](char c) { return c > ' ' && c < 0x7F; });
    if (end == std::string_view::npos || unit.empty() || unit.size() > kMaxUnitNameLength || !printable) {
        why = "a unit name that is no word of at most " + std::to_string(kMaxUnitNameLength) + " characters";
        return false;
    }
    text.remove_prefix(end + 1);
    return true;
}

// A frame line; false with why.
bool ParseFrameLine(std::string_view text, FrameLine& line, std::string& why)
{
    text.remove_prefix(kTimeStampLength);
    static constexpr std::pair<std::string_view, Kind> kKinds[] = {
        {" send ", Kind::Send}, {" recv ", Kind::Recv}, {" drop ", Kind::Drop}, {" fail ", Kind::Fail}};
    const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                   [&](const auto& known) { return text.substr(0, 6) == known.first; });
    if (kind == std::end(kKinds)) {
        why = "no kind (send, recv, drop or fail) after the time";
        return false;
    }
    line.kind = kind->second;
    text.remove_prefix(6);
    if (!TakeField(text, "seq=", line.sequence) || !TakeField(text, "cmd=", line.command)) {
        why = "no seq=SS cmd=CC";
        return false;
    }
    if (!TakeUnit(text, line.unit, why)) return false;
    const std::size_t bar = text.find('|');
    if (bar == std::string_view::npos) {
        why = "no '|' before the bytes";
        return false;
    }
    if (line.kind == Kind::Fail) {
        const std::string_view reason = bar > 0 && text[bar - 1] == ' ' ? text.substr(0, bar - 1) : "";
        const auto known = std::find(std::begin(kReasons), std::end(kReasons), reason);
        if (known == std::end(kReasons)) {
            why = "no known reason for the failure";
            return false;
        }
        line.reason = *known;
    } else if (bar != 0) {
        why = "text between the command and '|'";
        return false;
    }
    std::string_view hex = text.substr(bar + 1);
    if (hex.size() % 3 != 0 || hex.size() / 3 > kLargestFrame) {
        why = "the bytes are not ' XX' pairs of a frame (128 bytes at most)";
        return false;
    }
    line.bytes.clear();
    for (; !hex.empty(); hex.remove_prefix(3)) {
        const auto byte = hex[0] == ' ' ? HexByte(hex.substr(1, 2)) : std::nullopt;
        if (!byte) {
            why = "the bytes are not ' XX' pairs of upper-case hexadecimal digits";
            return false;
        }
        line.bytes.push_back(*byte);
    }
    return true;
}

// A whole frame of its own command and sequence number, as send, recv and
// drop lines carry.
bool IsWholeFrameOf(const FrameLine& line)
{
    const Frame& b = line.bytes;
    return b.size() >= kFrameOverhead && b.size() == b[2] + kFrameOverhead && b[0] == line.command &&
           b[1] == line.sequence;
}

// What may have arrived of the frame a failure gave up on.
bool FitsReason(const FrameLine& line)
{
    const Frame& b = line.bytes;
    const std::size_t whole = b.size() >= kFrameHeader ? b[2] + kFrameOverhead : 0;
    if (line.reason == kNoHeaderReason) return b.size() < kFrameHeader;
    if (line.reason == kBodyIncompleteReason) return b.size() >= kFrameHeader && b.size() < whole;
    if (line.reason == kLengthBeyondReason) return b.size() == kFrameHeader && whole > kLargestFrame;
    if (line.reason == kStoppedReason) return b.size() < kFrameHeader || b.size() < whole;
    return b.empty();  // send failed, time limit passed
}

class TraceParser {
public:
    TraceParser(ReplayTrace& trace, std::string_view unit) : trace_(trace), unit_(unit) {}

    // False with why for the line at hand.
    bool Take(std::string_view text, int number, std::string& why)
    {
        if (text.empty()) return true;
        if (text[0] == '#') return TakeComment(text, why);
        if (!IsTimeStamp(text)) {
            why = "neither a '#' line nor a line that starts with the date and time";
            return false;
        }
        FrameLine line;
        if (!ParseFrameLine(text, line, why)) return false;
        if (!Named(line.unit, why)) return false;
        if (line.unit != unit_) return true;  // another unit's, or no unit's of a trace of units
        if (line.kind == Kind::Send) return TakeRequest(line, number, why);
        if (!open_) {
            why = "an answer or failure without its request before it";
            return false;
        }
        TracedExchange& exchange = trace_.exchanges.back();
        const std::uint8_t requestSequence = exchange.request[1];
        switch (line.kind) {
        case Kind::Drop:
            if (!IsWholeFrameOf(line) || line.sequence == requestSequence) {
                why = "a dropped answer that is no whole frame of another sequence number";
                return false;
            }
            if (exchange.foreign.size() < kKeptForeignFrames) exchange.foreign.push_back(line.bytes);
            ++exchange.foreignCount;
            return true;
        case Kind::Recv:
            if (!IsWholeFrameOf(line) || line.sequence != requestSequence) {
                why = "an answer that is no whole frame of its request's sequence number";
                return false;
            }
            exchange.end = TracedExchange::End::Answered;
            break;
        default:
            if (line.sequence != requestSequence || line.command != exchange.request[0] || !FitsReason(line)) {
                why = "a failure that does not fit its request or its reason";
                return false;
            }
            exchange.end = TracedExchange::End::Failed;
            exchange.reason = line.reason;
            break;
        }
        exchange.answer = std::move(line.bytes);
        open_ = false;
        return true;
    }

private:
    bool TakeRequest(FrameLine& line, int number, std::string& why)
    {
        if (open_) {
            why = "a request while the one before has no end";
            return false;
        }
        if (!IsWholeFrameOf(line)) {
            why = "a request that is no whole frame";
            return false;
        }
        if (trace_.exchanges.size() == kMaxTracedExchanges) {
            why = "more than " + std::to_string(kMaxTracedExchanges) + " requests";
            return false;
        }
        TracedExchange exchange;
        exchange.line = number;
        exchange.request = std::move(line.bytes);
        trace_.exchanges.push_back(std::move(exchange));
        open_ = true;
        return true;
    }

    // The start and end marks and the count of untraced answers; other
    // "#" lines are a reader's notes.
    bool TakeComment(std::string_view text, std::string& why)
    {
        if (!TakePrefix(text, "# ") || !IsTimeStamp(text)) return true;
        text.remove_prefix(kTimeStampLength);
        if (TakePrefix(text, kTraceStarted)) {
            open_ = false;  // a program that ended without its end mark
            return true;
        }
        if (TakePrefix(text, kTraceEnded)) {
            const auto lost = text.size() > kLinesLost.size() && text.ends_with(kLinesLost)
                                  ? Count(text.substr(0, text.size() - kLinesLost.size()))
                                  : std::nullopt;
            if (!lost) {
                why = "an end mark without its count of lost lines";
                return false;
            }
            trace_.linesLost += *lost;
            open_ = false;
            return true;
        }
        if (text.ends_with(kMoreDropped) && TakePrefix(text, " ")) {
            std::string_view unit;
            if (!TakeUnit(text, unit, why) || !Named(unit, why)) return false;
            if (unit != unit_) return true;
            const auto more = Count(text.substr(0, text.size() - kMoreDropped.size()));
            if (!more || !open_) {
                why = "a count of dropped answers outside an exchange";
                return false;
            }
            trace_.exchanges.back().foreignCount += *more;
        }
        return true;
    }

    // Notes a unit the trace names; false when they are too many.
    bool Named(std::string_view unit, std::string& why)
    {
        if (unit.empty() || std::find(trace_.units.begin(), trace_.units.end(), unit) != trace_.units.end())
            return true;
        if (trace_.units.size() == kMaxTracedUnits) {
            why = "more than " + std::to_string(kMaxTracedUnits) + " units";
            return false;
        }
        trace_.units.emplace_back(unit);
        return true;
    }

    ReplayTrace& trace_;
    std::string_view unit_;
    bool open_ = false;
};

std::string UnitList(const std::vector<std::string>& units)
{
    std::string list;
    for (const std::string& unit : units) list += (list.empty() ? "" : ", ") + unit;
    return list;
}

}  // namespace

bool ParseReplayTrace(std::istream& in, ReplayTrace& trace, std::string& error, std::string_view unit)
{
    trace = {};
    TraceParser parser(trace, unit);
    std::array<char, kMaxTraceLineLength + 2> buffer{};
    for (int number = 1;; ++number) {
        in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (in.fail() && !in.eof()) {
            error = "line " + std::to_string(number) + ": longer than " + std::to_string(kMaxTraceLineLength) +
                    " characters";
            return false;
        }
        if (got == 0 && in.eof()) break;
        if (static_cast<std::size_t>(number) > kMaxTraceLines) {
            error = "more than " + std::to_string(kMaxTraceLines) + " lines";
            return false;
        }
        // The count takes in the line end, unless the file ended first.
        std::string_view text(buffer.data(), in.eof() ? got : got - 1);
        if (text.ends_with('\r')) text.remove_suffix(1);  // a trace that went through a mail program
        std::string why;
        if (text.size() > kMaxTraceLineLength) {
            why = "longer than " + std::to_string(kMaxTraceLineLength) + " characters";
        } else if (text.find('\0') != std::string_view::npos) {
            why = "a NUL byte";
        }
        if (!why.empty() || !parser.Take(text, number, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        if (in.eof()) break;
    }
    if (unit.empty() && trace.units.size() == 1 && trace.exchanges.empty()) {
        // One unit served by a station of several: that one.
        const std::string only = trace.units.front();
        in.clear();
        if (in.seekg(0)) return ParseReplayTrace(in, trace, error, only);
    }
    if (unit.empty() && !trace.units.empty()) {
        error = "its lines name the units " + UnitList(trace.units) + ": choose the one to replay";
        return false;
    }
    if (trace.exchanges.empty()) {
        error = unit.empty()          ? "no request in it"
                : trace.units.empty() ? "its lines name no unit, so none of them is " + std::string(unit)
                                      : "no request of " + std::string(unit) + " in it (it names " +
                                            UnitList(trace.units) + ")";
        return false;
    }
    return true;
}

bool ReadReplayTraceFile(const std::string& path, ReplayTrace& trace, std::string& error, std::string_view unit)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    if (!ParseReplayTrace(in, trace, error, unit)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

Block TracedBlock(const ReplayTrace& trace, const Block& base, std::size_t* shown)
{
    Block block = base;
    std::bitset<std::tuple_size_v<Block>> given;
    const auto put = [&](std::size_t offset, std::uint8_t byte) {
        if (offset < block.size()) {
            block[offset] = byte;
            given.set(offset);
        }
    };
    for (const TracedExchange& exchange : trace.exchanges) {
        const Frame& request = exchange.request;
        if (exchange.end != TracedExchange::End::Answered || request[2] < 1) continue;
        const std::size_t offset = request[3];
        if (request[0] == kReadCommand) {
            // Data byte 0 of the answer repeats the offset; the CRC is no block byte.
            const Frame& answer = exchange.answer;
            const std::size_t carried = std::min<std::size_t>(kPiece, answer[2] > 0 ? answer[2] - 1u : 0u);
            for (std::size_t i = 0; i < carried; ++i) put(offset + i, answer[kFrameHeader + 1 + i]);
        } else if (request[0] == kWriteCommand && request[2] >= 1 + kPiece) {
            for (std::size_t i = 0; i < kPiece; ++i) put(offset + i, request[kFrameHeader + 1 + i]);
        }
    }
    if (shown) *shown = given.count();
    return block;
}

}  // namespace unitsim
