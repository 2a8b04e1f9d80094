// What provision says of the units it does not serve and of plans it does
// not take, and what its exit status and history's tell a script.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include "e2e/cli_items_fixture.h"
#include "record/record_store.h"
#include "record/sql_connection.h"
#include "unitsim/simulator.h"

namespace {

using e2e::CliRun;
using namespace std::chrono_literals;

class ProvisionSays : public CliItems {
protected:
    void Start(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--bus", bus.Path(), "provision", "--db", record});
        running.emplace([args](std::ostream& out, std::ostream& err, CliStop* stop) {
            return RunCli(args, out, err, stop);
        });
    }
    int Finish() { return running->Finish(); }
    void TearDown() override
    {
        running.reset();
        CliItems::TearDown();
    }
    // Plugs the unit, waits for its line and unplugs it.
    std::string Serve(const std::string& unit)
    {
        sim.Plug(unit);
        const auto end = std::chrono::steady_clock::now() + 20s;
        std::string line;
        while (std::chrono::steady_clock::now() < end) {
            std::istringstream text(running->Out());
            std::vector<std::string> lines;
            for (std::string each; std::getline(text, each);) lines.push_back(each);
            if (lines.size() > served && running->Out().back() == '\n') {
                line = lines[served];
                break;
            }
            std::this_thread::sleep_for(2ms);
        }
        ++served;
        sim.Unplug(unit);
        return line;
    }
    std::string Site() { return BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 1)); }

    const std::string record = files.File("record.db");
    std::optional<e2e::UntilInterrupted> running;
    std::size_t served = 0;
};

// A row's claim names the station that holds it; in a shared record that
// is any station's text.
TEST_F(ProvisionSays, ARefusalQuotingTheRecordIsEscaped)
{
    const std::string plan = files.Write("plan.csv", "serial,unit-id\nA1,21\n");
    ASSERT_EQ(e2e::RunCliArgs({"plan", "load", plan, "--name", "lot", "--db", record}).status, kCliOk);
    {
        std::string error;
        const std::unique_ptr<SqlConnection> db = OpenSqliteConnection(record, error);
        ASSERT_TRUE(db) << error;
        ASSERT_TRUE(db->Run("UPDATE plan_rows SET claimed_by = $1, claimed_until = 99999999999999",
                            {std::string("x\x1b]0;owned\x07\x1b[2J")}, nullptr))
            << db->Error();
    }
    const std::string a = AddUnit("A1", 1, false);
    Start({Site(), "--items", "channel", "--plan-name", "lot"});
    const std::string line = Serve(a);
    EXPECT_EQ(line.rfind("A1\t-\trefused: its plan row 1 is claimed by another station (x\\x1B]0;owned\\x07\\x1B[2J)", 0),
              0u)
        << line;
    Finish();
    EXPECT_EQ(running->Err().find('\x1b'), std::string::npos) << running->Err();
}

TEST_F(ProvisionSays, ASpreadsheetsPlanWithAByteOrderMarkAndCapitalsIsServed)
{
    const std::string plan = files.Write("plan.csv", "\xEF\xBB\xBFSerial,Unit-ID\r\nB2,22\r\n,23\r\n");
    const std::string a = AddUnit("A1", 1, false);
    const std::string b = AddUnit("B2", 1, false);
    Start({Site(), "--items", "channel", "--plan", plan});
    EXPECT_EQ(Serve(a).rfind("A1\t0x01\tok", 0), 0u);
    EXPECT_EQ(Serve(b).rfind("B2\t0x01\tok", 0), 0u);
    EXPECT_EQ(Finish(), kCliOk) << running->Err();
    EXPECT_EQ(sim.GetBlock(a)->at(0), 23);
    EXPECT_EQ(sim.GetBlock(b)->at(0), 22);
    const CliRun load = e2e::RunCliArgs({"plan", "load", plan, "--name", "again", "--db", record});
    EXPECT_EQ(load.status, kCliOk) << load.err;
}

// A value no unit would take is refused when the plan is entered, not by
// every station later; a value some power or unit type takes is not.
TEST_F(ProvisionSays, PlanLoadTypesEveryValueIntoItsItem)
{
    const struct {
        const char* plan;
        const char* refusal;  // empty: taken
    } cases[] = {
        {"unit-id\n11\n300\n", "row 2: unit-id: value 1 has no entry '300'"},
        {"serial,temperature-offset\nA1,0.0\nA2,10.5\n", "row 2: temperature-offset: "},
        {"unit-id,channel\n11,70\n", ""},  // with 1mW
        {"channel,power\n40,20mW出力\n", ""},
        {"led\n有り\n", ""},  // a unit type that shows the item
        {"ip-address\n192.168.1.300\n", "row 1: ip-address: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan);
        const std::string plan = files.Write("plan.csv", c.plan);
        const CliRun run = e2e::RunCliArgs({"plan", "load", plan, "--name", c.plan, "--db", record});
        if (*c.refusal == '\0') {
            EXPECT_EQ(run.status, kCliOk) << run.err;
            continue;
        }
        EXPECT_EQ(run.status, kCliFailed);
        EXPECT_NE(run.err.find(plan + ": " + c.refusal), std::string::npos) << run.err;
        EXPECT_NE(e2e::RunCliArgs({"plan", "status", c.plan, "--db", record}).status, kCliOk);
    }
}

TEST_F(ProvisionSays, AUnitOfAnotherTypeIsToldThatReplugWillNotHelp)
{
    const std::string light = AddUnit("L1", 1, false, 0x02);
    Start({Site(), "--items", "channel"});
    const std::string line = Serve(light);
    EXPECT_NE(line.find("\tfailed: "), std::string::npos) << line;
    EXPECT_NE(line.find("the file is of unit type "), std::string::npos) << line;
    EXPECT_NE(line.find("(0x01), the unit of "), std::string::npos) << line;
    EXPECT_NE(line.find("(0x02)"), std::string::npos) << line;
    EXPECT_EQ(Finish(), kCliFailed);
    EXPECT_NE(running->Err().find("L1: not written: it is of another unit type than the order file, and plugging it "
                                  "in again will not change that; unplug it\n"),
              std::string::npos)
        << running->Err();
    EXPECT_EQ(Writes(light), 0u);
}

// A script tells a run that refused units from one that served them all,
// and a history that found the unit from one that did not.
TEST_F(ProvisionSays, RefusedUnitsAndAnEmptyHistoryAreNoPlainSuccess)
{
    const std::string plan = files.Write("plan.csv", "unit-id\n11\n");
    const std::string a = AddUnit("A1", 1, false);
    const std::string b = AddUnit("B2", 1, false);
    Start({Site(), "--items", "channel", "--plan", plan});
    EXPECT_EQ(Serve(a).rfind("A1\t0x01\tok", 0), 0u);
    EXPECT_EQ(Serve(b).rfind("B2\t-\trefused: no plan row is left for it", 0), 0u);
    EXPECT_EQ(Finish(), 3);

    EXPECT_EQ(e2e::RunCliArgs({"history", "A1", "--db", record}).status, kCliOk);
    const CliRun none = e2e::RunCliArgs({"history", "Z9", "--db", record});
    EXPECT_EQ(none.status, kCliFailed);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "no attempt in the record matches\n");
}

// The log at the file size limit: the write fails, is said, and the run
// ends with exit status 1 rather than being killed by SIGXFSZ.
TEST_F(ProvisionSays, ALogAtTheFileSizeLimitIsAFailureNotADeath)
{
    // Room for the record, not for one more line of the log.
    constexpr std::size_t kLimit = 1024 * 1024;
    const std::string logged = std::string(kLimit - 10, '#') + "\n";
    const std::string log = files.Write("units.csv", logged);
    const std::string a = AddUnit("A1", 1, false);
    e2e::RunningProgram program({"/usr/bin/prlimit", "--fsize=" + std::to_string(kLimit), UNITSETTER_CLI_PATH, "--bus", bus.Path(),
                                 "provision", Site(), "--items", "channel", "--db", record, "--log", log});
    ASSERT_TRUE(program.WaitFor([&] { return program.Err().find("waiting for units") != std::string::npos; }))
        << program.Err();
    sim.Plug(a);
    ASSERT_TRUE(program.WaitFor([&] { return program.Out().find("A1\t0x01\tok") != std::string::npos; }))
        << program.Err();
    program.Signal(SIGINT);
    EXPECT_EQ(program.Wait(), kCliFailed) << program.Err();
    EXPECT_NE(program.Err().find(log + ": writing failed"), std::string::npos) << program.Err();
    EXPECT_EQ(ReadWholeFile(log).substr(0, logged.size()), logged);
}

}  // namespace
