#pragma once
// Provisioning: units plugged in one after another each get their write
// order, as soon as each is the only unit connected.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "link/device_watcher.h"
#include "operations/headless_operations.h"

// One unit served, or one left alone: others were connected, or it was
// given no order.
struct ProvisionRecord {
    std::u16string serial;
    std::string port;      // where it was plugged in: told by a station serving several at once
    bool refused = false;  // not touched
    std::string refusal;   // why, when refused
    int unitsConnected = 0;
    WriteReport report;  // when not refused
    std::chrono::system_clock::time_point finished;
    std::chrono::duration<double> duration{};
};

struct ProvisionStop {
    const std::atomic<int>& flag;
    int fd = -1;  // readable once flag is set; -1 when there is none
};

struct ProvisionHandlers {
    // The unit's order; false with why to leave the unit alone.
    std::function<bool(const std::u16string& serial, WriteOrder& order, std::string& refusal)> orderFor;
    std::function<void(const std::u16string& serial)> started;  // may be empty
    std::function<void(const ProvisionRecord&)> served;
    // Run while no unit is being served, every idleEvery; may be empty.
    std::function<void()> idle;
    std::chrono::milliseconds idleEvery{1000};
};

// The HID interfaces that came or went, in turn, units' and others' (a unit
// that another program held and let go shows up only at such a change);
// waits until the watcher has been quiet a moment, so that a unit's
// interfaces are seen together.
std::vector<DeviceEvent> TakeEventsUntilQuiet(DeviceWatcher& watcher);

// The unit's job with the order, tried again for about two seconds as long
// as the unit could not even be read (nothing was written): a unit just
// plugged in may not answer yet. The dialog leaves a unit two seconds
// before it first addresses it; provisioning addresses it at once.
WriteReport WriteToArrivingUnit(const WriteOrder& order, const UnitOpener& open, const std::atomic<int>& stop,
                                const std::function<void(const UnitJobProgress&)>& progress = {});

// Serves the units connected now, then every unit that arrives, until the
// stop flag is set; a unit is served once for as long as it stays
// connected. A unit is addressed as soon as it is seen whole; one that
// cannot be read yet is tried again for about two seconds. A stop while a
// unit is being written lets its write (and its read back) end first.
// Between units, handlers.idle runs on the same thread.
// False when the watcher fails.
bool ProvisionUnits(DeviceWatcher& watcher, const ProvisionHandlers& handlers, const ProvisionStop& stop);
