#pragma once
// How an answer travels back to the program: whole, in as few reports as it
// fits, unless a fault of the answer stream spoils it.

#include <cstdint>
#include <vector>

#include "unitsim/sim_unit.h"

namespace unitsim {

// Sends the answer to request `frame` with data `answerData`.
void Deliver(Simulator::Unit& unit, Connection& connection, const std::vector<std::uint8_t>& frame,
             const std::vector<std::uint8_t>& answerData);

// Answers request `frame` by the flood fault: the connection is given
// responses to another request whenever it can take more (KeepFlooding).
void StartFlood(Simulator::Unit& unit, Connection& connection, const std::vector<std::uint8_t>& frame);
// Sends the connection's flood reports until its socket is full; ends the
// flood once the fault is off.
void KeepFlooding(Simulator::Unit& unit, Connection& connection);

}  // namespace unitsim
