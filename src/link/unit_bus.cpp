/*
 * Builds the backend and the watcher factory for one bus, hidraw when busDir is empty; the factory
 * captures its own path copy.
 */
#include "link/unit_bus.h"

#include "link/hidraw_backend.h"
#include "link/virtual_bus_backend.h"

namespace {

constexpr char kHidrawBusName[] = "the hidraw devices";

}  // namespace

UnitBus ChooseUnitBus(const std::string& busDir)
{
    if (busDir.empty()) return {MakeHidrawBackend(), MakeHidrawWatcher, kHidrawBusName, ""};
    return {MakeVirtualBusBackend(busDir), [busDir] { return MakeVirtualBusWatcher(busDir); }, busDir, busDir};
}
