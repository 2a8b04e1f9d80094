#include "station/station_run.h"

#include <sstream>

#include "operations/parallel_provisioning.h"
#include "record/provision_station.h"
#include "station/station_record.h"
#include "station/station_texts.h"
#include "version.h"

StationRun::StationRun(StationSettings settings, WatcherMaker makeWatcher, DialogThreadRunner& window,
                       StationRunHandlers handlers)
    : m_settings(std::move(settings)),
      m_makeWatcher(std::move(makeWatcher)),
      m_window(window),
      m_handlers(std::move(handlers)),
      m_thread([this] { Run(); })
{
}

StationRun::~StationRun()
{
    m_stop.Set();
    m_thread.join();
}

void StationRun::Stop() { m_stop.Set(); }

void StationRun::Run()
{
    std::ostringstream err;
    ProvisionStart start;
    const ProvisionSettings& provision = m_settings.provision;
    const auto fail = [this](const std::string& why) {
        Deliver(m_window, [started = m_handlers.started, why] { started(false, why, {}); });
    };
    if (!StartProvisioning(m_settings.order, provision, StationRecordOpener(provision.dbPath, err, m_stop),
                           kProjectVersion, start, err)) {
        fail(err.str());
        return;
    }
    std::unique_ptr<DeviceWatcher> watcher = m_makeWatcher ? m_makeWatcher() : nullptr;
    if (!watcher) {
        fail(kWatchFailedText);
        return;
    }
    ProvisionStation station(m_settings.order, start.fileBlock, start.planName, provision.counters, *start.store,
                             provision.lease, start.source);
    Deliver(m_window, [started = m_handlers.started, name = start.store->Name(), plan = start.planName] {
        started(true, name, plan);
    });

    // The unit's own values come after the station's in its order.
    const std::size_t ownValuesFrom = m_settings.order.values.size();
    StationHandlers handlers;
    handlers.orderFor = [&](const StationUnit& unit, WriteOrder& order, std::optional<int>& planRow,
                            std::string& refusal) {
        if (!station.OrderFor(unit.serial, unit.port, order, planRow, refusal)) return false;
        std::lock_guard lock(m_mutex);
        m_unitValues[unit.port] = ItemValues(order.values.begin() + static_cast<long>(ownValuesFrom), order.values.end());
        return true;
    };
    handlers.finished = [&](const StationUnit&, const ProvisionRecord& record) { return station.Store(record); };
    handlers.told = [&](const StationEvent& event) {
        ItemValues values;
        if (event.kind == StationEventKind::Claimed) {
            std::lock_guard lock(m_mutex);
            values = m_unitValues[event.unit.port];
        }
        Deliver(m_window, [told = m_handlers.told, event, values] { told(event, values); });
    };
    const auto sayStoredLate = [&] {
        for (const LateAttempt& late : station.TakeStoredLate()) {
            std::string note = std::string(kKeptAttemptStoredText) + " " + late.attempt.serial + " " + late.attempt.time;
            if (late.claimLost) note += ": " + late.attempt.detail;
            Deliver(m_window, [noted = m_handlers.noted, note] { noted(note); });
        }
    };
    handlers.idle = [&] {
        station.Idle();
        sayStoredLate();
    };
    handlers.idleEvery = ProvisionStation::kIdleEvery;
    const ProvisionStop stop{m_stop.Flag(), m_stop.Fd()};
    const bool watched = ServeUnitsInParallel(*watcher, handlers, stop, m_settings.maxAtOnce);
    // Those kept for want of the record get their last chance, as provision's end gives them.
    std::string error;
    if (!station.StorePending(error))
        Deliver(m_window, [noted = m_handlers.noted, note = std::string(kAttemptsUnstoredText) + " " + error] {
            noted(note);
        });
    sayStoredLate();
    Deliver(m_window, [finished = m_handlers.finished, watched] { finished(watched); });
}
