#pragma once
// A simulated unit: what it is, the block it keeps, its fault switches and
// what it has been asked, and how it answers a request.

#include <cstdint>
#include <vector>

#include "unitsim/sim_faults.h"
#include "unitsim/sim_sockets.h"
#include "unitsim/simulator.h"

namespace unitsim {

struct Simulator::Unit {
    UnitConfig config;
    Block block{};
    std::vector<Interface> interfaces;
    bool plugged = false;
    FaultSwitches faults;
    std::vector<RecordedRequest> requests;
    int badReports = 0;
    // Requests since unplug-after, flood or silent was last switched on.
    int requestsSinceArmed = 0;
    // A replaying unit's next traced request, and the requests it did not hold.
    std::size_t replayNext = 0;
    std::size_t replayUnheld = 0;
};

// Records a whole request frame and answers it on the connection as the
// unit's faults allow: not at all, spoiled, or by unplugging.
void HandleRequest(Simulator::Unit& unit, int interfaceIndex, Connection& connection,
                   std::vector<std::uint8_t> frame);

}  // namespace unitsim
