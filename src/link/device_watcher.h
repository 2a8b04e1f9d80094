#pragma once
// HID interface arrival and removal, for both backends. Qt-free: the owner
// polls EventFd() (a QSocketNotifier in the dialog, poll() in the command
// line) and calls TakeEvents() on its own thread.

#include <memory>
#include <string>
#include <vector>

enum class DeviceEventKind { Arrived, Left };

struct DeviceEvent {
    DeviceEventKind kind;
    std::string path;  // as the backend's Enumerate() reports it
    // Whether the interface carries the units' vendor and product ID. Every
    // other HID interface is reported too: its coming or going is when a
    // unit that another program held and let go can be counted again.
    bool unit = false;

    bool operator==(const DeviceEvent&) const = default;
};

class DeviceWatcher {
public:
    virtual ~DeviceWatcher() = default;
    // Readable when events may be waiting.
    virtual int EventFd() const = 0;
    // Non-blocking; drains what is there.
    virtual std::vector<DeviceEvent> TakeEvents() = 0;
};

// The events of units' interfaces among events.
std::vector<DeviceEvent> UnitEvents(std::vector<DeviceEvent> events);

// hidraw nodes coming and going; nullptr if it cannot watch at all.
std::unique_ptr<DeviceWatcher> MakeHidrawWatcher();
// Interface entries (*.hid) created in or removed from busDir; nullptr if the
// directory cannot be watched.
std::unique_ptr<DeviceWatcher> MakeVirtualBusWatcher(const std::string& busDir);
