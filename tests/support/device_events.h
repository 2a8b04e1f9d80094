#pragma once
// Collecting what a device watcher reports, for tests of either watcher.

#include <poll.h>

#include <cstddef>
#include <ostream>
#include <vector>

#include "link/device_watcher.h"

inline void PrintTo(const DeviceEvent& e, std::ostream* os)
{
    *os << (e.kind == DeviceEventKind::Arrived ? "arrived " : "left ") << e.path << (e.unit ? "" : " (no unit)");
}

// Events until count have come or a second passes without any.
inline std::vector<DeviceEvent> CollectDeviceEvents(DeviceWatcher& watcher, std::size_t count)
{
    std::vector<DeviceEvent> events;
    while (events.size() < count) {
        pollfd pfd{watcher.EventFd(), POLLIN, 0};
        if (::poll(&pfd, 1, 1000) != 1) {
            break;
        }
        for (auto& e : watcher.TakeEvents()) {
            events.push_back(std::move(e));
        }
    }
    return events;
}
