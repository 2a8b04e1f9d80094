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

}  // namespace unitsim
