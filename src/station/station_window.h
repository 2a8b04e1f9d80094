#pragma once
// The station window: the first page when no order was given, then the
// running station. What was chosen stays at the top; below, a tile per unit
// in port order beside the line's state, and the record. Closing it, like
// its stop button, acts as Ctrl-C does for provision.

#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/line_panel.h"
#include "station/line_rate.h"
#include "station/station_board.h"
#include "station/station_run.h"
#include "station/station_settings.h"
#include "station/task_thread.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTabWidget;
class RecordPanel;
class ScanInput;
class SetupPage;
class UnitTile;

QString StationCaption();

class StationWindow : public QWidget {
    Q_OBJECT
public:
    // start: run at once with settings (an order came on the command line);
    // otherwise the first page shows them for the operator to go on from.
    StationWindow(const StationSettings& settings, bool start, WatcherMaker makeWatcher, QWidget* parent = nullptr);
    ~StationWindow() override;

    // The session ends, or a signal asks: as the window's close.
    void EndRequested();
    bool Serving() const { return m_run != nullptr; }
    // What a scanner typed: a plan's name switches to it, anything else
    // shows that serial number's attempts.
    void Scanned(const QString& text);

    const StationBoard& Board() const { return m_board; }
    SetupPage* Setup() const { return m_setup; }

Q_SIGNALS:
    // The station's state changed: tiles, counts, status.
    void Changed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* BuildRunPage();
    void StartStation(const StationSettings& settings);
    void Started(bool ok, const std::string& text, const std::string& planName);
    void Told(const StationEvent& event, const ItemValues& unitValues);
    void Finished(bool watched);
    void Stop();
    void SwitchPlan(const std::string& name);
    void ShowSummary(const std::string& recordName);
    void ShowStatus(const QString& text);
    void LayoutTiles();
    void RefreshLine();
    void ShowLine();
    void PrintLabel(const std::string& port, bool reprint);
    void ReprintAsked(const QString& port);

    StationSettings m_settings;
    WatcherMaker m_makeWatcher;
    QStackedWidget* m_pages = nullptr;
    SetupPage* m_setup = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_back = nullptr;
    QTabWidget* m_tabs = nullptr;
    QScrollArea* m_tilesArea = nullptr;
    QWidget* m_tilesHolder = nullptr;
    std::vector<UnitTile*> m_tiles;
    int m_gridColumns = 0;  // of the tiles' grid as last laid out
    LinePanel* m_line = nullptr;
    RecordPanel* m_record = nullptr;

    StationBoard m_board;
    std::optional<LineRate> m_rate;
    LineFigures m_figures;
    std::optional<std::int64_t> m_usedAtStart;  // the plan's, for the other stations' share
    int m_okWithRow = 0;                        // this station's rows used since the start
    std::string m_planName;                     // as the record holds it, once started
    bool m_closeAsked = false;
    std::optional<std::string> m_switchTo;  // a plan to serve once the station has stopped
    std::unique_ptr<ScanInput> m_scan;
    // Ahead of the threads below: what they deliver is dropped once it goes.
    DialogThreadRunner m_windowThread;
    std::unique_ptr<TaskThread> m_queries;  // the plan's counts, plans by name
    std::unique_ptr<TaskThread> m_labels;   // printing
    std::unique_ptr<StationRun> m_run;
};
