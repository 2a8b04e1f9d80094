#pragma once
// Provisioning every unit on a hub at once: each unit that is seen is
// served on a worker of its own, opened by its own path, from its read to
// its verified read back; a unit that fails fails alone. Free of Qt and of
// any output: what happens is told as station events.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/device_watcher.h"
#include "operations/provisioning.h"
#include "operations/station_events.h"

struct StationHandlers {
    // On the unit's worker: its order and the plan row it was given, or
    // false with why to leave it alone. Several workers ask at once.
    std::function<bool(const StationUnit& unit, WriteOrder& order, std::optional<int>& planRow,
                       std::string& refusal)>
        orderFor;
    // On the unit's worker once it is done (refused too), before that is
    // told: stores the attempt. Several workers store at once.
    std::function<AttemptStored(const StationUnit& unit, const ProvisionRecord& record)> finished;
    // On the thread that runs the station, one at a time, in the order
    // they happened.
    std::function<void(const StationEvent&)> told;
    // On that thread while no unit is served, every idleEvery; may be empty.
    std::function<void()> idle;
    std::chrono::milliseconds idleEvery{1000};
};

inline constexpr char kHeldText[] = "held by another program";

// The units one detection found, each by its first interface: interfaces
// on one port with one serial number are one unit's, and so is a further
// interface (number 1, 2, ...) that follows its unit's interface before it
// on the bus. known tells the serial number and interface number of
// interfaces that cannot be opened now (a unit's own job holds it).
// Refused units come with why: denied to this user, or held by another
// program.
struct FoundUnit {
    StationUnit unit;
    std::string refusal;  // empty: it may be served
};
std::vector<FoundUnit> GroupUnits(const std::vector<UnitInterface>& interfaces,
                                  const std::vector<UnitInterface>& known);

// The most units a station serves at once, as asked of it: a hub has far
// fewer ports.
inline constexpr int kMostUnitsAtOnce = 1000;

// Serves the units connected now and every unit plugged in later, at most
// maxAtOnce at a time (0: no limit), each once for as long as it stays
// connected, until stop is set. A stop starts no further unit, ends the
// reads, and lets every write that is sending its pieces end, its read back
// and its attempt included, before this returns. Each frame traced names
// its unit's port. False when the watcher fails.
bool ServeUnitsInParallel(DeviceWatcher& watcher, const StationHandlers& handlers, const ProvisionStop& stop,
                          int maxAtOnce);
