// The built station in a real window against simulated units, as the line
// uses it: units plugged in together, one pulled mid-write, one refused for
// want of a row, a label for each verified unit, the window closed during a
// write, the first page filled and started, a barcode scanner's input.
// What the window shows is read from outside through AT-SPI, as a screen
// reader reads it; keys come through xdotool.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "files/property_file_writer.h"
#include "record/record_store.h"
#include "screen_process/x_session.h"
#include "station_process/atspi_session.h"
#include "support/temp_dir.h"
#include "unitsim/sim_ti_txt.h"
#include "unitsim/simulator.h"

namespace {

constexpr int kDeadlineMs = 90000;  // sanitizer builds under load are slow
constexpr int kPollMs = 100;
// The node type of both the site block and the simulated units' blocks, so that the station's
// settings fit the units.
constexpr std::uint8_t kTemperatureHumidityNode = 0x01;
// Compared with a request frame's first byte to tell writes from the other requests.
constexpr std::uint8_t kWriteCommand = 0x12;
// AtspiSession::Tree compares this with the program's accessible name in full, not by its start.
const QString kApplication = QStringLiteral("unitsetter-station");
// What the window says, as its texts have it.
const QString kOkState = QStringLiteral("○ 完了");
const QString kFailedState = QStringLiteral("× 失敗");
const QString kRefusedState = QStringLiteral("△ 書込みなし");
const QString kClosingWords = QStringLiteral("書込み中のユニットの終了を待っています。");

bool PollUntil(const std::function<bool()>& done, int deadlineMs = kDeadlineMs)
{
    return PollEvery(kPollMs, deadlineMs, done);
}

class StationWindowProcess : public ::testing::Test {
protected:
    // Without a display or an accessibility bus the tests are skipped, while a missing
    // command-line tool fails them. After that it sets the paths that StartServing passes on.
    void SetUp() override
    {
        if (!x.SkipReason().empty()) GTEST_SKIP() << x.SkipReason();
        if (!a11y.SkipReason().empty()) GTEST_SKIP() << a11y.SkipReason();
        ASSERT_EQ(MissingTool({"xprop", "xwininfo", "xdotool", "pdftotext", "pdftoppm", "zbarimg"}), "")
            << "scripts/install-deps.sh installs them";
        site = files.Write("site.txt", FormatPropertyFile(unitsim::PlausibleBlock(kTemperatureHumidityNode, 1)));
        record = files.File("record.db");
        labels = files.File("labels");
        std::filesystem::create_directory(labels);
    }

    // Units start unplugged unless asked otherwise, so a test can plug them in once the station is
    // serving. The result is the simulator's handle for the unit, used in its later calls.
    std::string AddUnit(const std::string& serial, bool plugged = false)
    {
        unitsim::UnitConfig config;
        config.serial = serial;
        config.block = unitsim::PlausibleBlock(kTemperatureHumidityNode, 1);
        config.plugged = plugged;
        return sim.AddUnit(config);
    }

    // The serial column stays empty, so a row is not tied to one unit. Plan(2) gives ",21" and
    // ",22" below the heading, and the number of rows limits how many units can be written.
    std::string Plan(int rows)
    {
        std::string csv = "serial,unit-id\n";
        for (int i = 0; i < rows; ++i) csv += "," + std::to_string(21 + i) + "\n";
        return files.Write("plan.csv", csv);
    }

    // The station on the bus with the options; its window shown.
    void Start(std::vector<std::string> options)
    {
        // The display's variables come first, then the accessibility session's. The runtime folder
        // is the one a11y was made with, so the station and the buses share it.
        EnvChanges env = x.Env();
        for (const auto& change : a11y.Env()) env.push_back(change);
        env.emplace_back("QT_QPA_PLATFORM", "xcb");
        env.emplace_back("XDG_RUNTIME_DIR", session.Path());
        std::vector<std::string> argv{UNITSETTER_STATION_PROGRAM, "--bus", bus.Path()};
        argv.insert(argv.end(), options.begin(), options.end());
        program.emplace(argv, env);
        ASSERT_TRUE(program->Started());
        // Also ends when the program exits, so a crash at start fails at the check below at once
        // and not after the whole deadline.
        ASSERT_TRUE(PollUntil([&] {
            const auto windows = x.ViewableWindows(program->Pid());
            if (!windows.empty()) window = windows.front();
            return !window.empty() || !program->Running();
        }));
        ASSERT_TRUE(program->Running());
    }
    void StartServing(std::vector<std::string> options)
    {
        // The common options go in front of the test's own, with the site file as the first
        // argument.
        options.insert(options.begin(), {site, "--items", "channel", "--db", record, "--label-pdf", labels});
        Start(options);
        // The prompt to connect a unit shows that the station is ready; a test that plugs units in
        // after this sees them arrive while it serves.
        ASSERT_TRUE(PollUntil([&] { return !Find(QStringLiteral("label"), QStringLiteral("ユニットを接続")).role.isEmpty(); }))
            << "the station did not start: " << Tree().size() << " objects";
    }

    std::vector<AccessibleNode> Tree() const { return a11y.Tree(kApplication); }
    // When nothing matches, the node is empty, so callers test role.isEmpty(): a node that was
    // found has the role they asked for.
    AccessibleNode Find(const QString& role, const QString& name) const
    {
        return FindNode(Tree(), role, name).value_or(AccessibleNode{});
    }
    // Each tile's spoken name ("ポート P ○ 完了"), by port.
    std::map<QString, QString> Tiles() const
    {
        // Each tile makes two entries, its state under the port and its reason under the port with
        // " why" added, so the size is twice the number of tiles.
        std::map<QString, QString> tiles;
        for (const AccessibleNode& node : Tree()) {
            // Other objects may carry names that begin with the same word, so labels, buttons and
            // progress bars are left out and only the tile itself counts.
            if (!node.showing || node.role == QStringLiteral("label") || node.role == QStringLiteral("push button") ||
                node.role == QStringLiteral("progress bar") || !node.name.startsWith(QStringLiteral("ポート ")))
                continue;
            // Split at spaces, "ポート P ○ 完了" has P as field 1. The state is everything from field 2
            // on, because "○ 完了" holds a space itself.
            const QString port = node.name.section(QLatin1Char(' '), 1, 1);
            tiles[port] = node.name.section(QLatin1Char(' '), 2);
            tiles[port + QStringLiteral(" why")] = node.description;
        }
        return tiles;
    }
    // The file name of the unit's first entry path is the port the tile names, so the unit must
    // have an entry. A port without a tile yet gives an empty string, which lets a poll go on.
    QString TileOf(const std::string& label) const
    {
        return Tiles()[QString::fromStdString(std::filesystem::path(sim.EntryPaths(label).front()).filename())];
    }
    // Matches the start of a label, number included: "× 失敗 1" is a count of one as long as the
    // counts stay below ten, as they do with up to four units.
    bool CountSays(const QString& words) const { return !Find(QStringLiteral("label"), words).role.isEmpty(); }

    // Adds one for each request whose frame begins with the write command. The count grows while a
    // write runs, so tests also use it to see how far the write has come.
    std::size_t Writes(const std::string& unit) const
    {
        std::size_t writes = 0;
        for (const auto& request : sim.Requests(unit)) writes += request.frame.at(0) == kWriteCommand;
        return writes;
    }

    // Opens the record for reading on each call, also while the station is still running. If it
    // cannot be opened the list is empty, and the callers' size checks fail.
    std::vector<ProvisionAttempt> Attempts() const
    {
        std::string error;
        const auto store = OpenRecordStore(record, error, RecordAccess::Read);
        std::vector<ProvisionAttempt> attempts;
        if (store) store->History("", attempts, error);
        return attempts;
    }

    // The program's exit status once it ended by itself.
    std::optional<std::string> Ended(int timeoutMs = kDeadlineMs) { return program->Finish(timeoutMs); }

    // Order matters here: the folders come before the simulator and the session that take their
    // paths, and program comes after all of these, so it is destroyed before the simulator,
    // display and buses it uses.
    TempDir session;
    TempDir bus;
    TempDir files;
    unitsim::Simulator sim{bus.Path()};
    XSession x;
    AtspiSession a11y{session.Path()};
    std::optional<ChildProcess> program;
    std::string window;
    std::string site;
    std::string record;
    std::string labels;
};

TEST_F(StationWindowProcess, FourUnitsPluggedTogetherEndGreenEachRecordedAndLabelled)
{
    const std::vector<std::string> units{AddUnit("A1"), AddUnit("B2"), AddUnit("C3"), AddUnit("D4")};
    StartServing({"--plan", Plan(4)});
    ASSERT_TRUE(sim.PlugTogether(units));
    ASSERT_TRUE(PollUntil([&] {
        const auto tiles = Tiles();
        // The reasons are in the map too, but only an entry equal to the whole state text counts,
        // so four means four green tiles.
        return std::count_if(tiles.begin(), tiles.end(), [](const auto& t) { return t.second == kOkState; }) == 4;
    })) << "tiles: " << Tiles().size();
    EXPECT_TRUE(CountSays(kOkState + QStringLiteral(" 4")));
    EXPECT_TRUE(CountSays(QStringLiteral("× 失敗 0")));

    const std::vector<ProvisionAttempt> attempts = Attempts();
    ASSERT_EQ(attempts.size(), 4u);
    // A set drops repeats, so four entries in it prove that units plugged in at the same moment
    // did not share a plan row.
    std::set<int> rows;
    for (const ProvisionAttempt& attempt : attempts) {
        EXPECT_EQ(attempt.outcome, "ok") << attempt.serial;
        EXPECT_FALSE(attempt.port.empty());
        ASSERT_TRUE(attempt.planRow);
        rows.insert(*attempt.planRow);
    }
    EXPECT_EQ(rows.size(), 4u) << "no row twice";

    // A's label: its text and its QR code hold its unit ID and serial number.
    const auto a = std::find_if(attempts.begin(), attempts.end(), [](const auto& at) { return at.serial == "A1"; });
    ASSERT_NE(a, attempts.end());
    // Which unit gets which row is not fixed when all arrive together, so A1's unit ID is taken
    // from the record and not assumed to be 21.
    const auto given = std::find_if(a->values.begin(), a->values.end(), [](const auto& v) { return v.first == "unit-id"; });
    ASSERT_NE(given, a->values.end());
    const std::string unitId = given->second;
    std::string pdf;
    // The tiles can turn green before the label file is there, so its file is waited for as well.
    ASSERT_TRUE(PollUntil([&] {
        for (const auto& entry : std::filesystem::directory_iterator(labels))
            if (entry.path().filename().string().find("-A1.pdf") != std::string::npos) pdf = entry.path();
        return !pdf.empty();
    }));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(labels), std::filesystem::directory_iterator()), 4)
        << "one label per verified unit";
    const auto text = RunTool({"pdftotext", pdf, "-"});
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("A1"), std::string::npos) << *text;
    EXPECT_NE(text->find("unit-id " + unitId), std::string::npos) << *text;
    ASSERT_TRUE(RunTool({"pdftoppm", "-r", "300", "-png", "-singlefile", pdf, files.File("a1")}));
    const auto code = RunTool({"zbarimg", "--raw", "-q", files.File("a1.png")});
    ASSERT_TRUE(code);
    // The newline closes the value, so a longer serial number that begins with A1 would not pass.
    // The unit ID may be the last line, so it is sought without one.
    EXPECT_NE(code->find("serial=A1\n"), std::string::npos) << *code;
    EXPECT_NE(code->find("unit-id=" + unitId), std::string::npos) << *code;
}

TEST_F(StationWindowProcess, AUnitPulledMidWriteTurnsRedWithTheReasonAndTheOthersStayGreen)
{
    const std::string slow = AddUnit("S9");
    // Slow enough to be pulled between its pieces.
    ASSERT_TRUE(sim.SetFault(slow, unitsim::Fault::Late, unitsim::FaultOn(150)));
    const std::vector<std::string> units{AddUnit("A1"), AddUnit("B2"), slow};
    StartServing({"--plan", Plan(3)});
    ASSERT_TRUE(sim.PlugTogether(units));
    // A whole write takes 8 pieces, as the closing test counts, so after two the unit is still in
    // the middle of it.
    ASSERT_TRUE(PollUntil([&] { return Writes(slow) >= 2; }));
    // The port is looked up while the unit is still plugged in, as its tile has to be found after
    // it is gone.
    const QString slowPort = QString::fromStdString(std::filesystem::path(sim.EntryPaths(slow).front()).filename());
    ASSERT_TRUE(sim.Unplug(slow));
    // Waits for the red tile and both green ones together, since the units finish in no fixed
    // order.
    ASSERT_TRUE(PollUntil([&] {
        const auto tiles = Tiles();
        return tiles.count(slowPort) && tiles.at(slowPort) == kFailedState &&
               std::count_if(tiles.begin(), tiles.end(), [](const auto& t) { return t.second == kOkState; }) == 2;
    }));
    const auto tiles = Tiles();
    EXPECT_FALSE(tiles.at(slowPort + QStringLiteral(" why")).trimmed().isEmpty()) << "the reason shows on the tile";
    EXPECT_TRUE(CountSays(QStringLiteral("× 失敗 1")));
    const std::vector<ProvisionAttempt> attempts = Attempts();
    EXPECT_EQ(attempts.size(), 3u) << "the record holds every attempt";
    EXPECT_EQ(std::count_if(attempts.begin(), attempts.end(), [](const auto& at) { return at.outcome == "failed"; }), 1);
}

TEST_F(StationWindowProcess, AUnitWithNoRowLeftIsRefusedAndRecorded)
{
    const std::string a = AddUnit("A1");
    const std::string b = AddUnit("B2");
    StartServing({"--plan", Plan(1)});
    ASSERT_TRUE(sim.Plug(a));
    // A has to be done before B is plugged in; otherwise either of them could take the only row.
    ASSERT_TRUE(PollUntil([&] { return TileOf(a) == kOkState; }));
    ASSERT_TRUE(sim.Plug(b));
    ASSERT_TRUE(PollUntil([&] { return TileOf(b) == kRefusedState; }));
    EXPECT_EQ(Writes(b), 0u) << "nothing written to a refused unit";
    EXPECT_TRUE(CountSays(QStringLiteral("△ 書込みなし 1")));
    const std::vector<ProvisionAttempt> attempts = Attempts();
    ASSERT_EQ(attempts.size(), 2u);
    // The tests rely on the newest attempt coming first: B2 was plugged in second and is expected
    // at index 0.
    EXPECT_EQ(attempts[0].serial, "B2");
    EXPECT_EQ(attempts[0].outcome, "refused");
}

TEST_F(StationWindowProcess, ClosingDuringAWriteWaitsForItAndRecordsIt)
{
    const std::string slow = AddUnit("S9");
    ASSERT_TRUE(sim.SetFault(slow, unitsim::Fault::Late, unitsim::FaultOn(150)));
    // No plan is given, so the unit needs no row and only the closing is under test.
    StartServing({});
    ASSERT_TRUE(sim.Plug(slow));
    ASSERT_TRUE(PollUntil([&] { return Writes(slow) >= 1; }));
    // A logout or kill ends the window through its close, as its close box does.
    ASSERT_EQ(::kill(program->Pid(), SIGTERM), 0);
    // Ends on the closing message or on the program's exit, and the next line tells the two apart:
    // still running means it is waiting for the write.
    ASSERT_TRUE(PollUntil([&] { return !Find(QStringLiteral("label"), kClosingWords).role.isEmpty() || !program->Running(); }));
    EXPECT_TRUE(program->Running()) << "the window went before its write ended";
    // The station has to exit by itself. Only then are the write count and the record final, so
    // both are read after this.
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Writes(slow), 8u) << "every piece went out";
    const std::vector<ProvisionAttempt> attempts = Attempts();
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].outcome, "ok");
}

}  // namespace
