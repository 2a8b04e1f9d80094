#include "unitsim/sim_replay.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "unitsim/sim_frame.h"
#include "unitsim/sim_sockets.h"
#include "unitsim/sim_unit.h"

namespace unitsim {
namespace {

constexpr std::uint8_t kWriteCommand = 0x12;
constexpr std::size_t kDateStampFirst = 0x5A;
constexpr std::size_t kDateStampLast = 0x5F;

constexpr char kNotHeldText[] = "request not in the trace at its turn: ";
constexpr char kTraceNextText[] = "; the trace's next request (line ";
constexpr char kTraceUsedUpText[] = "; every traced request has been replayed";
constexpr char kRefusedText[] = "; not answered (strict)";
constexpr char kAnsweredPlainText[] = "; answered as the plain unit";
constexpr char kAllReplayedText[] = "replayed all traced requests: ";

void Report(const Simulator::Unit& unit, const std::string& text)
{
    if (unit.config.replay->report) unit.config.replay->report(text);
}

// False when the socket has no room; a connection that broke is closed.
bool TrySend(Connection& connection, const std::vector<std::uint8_t>& report)
{
    if (::send(connection.fd, report.data(), report.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        connection.replayOut = {};
        CloseFd(connection.fd);
    }
    return false;
}

std::vector<std::vector<std::uint8_t>> Reports(const Simulator::Unit& unit, std::span<const std::uint8_t> stream)
{
    const std::size_t length = unit.config.inputLength;
    return CutIntoReports(stream, length, std::min(kStreamBytesPerReport, length - 2));
}

// What the traced exchange sends after its answers to other requests.
std::vector<std::uint8_t> Closing(const TracedExchange& traced, std::uint8_t liveSequence)
{
    const std::uint8_t tracedSequence = traced.request[1];
    std::vector<std::uint8_t> stream = Renumbered(traced.answer, tracedSequence, liveSequence);
    if (traced.end == TracedExchange::End::Failed && traced.reason == kLengthBeyondReason) {
        // The program reads the bytes such a length announces and drops
        // them; they come at once, so the failure does not wait out a budget.
        stream.resize(stream.size() + stream[2] + 2, 0x00);
    }
    return stream;
}

// A unit that kept sending answers to other requests until the program gave up.
bool Floods(const TracedExchange& traced)
{
    return traced.end == TracedExchange::End::Failed && !traced.foreign.empty() &&
           (traced.reason == kTimeLimitReason || traced.reason == kStoppedReason);
}

// Requests whose send failed never reached the unit: the unit the program
// met was gone, and leaves the connection once its answer is out.
bool SkipFailedSends(Simulator::Unit& unit)
{
    const auto& exchanges = unit.config.replay->trace->exchanges;
    bool skipped = false;
    while (unit.replayNext < exchanges.size() && exchanges[unit.replayNext].end == TracedExchange::End::Failed &&
           exchanges[unit.replayNext].reason == kSendFailedReason) {
        ++unit.replayNext;
        skipped = true;
    }
    return skipped;
}

void AnswerAsTraced(Simulator::Unit& unit, Connection& connection, const TracedExchange& traced,
                    std::uint8_t liveSequence)
{
    ReplayOutflow out;
    const std::uint8_t tracedSequence = traced.request[1];
    for (const Frame& frame : traced.foreign) {
        out.foreign.push_back(Reports(unit, Renumbered(frame, tracedSequence, liveSequence)));
    }
    out.foreignLeft = Floods(traced) ? ReplayOutflow::kWithoutEnd : traced.foreignCount;
    if (traced.end == TracedExchange::End::Failed && traced.reason == kSendFailedReason) {
        // It arrived after all; the unit the program met had gone.
        out.closeWhenSent = true;
    } else if (traced.end != TracedExchange::End::Unfinished && !Floods(traced)) {
        out.then = Reports(unit, Closing(traced, liveSequence));
    }
    out.closeWhenSent = SkipFailedSends(unit) || out.closeWhenSent;
    connection.replayOut = std::move(out);
    KeepReplaying(connection);
}

}  // namespace

bool SameRequest(std::span<const std::uint8_t> live, std::span<const std::uint8_t> traced)
{
    if (live.size() != traced.size() || live.size() < kFrameOverhead || live[0] != traced[0] ||
        live[2] != traced[2]) {
        return false;
    }
    const std::size_t dataLength = live[2];
    const bool writtenPiece = live[0] == kWriteCommand && dataLength >= 1;
    for (std::size_t i = 0; i < dataLength; ++i) {
        const std::size_t at = kFrameHeader + i;
        // The write sets the stamp from the clock: no replay of it matches.
        const std::size_t blockOffset = static_cast<std::size_t>(live[kFrameHeader]) + i - 1;
        if (writtenPiece && i >= 1 && blockOffset >= kDateStampFirst && blockOffset <= kDateStampLast) continue;
        if (live[at] != traced[at]) return false;
    }
    return true;
}

std::vector<std::uint8_t> Renumbered(std::span<const std::uint8_t> frame, std::uint8_t tracedSequence,
                                     std::uint8_t liveSequence)
{
    std::vector<std::uint8_t> out(frame.begin(), frame.end());
    if (out.size() < 2) return out;
    out[1] = static_cast<std::uint8_t>(liveSequence + (frame[1] - tracedSequence));
    if (out.size() >= kFrameOverhead && out.size() == out[2] + kFrameOverhead) {
        const std::size_t crcAt = out.size() - 2;
        const std::uint16_t stored = static_cast<std::uint16_t>(frame[crcAt] << 8 | frame[crcAt + 1]);
        const std::uint16_t error = stored ^ Crc16(frame.first(crcAt));
        const std::uint16_t crc = Crc16(std::span<const std::uint8_t>(out).first(crcAt)) ^ error;
        out[crcAt] = static_cast<std::uint8_t>(crc >> 8);
        out[crcAt + 1] = static_cast<std::uint8_t>(crc);
    }
    return out;
}

bool ReplayRequest(Simulator::Unit& unit, Connection& connection, const std::vector<std::uint8_t>& frame,
                   bool crcOk)
{
    const ReplaySetup& setup = *unit.config.replay;
    const auto& exchanges = setup.trace->exchanges;
    connection.replayOut = {};  // the program has gone on: what was left is not wanted
    if (crcOk && unit.replayNext < exchanges.size() && SameRequest(frame, exchanges[unit.replayNext].request)) {
        AnswerAsTraced(unit, connection, exchanges[unit.replayNext++], frame[1]);
        if (unit.replayNext == exchanges.size()) {
            Report(unit, kAllReplayedText + std::to_string(exchanges.size()));
        }
        return true;
    }
    ++unit.replayUnheld;
    std::string text = kNotHeldText + HexBytes(frame);
    if (unit.replayNext < exchanges.size()) {
        const TracedExchange& next = exchanges[unit.replayNext];
        text += kTraceNextText + std::to_string(next.line) + "): " + HexBytes(next.request);
    } else {
        text += kTraceUsedUpText;
    }
    Report(unit, text + (setup.strict ? kRefusedText : kAnsweredPlainText));
    return setup.strict;
}

void KeepReplaying(Connection& connection)
{
    ReplayOutflow& out = connection.replayOut;
    while (out.foreignLeft > 0 && !out.foreign.empty()) {
        const auto& reports = out.foreign[out.frameAt];
        if (!TrySend(connection, reports[out.reportAt])) return;
        if (++out.reportAt < reports.size()) continue;
        out.reportAt = 0;
        out.frameAt = (out.frameAt + 1) % out.foreign.size();
        if (out.foreignLeft != ReplayOutflow::kWithoutEnd) --out.foreignLeft;
    }
    for (; out.thenAt < out.then.size(); ++out.thenAt) {
        if (!TrySend(connection, out.then[out.thenAt])) return;
    }
    if (out.closeWhenSent) CloseFd(connection.fd);
    out = {};
}

}  // namespace unitsim
