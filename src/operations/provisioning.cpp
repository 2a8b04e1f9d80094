#include "operations/provisioning.h"

#include <poll.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "common/clock.h"

namespace {

// A unit's interfaces show up within moments of each other: detection waits
// until the watcher has been quiet this long, so it sees the unit whole.
constexpr int kArrivalQuietMs = 20;

constexpr std::chrono::milliseconds kSettleTime{2000};
constexpr std::chrono::milliseconds kSettleRetryPause{100};

class Provisioner {
public:
    Provisioner(const ProvisionHandlers& handlers, const ProvisionStop& stop) : m_handlers(handlers), m_stop(stop) {}

    // events: the units' interfaces that came or went since the last call.
    void ServeConnectedUnits(const std::vector<DeviceEvent>& events = {})
    {
        ForgetUnitsThatLeft(events);
        const UnitDetection detection = DetectConnectedUnits();
        const std::size_t listed = std::min<std::size_t>(static_cast<std::size_t>(std::max(detection.unitCount, 0)),
                                                         detection.units.slots.size());
        const std::vector<std::u16string> present(detection.units.slots.begin(),
                                                  detection.units.slots.begin() + static_cast<long>(listed));
        // Units no longer connected are served afresh when they come back.
        const auto gone = [&](const std::u16string& serial) {
            return std::find(present.begin(), present.end(), serial) == present.end();
        };
        std::erase_if(m_served, [&](const auto& served) { return gone(served.first); });
        std::erase_if(m_refused, gone);
        if (detection.unitCount == 1) {
            if (!m_served.count(present.front())) Serve(detection);
            return;
        }
        for (const std::u16string& serial : present) {
            if (m_served.count(serial) || m_refused.count(serial)) continue;
            m_refused.insert(serial);
            ProvisionRecord record;
            record.serial = serial;
            record.refused = true;
            record.refusal = std::to_string(detection.unitCount) + " units connected";
            record.unitsConnected = detection.unitCount;
            record.finished = std::chrono::system_clock::now();
            m_handlers.served(record);
        }
    }

private:
    // A unit served while its interface went and came back (plugged in
    // again before the loop looked) is served afresh, as one that was seen
    // gone would be.
    void ForgetUnitsThatLeft(const std::vector<DeviceEvent>& events)
    {
        for (const DeviceEvent& event : events) {
            if (event.kind != DeviceEventKind::Left) continue;
            std::erase_if(m_served, [&](const auto& served) {
                return std::find(served.second.begin(), served.second.end(), event.path) != served.second.end();
            });
        }
    }

    void Serve(const UnitDetection& detection)
    {
        const std::u16string serial = detection.units.slots[0];
        // The one unit connected owns every unit interface listed.
        std::vector<std::string>& paths = m_served[serial];
        paths.clear();
        for (const UnitInterface& found : detection.interfaces) paths.push_back(found.info.path);
        const auto started = std::chrono::steady_clock::now();
        ProvisionRecord record;
        record.serial = serial;
        record.unitsConnected = 1;
        WriteOrder order;
        if (!m_handlers.orderFor(serial, order, record.refusal)) {
            record.refused = true;
            record.finished = std::chrono::system_clock::now();
            m_handlers.served(record);
            return;
        }
        if (m_handlers.started) m_handlers.started(serial);
        record.report = WriteToArrivingUnit(order, SlotZeroOpener(detection), m_stop.flag);
        record.duration = std::chrono::steady_clock::now() - started;
        record.finished = std::chrono::system_clock::now();
        m_handlers.served(record);
    }

    const ProvisionHandlers& m_handlers;
    const ProvisionStop& m_stop;
    std::map<std::u16string, std::vector<std::string>> m_served;  // serial -> its interfaces' paths
    std::set<std::u16string> m_refused;
};

}  // namespace

std::vector<DeviceEvent> TakeEventsUntilQuiet(DeviceWatcher& watcher)
{
    std::vector<DeviceEvent> events = watcher.TakeEvents();
    for (;;) {
        pollfd fd{watcher.EventFd(), POLLIN, 0};
        if (::poll(&fd, 1, kArrivalQuietMs) <= 0) return events;
        for (DeviceEvent& event : watcher.TakeEvents()) events.push_back(std::move(event));
    }
}

WriteReport WriteToArrivingUnit(const WriteOrder& order, const UnitOpener& open, const std::atomic<int>& stop,
                                const std::function<void(const UnitJobProgress&)>& progress)
{
    for (std::chrono::milliseconds paused{0};; paused += kSettleRetryPause) {
        WriteReport report = WriteOrderToUnit(order, open, stop, progress);
        if (report.unitRead || paused >= kSettleTime || stop.load() != 0) return report;
        SleepFor(kSettleRetryPause);
    }
}

bool ProvisionUnits(DeviceWatcher& watcher, const ProvisionHandlers& handlers, const ProvisionStop& stop)
{
    Provisioner provisioner(handlers, stop);
    provisioner.ServeConnectedUnits();
    using std::chrono::steady_clock;
    auto nextIdle = steady_clock::now() + handlers.idleEvery;
    while (stop.flag.load() == 0) {
        int timeout = -1;
        if (handlers.idle) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextIdle - steady_clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        }
        pollfd fds[2] = {{watcher.EventFd(), POLLIN, 0}, {stop.fd, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0) continue;  // a signal: the flag tells whether to end
        if (fds[0].revents & (POLLERR | POLLNVAL)) return false;
        if (stop.flag.load() != 0) break;
        if (fds[0].revents & POLLIN) {
            if (const std::vector<DeviceEvent> events = TakeEventsUntilQuiet(watcher); !events.empty())
                provisioner.ServeConnectedUnits(events);
        }
        if (handlers.idle && steady_clock::now() >= nextIdle) {
            handlers.idle();
            nextIdle = steady_clock::now() + handlers.idleEvery;
        }
    }
    return true;
}
