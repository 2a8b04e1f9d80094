#pragma once
// What the benchmark programs share: the median of their samples, and a
// simulated unit's bus for the program's link to work on.

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "link/virtual_bus_backend.h"
#include "unitsim/simulator.h"

// The middle sample, the upper of the two middle ones for an even count; 0
// for none.
inline double Median(std::vector<double> samples)
{
    if (samples.empty()) return 0;
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

// A unit simulator on a fresh virtual bus, with the program's backend
// pointed at it for as long as it lives.
struct SimulatedBus {
    std::string dir;
    std::unique_ptr<unitsim::Simulator> sim;

    SimulatedBus()
    {
        char pattern[] = "/tmp/unitsetter-bench.XXXXXX";
        dir = ::mkdtemp(pattern);
        sim = std::make_unique<unitsim::Simulator>(dir);
        InstallHidBackend(MakeVirtualBusBackend(dir));
    }
    ~SimulatedBus()
    {
        InstallHidBackend(nullptr);
        sim.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    SimulatedBus(const SimulatedBus&) = delete;
    SimulatedBus& operator=(const SimulatedBus&) = delete;
};
