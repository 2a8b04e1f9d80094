// provision on the command line against the simulator: units served one
// at a time, each with its own plan row or counted values, every attempt in
// the record, and history showing it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "block/field_codecs.h"
#include "common/sha256.h"
#include "e2e/cli_items_fixture.h"
#include "files/property_file_texts.h"
#include "operations/operation_texts.h"
#include "operations/provision_values.h"
#include "version.h"

namespace {

using namespace std::chrono_literals;
using e2e::CliRun;

// provision on a thread of its own, stopped as Ctrl-C stops it. (A serial
// number of one character names a unit without one by its place.)
class Provision : public CliItems {
protected:
    // Puts the bus, the command word and the record in front, so args holds what follows
    // "provision". It must come before Interrupt, Finish, Err and Lines, which use running without
    // a check.
    void Start(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--bus", bus.Path(), "provision", "--db", record});
        // The lambda holds its own copy of args, because the command goes on running on its thread
        // after Start has returned.
        running.emplace([args](std::ostream& out, std::ostream& err, CliStop* stop) {
            return RunCli(args, out, err, stop);
        });
    }
    void Interrupt() { running->Interrupt(); }
    int Finish() { return running->Finish(); }
    // Its standard error, once finished.
    std::string Err() const { return running->Err(); }
    void TearDown() override
    {
        // The run goes first, while the bus and the simulator it works on still stand; the base
        // then takes those down.
        running.reset();
        CliItems::TearDown();
    }

    // The whole lines written so far: one being written is not one yet.
    std::vector<std::string> Lines()
    {
        // Works on one copy of the output, since the command may be writing meanwhile. Without a
        // newline, rfind gives npos, npos + 1 wraps to 0 and the text is empty. From
        // "A1\t0x01\tok\nC3" the tail "C3" is left for a later call.
        const std::string written = running->Out();
        std::istringstream text(written.substr(0, written.rfind('\n') + 1));
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }
    // Waits for the count'th line; empty after a deadline.
    std::string Line(std::size_t count)
    {
        // count starts at 1. The loop looks again every 2 ms for up to 20 seconds, so a command
        // that hangs fails the test's comparison with an empty string instead of blocking it.
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (Lines().size() < count && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
        const std::vector<std::string> lines = Lines();
        return lines.size() >= count ? lines[count - 1] : std::string();
    }
    // SERIAL, TYPE and RESULT of a line.
    static std::string Head(const std::string& line)
    {
        std::size_t tab = 0;
        // Finds the third tab: the first search starts at 0, the later ones just behind the last
        // hit. In "A1\t0x01\tok\t..." the tabs are at 2, 7 and 10, so the first 10 characters are
        // returned. With fewer than three tabs, tab ends as npos and the whole line is returned.
        for (int i = 0; i < 3 && tab != std::string::npos; ++i) tab = line.find('\t', tab + (i ? 1 : 0));
        return line.substr(0, tab);
    }

    // The running command, later runs and the history calls share this path, which is how a test
    // sees what an earlier run recorded.
    const std::string record = files.File("record.db");
    // Empty until Start, as the command line differs from test to test.
    std::optional<e2e::UntilInterrupted> running;
};

TEST_F(Provision, ServesUnitsOneAtATimeAndLogsEach)
{
    unitsim::Block site = unitsim::PlausibleBlock(kTemperatureHumidityNode, 42);
    // Byte 0 of the block is the unit id and byte 2 the channel. The file therefore asks for 42
    // and 40, the numbers D's failure text names on its left side.
    site[2] = 40;
    const std::string log = files.File("units.csv");
    // The second argument is the unit id the unit starts with, and false leaves it unplugged until
    // sim.Plug. D starts with 4, hence "unit-id 42 -> 4" below.
    const std::string a = AddUnit("A1", 1, false);
    const std::string b = AddUnit("B2", 2, false);
    const std::string c = AddUnit("C3", 3, false);
    const std::string d = AddUnit("D4", 4, false);
    // D answers its first piece as written but keeps its bytes.
    ASSERT_TRUE(sim.SetFault(d, unitsim::Fault::DropWrite, unitsim::FaultOn(0)));
    Start({BlockFile("site.txt", site), "--items", "unit-id,channel", "--log", log});

    sim.Plug(a);
    EXPECT_EQ(Head(Line(1)), "A1\t0x01\tok");
    sim.Plug(c);  // while A is connected
    EXPECT_EQ(Head(Line(2)), "C3\t-\trefused: 2 units connected");
    // The refusal comes before any talk with C, which is also why its type is shown as "-".
    EXPECT_TRUE(sim.Requests(c).empty());
    // C is not plugged in again: A's leaving is enough for the waiting command to take C up, so
    // one plug of C yields two lines.
    sim.Unplug(a);  // C is alone now
    EXPECT_EQ(Head(Line(3)), "C3\t0x01\tok");
    sim.Unplug(c);
    sim.Plug(b);
    EXPECT_EQ(Head(Line(4)), "B2\t0x01\tok");
    sim.Unplug(b);
    sim.Plug(d);
    EXPECT_EQ(Head(Line(5)),
              "D4\t0x01\tfailed: the unit read back otherwise than written: unit-id 42 -> 4; channel 40 -> 60");
    Interrupt();
    // The failed write makes the status 1. A refusal alone does not:
    // CountedValuesStepPerUnitUpToTheItemsRange has one and ends with 0.
    EXPECT_EQ(Finish(), 1);  // a unit failed

    for (const std::string& unit : {a, b, c}) {
        EXPECT_EQ(sim.GetBlock(unit)->at(0), 42) << unit;
        EXPECT_EQ(sim.GetBlock(unit)->at(2), 40) << unit;
    }
    // Exactly five, so neither the interrupt nor the units' leaving printed a line of its own.
    EXPECT_EQ(Lines().size(), 5u);
    const std::string csv = ReadWholeFile(log);
    std::istringstream rows(csv);
    std::vector<std::string> cells;
    // Cuts each row at its second comma, leaving serial and type. The second search starts one
    // past the first comma; that works here because neither cell holds a comma.
    for (std::string row; std::getline(rows, row);) cells.push_back(row.substr(0, row.find(',', row.find(',') + 1)));
    EXPECT_EQ(cells, (std::vector<std::string>{"serial,type", "A1,0x01", "C3,-", "C3,0x01", "B2,0x01", "D4,0x01"})) << csv;
}

// A dry run checks what a run checks at its start and shows what each plan
// row would give, with a unit connected that a run would serve at once.
TEST_F(Provision, ADryRunChecksAndShowsEachRowTouchingNoUnitAndNoRecord)
{
    const std::string a = AddUnit("A1", 1);
    const std::string site = BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 1));
    const std::string plan = files.Write("plan.csv", "serial,unit-id\nA1,21\n,22\n");
    const std::string fresh = files.File("fresh.db");
    CliRun run = Run({"provision", site, "--items", "interval", "--set", "channel=40", "--plan", plan, "--db", fresh,
                      "--dry-run"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "row 1\tA1\tchannel=40; unit-id=21\nrow 2\t-\tchannel=40; unit-id=22\n");
    EXPECT_EQ(run.err.rfind("dry run: " + site + ", items interval, set channel=40, plan ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("; nothing is written\n"), std::string::npos) << run.err;
    run = Run({"provision", site, "--items", "interval", "--plan", plan, "--db", fresh, "--dry-run", "--json"});
    EXPECT_EQ(run.out, R"({"version":1,"row":1,"serial":"A1","values":{"unit-id":"21"}})"
                       "\n"
                       R"({"version":1,"row":2,"serial":null,"values":{"unit-id":"22"}})"
                       "\n");
    run = Run({"provision", site, "--items", "interval", "--count", "unit-id=7", "--db", fresh, "--dry-run"});
    EXPECT_EQ(run.out, "every unit\t-\t-\n");
    EXPECT_NE(run.err.find(", count unit-id from 7; nothing is written\n"), std::string::npos) << run.err;

    // What a run would refuse at its start, a dry run refuses alike.
    run = Run({"provision", site, "--items", "interval", "--plan", files.Write("bad.csv", "serial,unit-id\n,21\n,300\n"),
               "--db", fresh, "--dry-run"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(": row 2: unit-id: "), std::string::npos) << run.err;
    // A plan by name is read from a record that is there, and none is made.
    run = Run({"provision", site, "--items", "interval", "--plan-name", "site", "--db", fresh, "--dry-run"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no record to read: " + fresh), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_TRUE(sim.Requests(a).empty());

    ASSERT_EQ(e2e::RunCliArgs({"plan", "load", plan, "--name", "site", "--db", record}).status, 0);
    run = Run({"provision", site, "--items", "interval", "--plan-name", "site", "--db", record, "--dry-run"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "row 1\tA1\tunit-id=21\nrow 2\t-\tunit-id=22\n");
    EXPECT_EQ(e2e::RunCliArgs({"plan", "status", "--db", record}).out, "site\t2 rows\t0 used\t0 claimed\t2 free\n");
    EXPECT_EQ(e2e::RunCliArgs({"history", "--db", record}).out, "");
    EXPECT_TRUE(sim.Requests(a).empty());
}

// The interrupt arrives while pieces of the block are still to be sent. Stopping there would leave
// the unit with a mixture of old and new bytes, so the write must run to its end before the
// command does.
TEST_F(Provision, AnInterruptDuringAWriteLetsItEnd)
{
    unitsim::Block site = unitsim::PlausibleBlock(kTemperatureHumidityNode, 42);
    const std::string a = AddUnit("A1", 1, false);
    // Set before Start, so the first pause cannot be missed. The hook runs for each pause and
    // picks out those of 200 ms, so Interrupt may be called more than once.
    clock.SetOnSleep([&](std::chrono::milliseconds pause) {
        if (pause == 200ms) Interrupt();  // after the first piece
    });
    Start({BlockFile("site.txt", site), "--items", "unit-id"});
    sim.Plug(a);
    EXPECT_EQ(Head(Line(1)), "A1\t0x01\tok");
    EXPECT_EQ(Finish(), 0);
    // The hook refers to this test, so it is taken out again, and only after Finish, when the
    // command no longer pauses.
    clock.SetOnSleep(nullptr);
    EXPECT_EQ(sim.GetBlock(a)->at(0), 42);
    // Eight pieces make up the whole block: although one item was chosen and the interrupt came
    // after the first piece, the other seven were still written.
    EXPECT_EQ(Writes(a), 8u);
}

// An operator who pulls a unit mid-write and plugs it straight back in,
// before the write has given up, means it to be tried again.
TEST_F(Provision, AUnitPluggedBackInDuringItsWriteIsServedAgain)
{
    const std::string a = AddUnit("A1", 1, false);
    bool replugged = false;  // on provision's thread only
    clock.SetOnSleep([&](std::chrono::milliseconds pause) {
        if (pause != 200ms || replugged) return;  // after the first piece
        replugged = true;
        sim.Unplug(a);
        sim.Plug(a);
    });
    Start({BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 42)), "--items", "unit-id"});
    sim.Plug(a);
    EXPECT_EQ(Head(Line(1)).rfind("A1\t0x01\tfailed", 0), 0u) << Line(1);
    EXPECT_EQ(Head(Line(2)), "A1\t0x01\tok");
    Interrupt();
    EXPECT_EQ(Finish(), 1);
    clock.SetOnSleep(nullptr);
    EXPECT_EQ(sim.GetBlock(a)->at(0), 42);
}

// A unit another program held is not counted; once it is let go, nothing
// of its own changes: another HID device coming is when it is seen. (With
// --parallel a held unit is refused at once, with its reason.)
TEST_F(Provision, AUnitLetGoByAnotherProgramIsServedAtTheNextDeviceChange)
{
    const std::string a = AddUnit("H1", 1);
    sim.SetFault(a, unitsim::Fault::HeldExclusively, unitsim::FaultOn());
    unitsim::UnitConfig foreign;
    foreign.serial = "KB";
    foreign.vendorId = 0x1234;
    foreign.plugged = false;
    const std::string keyboard = sim.AddUnit(foreign);
    Start({BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 42)), "--items", "unit-id"});
    std::this_thread::sleep_for(100ms);
    sim.ClearFaults(a);
    EXPECT_TRUE(Lines().empty());
    ASSERT_TRUE(sim.Plug(keyboard));
    EXPECT_EQ(Head(Line(1)), "H1\t0x01\tok");
    Interrupt();
    EXPECT_EQ(Finish(), 0) << Err();
    EXPECT_TRUE(sim.Requests(keyboard).empty());
}

TEST_F(Provision, AUnitThatDoesNotAnswerAtFirstIsTriedAgain)
{
    // A silent unit costs a full timeout for the request it leaves unanswered; 10 ms keeps that
    // wait short.
    clock.SetIoTimeout(10ms);
    const std::string a = AddUnit("A1", 1, false);
    sim.SetFault(a, unitsim::Fault::Silent, unitsim::FaultFor(1));
    Start({BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 42)), "--items", "unit-id"});
    sim.Plug(a);
    EXPECT_EQ(Head(Line(1)), "A1\t0x01\tok");
    EXPECT_EQ(sim.GetBlock(a)->at(0), 42);
    // The unanswered try belongs to the same attempt: it gets no line of its own, and the unit
    // need not be plugged in again.
    EXPECT_EQ(Lines().size(), 1u);
    clock.SetIoTimeout(std::nullopt);
}

TEST_F(Provision, TriesTheOrderOnTheFileFirst)
{
    const std::string a = AddUnit("A1", 1);
    const std::string site = BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 42));
    // An offset of 10.5 breaks a rule that the file alone can settle, so the error opens with the
    // file's path and not with a unit's serial.
    const CliRun run = Run({"provision", site, "--items", "unit-id", "--set", "temperature-offset=10.5"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, site + ": temperature-offset: " + kTemperatureOffsetMessage + "\n" +
                           std::string(kInvalidEntryText) + "\n");
    // A1 is connected all along, so an empty request list shows that the check came before any
    // contact.
    EXPECT_TRUE(sim.Requests(a).empty());
}


// Units plugged in one after another, each unplugged once its line is out.
class ProvisionFleet : public Provision {
protected:
    // Serves the unit and returns the head of its line.
    std::string Serve(const std::string& unit)
    {
        sim.Plug(unit);
        // lines counts the lines taken so far in this run, so a test must get its lines through
        // Serve alone and start one run at most. After a timeout the head is empty and the
        // caller's comparison fails.
        const std::string head = Head(Line(++lines));
        // A unit left plugged in would have the next one refused with "2 units connected".
        sim.Unplug(unit);
        return head;
    }
    // One string per printed line, the newest attempt first. args narrows or changes the output: a
    // serial keeps that unit's attempts, and with --json they come together on a single line.
    std::vector<std::string> History(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), {"history", "--db", record});
        const CliRun run = e2e::RunCliArgs(args);
        EXPECT_EQ(run.status, 0) << run.err;
        std::istringstream text(run.out);
        std::vector<std::string> rows;
        for (std::string row; std::getline(text, row);) rows.push_back(row);
        return rows;
    }
    std::size_t lines = 0;
};

// A serial number is the unit's to choose: escapes in it must not reach the
// terminal, nor a formula the spreadsheet that opens the log.
TEST_F(ProvisionFleet, AHostileSerialIsShownEscapedAndLoggedAsText)
{
    const unitsim::Block site = unitsim::PlausibleBlock(kTemperatureHumidityNode, 42);
    const std::string log = files.File("units.csv");
    // The serial begins like a formula and goes on with a terminal sequence, from ESC to BEL, that
    // sets a window title.
    const std::string unit = AddUnit("=1+2\x1b]0;owned\x07", 1, false);
    Start({BlockFile("site.txt", site), "--items", "unit-id", "--log", log});
    const std::string shown = "=1+2\\x1B]0;owned\\x07";
    EXPECT_EQ(Serve(unit), shown + "\t0x01\tok");
    Interrupt();
    EXPECT_EQ(Finish(), 0);

    const std::string csv = ReadWholeFile(log);
    // The leading newline pins the serial to the start of a row. The apostrophe inside the quotes
    // is what makes a spreadsheet take the cell as text; history, checked next, shows the serial
    // without it.
    EXPECT_NE(csv.find("\n\"'" + shown + "\","), std::string::npos) << csv;
    const std::vector<std::string> history = History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_NE(history[0].find("\t" + shown + "\t"), std::string::npos) << history[0];
    // Standard error is searched as well, since the progress messages name the unit too.
    for (const std::string& text : {running->Out(), Err(), csv, history[0]})
        EXPECT_EQ(text.find_first_of("\x1b\x07"), std::string::npos);
}

TEST_F(ProvisionFleet, EachUnitGetsItsPlanRowAndTheRecordKeepsEvery)
{
    // Row 5 belongs to U5; the others go in order.
    std::string plan = "unit-id,serial,channel\n";
    // Builds rows such as "11,,", "12,,40" and "15,U5,". An empty serial leaves the row to
    // whichever unit comes next.
    for (int row = 1; row <= 10; ++row)
        plan += std::to_string(10 + row) + "," + (row == 5 ? "U5" : "") + "," + (row == 2 ? "40" : "") + "\n";
    std::vector<std::string> units;
    // Eleven units for ten rows, so the last finds none. U5 comes tenth, which means row 5 has to
    // be passed over while the units before it are served.
    for (int i = 0; i < 11; ++i) units.push_back(AddUnit(i == 9 ? "U5" : "U" + std::to_string(10 + i), 1, false));
    // The first unit drops a piece once: its row goes back to the plan and
    // to the next unit.
    ASSERT_TRUE(sim.SetFault(units[0], unitsim::Fault::DropWrite, unitsim::FaultFor(1, 0)));
    Start({BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 1)), "--items", "interval",
           "--plan", files.Write("plan.csv", plan)});

    // The failure gives row 1 back. U11 then takes it and gets id 11, and U10 on its second try
    // takes row 2, with id 12 and channel 40.
    EXPECT_EQ(Serve(units[0]).rfind("U10\t0x01\tfailed: the unit read back otherwise", 0), 0u);
    EXPECT_EQ(Serve(units[1]), "U11\t0x01\tok");
    EXPECT_EQ(Serve(units[0]), "U10\t0x01\tok");
    // Units 2 to 8 take rows 3, 4 and 6 to 10; unit 9 is U5 and finds row 5 still kept for it.
    for (std::size_t i = 2; i < 10; ++i) EXPECT_EQ(Serve(units[i]), units[i] + "\t0x01\tok");
    EXPECT_EQ(Serve(units[10]), "U20\t-\trefused: no plan row is left for it");
    EXPECT_TRUE(sim.Requests(units[10]).empty());
    Interrupt();
    EXPECT_EQ(Finish(), 1);  // the first try failed

    // Rows in order, U5's own row to U5, the failed unit's row to the next.
    const std::vector<std::uint8_t> ids = {12, 11, 13, 14, 16, 17, 18, 19, 20, 15};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(sim.GetBlock(units[i])->at(0), ids[i]) << units[i];
    EXPECT_EQ(sim.GetBlock(units[0])->at(2), 40);
    // Row 3 has an empty channel cell, so this unit ends with 60, the value a plausible block
    // holds.
    EXPECT_EQ(sim.GetBlock(units[2])->at(2), 60);
    EXPECT_NE(Err().find("waiting for units: "), std::string::npos) << Err();
    // This count is from the start of the run, before a row is handed out.
    EXPECT_NE(Err().find("plan.csv (10 of 10 rows left)"), std::string::npos) << Err();
    EXPECT_NE(Err().find("U10: failed, unplug it and plug it in again to try again\n"), std::string::npos);
    EXPECT_NE(Err().find("U11: writing\nU11: done, unplug it\n"), std::string::npos);
    EXPECT_NE(Err().find("provisioning ended: 10 ok, 1 failed, 1 refused\n"), std::string::npos);

    const std::vector<std::string> rows = History();
    // One entry per attempt, not per unit: 10 ok, 1 failed and 1 refused, with U10 appearing
    // twice.
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_NE(rows.front().find("\tU20\t-\trefused\tno plan row is left for it"), std::string::npos) << rows.front();
    EXPECT_EQ(rows.back().rfind("1\t", 0), 0u);
    const std::vector<std::string> u5 = History({"U5"});
    ASSERT_EQ(u5.size(), 1u);
    EXPECT_NE(u5[0].find("\tU5\t0x01\tok\trow 5\tread back: as written\tunit-id=15\tinterval="), std::string::npos) << u5[0];
    EXPECT_NE(u5[0].find("\tunit-id=15"), std::string::npos) << u5[0];
    // Both of U10's attempts are on this one line: the good one with row 2 and id 12, the failed
    // one with row 1, although U11 used that row afterwards.
    const std::vector<std::string> u10 = History({"U10", "--json"});
    ASSERT_EQ(u10.size(), 1u);
    EXPECT_NE(u10[0].find(R"("outcome":"ok")"), std::string::npos);
    EXPECT_NE(u10[0].find(R"("outcome":"failed")"), std::string::npos);
    EXPECT_NE(u10[0].find(R"("planRow":2,"values":{"unit-id":"12",)"), std::string::npos) << u10[0];
    EXPECT_NE(u10[0].find(R"("planRow":1,)"), std::string::npos) << u10[0];

    // A replacement for U5 from its recorded block: the same values.
    const std::string id = u5[0].substr(0, u5[0].find('\t'));
    const std::string saved = files.File("u5.txt");
    ASSERT_EQ(e2e::RunCliArgs({"history", "--db", record, "--block", id, "-o", saved}).status, 0);
    // Serve has unplugged the units before it, so R5 is the one connected unit and the write below
    // needs no choice.
    const std::string replacement = AddUnit("R5", 3);
    ASSERT_EQ(Run({"write", saved, "--all"}).status, 0);
    EXPECT_EQ(sim.GetBlock(replacement)->at(0), 15);
}

TEST_F(ProvisionFleet, CountedValuesStepPerUnitUpToTheItemsRange)
{
    const std::string a = AddUnit("A1", 1, false);
    const std::string b = AddUnit("B2", 1, false);
    const std::string c = AddUnit("C3", 1, false);
    Start({BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 1)), "--items", "channel",
           "--count", "unit-id=253"});
    EXPECT_EQ(Serve(a), "A1\t0x01\tok");
    EXPECT_EQ(Serve(b), "B2\t0x01\tok");
    EXPECT_EQ(Serve(c).rfind("C3\t-\trefused: the counted values are used up: unit-id: value 1 has no entry '255'", 0),
              0u);
    EXPECT_EQ(sim.GetBlock(a)->at(0), 253);
    EXPECT_EQ(sim.GetBlock(b)->at(0), 254);
    EXPECT_TRUE(sim.Requests(c).empty());
    Interrupt();
    EXPECT_EQ(Finish(), kCliRefused);

    // A start value already out of range is refused before any unit.
    const CliRun run = Run({"provision", BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 1)),
                            "--items", "channel", "--count", "unit-id=300", "--db", record});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("--count: unit-id: value 1 has no entry '300'", 0), 0u) << run.err;
}

TEST_F(ProvisionFleet, AddressesStepAcrossTheirBytes)
{
    const std::string a = AddUnit("A1", 1, false, 0xFE);
    const std::string b = AddUnit("B2", 1, false, 0xFE);
    Start({BlockFile("base.txt", unitsim::PlausibleBlock(0xFE, 1)), "--items", "unit-id", "--count",
           "ip-address=192.168.1.255", "--count", "unit-id=20"});
    EXPECT_EQ(Serve(a), "A1\t0xFE\tok");
    EXPECT_EQ(Serve(b), "B2\t0xFE\tok");
    Interrupt();
    EXPECT_EQ(Finish(), 0);
    const std::vector<std::string> rows = History();
    ASSERT_EQ(rows.size(), 2u);
    // History lists the newest first, so rows[0] is B2 with the second values and rows[1] is A1
    // with the start values.
    EXPECT_NE(rows[0].find("unit-id=21\tip-address=192.168.2.0"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("unit-id=20\tip-address=192.168.1.255"), std::string::npos) << rows[1];
    EXPECT_EQ(sim.GetBlock(b)->at(0), 21);
}

TEST_F(ProvisionFleet, APlanIsCheckedWholeBeforeAnyUnitIsTouched)
{
    const std::string a = AddUnit("A1", 1);
    const std::string site = BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 1));
    const struct {
        const char* plan;
        std::string err;
    } cases[] = {
        {"unit-id\n11\nabc\n", ": row 2: unit-id: value 1 has no entry 'abc'"},
        {"unit-id,temperature-offset\n11,0.0\n12,10.5\n", std::string(": row 2: temperature-offset: ") + kTemperatureOffsetMessage},
        {"unit-id,colour\n11,red\n", ": column 'colour' is neither serial nor an item key"},
        {"serial,unit-id\nA1,11\nA1,12\n", ": line 3: serial A1 has a row already"},
        {"serial,unit-id\nA1,11,3\n", ": line 2: 3 cells, the header names 2"},
        {"unit-id,led\n11,on\n", ": row 1: led: this unit type does not let the item be ticked"},
        {"serial,relay\nA1,\"on,off\n", ": line 2: a quote is not closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan);
        const std::string plan = files.Write("plan.csv", c.plan);
        const CliRun run = Run({"provision", site, "--items", "channel", "--plan", plan, "--db", files.File("r.db")});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(("\n" + run.err).find("\n" + plan + c.err), std::string::npos) << run.err;
    }
    // A file beyond any plan is refused before it is read into memory.
    const std::string huge = files.Write("huge.csv", "unit-id\n11\n");
    ASSERT_EQ(::truncate(huge.c_str(), kMaxPlanFileBytes + 1), 0);
    const CliRun run = Run({"provision", site, "--items", "channel", "--plan", huge, "--db", files.File("r.db")});
    EXPECT_EQ(run.status, 1);
    // Only the start is shown: a plan read whole would be echoed whole.
    EXPECT_TRUE(run.err == huge + ": the plan cannot be read (larger than 16 MiB)\n") << run.err.substr(0, 300);
    EXPECT_TRUE(sim.Requests(a).empty());
}

// The program killed while it writes a unit: the record holds every unit
// before it whole, and the next run hands out the rows not used up.
TEST_F(ProvisionFleet, TheRecordOutlivesAKillDuringAWrite)
{
    const std::string a = AddUnit("A1", 1, false);
    const std::string b = AddUnit("B2", 1, false);
    const std::string site = BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 1));
    const std::string plan = files.Write("plan.csv", "unit-id\n31\n32\n");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(UNITSETTER_CLI_PATH, UNITSETTER_CLI_PATH, "--bus", bus.Path().c_str(), "provision", site.c_str(),
                "--items", "channel", "--plan", plan.c_str(), "--db", record.c_str(), "--lease", "5",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    const auto until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
        return done();
    };
    sim.Plug(a);
    // The record is there once the program has opened it.
    EXPECT_TRUE(until([&] { return e2e::RunCliArgs({"history", "--db", record}).status == 0 && History().size() == 1; }));
    sim.Unplug(a);
    sim.Plug(b);
    EXPECT_TRUE(until([&] { return Writes(b) > 0; }));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    sim.Unplug(b);

    const std::vector<std::string> rows = History();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].find("\tA1\t0x01\tok\trow 1\t"), std::string::npos) << rows[0];
    // The dead station's claim on row 2 runs out with its lease.
    const auto claimed = [&] {
        return e2e::RunCliArgs({"plan", "status", "--db", record}).out.find("1 used\t1 claimed") != std::string::npos;
    };
    EXPECT_TRUE(claimed());
    EXPECT_TRUE(until([&] { return !claimed(); }));
    lines = 0;  // a run of its own, with the defaults
    Start({site, "--items", "channel", "--plan", plan});
    EXPECT_EQ(Serve(b), "B2\t0x01\tok");
    EXPECT_EQ(sim.GetBlock(b)->at(0), 32);
}

// A plan replaced while a station serves it: each unit gets the values its
// claimed row holds in the record at the claim, and a unit whose row was
// replaced while it was written is not said to be ok.
TEST_F(ProvisionFleet, AReplacedPlanIsServedAsTheRecordHoldsIt)
{
    const auto load = [&](const std::string& csv) {
        return e2e::RunCliArgs({"plan", "load", files.Write("plan.csv", csv), "--name", "r", "--replace", "--db", record});
    };
    ASSERT_EQ(load("unit-id\n111\n112\n113\n").status, 0);
    const std::string r1 = AddUnit("R1", 1, false);
    const std::string r2 = AddUnit("R2", 1, false);
    const std::string r3 = AddUnit("R3", 1, false);
    Start({BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 1)), "--items", "interval",
           "--plan-name", "r", "--lease", "30"});
    EXPECT_EQ(Serve(r1), "R1\t0x01\tok");
    EXPECT_EQ(sim.GetBlock(r1)->at(0), 111);

    // Other values and a column more.
    const e2e::CliRun replaced = load("unit-id,channel\n121,40\n122,40\n123,40\n124,40\n");
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(Serve(r2), "R2\t0x01\tok");
    const std::vector<std::string> r2History = History({"R2"});
    ASSERT_EQ(r2History.size(), 1u);
    const std::size_t rowAt = r2History[0].find("\trow ");
    ASSERT_NE(rowAt, std::string::npos) << r2History[0];
    const int row = std::stoi(r2History[0].substr(rowAt + 5));
    EXPECT_EQ(sim.GetBlock(r2)->at(0), 120 + row);
    EXPECT_EQ(sim.GetBlock(r2)->at(2), 40);
    EXPECT_NE(r2History[0].find("unit-id=" + std::to_string(120 + row) + "\tchannel=40"), std::string::npos)
        << r2History[0];

    // Replaced again while R3 is written: its row is no longer its own.
    bool again = false;
    clock.SetOnSleep([&](std::chrono::milliseconds pause) {
        if (pause == 200ms && !std::exchange(again, true)) {
            EXPECT_EQ(load("unit-id\n131\n132\n133\n134\n135\n").status, 0);
        }
    });
    const std::string r3Line = Serve(r3);
    clock.SetOnSleep(nullptr);
    EXPECT_EQ(r3Line.rfind("R3\t0x01\tfailed: ", 0), 0u) << r3Line;
    EXPECT_NE(r3Line.find("plan row"), std::string::npos) << r3Line;
    Interrupt();
    EXPECT_EQ(Finish(), 1);
    EXPECT_NE(Err().find("R3: failed, unplug it and plug it in again to try again"), std::string::npos) << Err();
    const std::vector<std::string> r3History = History({"R3"});
    ASSERT_EQ(r3History.size(), 1u);
    EXPECT_NE(r3History[0].find("\tR3\t0x01\tfailed\t"), std::string::npos) << r3History[0];
    // Nor does it hold a row of the new plan.
    const e2e::CliRun status = e2e::RunCliArgs({"plan", "status", "--db", record});
    EXPECT_NE(status.out.find("\t0 claimed\t"), std::string::npos) << status.out;
}

// A unit that comes back: who wrote it where, with which program and which
// order file, and which units got a value, for a lot report.
TEST_F(ProvisionFleet, EachAttemptNamesItsOperatorStationVersionAndOrderFile)
{
    const std::string a = AddUnit("A1", 1, false);
    const std::string b = AddUnit("B2", 1, false);
    const std::string site = BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 1));
    const std::string plan = files.Write("plan.csv", "unit-id\n31\n32\n");
    Start({site, "--items", "channel", "--plan", plan, "--operator", "alice", "--station", "line-7-a"});
    EXPECT_EQ(Serve(a), "A1\t0x01\tok");
    Interrupt();
    EXPECT_EQ(Finish(), 0);
    lines = 0;  // a run of its own, with the defaults
    Start({site, "--items", "channel", "--plan", plan});
    EXPECT_EQ(Serve(b), "B2\t0x01\tok");
    Interrupt();
    EXPECT_EQ(Finish(), 0);

    const std::vector<std::string> rows = History();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].find("\t" + StationName() + "\tB2\t0x01\tok\t"), std::string::npos) << rows[0];
    EXPECT_EQ(rows[0].substr(rows[0].rfind('\t')), "\tby " + LoginName()) << rows[0];
    EXPECT_NE(rows[1].find("\tline-7-a\tA1\t0x01\tok\t"), std::string::npos) << rows[1];
    EXPECT_EQ(rows[1].substr(rows[1].rfind('\t')), "\tby alice") << rows[1];

    const std::string hash = Sha256Hex(ReadWholeFile(site));
    const std::vector<std::string> json = History({"--json", "--operator", "alice", "--station", "line-7-a"});
    ASSERT_EQ(json.size(), 1u);
    EXPECT_NE(json[0].find(R"("station":"line-7-a","operator":"alice","serial":"A1")"), std::string::npos) << json[0];
    EXPECT_NE(json[0].find(std::string(R"("version":")") + kProjectVersion + R"(","orderSha256":")" + hash + "\""),
              std::string::npos)
        << json[0];

    const std::vector<std::string> csv = History({"--csv", "--where", "unit-id=32"});
    ASSERT_EQ(csv.size(), 2u);
    EXPECT_EQ(csv[0], "id,time,station,operator,serial,type,plan,row,outcome,verification,values,detail,version,"
                      "order_sha256,port");
    EXPECT_NE(csv[1].find("," + StationName() + "," + LoginName() + ",B2,0x01," + plan +
                          ",2,ok,as written,unit-id=32; channel=60,," + kProjectVersion + "," + hash),
              std::string::npos)
        << csv[1];
    EXPECT_EQ(History({"--plan-name", plan, "--row", "1"}).size(), 1u);

    const struct {
        std::vector<std::string> args;
        const char* says;
    } refused[] = {
        {{"--where", "colour=red"}, "no item is called 'colour'"},
        {{"--where", "unit-id"}, "--where takes KEY=VALUE"},
        {{"--since", "15.12.2026"}, "--since takes a UTC time"},
        {{"--row", "0"}, "--row takes a plan row's number"},
        {{"--json", "--csv"}, "--json and --csv exclude each other"},
        {{"--block", "1", "--operator", "alice"}, "--block takes neither SERIAL, a filter"},
    };
    for (const auto& r : refused) {
        std::vector<std::string> args = {"history", "--db", record};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const CliRun run = e2e::RunCliArgs(args);
        EXPECT_EQ(run.status, kCliUsage) << r.says;
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
    }
}

// A unit back from the field against what its last verified attempt left.
TEST_F(ProvisionFleet, AuditComparesTheUnitWithItsLastVerifiedAttempt)
{
    const std::string a = AddUnit("A1", 1, false);
    const std::string b = AddUnit("B2", 1, false);
    const std::string site = BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 1));
    Start({site, "--items", "channel", "--plan", files.Write("plan.csv", "unit-id\n31\n32\n33\n"), "--operator",
           "alice"});
    EXPECT_EQ(Serve(a), "A1\t0x01\tok");
    EXPECT_EQ(Serve(b), "B2\t0x01\tok");
    // A later try that fails (its first piece dropped) is not what the
    // unit was verified with.
    ASSERT_TRUE(sim.SetFault(a, unitsim::Fault::DropWrite, unitsim::FaultFor(1, 0)));
    EXPECT_EQ(Serve(a).rfind("A1\t0x01\tfailed: ", 0), 0u);
    Interrupt();
    Finish();
    const std::vector<std::string> verified = History({"A1"});
    ASSERT_EQ(verified.size(), 2u);
    const std::string id = verified.back().substr(0, verified.back().find('\t'));

    sim.Plug(a);
    const CliRun same = Run({"audit", "--db", record});
    EXPECT_EQ(same.status, kCliOk) << same.err;
    EXPECT_EQ(same.out.rfind("A1: attempt " + id + " of ", 0), 0u) << same.out;
    EXPECT_NE(same.out.find(" at " + StationName() + " by alice\nas written\n"), std::string::npos) << same.out;

    // Changed in the field: another unit ID and a byte no item shows.
    unitsim::Block changed = *sim.GetBlock(a);
    changed[0] = 40;
    changed[200] ^= 0x0F;
    ASSERT_TRUE(sim.SetBlock(a, changed));
    const CliRun differs = Run({"audit", "--db", record});
    EXPECT_EQ(differs.status, kCliFailed) << differs.err;
    EXPECT_NE(differs.out.find("\nunit-id ("), std::string::npos) << differs.out;
    EXPECT_NE(differs.out.find("): 31 -> 40 [0x00: 1F -> 28]\n"), std::string::npos) << differs.out;
    EXPECT_NE(differs.out.find("\nbyte 0xC8: FF -> F0\n"), std::string::npos) << differs.out;
    sim.Unplug(a);

    const std::string stranger = AddUnit("Z9", 1);
    const CliRun unknown = Run({"audit", "--db", record});
    EXPECT_EQ(unknown.status, kCliUsage);
    EXPECT_EQ(unknown.err, "Z9: the record holds no attempt that wrote this unit and read it back as written\n");
    sim.Unplug(stranger);
    EXPECT_EQ(Run({"audit", "--db", record}).status, kCliUsage);  // no unit
}

// A plan entered once, served by name, its state shown; what the commands
// refuse before they touch a unit or the record.
TEST_F(ProvisionFleet, APlanEnteredOnceIsServedByNameAndItsStateShown)
{
    const std::string plan = files.Write("plan.csv", "serial,unit-id\n,41\nB2,42\n,43\n");
    const auto run = [](std::vector<std::string> args) { return e2e::RunCliArgs(args); };
    EXPECT_EQ(run({"plan", "load", plan, "--name", "site", "--db", record}).status, 0);
    const CliRun twice = run({"plan", "load", plan, "--name", "site", "--db", record});
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("a plan named site is in the record already (--replace replaces it)"), std::string::npos)
        << twice.err;
    EXPECT_EQ(run({"plan", "load", plan, "--name", "site", "--replace", "--db", record}).status, 0);

    const std::string a = AddUnit("A1", 1, false);
    Start({BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 1)), "--items", "interval",
           "--plan-name", "site", "--lease", "30"});
    EXPECT_EQ(Serve(a), "A1\t0x01\tok");
    Interrupt();
    EXPECT_EQ(Finish(), 0) << Err();
    EXPECT_EQ(sim.GetBlock(a)->at(0), 41);
    EXPECT_NE(Err().find("plan site (3 of 3 rows left)"), std::string::npos) << Err();
    const CliRun status = run({"plan", "status", "--db", record});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.out, "site\t3 rows\t1 used\t0 claimed\t2 free\n");

    struct Refused {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const std::string site = BlockFile("base.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 1));
    const std::string absent = "postgresql://provision:s3cret@/unitsetter?host=" + files.File("no-server");
    const Refused cases[] = {
        {{"plan", "status", "other", "--db", record}, 1, "the record holds no plan named other"},
        {{"plan", "unload", plan}, 2, "plan takes load or status"},
        {{"provision", site, "--items", "interval", "--plan-name", "other", "--db", record}, 1,
         "the record holds no plan named other"},
        {{"provision", site, "--items", "interval", "--lease", "4"}, 2, "--lease takes whole seconds from 5 "},
        {{"provision", site, "--items", "interval", "--count", "unit-id=1", "--db", absent}, 2,
         "--count cannot be used with a shared database"},
        {{"provision", site, "--items", "interval", "--plan-name", "site", "--db", absent}, 2,
         "the record cannot be opened: postgresql://provision@/unitsetter?host="},
        {{"history", "--db", absent}, 2, "the record cannot be opened"},
        {{"plan", "status", "--db", absent}, 2, "the record cannot be opened"},
    };
    for (const Refused& refused : cases) {
        std::vector<std::string> args = refused.args;
        if (args[0] == "provision") args.insert(args.begin(), {"--bus", bus.Path()});
        const CliRun result = run(args);
        EXPECT_EQ(result.status, refused.status) << args[args[0] == "--bus" ? 2 : 0] << " " << result.err;
        EXPECT_NE(result.err.find(refused.says), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("s3cret"), std::string::npos) << result.err;
    }
}

}  // namespace
