#include "unitsim/sim_unit.h"

#include <algorithm>
#include <optional>

#include "unitsim/sim_answer_stream.h"
#include "unitsim/sim_frame.h"
#include "unitsim/sim_replay.h"

namespace unitsim {
namespace {

constexpr std::uint8_t kReadCommand = 0x11;
constexpr std::uint8_t kWriteCommand = 0x12;
constexpr std::uint8_t kResetCommand = 0x31;
constexpr std::size_t kPiece = 32;

// Whether the write of the piece at offset is lost; a counted fault counts
// only the pieces it aims at.
bool DropsWrite(FaultSwitches& faults, std::size_t offset)
{
    const int aimedAt = faults.Param(Fault::DropWrite);
    // Use comes last so that && skips it for other pieces: aimed at 64, a write at 32 consumes
    // nothing. A negative parameter matches every offset.
    return faults.IsOn(Fault::DropWrite) && (aimedAt < 0 || static_cast<std::size_t>(aimedAt) == offset) &&
           faults.Use(Fault::DropWrite);
}

// The answer the unit owes a request, or nothing for a request it ignores.
std::optional<std::vector<std::uint8_t>> AnswerData(Simulator::Unit& unit,
                                                    const std::vector<std::uint8_t>& frame)
{
    // Byte 0 is the command, byte 2 the count of data bytes that start at byte 3. The caller must
    // pass a frame that really holds that many.
    const std::uint8_t command = frame[0];
    const std::size_t n = frame[2];
    const std::uint8_t* data = frame.data() + 3;
    std::vector<std::uint8_t> answer;
    switch (command) {
    case kReadCommand: {
        if (n < 1) {
            return std::nullopt;
        }
        const std::size_t offset = data[0];
        answer.push_back(data[0]);
        for (std::size_t i = 0; i < kPiece; ++i) {
            // Reads past the end are padded, so the answer keeps its length: offset 240 gives 16
            // block bytes and then 16 times 0xFF.
            answer.push_back(offset + i < unit.block.size() ? unit.block[offset + i] : 0xFF);
        }
        return answer;
    }
    case kWriteCommand: {
        if (n < 1 + kPiece) {
            return std::nullopt;
        }
        const std::size_t offset = data[0];
        // A dropped write still echoes the bytes sent, so the answer looks like success and only a
        // later read shows the old content.
        const bool dropped = DropsWrite(unit.faults, offset);
        answer.push_back(data[0]);
        for (std::size_t i = 0; i < kPiece; ++i) {
            if (offset + i < unit.block.size()) {
                if (!dropped) {
                    unit.block[offset + i] = data[1 + i];
                }
                answer.push_back(data[1 + i]);
            } else {
                answer.push_back(0xFF);
            }
        }
        return answer;
    }
    case kResetCommand: {
        answer.assign(data, data + n);
        // The answer repeats the request data but has at least two bytes, because the second one
        // carries the result: 0, or the fault's parameter when the reset is refused.
        answer.resize(std::max<std::size_t>(answer.size(), 2), 0);
        answer[1] = unit.faults.Use(Fault::RefuseReset)
                        ? static_cast<std::uint8_t>(unit.faults.Param(Fault::RefuseReset))
                        : 0;
        return answer;
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

void HandleRequest(Simulator::Unit& unit, int interfaceIndex, Connection& connection,
                   std::vector<std::uint8_t> frame)
{
    const std::size_t covered = frame.size() - 2;
    const std::uint16_t crc = Crc16(std::span(frame.data(), covered));
    const bool crcOk = frame[covered] == (crc >> 8) && frame[covered + 1] == (crc & 0xFF);
    unit.requests.push_back({frame, crcOk, interfaceIndex});
    if (unit.config.replay && ReplayRequest(unit, connection, frame, crcOk)) {
        return;
    }

    if (unit.faults.IsOn(Fault::UnplugAfter) && unit.requestsSinceArmed >= unit.faults.Param(Fault::UnplugAfter)) {
        unit.faults.SwitchOff(Fault::UnplugAfter);
        UnplugUnit(unit);
        return;
    }
    if (unit.faults.IsOn(Fault::Flood) && unit.requestsSinceArmed >= unit.faults.Param(Fault::Flood)) {
        StartFlood(unit, connection, frame);
        return;
    }
    const int answeredSinceArmed = unit.requestsSinceArmed++;
    if (!crcOk || (answeredSinceArmed >= unit.faults.Param(Fault::Silent) && unit.faults.Use(Fault::Silent))) {
        return;
    }
    const auto answerData = AnswerData(unit, frame);
    if (answerData) {
        Deliver(unit, connection, frame, *answerData);
    }
}

}  // namespace unitsim
