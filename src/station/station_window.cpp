/*
 * Runs the station window: a first page for the settings and a run page that shows a StationRun at
 * work. StartStation clears the last run's state and makes the run, which reports back through
 * Started, Told and Finished. m_run is set only while a run lives, and closing, stopping and the
 * refresh timer go by it. Record queries and label printing run on two task threads and come back
 * through Deliver, so widgets and board are touched on the window's thread alone. A close or plan
 * switch asked for meanwhile waits in m_closeAsked or m_switchTo.
 */
#include "station/station_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "common/utf8.h"
#include "form/unit_types.h"
#include "operations/provision_values.h"
#include "record/record_uri.h"
#include "screen/prompter.h"
#include "station/attempt_reason.h"
#include "station/qt_text.h"
#include "station/record_panel.h"
#include "station/record_reader.h"
#include "station/scan_input.h"
#include "station/setup_page.h"
#include "station/station_style.h"
#include "station/station_texts.h"
#include "station/unit_tile.h"
#include "version.h"

namespace {

// Divides the tile area into columns: 800 pixels give 800 / 270 = 2, and anything under 540 gives
// one.
constexpr int kTileWidth = 270;
constexpr int kWindowWidth = 1060;
constexpr int kWindowHeight = 560;
// What a window manager's frame takes around the window: its title bar.
constexpr QSize kFrameRoom(24, 48);
// How often the plan's counts are read again while the station runs: other
// stations of a shared plan use rows meanwhile, and the rate decays.
constexpr int kLineRefreshMs = 5000;

QString Text(const char* text) { return QString::fromUtf8(text); }

QString LabelsText(const LabelOutput& labels)
{
    // Four significant digits without trailing zeros: 62.0 shows as 62, and 25.4 stays 25.4.
    const QString width = QString::number(labels.sizeMm.width(), 'g', 4);
    const QString height = QString::number(labels.sizeMm.height(), 'g', 4);
    switch (labels.kind) {
    case LabelOutput::Kind::Printer:
        // A single arg call fills the three places in one pass, so a printer name that itself
        // holds %2 is left as it is.
        return Text(kLabelsPrinterText).arg(Utf8(labels.printer), width, height);
    case LabelOutput::Kind::PdfFolder:
        return Text(kLabelsPdfText).arg(Utf8(labels.folder), width, height);
    case LabelOutput::Kind::None:
        break;
    }
    return Text(kLabelsOffText);
}

}  // namespace

QString StationCaption() { return Text(kStationCaptionLead) + QString::fromUtf8(kProjectVersion); }

StationWindow::StationWindow(const StationSettings& settings, bool start, WatcherMaker makeWatcher, QWidget* parent)
    : QWidget(parent),
      m_settings(settings),
      m_makeWatcher(std::move(makeWatcher)),
      m_queries(std::make_unique<TaskThread>()),
      m_labels(std::make_unique<TaskThread>())
{
    setWindowTitle(StationCaption());
    setFont(StationFont(kBodyPixels));
    auto* column = new QVBoxLayout(this);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);
    // Added first, so it has index 0 and the run page index 1, which StartStation selects by
    // number.
    m_setup = new SetupPage(m_pages);
    // Filled even when the station starts at once, so that going back finds the settings in use.
    m_setup->Fill(settings);
    m_setup->SetOnStart([this](const StationSettings& chosen) { StartStation(chosen); });
    m_pages->addWidget(m_setup);
    m_pages->addWidget(BuildRunPage());
    m_scan = std::make_unique<ScanInput>(*this, [this](const QString& text) { Scanned(text); });

    auto* refresh = new QTimer(this);
    refresh->setInterval(kLineRefreshMs);
    connect(refresh, &QTimer::timeout, this, [this] {
        // Without a run the figures stay as the last refresh, asked for by Finished, left them.
        if (m_run) RefreshLine();
    });
    refresh->start();
    // Fits a laptop's 1366 x 768 at a scale of 1.25, and a smaller screen
    // where the tiles and the first page scroll.
    const QRect available = screen()->availableGeometry();
    // A 1024 x 600 screen without panels gives 1000 x 552; at 1366 x 768 and a scale of 1.25 the
    // full 1060 x 560 still fits.
    resize(std::min(kWindowWidth, available.width() - kFrameRoom.width()),
           std::min(kWindowHeight, available.height() - kFrameRoom.height()));
    // Comes last: StartStation writes to the labels, tabs and tiles built above, and Started turns
    // on m_scan.
    if (start) StartStation(settings);
}

StationWindow::~StationWindow() = default;

QWidget* StationWindow::BuildRunPage()
{
    auto* page = new QWidget(m_pages);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    m_summary = new QLabel(page);
    // File, plan and operator names go in here; plain text keeps Qt from reading any of them as
    // markup.
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    // A label takes no focus by default; this lets the keyboard, and a screen reader with it,
    // reach the text.
    m_summary->setFocusPolicy(Qt::TabFocus);
    top->addWidget(m_summary, 1);
    m_stop = new QPushButton(Text(kStopButtonText), page);
    m_back = new QPushButton(Text(kBackButtonText), page);
    QFont big = StationFont(kTileSerialPixels);
    big.setBold(true);
    m_stop->setFont(big);
    top->addWidget(m_stop);
    top->addWidget(m_back);
    column->addLayout(top);
    m_status = new QLabel(page);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setFont(big);
    m_status->setFocusPolicy(Qt::TabFocus);
    column->addWidget(m_status);

    m_tabs = new QTabWidget(page);
    m_tabs->setAccessibleName(Text(kTabsLabel));
    auto* units = new QWidget(m_tabs);
    auto* row = new QHBoxLayout(units);
    m_tilesArea = new QScrollArea(units);
    m_tilesArea->setWidgetResizable(true);
    m_tilesArea->setAccessibleName(Text(kUnitsTabText));
    m_tilesHolder = new QWidget(m_tilesArea);
    // Installs itself as the holder's layout. LayoutTiles fetches it from there with a static
    // cast, so it has to stay a QGridLayout.
    new QGridLayout(m_tilesHolder);
    m_tilesArea->setWidget(m_tilesHolder);
    row->addWidget(m_tilesArea, 3);
    // On a small screen the line's state scrolls rather than the window growing.
    auto* lineArea = new QScrollArea(units);
    lineArea->setWidgetResizable(true);
    lineArea->setFrameShape(QFrame::NoFrame);
    lineArea->setAccessibleName(Text(kLineLabel));
    m_line = new LinePanel(lineArea);
    lineArea->setWidget(m_line);
    lineArea->setMinimumWidth(280);
    row->addWidget(lineArea, 1);
    m_tabs->addTab(units, Text(kUnitsTabText));
    m_record = new RecordPanel(m_tabs);
    m_tabs->addTab(m_record, Text(kRecordTabText));
    column->addWidget(m_tabs, 1);

    connect(m_stop, &QPushButton::clicked, this, &StationWindow::Stop);
    // StartStation disables this button and Finished enables it, so the first page cannot start a
    // second run over a live one.
    connect(m_back, &QPushButton::clicked, this, [this] {
        m_scan->SetActive(false);
        m_pages->setCurrentWidget(m_setup);
    });
    return page;
}

// Begins a run from nothing, whether from the command line, the first page or a plan switch. The
// page is shown before the outcome is known; Started returns to the first page if the start fails.
void StationWindow::StartStation(const StationSettings& settings)
{
    m_settings = settings;
    // Settings and board are replaced before LayoutTiles: the empty board removes the last run's
    // tiles, and new ones are then made with the new label setting.
    m_board = StationBoard();
    m_rate.emplace(LineRate::Clock::now());
    m_figures = LineFigures();
    // Left empty so that the first reading of the plan sets the base for counting other stations'
    // rows.
    m_usedAtStart.reset();
    m_okWithRow = 0;
    // Until Started names the plan, RefreshLine only redraws and asks the record nothing.
    m_planName.clear();
    LayoutTiles();
    ShowSummary(ShownRecordName(settings.provision.dbPath));
    ShowStatus(Text(kCheckingText));
    m_stop->setEnabled(true);
    m_back->setEnabled(false);
    m_pages->setCurrentIndex(1);
    m_tabs->setCurrentIndex(0);
    m_record->SetRecord(settings.provision.dbPath);
    StationRunHandlers handlers;
    handlers.started = [this](bool ok, const std::string& text, const std::string& planName) {
        Started(ok, text, planName);
    };
    handlers.told = [this](const StationEvent& event, const ItemValues& values) { Told(event, values); };
    handlers.noted = [this](const std::string& note) { ShowStatus(OutsideText(note)); };
    handlers.finished = [this](bool watched) { Finished(watched); };
    m_run = std::make_unique<StationRun>(settings, m_makeWatcher, m_windowThread, std::move(handlers));
    ShowLine();
    Q_EMIT Changed();
}

void StationWindow::Started(bool ok, const std::string& text, const std::string& planName)
{
    if (!ok) {
        // Dropped before close() below, since closeEvent lets the window go only when there is no
        // run.
        m_run.reset();
        m_pages->setCurrentWidget(m_setup);
        m_setup->ShowResult(Text(kStartFailedText) + QStringLiteral("\n") + OutsideText(text));
        Q_EMIT Changed();
        if (m_closeAsked) close();
        return;
    }
    m_planName = planName;
    // Replaces the name worked out from the settings with the one the run reports for its record.
    ShowSummary(text);
    ShowStatus(Text(kWaitingForUnitsText));
    // Scans are taken from here until Finished turns them off.
    m_scan->SetActive(true);
    RefreshLine();
    Q_EMIT Changed();
}

// Carries one event to the unit's tile, found by port. Progress only changes the tile; a final
// event with a record also sets the outcome, the rate, the label and the lists.
void StationWindow::Told(const StationEvent& event, const ItemValues& unitValues)
{
    const std::string& port = event.unit.port;
    if (event.kind == StationEventKind::Seen) {
        m_board.Seen(port, Utf8FromUtf16(event.unit.serial));
    } else if (event.kind == StationEventKind::Left) {
        m_board.Left(port);
    } else if (UnitTileState* tile = m_board.Tile(port)) {
        // Not every event brings the type, so one without it must not wipe what an earlier event
        // told.
        if (event.unitType) tile->unitType = event.unitType;
        switch (event.kind) {
        case StationEventKind::Claimed:
            tile->state = TileState::Claimed;
            tile->planRow = event.planRow;
            // Kept from the claim on, because the label printed after verification takes its
            // values from the tile.
            tile->values = unitValues;
            break;
        case StationEventKind::Reading:
            tile->state = TileState::Reading;
            break;
        case StationEventKind::PieceWritten:
            tile->state = TileState::Writing;
            tile->pieces = event.piece;
            break;
        case StationEventKind::Verifying:
            tile->state = TileState::Verifying;
            break;
        // Final kinds land here too; their state is set below by m_board.Finished.
        default:
            break;
        }
    }
    if (event.Final() && event.record) {
        const ProvisionRecord& record = *event.record;
        const AttemptStored& stored = event.stored;
        const bool ok = event.kind == StationEventKind::Verified;
        // Whatever ends neither verified nor refused counts as failed.
        const TileState outcome = ok                                          ? TileState::Ok
                                  : event.kind == StationEventKind::Refused ? TileState::Refused
                                                                              : TileState::Failed;
        const std::string reason = AttemptReason(record, stored, event.kind == StationEventKind::Verified);
        if (UnitTileState* tile = m_board.Tile(port)) {
            tile->attempt = stored.id;
            if (stored.planRow) tile->planRow = stored.planRow;
        }
        // Has to come before PrintLabel, which prints only for a tile in state Ok, and after the
        // attempt number is set, which goes into the label's tag.
        m_board.Finished(port, outcome, reason, event.time);
        // An attempt the record did not take still counts below: its unit is finished, and only
        // the storing is pending.
        if (!stored.stored) ShowStatus(Text(kAttemptKeptText) + QStringLiteral(" ") + OutsideText(stored.problem));
        if (ok) {
            m_rate->AddVerified(LineRate::Clock::now());
            // Adds one only if the attempt used a plan row; RefreshLine subtracts this sum to find
            // the rows used by others.
            m_okWithRow += stored.planRow.has_value();
            PrintLabel(port, false);
        }
        m_record->Refresh();
        RefreshLine();
    }
    LayoutTiles();
    // Only a unit's end changes the counts and the failures; the list is
    // not rebuilt under the operator at every piece.
    if (event.Final()) ShowLine();
    Q_EMIT Changed();
}

void StationWindow::Finished(bool watched)
{
    // Goes first: both close() and the StartStation for a plan switch need the old run gone.
    m_run.reset();
    m_scan->SetActive(false);
    ShowStatus(Text(watched ? kStationStoppedText : kWatchFailedText));
    m_stop->setEnabled(false);
    m_back->setEnabled(true);
    RefreshLine();
    Q_EMIT Changed();
    // A close wins over a plan switch that is also waiting.
    if (m_closeAsked) {
        close();
        return;
    }
    if (m_switchTo) {
        StationSettings next = m_settings;
        next.provision.planName = *m_switchTo;
        // The new plan is one stored in the record, so the file path must not stay beside its
        // name.
        next.provision.planPath.clear();
        m_switchTo.reset();
        StartStation(next);
    }
}

void StationWindow::Stop()
{
    // Makes a second call harmless, whether it comes from the button, a close or a plan switch.
    if (!m_run || m_run->Stopping()) return;
    m_run->Stop();
    m_stop->setEnabled(false);
    // Depends on closeEvent setting m_closeAsked before it calls Stop.
    ShowStatus(Text(m_closeAsked ? kClosingText : kStoppingText));
    Q_EMIT Changed();
}

void StationWindow::EndRequested() { close(); }

// Accepts at once without a run. Otherwise the close is refused and remembered, and Finished, or
// Started after a failed start, calls close() again.
void StationWindow::closeEvent(QCloseEvent* event)
{
    if (!m_run) {
        event->accept();
        return;
    }
    // Closed as Ctrl-C ends provision: the writes in hand end and are
    // recorded first, then the window closes by itself.
    m_closeAsked = true;
    event->ignore();
    // Stop would return early for a run already stopping, so the closing text is set here.
    if (m_run->Stopping()) ShowStatus(Text(kClosingText));
    else Stop();
}

void StationWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutTiles();
}

// Takes a scan as the name of a stored plan if the record has one, and otherwise as a serial
// number to look up in the record tab.
void StationWindow::Scanned(const QString& text)
{
    const std::string scanned = text.trimmed().toStdString();
    if (scanned.empty()) return;
    const std::string db = m_settings.provision.dbPath;
    // Runs on the query thread with copies of the text and the record name; the board and widgets
    // wait for the delivered part.
    m_queries->Post([this, scanned, db, &stop = m_queries->Stopping()] {
        RecordReader reader(db, stop);
        std::string error;
        std::optional<StoredPlan> plan;
        // If the record cannot be opened, plan stays empty and the scan is treated as a serial
        // number.
        if (RecordStore* store = reader.Store(error)) store->FindPlan(scanned, plan, error);
        const bool isPlan = plan.has_value();
        Deliver(m_windowThread, [this, scanned, isPlan] {
            if (!isPlan) {
                m_tabs->setCurrentWidget(m_record);
                m_record->ShowSerial(Utf8(scanned));
                return;
            }
            // With no unit in hand there is nothing to wait for, so the switch needs no question.
            if (m_board.Serving() == 0) {
                SwitchPlan(scanned);
                return;
            }
            // Asked from the window's own queue: while the question is open,
            // the units' events still reach their tiles.
            QTimer::singleShot(0, this, [this, scanned] {
                if (CurrentPrompter().AskYesNo(
                        QString::fromUtf8(kSwitchPlanQuestion).arg(OutsideText(scanned)).toStdString()))
                    SwitchPlan(scanned);
            });
        });
    });
}

void StationWindow::SwitchPlan(const std::string& name)
{
    // Set before Stop, as Finished reads it. Without a run, Finished is called directly and starts
    // the new plan; a run that is already stopping picks it up at its end.
    m_switchTo = name;
    if (m_run) Stop();
    else Finished(true);
}

void StationWindow::ShowSummary(const std::string& recordName)
{
    const WriteOrder& order = m_settings.order;
    QStringList items;
    for (const std::string& key : order.items) items << Utf8(key);
    QStringList first{Text(kSummaryFileText).arg(Utf8(order.file)),
                      Text(kSummaryItemsText).arg(order.allItems ? Text(kSummaryAllItemsText) : items.join(QStringLiteral(", ")))};
    if (!order.values.empty()) first << Text(kSummarySetText).arg(OutsideText(ValuesText(order.values)));
    const ProvisionSettings& provision = m_settings.provision;
    // A plan's name goes before its file path; with neither, the summary says that there is no
    // plan.
    const std::string plan = !provision.planName.empty() ? provision.planName : provision.planPath;
    first << Text(kSummaryPlanText).arg(plan.empty() ? Text(kNoPlanText) : OutsideText(plan));
    const QStringList second{Text(kSummaryRecordText).arg(OutsideText(recordName)),
                             Text(kSummaryLabelsText).arg(LabelsText(m_settings.labels)),
                             Text(kSummaryOperatorText).arg(OutsideText(provision.operatorName),
                                                            OutsideText(provision.stationName))};
    m_summary->setText(first.join(QStringLiteral("　")) + QStringLiteral("\n") + second.join(QStringLiteral("　")));
    m_summary->setAccessibleName(m_summary->text());
}

void StationWindow::ShowStatus(const QString& text)
{
    m_status->setText(text);
    // The accessible name is a copy, so it has to be set along with each new text.
    m_status->setAccessibleName(text);
}

// Brings the tile widgets in line with the board. Widgets belong to positions, not to units:
// widget i shows whatever the board holds at i, so they can be reused freely.
void StationWindow::LayoutTiles()
{
    const std::vector<UnitTileState>& tiles = m_board.Tiles();
    // At least one column, as an area narrower than a tile would give 0 and the division below
    // would fail.
    const int columns = std::max(1, m_tilesArea->viewport()->width() / kTileWidth);
    // Most events change one tile's state: the grid is laid out again only
    // when the tiles or the columns are more or fewer.
    if (m_tiles.size() == tiles.size() && columns == m_gridColumns) {
        for (std::size_t i = 0; i < tiles.size(); ++i) m_tiles[i]->Show(tiles[i]);
        return;
    }
    while (m_tiles.size() < tiles.size()) {
        // Whether a tile offers reprinting is fixed when it is made, from the label setting of
        // this run.
        auto* tile = new UnitTile(m_settings.labels.kind != LabelOutput::Kind::None, m_tilesHolder);
        connect(tile, &UnitTile::ReprintAsked, this, &StationWindow::ReprintAsked);
        m_tiles.push_back(tile);
    }
    while (m_tiles.size() > tiles.size()) {
        delete m_tiles.back();
        m_tiles.pop_back();
    }
    m_gridColumns = columns;
    // Emptying the grid deletes only its layout items; the tiles remain children of the holder and
    // are placed anew.
    auto* grid = static_cast<QGridLayout*>(m_tilesHolder->layout());
    while (QLayoutItem* item = grid->takeAt(0)) delete item;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        m_tiles[i]->Show(tiles[i]);
        // With 2 columns, tile 4 goes to row 2, column 0. Five tiles put the stretching spacer in
        // row 5 / 2 + 1 = 3, below the last tile.
        grid->addWidget(m_tiles[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    }
    // The tiles stay at the top, however few.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                  static_cast<int>(tiles.size()) / columns + 1, 0);
}

// Reads the plan's counts on the query thread and redraws once they arrive; without a plan it
// redraws at once.
void StationWindow::RefreshLine()
{
    if (m_planName.empty()) {
        ShowLine();
        return;
    }
    m_queries->Post([this, db = m_settings.provision.dbPath, plan = m_planName, &stop = m_queries->Stopping()] {
        RecordReader reader(db, stop);
        std::string error;
        std::vector<PlanStatus> statuses;
        if (RecordStore* store = reader.Store(error)) store->PlanStatuses(plan, statuses, error);
        std::optional<PlanStatus> status;
        // Anything but exactly one match, a failed read included, leaves status empty, and the
        // figures shown last are kept.
        if (statuses.size() == 1) status = statuses.front();
        Deliver(m_windowThread, [this, status] {
            if (!status) return;
            m_figures.plan = status;
            // This station's own rows are taken off, as some may be used before the first reading:
            // 41 used with 1 of ours gives a base of 40.
            if (!m_usedAtStart) m_usedAtStart = status->used - m_okWithRow;
            // With a base of 40, 47 used and 5 of ours, others used 2. The floor of 0 covers a
            // reading taken before our latest unit was counted.
            if (IsPostgresUri(m_settings.provision.dbPath))
                m_figures.othersUsed = std::max<long long>(0, status->used - *m_usedAtStart - m_okWithRow);
            ShowLine();
        });
    });
}

void StationWindow::ShowLine()
{
    const auto now = LineRate::Clock::now();
    m_figures.perHour = m_rate ? m_rate->PerHour(now) : std::nullopt;
    // Cleared first, so that no old estimate remains when the rate or the plan's counts cannot
    // give one.
    m_figures.planEnds.reset();
    if (m_rate && m_figures.plan)
        if (const auto left = m_rate->TimeFor(m_figures.plan->free, now))
            m_figures.planEnds = QDateTime::currentDateTime().addSecs(left->count());
    m_line->Show(m_board, m_figures);
}

// Queues a label for a verified unit. Checks and counting happen here on the window's thread; the
// printing itself gets copies, so the tile may change or vanish meanwhile.
void StationWindow::PrintLabel(const std::string& port, bool reprint)
{
    UnitTileState* tile = m_board.Tile(port);
    if (!tile || tile->state != TileState::Ok || m_settings.labels.kind == LabelOutput::Kind::None) return;
    // Once per verified attempt, unless the operator asks again on the tile.
    if (tile->labels > 0 && !reprint) return;
    LabelContent content;
    // The type is known only if some event brought it; the label then shows the general name
    // instead.
    content.unitType = tile->unitType ? UnitTypeText(*tile->unitType) : std::string(kUnknownUnitTypeName);
    content.serial = tile->serial;
    content.values = tile->values;
    // Makes each label's tag distinct: attempt 57 gives 57-1, then 57-2 for a reprint. The port
    // stands in while the attempt has no number. The count rises on queueing, so a failed print is
    // repeated only on request.
    const std::string tag = (tile->attempt != 0 ? std::to_string(tile->attempt) : port) + "-" +
                            std::to_string(++tile->labels);
    m_labels->Post([this, output = m_settings.labels, content, tag] {
        std::string why;
        // The leading colons pick the free function; without them the member of the same name
        // would be found.
        if (::PrintLabel(output, content, tag, why)) return;
        Deliver(m_windowThread, [this, why] { ShowStatus(Text(kLabelFailedText) + QStringLiteral(" ") + OutsideText(why)); });
    });
}

// Passes the once-per-attempt check, but the unit must still be in state Ok.
void StationWindow::ReprintAsked(const QString& port) { PrintLabel(port.toStdString(), true); }
