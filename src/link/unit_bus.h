#pragma once
// Where a program finds its units: on USB through hidraw, or served on a
// virtual bus directory. The backend and the watcher come from one choice,
// so that no program watches one bus while it talks to the other.

#include <functional>
#include <memory>
#include <string>

#include "link/device_watcher.h"
#include "link/hid_device.h"

struct UnitBus {
    std::shared_ptr<HidBackend> backend;
    // A watcher of the same bus; nullptr when it cannot watch.
    std::function<std::unique_ptr<DeviceWatcher>()> makeWatcher;
    // "the hidraw devices" or the bus directory, for messages.
    std::string name;
    // The virtual bus's directory; empty for the units on USB.
    std::string directory;
};

// busDir empty: the units on USB.
UnitBus ChooseUnitBus(const std::string& busDir);
