#pragma once
// How an answer travels back to the program: whole, in as few reports as it
// fits, unless a fault of the answer stream spoils it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "unitsim/sim_unit.h"

namespace unitsim {

// Sends the answer to request `frame` with data `answerData`.
void Deliver(Simulator::Unit& unit, Connection& connection, const std::vector<std::uint8_t>& frame,
             const std::vector<std::uint8_t>& answerData);

// Sends the late answers that are due by now; the time the next one is due,
// if any is left.
std::optional<std::chrono::steady_clock::time_point> SendDueLateAnswers(Connection& connection,
                                                                         std::chrono::steady_clock::time_point now);

// Answers request `frame` by the flood fault: the connection is given
// responses to another request whenever it can take more (KeepFlooding).
void StartFlood(Simulator::Unit& unit, Connection& connection, const std::vector<std::uint8_t>& frame);
// Sends the connection's flood reports until its socket is full; ends the
// flood once the fault is off.
void KeepFlooding(Simulator::Unit& unit, Connection& connection);

}  // namespace unitsim
