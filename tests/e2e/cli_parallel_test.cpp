// provision --parallel against the simulator: every unit on a hub served at
// once, each with its own plan row, attempt, line and trace lines, each
// failing alone, and Ctrl-C in the middle of a batch.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/cli_items_fixture.h"
#include "e2e/replay_support.h"
#include "protocol/exchange.h"
#include "support/terminal_screen.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    return fields;
}

// provision --parallel on a thread of its own, stopped as Ctrl-C stops it;
// the units wait unplugged until plugged in together.
class ParallelProvision : public CliItems {
protected:
    void Start(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--bus", bus.Path(), "provision", site, "--items", "interval", "--db", record});
        running.emplace(
            [args](std::ostream& out, std::ostream& err, CliStop* stop) { return RunCli(args, out, err, stop); });
    }
    void TearDown() override
    {
        running.reset();
        CliItems::TearDown();
    }
    std::string Unit(const std::string& serial, const std::string& label = "")
    {
        unitsim::UnitConfig config;
        config.serial = serial;
        config.label = label;
        config.block = unitsim::PlausibleBlock(kTemperatureHumidityNode, 1);
        config.plugged = false;
        return sim.AddUnit(config);
    }
    std::string Plan(int rows, const std::map<int, std::string>& bound = {})
    {
        std::string text = "serial,unit-id\n";
        for (int row = 1; row <= rows; ++row)
            text += (bound.count(row) ? bound.at(row) : "") + "," + std::to_string(100 + row) + "\n";
        return files.Write("plan.csv", text);
    }

    // The whole lines written so far, by their unit's port (the last field).
    std::map<std::string, std::vector<std::string>> LinesByPort()
    {
        const std::string written = running->Out();
        std::istringstream text(written.substr(0, written.rfind('\n') + 1));
        std::map<std::string, std::vector<std::string>> lines;
        for (std::string line; std::getline(text, line);) lines[Fields(line).back()].push_back(line);
        return lines;
    }
    std::size_t LineCount()
    {
        std::size_t count = 0;
        for (const auto& [port, lines] : LinesByPort()) count += lines.size();
        return count;
    }
    bool WaitFor(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
        return done();
    }
    bool WaitForLines(std::size_t count)
    {
        return WaitFor([&] { return LineCount() >= count; });
    }
    static std::string Port(const unitsim::Simulator& sim, const std::string& unit)
    {
        return std::filesystem::path(sim.EntryPaths(unit).at(0)).filename();
    }
    // SERIAL, TYPE and RESULT of the unit's one line.
    std::string Head(const std::string& unit)
    {
        const auto lines = LinesByPort()[Port(sim, unit)];
        if (lines.size() != 1) return std::to_string(lines.size()) + " lines";
        const std::vector<std::string> fields = Fields(lines[0]);
        return fields.at(0) + "\t" + fields.at(1) + "\t" + fields.at(2);
    }
    std::vector<ProvisionAttempt> History()
    {
        std::string error;
        const std::unique_ptr<RecordStore> store = OpenRecordStore(record, error, RecordAccess::Read);
        std::vector<ProvisionAttempt> attempts;
        EXPECT_TRUE(store && store->History("", attempts, error)) << error;
        return attempts;
    }

    const std::string site = BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 1));
    const std::string record = files.File("record.db");
    std::optional<e2e::UntilInterrupted> running;
};

// Eight units plugged in together, two of them without a serial number and
// one whose row is bound to its serial: each gets a row of its own.
TEST_F(ParallelProvision, EightUnitsPluggedTogetherEachGetTheirOwnRow)
{
    std::vector<std::string> units;
    for (int i = 0; i < 6; ++i) units.push_back(Unit("S" + std::to_string(i)));
    units.push_back(Unit("", "blank1"));
    units.push_back(Unit("", "blank2"));
    const std::string plan = Plan(10, {{4, "S5"}});
    Start({"--plan", plan, "--parallel"});
    ASSERT_TRUE(sim.PlugTogether(units));
    ASSERT_TRUE(WaitForLines(8)) << running->Out();
    running->Interrupt();
    EXPECT_EQ(running->Finish(), 0) << running->Err();

    for (const std::string& unit : units) EXPECT_EQ(Head(unit).substr(Head(unit).find('\t')), "\t0x01\tok") << unit;
    EXPECT_EQ(Head(units[6]), "(none)\t0x01\tok");
    std::set<int> ids;
    for (const std::string& unit : units) ids.insert(sim.GetBlock(unit)->at(0));
    EXPECT_EQ(ids.size(), 8u) << "a unit ID of each unit's own";
    EXPECT_EQ(sim.GetBlock(units[5])->at(0), 104) << "the row bound to S5";

    const std::vector<ProvisionAttempt> attempts = History();
    ASSERT_EQ(attempts.size(), 8u);
    std::set<std::string> ports;
    std::set<int> rows;
    for (const ProvisionAttempt& attempt : attempts) {
        EXPECT_EQ(attempt.outcome, "ok");
        ports.insert(attempt.port);
        rows.insert(attempt.planRow.value_or(0));
    }
    EXPECT_EQ(ports.size(), 8u);
    EXPECT_EQ(rows.size(), 8u);
    EXPECT_NE(running->Err().find("provisioning ended: 8 ok, 0 failed, 0 refused\n"), std::string::npos)
        << running->Err();
}

// One unit pulled while its pieces go out fails alone and gives its row
// back; one slow to answer holds up none of the others.
TEST_F(ParallelProvision, APulledUnitFailsAloneAndASlowOneHoldsUpNoOther)
{
    std::vector<std::string> units;
    for (int i = 0; i < 6; ++i) units.push_back(Unit("S" + std::to_string(i)));
    ASSERT_TRUE(sim.SetFault(units[1], unitsim::Fault::UnplugAfter, unitsim::FaultOn(8 + 3)));
    ASSERT_TRUE(sim.SetFault(units[2], unitsim::Fault::Late, unitsim::FaultOn(60)));
    Start({"--plan", Plan(6), "--parallel"});
    ASSERT_TRUE(sim.PlugTogether(units));
    // All but the slow one are done before it is.
    ASSERT_TRUE(WaitForLines(5)) << running->Out();
    EXPECT_EQ(LinesByPort()[Port(sim, units[2])].size(), 0u) << running->Out();
    ASSERT_TRUE(WaitForLines(6)) << running->Out();
    running->Interrupt();
    EXPECT_EQ(running->Finish(), 1);  // a unit failed

    EXPECT_EQ(Head(units[1]), std::string("S1\t0x01\tfailed: ") + std::string(kExchangeFailedText));
    for (const std::size_t i : {0, 2, 3, 4, 5}) EXPECT_EQ(Head(units[i]), "S" + std::to_string(i) + "\t0x01\tok");
    EXPECT_NE(running->Err().find("S1 on " + Port(sim, units[1]) + ": failed, unplug it"), std::string::npos)
        << running->Err();
    const e2e::CliRun status = e2e::RunCliArgs({"plan", "status", "--db", record});
    EXPECT_NE(status.out.find("5 used\t0 claimed\t1 free"), std::string::npos) << status.out;
}

// Ctrl-C while two of four units are being written: no further unit
// starts, the two finish and are recorded, the summary counts all four.
TEST_F(ParallelProvision, CtrlCMidBatchLetsTheWritesInHandEnd)
{
    std::vector<std::string> units;
    for (int i = 0; i < 4; ++i) units.push_back(Unit("S" + std::to_string(i)));
    // Answers a little late, as over USB, so that neither unit in hand is
    // done before the other has begun its pieces.
    for (const std::string& unit : units) sim.SetFault(unit, unitsim::Fault::Late, unitsim::FaultOn(20));
    std::mutex mutex;
    std::set<std::thread::id> writing;
    clock.SetOnSleep([&](std::chrono::milliseconds pause) {
        std::lock_guard lock(mutex);
        // Once both have a first piece out.
        if (pause == 200ms && writing.insert(std::this_thread::get_id()).second && writing.size() == 2)
            running->Interrupt();
    });
    Start({"--parallel", "2"});
    ASSERT_TRUE(sim.PlugTogether(units));
    ASSERT_TRUE(WaitFor([&] { return running->Ended(); }));
    EXPECT_EQ(running->Finish(), 0) << running->Err();
    clock.SetOnSleep(nullptr);

    std::size_t written = 0;
    for (const std::string& unit : units) {
        const std::size_t pieces = Writes(unit);
        EXPECT_TRUE(pieces == 0 || pieces == 8) << unit << ": " << pieces;
        written += pieces == 8;
    }
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(LineCount(), 2u);
    EXPECT_EQ(History().size(), 2u);
    EXPECT_NE(running->Err().find("provisioning ended: 2 ok, 0 failed, 0 refused, 2 not served\n"), std::string::npos)
        << running->Err();
}

// Two units of one serial number: the row bound to it goes to one of them.
TEST_F(ParallelProvision, ARowBoundToASerialGoesToOneUnitOfIt)
{
    const std::vector<std::string> units = {Unit("S1", "first"), Unit("S1", "second"), Unit("S2")};
    Start({"--plan", Plan(3, {{1, "S1"}}), "--parallel"});
    ASSERT_TRUE(sim.PlugTogether(units));
    ASSERT_TRUE(WaitForLines(3)) << running->Out();
    running->Interrupt();
    EXPECT_EQ(running->Finish(), 3);  // refused, none failed

    std::multiset<std::string> results = {Head(units[0]), Head(units[1])};
    EXPECT_EQ(results.count("S1\t0x01\tok"), 1u) << running->Out();
    const std::string refused = Head(units[0]) == "S1\t0x01\tok" ? units[1] : units[0];
    EXPECT_EQ(Head(refused).rfind("S1\t-\trefused: its plan row 1 ", 0), 0u) << Head(refused);
    EXPECT_TRUE(sim.Requests(refused).empty());
    EXPECT_EQ(Head(units[2]), "S2\t0x01\tok");
}

// --json: each event of a unit, in order, each a line of its own.
TEST_F(ParallelProvision, JsonTellsEveryEventOfEachUnit)
{
    const std::string unit = Unit("S1");
    Start({"--parallel", "--json"});
    ASSERT_TRUE(sim.PlugTogether({unit}));
    ASSERT_TRUE(WaitFor([&] { return running->Out().find("\"event\":\"verified\"") != std::string::npos; }));
    sim.Unplug(unit);
    ASSERT_TRUE(WaitFor([&] { return running->Out().find("\"event\":\"left\"") != std::string::npos; }));
    running->Interrupt();
    EXPECT_EQ(running->Finish(), 0) << running->Err();

    std::istringstream lines(running->Out());
    std::vector<std::string> events;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("{\"version\":1,\"event\":\"", 0), 0u) << line;
        EXPECT_NE(line.find("\"port\":\"" + Port(sim, unit) + "\",\"serial\":\"S1\""), std::string::npos) << line;
        const std::size_t start = line.find("\"event\":\"") + 9;
        events.push_back(line.substr(start, line.find('"', start) - start));
    }
    std::vector<std::string> expected = {"seen", "claimed", "reading"};
    expected.insert(expected.end(), 8, "pieceWritten");
    expected.insert(expected.end(), {"verifying", "verified", "left"});
    EXPECT_EQ(events, expected);
}

TEST_F(ParallelProvision, ParallelTakesACountOfUnits)
{
    for (const char* bad : {"0", "1001", "99999999999"}) {
        const e2e::CliRun run = Run({"provision", site, "--items", "interval", "--parallel", bad, "--db", record});
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_EQ(run.err.rfind("--parallel takes a number of units from 1 to 1000", 0), 0u) << run.err;
    }
}

// With several units at once, each traced frame names its unit.
TEST_F(ParallelProvision, TheTraceNamesEachLinesUnit)
{
    const std::vector<std::string> units = {Unit("S1"), Unit("S2")};
    const std::string trace = files.File("frames.trace");
    running.emplace([&](std::ostream& out, std::ostream& err, CliStop* stop) {
        return RunCli({"--bus", bus.Path(), "--trace", trace, "provision", site, "--items", "interval", "--db", record,
                       "--parallel"},
                      out, err, stop);
    });
    ASSERT_TRUE(sim.PlugTogether(units));
    ASSERT_TRUE(WaitForLines(2)) << running->Out();
    running->Interrupt();
    EXPECT_EQ(running->Finish(), 0);

    std::ifstream in(trace);
    std::map<std::string, std::size_t> sent;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ", 0) == 0) continue;
        const std::size_t unit = line.find(" unit=");
        ASSERT_NE(unit, std::string::npos) << line;
        const std::string name = line.substr(unit + 6, line.find(' ', unit + 6) - unit - 6);
        sent[name] += line.find(" send ") != std::string::npos;
    }
    // Each unit's read, eight pieces and read back.
    EXPECT_EQ(sent, (std::map<std::string, std::size_t>{{Port(sim, units[0]), 24}, {Port(sim, units[1]), 24}}));
}

// A unit that failed on a hub, met again from the station's trace: the
// trace gives that unit's lines alone to its replay, and provisioning it
// written on its own with the same order fails the same way.
TEST_F(ParallelProvision, AUnitOfAHubsTraceIsReplayedAlone)
{
    const std::vector<std::string> units = {Unit("S1"), Unit("S2")};
    // S2 keeps every piece's old bytes.
    ASSERT_TRUE(sim.SetFault(units[1], unitsim::Fault::DropWrite, unitsim::FaultOn()));
    const std::string trace = files.File("hub.trace");
    running.emplace([&](std::ostream& out, std::ostream& err, CliStop* stop) {
        return RunCli({"--bus", bus.Path(), "--trace", trace, "provision", site, "--items", "interval", "--set",
                       "unit-id=9", "--db", record, "--parallel"},
                      out, err, stop);
    });
    ASSERT_TRUE(sim.PlugTogether(units));
    ASSERT_TRUE(WaitForLines(2)) << running->Out();
    running->Interrupt();
    EXPECT_EQ(running->Finish(), 1);

    e2e::ReplayedUnit again(trace, true, Port(sim, units[1]));
    const e2e::ReplayedRun replayed = again.Run({"write", site, "--items", "interval", "--set", "unit-id=9"});
    EXPECT_EQ(replayed.run.status, 1);
    EXPECT_NE(replayed.run.err.find(kReadBackDiffersText), std::string::npos) << replayed.run.err;
    EXPECT_EQ(replayed.progress.replayed, replayed.progress.traced);
    EXPECT_EQ(replayed.progress.traced, 24u) << "the read, eight pieces and the read back of that unit alone";
    EXPECT_EQ(replayed.progress.unheld, 0u);
}

// The program on a terminal of 100 columns: one line per port, rewritten
// in place until its unit is done, the totals below, and each unit's line
// above them.
TEST_F(ParallelProvision, OnATerminalEachPortHasALineUpdatedInPlace)
{
    const std::vector<std::string> units = {Unit("S1"), Unit("S2")};
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 100;
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int terminal = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(terminal, 1);
        ::dup2(null, 2);
        ::execl(UNITSETTER_CLI_PATH, UNITSETTER_CLI_PATH, "--bus", bus.Path().c_str(), "provision", site.c_str(),
                "--items", "interval", "--db", record.c_str(), "--parallel", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    std::string shown;
    const auto readUntil = [&](const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (shown.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd fd{master, POLLIN, 0};
            if (::poll(&fd, 1, 50) <= 0) continue;
            char chunk[4096];
            const ssize_t got = ::read(master, chunk, sizeof chunk);
            if (got <= 0) break;
            shown.append(chunk, static_cast<std::size_t>(got));
        }
        return shown.find(text) != std::string::npos;
    };
    // Plugged in before or after its start, the program finds them.
    ASSERT_TRUE(sim.PlugTogether(units));
    EXPECT_TRUE(readUntil("ok 2  failed 0  refused 0  serving 0  waiting 0")) << shown;
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    TerminalScreen screen;
    screen.Take(shown);
    const std::vector<std::string> rows = screen.Rows();
    ASSERT_EQ(rows.size(), 5u) << shown;
    std::set<std::string> unitLines = {rows[0].substr(0, rows[0].find('\t') + 1) + Fields(rows[0]).back(),
                                       rows[1].substr(0, rows[1].find('\t') + 1) + Fields(rows[1]).back()};
    EXPECT_EQ(unitLines, (std::set<std::string>{"S1\t" + Port(sim, units[0]), "S2\t" + Port(sim, units[1])}));
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(rows[2 + i].rfind(Port(sim, units[i]) + "  S" + std::to_string(i + 1), 0), 0u) << rows[2 + i];
        EXPECT_EQ(rows[2 + i].substr(rows[2 + i].size() - 4), "  ok") << rows[2 + i];
    }
    EXPECT_EQ(rows[4], "ok 2  failed 0  refused 0  serving 0  waiting 0");
}

}  // namespace
