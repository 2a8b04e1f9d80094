// The station window in-process (offscreen) on the engine of provision
// --parallel against simulated units: each outcome on its tile and in the
// counts, a label only for a verified unit, a stop that lets the write in
// hand end, a scanner's plan name and serial number; the window on a
// laptop's screen with every control named; pictures for a person to look
// at (UNITSETTER_SCREENSHOT_DIR). Under the tsan preset as well.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "files/property_file_writer.h"
#include "link/hid_device.h"
#include "link/unit_bus.h"
#include "record/record_store.h"
#include "screen/recording_prompter.h"
#include "station/setup_page.h"
#include "station/station_texts.h"
#include "station/station_window.h"
#include "support/temp_dir.h"
#include "unitsim/sim_ti_txt.h"
#include "unitsim/simulator.h"

namespace {

constexpr std::uint8_t kTemperatureHumidityNode = 0x01;
constexpr std::uint8_t kWriteCommand = 0x12;
constexpr int kDeadlineMs = 60000;  // sanitizer builds are slow

QString Text(const char* text) { return QString::fromUtf8(text); }

class StationWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UnitBus units = ChooseUnitBus(bus.Path());
        InstallHidBackend(units.backend);
        makeWatcher = units.makeWatcher;
        site = files.Write("site.txt", FormatPropertyFile(unitsim::PlausibleBlock(kTemperatureHumidityNode, 1)));
        std::filesystem::create_directory(files.File("labels"));
    }
    void TearDown() override
    {
        window.reset();
        InstallHidBackend(nullptr);
    }

    std::string AddUnit(const std::string& serial, bool plugged = false)
    {
        unitsim::UnitConfig config;
        config.serial = serial;
        config.block = unitsim::PlausibleBlock(kTemperatureHumidityNode, 1);
        config.plugged = plugged;
        return sim.AddUnit(config);
    }
    std::string PortOf(const std::string& unit) const
    {
        return std::filesystem::path(sim.EntryPaths(unit).front()).filename().string();
    }
    std::size_t Writes(const std::string& unit) const
    {
        std::size_t writes = 0;
        for (const auto& request : sim.Requests(unit)) writes += request.frame.at(0) == kWriteCommand;
        return writes;
    }

    // A plan whose rows are bound to these serial numbers.
    StationSettings Settings(const std::vector<std::string>& rowsFor)
    {
        StationSettings settings;
        settings.order.file = site;
        settings.order.items = {"channel"};
        settings.provision.dbPath = files.File("record.db");
        settings.provision.operatorName = "alice";
        settings.provision.stationName = "bench-3";
        settings.labels.kind = LabelOutput::Kind::PdfFolder;
        settings.labels.folder = files.File("labels");
        if (!rowsFor.empty()) {
            std::string csv = "serial,unit-id\n";
            for (std::size_t i = 0; i < rowsFor.size(); ++i) csv += rowsFor[i] + "," + std::to_string(21 + i) + "\n";
            settings.provision.planPath = files.Write("plan.csv", csv);
        }
        return settings;
    }

    void Open(const StationSettings& settings, bool start = true)
    {
        window = std::make_unique<StationWindow>(settings, start, makeWatcher);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        if (start) {
            ASSERT_TRUE(WaitFor([&] { return Status() == Text(kWaitingForUnitsText); })) << Status().toStdString();
        }
    }

    bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kDeadlineMs); }
    const UnitTileState* Tile(const std::string& unit) const { return window->Board().Tile(PortOf(unit)); }
    TileState StateOf(const std::string& unit) const
    {
        const UnitTileState* tile = Tile(unit);
        return tile ? tile->state : TileState::Waiting;
    }
    QPushButton* Button(const char* text) const
    {
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (button->text() == Text(text) && button->isVisible()) return button;
        return nullptr;
    }
    QLabel* LabelSaying(const QString& start) const
    {
        for (QLabel* label : window->findChildren<QLabel*>())
            if (label->isVisible() && label->text().startsWith(start)) return label;
        return nullptr;
    }
    QString Status() const
    {
        for (const char* text : {kWaitingForUnitsText, kStoppingText, kClosingText, kStationStoppedText, kCheckingText})
            if (LabelSaying(Text(text))) return Text(text);
        return {};
    }
    std::vector<ProvisionAttempt> Attempts() const
    {
        std::string error;
        const auto store = OpenRecordStore(files.File("record.db"), error, RecordAccess::Read);
        std::vector<ProvisionAttempt> attempts;
        if (store) store->History("", attempts, error);
        return attempts;
    }
    // Saves the window as name.png when a person asked for pictures.
    void Picture(const QString& name) const
    {
        const QImage frame = window->grab().toImage();
        ASSERT_FALSE(frame.isNull());
        if (const char* dir = std::getenv("UNITSETTER_SCREENSHOT_DIR")) {
            QDir().mkpath(QString::fromLocal8Bit(dir));
            EXPECT_TRUE(frame.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png"))));
        }
    }

    RecordingPrompter prompter;
    TempDir bus;
    TempDir files;
    unitsim::Simulator sim{bus.Path()};
    std::function<std::unique_ptr<DeviceWatcher>()> makeWatcher;
    std::string site;
    std::unique_ptr<StationWindow> window;
};

TEST_F(StationWindowTest, EachOutcomeShowsOnItsTileInTheCountsAndTheRecordWithALabelOnlyForAVerifiedUnit)
{
    const std::string ok = AddUnit("A1");
    const std::string mismatch = AddUnit("B2");
    // B2 answers its first piece as written but keeps its old bytes.
    ASSERT_TRUE(sim.SetFault(mismatch, unitsim::Fault::DropWrite, unitsim::FaultOn(0)));
    const std::string noRow = AddUnit("C3");
    const std::string pulled = AddUnit("E5");
    ASSERT_TRUE(sim.SetFault(pulled, unitsim::Fault::Late, unitsim::FaultOn(100)));
    Open(Settings({"A1", "B2", "E5"}));
    ASSERT_TRUE(sim.PlugTogether({ok, mismatch, noRow, pulled}));
    ASSERT_TRUE(WaitFor([&] { return Writes(pulled) >= 2; }));
    ASSERT_TRUE(sim.Unplug(pulled));
    ASSERT_TRUE(WaitFor([&] { return window->Board().Serving() == 0 && window->Board().Tiles().size() == 4; }));

    EXPECT_EQ(StateOf(ok), TileState::Ok);
    EXPECT_EQ(StateOf(mismatch), TileState::Failed);
    EXPECT_EQ(StateOf(noRow), TileState::Refused);
    EXPECT_EQ(StateOf(pulled), TileState::Failed);
    EXPECT_TRUE(Tile(pulled)->unplugged) << "a tile stays once its unit is pulled";
    for (const std::string& unit : {mismatch, noRow, pulled})
        EXPECT_FALSE(Tile(unit)->reason.empty()) << unit << " says why";
    EXPECT_EQ(Tile(ok)->values, (ItemValues{{"unit-id", "21"}})) << "the row's values";
    EXPECT_EQ(Tile(ok)->planRow, 1);
    EXPECT_NE(LabelSaying(Text(kOkSymbol) + QStringLiteral(" ") + Text(kOkCountText) + QStringLiteral(" 1")), nullptr);
    EXPECT_NE(LabelSaying(Text(kFailedSymbol) + QStringLiteral(" ") + Text(kFailedCountText) + QStringLiteral(" 2")),
              nullptr);
    EXPECT_NE(LabelSaying(Text(kRefusedSymbol) + QStringLiteral(" ") + Text(kRefusedCountText) + QStringLiteral(" 1")),
              nullptr);
    EXPECT_EQ(window->Board().Failures().size(), 3u);

    const std::vector<ProvisionAttempt> attempts = Attempts();
    EXPECT_EQ(attempts.size(), 4u) << "the record holds every attempt";
    auto* table = window->findChild<QTableWidget*>();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(WaitFor([&] { return table->rowCount() == 4; })) << "the record's table follows";
    ASSERT_TRUE(WaitFor([&] { return !std::filesystem::is_empty(files.File("labels")); }));
    std::vector<std::string> labels;
    for (const auto& entry : std::filesystem::directory_iterator(files.File("labels")))
        labels.push_back(entry.path().filename());
    ASSERT_EQ(labels.size(), 1u) << "a label for the verified unit alone";
    EXPECT_NE(labels[0].find("A1"), std::string::npos);

    // The tile's button prints it once more.
    QPushButton* reprint = Button(kReprintText);
    ASSERT_NE(reprint, nullptr);
    reprint->click();
    EXPECT_TRUE(WaitFor([&] {
        return std::distance(std::filesystem::directory_iterator(files.File("labels")),
                             std::filesystem::directory_iterator()) == 2;
    }));
    Picture(QStringLiteral("station"));
}

TEST_F(StationWindowTest, AStopLetsTheWriteInHandEndAndBeRecordedFirst)
{
    const std::string slow = AddUnit("S9");
    ASSERT_TRUE(sim.SetFault(slow, unitsim::Fault::Late, unitsim::FaultOn(100)));
    Open(Settings({}));
    ASSERT_TRUE(sim.Plug(slow));
    ASSERT_TRUE(WaitFor([&] { return Writes(slow) >= 1; }));
    QPushButton* stop = Button(kStopButtonText);
    ASSERT_NE(stop, nullptr);
    stop->click();
    EXPECT_EQ(Status(), Text(kStoppingText)) << "the window says it waits for the write";
    ASSERT_TRUE(WaitFor([&] { return Status() == Text(kStationStoppedText); }));
    EXPECT_EQ(StateOf(slow), TileState::Ok);
    EXPECT_EQ(Writes(slow), 8u);
    const std::vector<ProvisionAttempt> attempts = Attempts();
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].outcome, "ok");
    EXPECT_FALSE(window->Serving());
    QPushButton* back = Button(kBackButtonText);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEnabled());
}

TEST_F(StationWindowTest, AScannedPlanNameSwitchesThePlanAskingWhileAUnitIsServedAndASerialShowsItsAttempts)
{
    const std::string a = AddUnit("A1");
    StationSettings settings = Settings({"A1", ""});
    Open(settings);
    ASSERT_TRUE(sim.Plug(a));
    ASSERT_TRUE(WaitFor([&] { return StateOf(a) == TileState::Ok; }));
    // A second plan in the same record.
    {
        std::string error;
        auto store = OpenRecordStore(settings.provision.dbPath, error);
        ASSERT_TRUE(store) << error;
        ASSERT_TRUE(store->EnterPlan({"line-8", "serial,unit-id", {{1, "", ",31"}}}, PlanEntry::Refuse, error)) << error;
    }
    // Typed as a scanner types, with the stop button in focus.
    const auto scan = [&](const QString& text) {
        QPushButton* stop = Button(kStopButtonText);
        stop->setFocus();
        QTest::keyClicks(stop, text);
        QTest::keyClick(stop, Qt::Key_Return);
    };
    scan(QStringLiteral("A1"));
    auto* tabs = window->findChild<QTabWidget*>();
    auto* table = window->findChild<QTableWidget*>();
    ASSERT_TRUE(WaitFor([&] { return tabs->currentIndex() == 1 && table->rowCount() == 1; }));
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("A1"));
    EXPECT_TRUE(window->Serving()) << "Enter ended the scan; it pressed no button";

    // With a unit in hand the operator is asked first, and a No keeps the plan.
    const std::string slow = AddUnit("S9");
    ASSERT_TRUE(sim.SetFault(slow, unitsim::Fault::Late, unitsim::FaultOn(100)));
    ASSERT_TRUE(sim.Plug(slow));
    ASSERT_TRUE(WaitFor([&] { return StateOf(slow) == TileState::Writing; }));
    prompter.SetNextAnswer(false);
    scan(QStringLiteral("line-8"));
    ASSERT_TRUE(WaitFor([&] { return prompter.Questions().size() == 1; }));
    EXPECT_NE(prompter.Questions()[0].find("line-8"), std::string::npos);
    const QLabel* summary = LabelSaying(Text(kSummaryFileText).arg(QString::fromStdString(site)));
    ASSERT_NE(summary, nullptr);
    EXPECT_FALSE(summary->text().contains(QStringLiteral("line-8")));
    prompter.SetNextAnswer(true);
    scan(QStringLiteral("line-8"));
    // The unit in hand ends first, then the station serves the new plan.
    ASSERT_TRUE(WaitFor([&] {
        summary = LabelSaying(Text(kSummaryFileText).arg(QString::fromStdString(site)));
        return summary && summary->text().contains(Text(kSummaryPlanText).arg(QStringLiteral("line-8"))) &&
               Status() == Text(kWaitingForUnitsText);
    }));
    EXPECT_EQ(Writes(slow), 8u) << "the write in hand was not cut";
    EXPECT_EQ(prompter.Questions().size(), 2u);
}

// On a laptop's 1366 x 768 at a scale factor of 1.25 (tests/station/
// CMakeLists.txt), and crisp at 2: the window fits the screen, every button
// shows whole, every control a user reaches speaks a name.
TEST_F(StationWindowTest, FitsTheScreenAndEveryControlSpeaksAName)
{
    QAccessible::setActive(true);
    const std::string a = AddUnit("A1");
    const std::string b = AddUnit("B2");
    ASSERT_TRUE(sim.SetFault(b, unitsim::Fault::DropWrite, unitsim::FaultOn(0)));
    Open(Settings({"A1", "B2"}), false);
    const QRect available = window->screen()->availableGeometry();
    const auto checkPage = [&](const char* page) {
        SCOPED_TRACE(page);
        QApplication::processEvents();
        EXPECT_TRUE(available.contains(window->frameGeometry()))
            << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " on " << available.width()
            << "x" << available.height();
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            // A spin box's own edit speaks through the spin box.
            const bool partOfAnother = qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) != nullptr;
            if (!widget->isVisibleTo(window.get()) || widget->focusPolicy() == Qt::NoFocus || partOfAnother ||
                qobject_cast<QScrollBar*>(widget) || widget->inherits("QTabBar") || !widget->isEnabled())
                continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            const QString name = accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
            EXPECT_FALSE(name.isEmpty()) << widget->metaObject()->className() << " has no name";
            if (auto* button = qobject_cast<QPushButton*>(widget)) {
                // The caption whole: the button is at least as wide as its text.
                EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
                    << button->text().toStdString();
                // Where the screen is small, it scrolls into view as the focus reaches it.
                for (QWidget* up = button->parentWidget(); up; up = up->parentWidget())
                    if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(button);
                const QRect shown(button->mapTo(window.get(), QPoint(0, 0)), button->size());
                EXPECT_TRUE(window->rect().contains(shown)) << button->text().toStdString() << " out of the window";
            }
        }
    };
    Picture(QStringLiteral("station_setup"));
    checkPage("first page");
    QPushButton* start = Button(kStartButtonText);
    ASSERT_NE(start, nullptr);
    start->click();
    ASSERT_TRUE(WaitFor([&] { return Status() == Text(kWaitingForUnitsText); }));
    ASSERT_TRUE(sim.PlugTogether({a, b}));
    ASSERT_TRUE(WaitFor([&] { return window->Board().Serving() == 0 && window->Board().Tiles().size() == 2; }));
    checkPage("running");
}

}  // namespace
