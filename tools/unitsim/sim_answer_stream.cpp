#include "unitsim/sim_answer_stream.h"

#include <sys/socket.h>

#include <algorithm>

#include "unitsim/sim_frame.h"

namespace unitsim {
namespace {

// Foreign frames that fill exactly `total` bytes (at least 5), so that a
// reader which keeps going after a broken frame stays in step.
std::vector<std::uint8_t> ForeignFiller(std::size_t total, std::uint8_t command, std::uint8_t sequence)
{
    std::vector<std::uint8_t> out;
    while (total > 0) {
        std::size_t length = std::min<std::size_t>(total, 100);
        // A rest of 1 to 4 bytes could not hold a frame, so this frame shrinks to leave exactly 5.
        // For 202 bytes the frames are 100, 97 and 5 long, the last without data.
        if (total - length > 0 && total - length < kFrameOverhead) {
            length = total - kFrameOverhead;
        }
        const std::vector<std::uint8_t> data(length - kFrameOverhead, 0xEE);
        const auto frame = MakeFrame(command, sequence, data);
        out.insert(out.end(), frame.begin(), frame.end());
        total -= length;
    }
    return out;
}

}  // namespace

void StartFlood(Simulator::Unit& unit, Connection& connection, const std::vector<std::uint8_t>& frame)
{
    // As long as the answer to a piece: offset and 32 bytes.
    const std::vector<std::uint8_t> data(33, 0xEE);
    const auto foreign = MakeFrame(frame[0], static_cast<std::uint8_t>(frame[1] ^ 0x80), data);
    const std::size_t length = unit.config.inputLength;
    connection.floodReports = CutIntoReports(foreign, length, std::min(kStreamBytesPerReport, length - 2));
}

void KeepFlooding(Simulator::Unit& unit, Connection& connection)
{
    if (!unit.faults.IsOn(Fault::Flood)) {
        connection.floodReports.clear();
        return;
    }
    // Only a failing send leaves this loop, so StartFlood must have stored reports before.
    // MSG_DONTWAIT makes a full socket fail instead of blocking.
    for (;;) {
        for (const auto& report : connection.floodReports) {
            if (::send(connection.fd, report.data(), report.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) return;
        }
    }
}

void Deliver(Simulator::Unit& unit, Connection& connection, const std::vector<std::uint8_t>& frame,
             const std::vector<std::uint8_t>& answerData)
{
    const std::uint8_t command = frame[0];
    const std::uint8_t sequence = frame[1];
    const auto foreignSequence = static_cast<std::uint8_t>(sequence ^ 0x80);
    const std::size_t length = unit.config.inputLength;
    const std::size_t room = std::min(kStreamBytesPerReport, length - 2);
    FaultSwitches& faults = unit.faults;
    const bool late = faults.Use(Fault::Late);
    std::vector<std::vector<std::uint8_t>> reports;
    const auto add = [&](const std::vector<std::vector<std::uint8_t>>& more) {
        reports.insert(reports.end(), more.begin(), more.end());
    };

    if (faults.Use(Fault::OversizeLength)) {
        const std::size_t n = static_cast<std::uint8_t>(faults.Param(Fault::OversizeLength));
        std::vector<std::uint8_t> stream{command, sequence, static_cast<std::uint8_t>(n)};
        const auto body = ForeignFiller(n + 2, command, foreignSequence);
        stream.insert(stream.end(), body.begin(), body.end());
        add(CutIntoReports(stream, length, room));
    } else {
        const auto answer = MakeFrame(command, sequence, answerData);
        std::vector<std::uint8_t> stream;
        if (faults.Use(Fault::ForeignSequenceFirst)) {
            std::vector<std::uint8_t> wrong = answerData;
            for (std::size_t i = 1; i < wrong.size(); ++i) {
                wrong[i] = static_cast<std::uint8_t>(~wrong[i]);
            }
            add(CutIntoReports(MakeFrame(command, foreignSequence, wrong), length, room));
        }
        const auto beyondCount = static_cast<std::uint8_t>(faults.Param(Fault::CountBeyondReport));
        // Only a count past the report's end is this fault; a smaller one would
        // cut the filler frames.
        if (length - 2 >= kFrameOverhead && beyondCount > length - 2 && faults.Use(Fault::CountBeyondReport)) {
            // Whatever a reader takes of this report, up to the report's end, is
            // whole foreign frames.
            std::vector<std::uint8_t> report(length, 0);
            report[0] = kReportId;
            report[1] = beyondCount;
            const auto filler = ForeignFiller(length - 2, command, foreignSequence);
            std::copy(filler.begin(), filler.end(), report.begin() + 2);
            reports.push_back(std::move(report));
        }
        std::size_t perReport = room;
        if (faults.Use(Fault::MergedResponses)) {
            const std::uint8_t stray[] = {0x00};
            stream = MakeFrame(command, foreignSequence, stray);
        }
        if (faults.Use(Fault::SplitResponse)) {
            perReport = static_cast<std::size_t>(std::max(1, faults.Param(Fault::SplitResponse)));
        }
        stream.insert(stream.end(), answer.begin(), answer.end());
        add(CutIntoReports(stream, length, perReport));
    }

    if (!late && connection.lateAnswers.empty()) {
        SendReports(connection.fd, reports);
        return;
    }
    auto due = std::chrono::steady_clock::now();
    if (late) due += std::chrono::milliseconds(std::max(0, faults.Param(Fault::Late)));
    if (!connection.lateAnswers.empty()) due = std::max(due, connection.lateAnswers.back().due);
    connection.lateAnswers.push_back({due, std::move(reports)});
}

std::optional<std::chrono::steady_clock::time_point> SendDueLateAnswers(Connection& connection,
                                                                         std::chrono::steady_clock::time_point now)
{
    while (!connection.lateAnswers.empty() && connection.lateAnswers.front().due <= now) {
        SendReports(connection.fd, connection.lateAnswers.front().reports);
        connection.lateAnswers.pop_front();
    }
    if (connection.lateAnswers.empty()) return std::nullopt;
    return connection.lateAnswers.front().due;
}

}  // namespace unitsim
