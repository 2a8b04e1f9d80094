#pragma once
// The station running behind the window: provisioning's start (the order
// checked, the record opened, the plan entered), then every unit served as
// provision --parallel serves it, on a thread of its own. Everything it
// tells reaches the window's thread through a queued hand-off, so that the
// window never waits on it; a stop acts as Ctrl-C does for provision.

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "link/device_watcher.h"
#include "operations/station_events.h"
#include "record/provision_setup.h"
#include "station/station_settings.h"
#include "station/task_thread.h"

// What the window hears; each runs on its thread.
struct StationRunHandlers {
    // The start went through (text: the record's name as it may be shown;
    // planName: the plan served, as the record names it), or not (text: why).
    std::function<void(bool ok, const std::string& text, const std::string& planName)> started;
    // A station event, with the unit's own values once it was claimed.
    std::function<void(const StationEvent& event, const ItemValues& unitValues)> told;
    // A kept attempt stored at last, or a word on the record.
    std::function<void(const std::string& note)> noted;
    // The station ended: every unit in hand done and recorded. watched is
    // false when watching the units failed.
    std::function<void(bool watched)> finished;
};

using WatcherMaker = std::function<std::unique_ptr<DeviceWatcher>()>;

class StationRun {
public:
    // window: where the handlers run.
    StationRun(StationSettings settings, WatcherMaker makeWatcher, DialogThreadRunner& window,
               StationRunHandlers handlers);
    // Stops and waits for the end; the window lets it go only once it has
    // heard finished (or started with a failure).
    ~StationRun();
    StationRun(const StationRun&) = delete;
    StationRun& operator=(const StationRun&) = delete;

    // No further unit starts; writes sending their pieces end and are
    // recorded first, then finished is told.
    void Stop();
    bool Stopping() const { return m_stop.IsSet(); }

private:
    void Run();
    AttemptStored Finish(const ProvisionRecord& record);

    StationSettings m_settings;
    WatcherMaker m_makeWatcher;
    DialogThreadRunner& m_window;
    StationRunHandlers m_handlers;
    StopSignal m_stop;
    // The unit's own values, by port, from its order to its claim's event.
    std::mutex m_mutex;
    std::map<std::string, ItemValues> m_unitValues;
    std::thread m_thread;
};
