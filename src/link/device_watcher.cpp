#include "link/device_watcher.h"

#include <libudev.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "link/hidraw_backend.h"
#include "link/unit_link.h"

namespace {

// udevd announces itself through its control socket; without it, a monitor
// on udev's own events would never hear anything.
bool UdevDaemonRuns()
{
    return ::access("/run/udev/control", F_OK) == 0;
}

// Reports every hidraw node, telling which are units'. A removed node can
// no longer be looked up (its HID device is gone with it), so the watcher
// remembers what it took each node for: those present at its start and
// those it saw arrive.
class HidrawWatcher final : public DeviceWatcher {
public:
    HidrawWatcher(udev* context, udev_monitor* monitor) : context_(context), monitor_(monitor)
    {
        for (const HidInterfaceInfo& info : MakeHidrawBackend()->Enumerate()) {
            nodeIsUnit_[info.path] = HasUnitIds(info.vendorId, info.productId);
        }
    }
    ~HidrawWatcher() override
    {
        udev_monitor_unref(monitor_);
        udev_unref(context_);
    }
    HidrawWatcher(const HidrawWatcher&) = delete;
    HidrawWatcher& operator=(const HidrawWatcher&) = delete;

    int EventFd() const override { return udev_monitor_get_fd(monitor_); }

    std::vector<DeviceEvent> TakeEvents() override
    {
        std::vector<DeviceEvent> events;
        // The monitor's socket is non-blocking: this ends when it is empty.
        while (udev_device* device = udev_monitor_receive_device(monitor_)) {
            const char* subsystem = udev_device_get_subsystem(device);
            const char* action = udev_device_get_action(device);
            const char* node = udev_device_get_devnode(device);
            if (subsystem != nullptr && std::strcmp(subsystem, "hidraw") == 0 &&
                action != nullptr && node != nullptr) {
                if (std::strcmp(action, "add") == 0) {
                    const auto info = DescribeHidrawDevice(device);
                    const bool unit = info && HasUnitIds(info->vendorId, info->productId);
                    nodeIsUnit_[node] = unit;
                    events.push_back({DeviceEventKind::Arrived, node, unit});
                } else if (std::strcmp(action, "remove") == 0) {
                    const auto known = nodeIsUnit_.find(node);
                    const bool unit = known != nodeIsUnit_.end() && known->second;
                    if (known != nodeIsUnit_.end()) nodeIsUnit_.erase(known);
                    events.push_back({DeviceEventKind::Left, node, unit});
                }
            }
            udev_device_unref(device);
        }
        return events;
    }

private:
    udev* context_;
    udev_monitor* monitor_;
    std::map<std::string, bool> nodeIsUnit_;
};

}  // namespace

std::vector<DeviceEvent> UnitEvents(std::vector<DeviceEvent> events)
{
    std::erase_if(events, [](const DeviceEvent& event) { return !event.unit; });
    return events;
}

std::unique_ptr<DeviceWatcher> MakeHidrawWatcher()
{
    udev* context = udev_new();
    if (context == nullptr) {
        return nullptr;
    }
    // Events from udevd come after its rules ran (the node's access rights
    // are set then); the kernel's own events are the fallback.
    udev_monitor* monitor =
        udev_monitor_new_from_netlink(context, UdevDaemonRuns() ? "udev" : "kernel");
    if (monitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor != nullptr) {
            udev_monitor_unref(monitor);
        }
        udev_unref(context);
        return nullptr;
    }
    // Room for a hub full of units arriving at once; the default may not do.
    udev_monitor_set_receive_buffer_size(monitor, 1024 * 1024);
    return std::make_unique<HidrawWatcher>(context, monitor);
}
