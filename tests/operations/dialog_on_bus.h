#pragma once
// The settings dialog working with simulated units: a unit simulator on a
// fresh virtual bus, the dialog's backend and device watcher pointed at it, a
// clock that takes no pauses, and a prompter that records every box.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/device_watcher.h"
#include "link/virtual_bus_backend.h"
#include "screen/qvl_app.h"
#include "screen/qvl_dlg.h"
#include "screen/recording_prompter.h"
#include "support/recording_clock.h"
#include "support/temp_dir.h"
#include "unitsim/raw_client.h"
#include "unitsim/simulator.h"

namespace ops_test {

using namespace std::chrono_literals;

inline constexpr int kOperationButtons[] = {1004, 1005, 1041, 1042, 1281};

// Every text the status line showed, in order (repeats of one text count once).
class StatusRecorder : public QObject {
public:
    explicit StatusRecorder(QWidget* statusLine) : m_label(qobject_cast<QLabel*>(statusLine))
    {
        m_label->installEventFilter(this);
    }
    std::vector<std::string> Texts() const { return m_texts; }
    void Clear() { m_texts.clear(); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Each status text is painted at once, before the caller goes on.
        if (event->type() == QEvent::Paint) {
            const std::string text = m_label->text().toStdString();
            if (m_texts.empty() || m_texts.back() != text) m_texts.push_back(text);
        }
        return false;
    }

private:
    QLabel* m_label;
    std::vector<std::string> m_texts;
};

// Where a worker is held once, from another thread, until released.
class Gate {
public:
    // On the worker's thread.
    void Hold()
    {
        m_held.set_value();
        m_released.wait();
    }
    bool IsHeld() const { return m_heldFuture.wait_for(0s) == std::future_status::ready; }
    void Release() { m_release.set_value(); }

private:
    std::promise<void> m_held;
    std::future<void> m_heldFuture = m_held.get_future();
    std::promise<void> m_release;
    std::shared_future<void> m_released = m_release.get_future().share();
};

// Once armed, holds the worker at the gate before the step it hands over
// right after the unit has received its eighth request.
class DialogHeldAfterReading : public CQVLDlg {
public:
    DialogHeldAfterReading(const unitsim::Simulator& sim, std::string unit, Gate& gate)
        : m_sim(sim), m_unit(std::move(unit)), m_gate(gate)
    {
    }

    bool RunStep(const std::function<void(OperationScreen&)>& step) override
    {
        if (m_armed && !m_passed && m_sim.Requests(m_unit).size() == 8) {
            m_passed = true;
            m_gate.Hold();
        }
        return CQVLDlg::RunStep(step);
    }

    void Arm() { m_armed = true; }

private:
    const unitsim::Simulator& m_sim;
    std::string m_unit;
    Gate& m_gate;
    std::atomic<bool> m_armed{false};
    bool m_passed = false;  // the worker's own
};

class DialogOnBus : public ::testing::Test {
protected:
    DialogOnBus()
    {
        InstallHidBackend(MakeVirtualBusBackend(bus.Path()));
        const std::string dir = bus.Path();
        theApp.m_makeDeviceWatcher = [dir] { return MakeVirtualBusWatcher(dir); };
    }
    ~DialogOnBus() override
    {
        status.reset();
        dlg.reset();
        theApp.m_makeDeviceWatcher = MakeHidrawWatcher;
        InstallHidBackend(nullptr);
    }

    std::string AddUnit(const std::string& serial, std::uint8_t unitType = 0x01,
                        std::optional<unitsim::Block> block = std::nullopt, bool plugged = true)
    {
        unitsim::UnitConfig config;
        config.serial = serial;
        config.unitType = unitType;
        config.block = block;
        config.plugged = plugged;
        return sim.AddUnit(config);
    }

    // Builds the dialog (unless given one), shows it and runs its initialisation.
    void OpenDialog(std::unique_ptr<CQVLDlg> made = nullptr)
    {
        dlg = made ? std::move(made) : std::make_unique<CQVLDlg>();
        status = std::make_unique<StatusRecorder>(dlg->QtControls().Widget(kStatusLineId));
        dlg->show();
        dlg->OnInitDialog();
    }

    // Runs the dialog's events until done() holds; false after the deadline.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = 15s)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Runs events until no operation runs and nothing more happens for a while.
    bool RunUntilIdle()
    {
        return RunUntil([this] { return dlg->m_bBusy == 0; }) && Settle();
    }

    // Lets pending timers and notifications run their course.
    bool Settle()
    {
        const auto end = std::chrono::steady_clock::now() + 150ms;
        while (std::chrono::steady_clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(1ms);
        }
        return dlg->m_bBusy == 0;
    }

    // Runs the dialog's events until the unit has received count requests.
    bool RunUntilRequests(const std::string& label, std::size_t count)
    {
        return RunUntil([&] { return sim.Requests(label).size() >= count; });
    }

    std::string Text(int id) const { return dlg->Controls().GetText(id); }
    bool Enabled(int id) const { return !dlg->Controls().IsControlDisabled(id); }
    std::vector<bool> OperationButtonsEnabled() const
    {
        std::vector<bool> states;
        for (int id : kOperationButtons) states.push_back(Enabled(id));
        return states;
    }
    void Click(int id) { qobject_cast<QAbstractButton*>(dlg->QtControls().Widget(id))->click(); }
    // What the user's choice of the entry standing for value in list does.
    void Choose(int list, std::int32_t value)
    {
        auto* combo = qobject_cast<QComboBox*>(dlg->QtControls().Widget(list));
        const int index = combo->findData(QVariant::fromValue<qint32>(value));
        ASSERT_GE(index, 0) << "list " << list << " has no entry for " << value;
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
    }
    std::vector<std::uint8_t> Commands(const std::string& label) const
    {
        std::vector<std::uint8_t> commands;
        for (const auto& request : sim.Requests(label)) commands.push_back(request.frame.at(0));
        return commands;
    }

    RecordingClock clock;
    RecordingPrompter prompter;
    TempDir bus;
    unitsim::Simulator sim{bus.Path()};
    std::unique_ptr<CQVLDlg> dlg;
    std::unique_ptr<StatusRecorder> status;
};

}  // namespace ops_test
