#include "operations/parallel_provisioning.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "link/access_check.h"
#include "protocol/frame_trace.h"

namespace {

constexpr int kStopLookMs = 50;

bool SameInterface(const UnitInterface& a, const UnitInterface& b) { return a.info.path == b.info.path; }

// What an interface that cannot be opened now (its own job holds it) told
// when it could.
UnitInterface Known(const UnitInterface& probe, const std::vector<UnitInterface>& known)
{
    if (probe.access != InterfaceAccess::Held || probe.info.serial) return probe;
    const auto found = std::find_if(known.begin(), known.end(), [&](const UnitInterface& k) { return SameInterface(k, probe); });
    if (found == known.end()) return probe;
    UnitInterface completed = probe;
    completed.info.serial = found->info.serial;
    completed.info.interfaceNumber = found->info.interfaceNumber;
    return completed;
}

struct Group {
    FoundUnit found;
    UnitInterface first;  // the interface its job opens: the lowest number
    int lastNumber = -1;
    bool refusable = false;  // every interface so far denied or held
};

// Where the station tells the unit of this interface: its port, or its
// path where the backend cannot tell one.
std::string PortOf(const UnitInterface& probe) { return probe.info.port.empty() ? probe.info.path : probe.info.port; }

// The group this interface belongs to: the one on its port with its serial
// number. Where a port names one interface only (a bus entry), a further
// interface joins the unit of its serial number whose last interface is
// numbered one less.
Group* GroupOf(std::vector<Group>& groups, const UnitInterface& probe)
{
    const std::u16string serial = probe.info.serial.value_or(u"");
    const std::string port = PortOf(probe);
    for (Group& group : groups)
        if (group.found.unit.serial == serial && group.found.unit.port == port) return &group;
    if (port != probe.info.path || probe.info.interfaceNumber <= 0) return nullptr;
    for (Group& group : groups)
        if (group.found.unit.serial == serial && group.lastNumber == probe.info.interfaceNumber - 1) return &group;
    return nullptr;
}

// Posts from the workers to the station's thread, which waits on Fd().
class EventQueue {
public:
    EventQueue() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~EventQueue() { ::close(m_fd); }
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    int Fd() const { return m_fd; }

    // done: the worker of event.unit has ended.
    void Post(StationEvent event, bool done = false)
    {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back({std::move(event), done});
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_fd, &one, sizeof one);
    }

    struct Posted {
        StationEvent event;
        bool done;
    };
    std::deque<Posted> Take()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(m_fd, &count, sizeof count);
        std::lock_guard lock(m_mutex);
        return std::exchange(m_events, {});
    }

private:
    int m_fd;
    std::mutex m_mutex;
    std::deque<Posted> m_events;
};

StationEvent EventOf(StationEventKind kind, const StationUnit& unit)
{
    StationEvent event;
    event.kind = kind;
    event.unit = unit;
    event.time = std::chrono::system_clock::now();
    return event;
}

class ParallelStation {
public:
    ParallelStation(const StationHandlers& handlers, const ProvisionStop& stop, int maxAtOnce)
        : m_handlers(handlers), m_stop(stop), m_maxAtOnce(maxAtOnce)
    {
    }
    ~ParallelStation()
    {
        for (auto& [port, tracked] : m_units)
            if (tracked.worker.joinable()) tracked.worker.join();
    }

    int EventFd() const { return m_events.Fd(); }
    bool Busy() const { return m_running > 0; }
    // No further unit starts; those in hand are seen to their end.
    void StopStarting() { m_closing = true; }

    void Detect()
    {
        // Each interface as opening it went; the counts a detection adds are
        // the dialog's, not needed here.
        const std::vector<UnitInterface> interfaces = ProbeUnitInterfaces(FindUnitInterfaces());
        for (const UnitInterface& probe : interfaces) {
            if (probe.access != InterfaceAccess::Opened) continue;
            std::erase_if(m_known, [&](const UnitInterface& k) { return SameInterface(k, probe); });
            m_known.push_back(probe);
        }
        const std::vector<FoundUnit> found = GroupUnits(interfaces, m_known);
        for (auto it = m_units.begin(); it != m_units.end();) {
            const bool present = std::any_of(found.begin(), found.end(), [&](const FoundUnit& f) {
                return f.unit.port == it->first && f.unit.serial == it->second.unit.serial;
            });
            it = present ? std::next(it) : Forget(it);
        }
        for (const FoundUnit& unit : found) {
            if (m_units.count(unit.unit.port)) continue;
            Tracked& tracked = m_units[unit.unit.port];
            tracked.unit = unit.unit;
            tracked.refusal = unit.refusal;
            m_handlers.told(EventOf(StationEventKind::Seen, unit.unit));
            m_waiting.push_back(unit.unit.port);
        }
        StartWaiting();
    }

    // Tells what the workers posted, and starts units whose turn has come.
    void TakeEvents()
    {
        bool portFreed = false;
        for (EventQueue::Posted& posted : m_events.Take()) {
            m_handlers.told(posted.event);
            if (!posted.done) continue;
            const auto it = m_units.find(posted.event.unit.port);
            if (it == m_units.end()) continue;
            it->second.worker.join();
            it->second.state = State::Done;
            --m_running;
            if (it->second.gone) {
                Forget(it);
                portFreed = true;
            }
        }
        // A unit plugged into the port meanwhile was passed over.
        if (portFreed && !m_closing && m_stop.flag.load() == 0) Detect();
        StartWaiting();
    }

private:
    enum class State { Waiting, Running, Done };
    struct Tracked {
        StationUnit unit;
        std::string refusal;
        State state = State::Waiting;
        bool gone = false;  // pulled out while its worker still runs
        std::thread worker;
    };
    using Units = std::map<std::string, Tracked>;

    // A unit no longer connected: told, and served afresh should it come
    // back, once its worker (if any) has ended.
    Units::iterator Forget(Units::iterator it)
    {
        if (!it->second.gone) m_handlers.told(EventOf(StationEventKind::Left, it->second.unit));
        if (it->second.state == State::Running) {
            it->second.gone = true;
            return std::next(it);
        }
        std::erase(m_waiting, it->first);
        return m_units.erase(it);
    }

    void StartWaiting()
    {
        while (!m_waiting.empty() && !m_closing && m_stop.flag.load() == 0 &&
               (m_maxAtOnce <= 0 || m_running < m_maxAtOnce)) {
            Tracked& tracked = m_units.at(m_waiting.front());
            m_waiting.pop_front();
            tracked.state = State::Running;
            ++m_running;
            tracked.worker = std::thread([this, unit = tracked.unit, refusal = tracked.refusal] { Serve(unit, refusal); });
        }
    }

    // The unit's worker.
    void Serve(const StationUnit& unit, std::string refusal)
    {
        const TracedUnitName traced(unit.port);
        ProvisionRecord record;
        record.serial = unit.serial;
        record.port = unit.port;
        record.unitsConnected = 1;
        const auto started = std::chrono::steady_clock::now();
        WriteOrder order;
        std::optional<int> planRow;
        if (refusal.empty() && !m_handlers.orderFor(unit, order, planRow, refusal) && refusal.empty())
            refusal = "no order";
        if (!refusal.empty()) {
            record.refused = true;
            record.refusal = refusal;
        } else {
            StationEvent claimed = EventOf(StationEventKind::Claimed, unit);
            claimed.planRow = planRow;
            m_events.Post(claimed);
            record.report = WriteToArrivingUnit(order, PathOpener(unit.path, unit.serial, unit.interfaces == 1),
                                                m_stop.flag, [&](const UnitJobProgress& progress) { Progress(unit, progress); });
            record.duration = std::chrono::steady_clock::now() - started;
        }
        record.finished = std::chrono::system_clock::now();
        const AttemptStored stored = m_handlers.finished(unit, record);
        // A unit whose row went to another unit before its attempt was
        // stored is recorded as failed, and told so.
        const bool ok = !record.refused && record.report.result == WriteResult::Written && !stored.conflict;
        StationEvent done = EventOf(record.refused ? StationEventKind::Refused
                                    : ok           ? StationEventKind::Verified
                                                   : StationEventKind::Failed,
                                    unit);
        done.record = record;
        if (!record.refused && record.report.unitRead) done.unitType = record.report.unitType;
        done.stored = stored;
        done.planRow = stored.planRow;
        m_events.Post(done, true);
    }

    void Progress(const StationUnit& unit, const UnitJobProgress& progress)
    {
        StationEvent event;
        switch (progress.stage) {
        case UnitJobStage::Reading:
            event = EventOf(StationEventKind::Reading, unit);
            break;
        case UnitJobStage::PieceWritten:
            event = EventOf(StationEventKind::PieceWritten, unit);
            event.piece = progress.piece;
            break;
        case UnitJobStage::Verifying:
            event = EventOf(StationEventKind::Verifying, unit);
            break;
        case UnitJobStage::Writing:
            return;
        }
        event.unitType = progress.unitType;
        m_events.Post(event);
    }

    const StationHandlers& m_handlers;
    const ProvisionStop& m_stop;
    const int m_maxAtOnce;
    EventQueue m_events;
    Units m_units;  // by port
    std::deque<std::string> m_waiting;
    std::vector<UnitInterface> m_known;
    int m_running = 0;
    bool m_closing = false;
};

}  // namespace

std::vector<FoundUnit> GroupUnits(const std::vector<UnitInterface>& interfaces, const std::vector<UnitInterface>& known)
{
    std::vector<Group> groups;
    for (const UnitInterface& given : interfaces) {
        const UnitInterface probe = Known(given, known);
        const bool refusable = probe.access == InterfaceAccess::Denied || probe.access == InterfaceAccess::Held;
        // One that tells no serial number is passed over, as listing does.
        const bool opened = probe.access == InterfaceAccess::Opened && probe.info.serial;
        if (!opened && !refusable) continue;
        Group* group = GroupOf(groups, probe);
        if (!group) {
            Group& fresh = groups.emplace_back();
            fresh.found.unit.port = PortOf(probe);
            fresh.found.unit.serial = probe.info.serial.value_or(u"");
            fresh.found.unit.path = probe.info.path;
            fresh.found.unit.interfaces = 0;
            fresh.first = probe;
            fresh.refusable = true;
            group = &fresh;
        } else if (probe.info.interfaceNumber < group->first.info.interfaceNumber) {
            group->first = probe;
            group->found.unit.path = probe.info.path;
        }
        ++group->found.unit.interfaces;
        group->lastNumber = std::max(group->lastNumber, probe.info.interfaceNumber);
        if (!refusable) group->refusable = false;
        else if (group->found.refusal.empty())
            group->found.refusal = probe.access == InterfaceAccess::Denied ? InaccessibleNodeText(probe.info.path) : kHeldText;
    }
    std::vector<FoundUnit> units;
    for (Group& group : groups) {
        if (!group.refusable) group.found.refusal.clear();
        units.push_back(group.found);
    }
    return units;
}

bool ServeUnitsInParallel(DeviceWatcher& watcher, const StationHandlers& handlers, const ProvisionStop& stop,
                          int maxAtOnce)
{
    using std::chrono::steady_clock;
    ParallelStation station(handlers, stop, maxAtOnce);
    station.Detect();
    bool watching = true;
    auto nextIdle = steady_clock::now() + handlers.idleEvery;
    // After a stop, only the units in hand are seen to their end.
    while ((watching && stop.flag.load() == 0) || station.Busy()) {
        if (handlers.idle && steady_clock::now() >= nextIdle) {
            // Idle runs only while no unit is served; a busy turn skips it.
            const bool idle = !station.Busy();
            if (idle) handlers.idle();
            nextIdle = steady_clock::now() + handlers.idleEvery;
            if (idle) continue;
        }
        const bool stopped = stop.flag.load() != 0;
        pollfd fds[3] = {{station.EventFd(), POLLIN, 0},
                         {watching && !stopped ? watcher.EventFd() : -1, POLLIN, 0},
                         {stopped ? -1 : stop.fd, POLLIN, 0}};
        // Without a descriptor to wake it, the flag is looked at now and then.
        int timeout = stop.fd < 0 ? kStopLookMs : -1;
        if (handlers.idle) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextIdle - steady_clock::now()).count();
            const int idleIn = static_cast<int>(std::clamp<long long>(left, 0, 60000));
            timeout = timeout < 0 ? idleIn : std::min(timeout, idleIn);
        }
        if (::poll(fds, 3, timeout) < 0) continue;  // a signal: the flag tells
        if (fds[0].revents & POLLIN) station.TakeEvents();
        if (fds[1].revents & (POLLERR | POLLNVAL)) {
            watching = false;
            station.StopStarting();
        }
        if ((fds[1].revents & POLLIN) && !TakeEventsUntilQuiet(watcher).empty()) station.Detect();
    }
    station.TakeEvents();
    return watching;
}
