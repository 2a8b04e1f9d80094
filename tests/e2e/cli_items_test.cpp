// items, show, diff, write and provision on the command line against the
// simulator: what they print, what reaches the units, and their exit codes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "block/field_codecs.h"
#include "e2e/e2e_support.h"
#include "files/property_file_texts.h"
#include "files/property_file_writer.h"
#include "operations/operation_texts.h"
#include "protocol/commands.h"
#include "support/recording_clock.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using e2e::CliRun;

constexpr std::uint8_t kTemperatureHumidityNode = 0x01;

class CliItems : public ::testing::Test {
protected:
    void TearDown() override { InstallHidBackend(nullptr); }

    // A unit of the temperature and humidity node with the simulator's
    // plausible block, unit ID id.
    std::string AddUnit(const std::string& serial, std::uint8_t id, bool plugged = true,
                        std::uint8_t unitType = kTemperatureHumidityNode)
    {
        unitsim::UnitConfig config;
        config.serial = serial;
        config.unitType = unitType;
        config.block = unitsim::PlausibleBlock(unitType, id);
        config.plugged = plugged;
        return sim.AddUnit(config);
    }

    // A property file of the block as the dialog saves it.
    std::string BlockFile(const std::string& name, const unitsim::Block& block)
    {
        return files.Write(name, FormatPropertyFile(block));
    }

    CliRun Run(std::vector<std::string> args, CliStop* stop = nullptr)
    {
        args.insert(args.begin(), {"--bus", bus.Path()});
        return e2e::RunCliArgs(args, stop);
    }

    std::size_t Writes(const std::string& label) const
    {
        std::size_t writes = 0;
        for (const auto& request : sim.Requests(label)) writes += request.frame.at(0) == CMD_WRITE_BLOCK;
        return writes;
    }

    // The unit's block with every byte that the test names as expected and
    // the rest, the date stamp aside, as before.
    void ExpectBlock(const std::string& label, const unitsim::Block& before,
                     const std::vector<std::pair<std::size_t, std::uint8_t>>& changed)
    {
        unitsim::Block expected = before;
        for (auto [offset, value] : changed) expected[offset] = value;
        const unitsim::Block after = *sim.GetBlock(label);
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (i >= kDateStampOffset && i < kDateStampOffset + kDateStampSize) continue;
            EXPECT_EQ(after[i], expected[i]) << "offset " << i;
        }
    }

    RecordingClock clock;
    rawbus::TempBus bus;
    unitsim::Simulator sim{bus.Path()};
    TempDir files;
};

TEST_F(CliItems, ItemsListKeysCaptionsAndUnitTypes)
{
    const CliRun run = e2e::RunCliArgs({"items"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    ASSERT_EQ(all.size(), 57u);
    EXPECT_EQ(all[0], "unit-id (無線ユニットID): all");
    EXPECT_EQ(all[2], "channel (無線チャネル): all");
    EXPECT_EQ(all[4], "pout (POUT): none");
    EXPECT_EQ(all[8], "led (LED発光): 0x0D");
    EXPECT_EQ(all[17], "ip-address (IPアドレス): 0xFE");
    EXPECT_EQ(all[42], "humidity-offset (湿度オフセット値): 0x01,0x03");
    EXPECT_EQ(all[56], "destination-id (送信先ID): 0x00,0x01,0x03,0x15,0x20");

    const CliRun json = e2e::RunCliArgs({"items", "--json"});
    EXPECT_NE(json.out.find(R"({"key":"led","caption":"LED発光","unitTypes":[13],"otherUnitTypes":false})"),
              std::string::npos);
}

TEST_F(CliItems, ShowsAFileAsTheDialogShowsItsBlock)
{
    unitsim::Block block = unitsim::PlausibleBlock(0xFE, 3);
    block[53] = 0x01;  // ModBUS port 256 + 246
    block[52] = 0xF6;
    const CliRun run = e2e::RunCliArgs({"show", BlockFile("base.txt", block)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "unit type: *TR-852*-1000 Ethernetベース (0xFE)\n"
              "version: 1.07012034\n"
              "unit-id (無線ユニットID): 3\n"
              "group-id (グループID): 101\n"
              "channel (無線チャネル): 60\n"
              "power (送信出力): 20mW出力\n"
              "ip-address (IPアドレス): 192.168.0.10\n"
              "gateway (ゲートウェイ): 192.168.0.254\n"
              "subnet-mask (サブネットマスク): 255.255.255.0\n"
              "port (ﾎﾟｰﾄ番号): 10001\n"
              "http-port (HTTPﾎﾟｰﾄ番号): 80\n"
              "modbus-port (ModBUSﾎﾟｰﾄ番号): 502\n");
    const CliRun json = e2e::RunCliArgs({"show", BlockFile("base.txt", block), "--json"});
    EXPECT_EQ(json.out.rfind(R"({"unitType":254,"typeName":"*TR-852*-1000 Ethernetベース","version":"1.07012034",)"
                             R"("items":[{"key":"unit-id","caption":"無線ユニットID","values":["3"]},)",
                             0),
              0u)
        << json.out;

    const CliRun refused = e2e::RunCliArgs({"show", files.Write("short.txt", "@1800\n01 02\nq\n")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(kPropertyFileFormatText), std::string::npos) << refused.err;
}

struct DiffCase {
    const char* name;
    std::vector<std::pair<std::size_t, std::uint8_t>> changes;  // to B
    int status;
    std::string out;
};

TEST_F(CliItems, DiffTellsItemsAndOtherBytesApart)
{
    const unitsim::Block a = unitsim::PlausibleBlock(kTemperatureHumidityNode, 5);
    const std::string fileA = BlockFile("a.txt", a);
    const DiffCase cases[] = {
        {"equal", {}, 0, ""},
        {"one item", {{2, 40}}, 1, "channel (無線チャネル): 60 -> 40 [0x02: 3C -> 28]\n"},
        {"two values of one item", {{170, 5}, {172, 1}}, 1,
         "temperature-offset (温度オフセット値): 0.0 -> -0.5 [0xAA: 00 -> 05, 0xAC: 00 -> 01]\n"},
        {"outside any item", {{200, 0x00}, {74, 0x35}}, 1, "byte 0x4A: 34 -> 35\nbyte 0xC8: FF -> 00\n"},
        {"an item the type does not show", {{96, 0x12}}, 1, "byte 0x60: 00 -> 12\n"},
    };
    for (const DiffCase& c : cases) {
        SCOPED_TRACE(c.name);
        unitsim::Block b = a;
        for (auto [offset, value] : c.changes) b[offset] = value;
        const CliRun run = e2e::RunCliArgs({"diff", fileA, BlockFile("b.txt", b)});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
    // Without 1 mW neither list has an entry for 70 or 71: the screen shows
    // both alike, and the bytes tell them apart.
    unitsim::Block b = a;
    b[2] = 70;
    const CliRun alike = e2e::RunCliArgs({"diff", BlockFile("b.txt", b), BlockFile("c.txt", [&] {
                                               unitsim::Block c = b;
                                               c[2] = 71;
                                               return c;
                                           }())});
    EXPECT_EQ(alike.status, 1);
    EXPECT_EQ(alike.out, "channel (無線チャネル):  ->  [0x02: 46 -> 47]\n");

    const CliRun json = e2e::RunCliArgs({"diff", fileA, BlockFile("b.txt", b), "--json"});
    // Channel 70 also takes 20 mW off the power list.
    EXPECT_EQ(json.out, R"({"equal":false,"items":[{"key":"channel","caption":"無線チャネル","a":["60"],"b":[""],)"
                        R"("bytes":[{"offset":2,"a":60,"b":70}]},)"
                        R"({"key":"power","caption":"送信出力","a":["20mW出力"],"b":[""],"bytes":[]}],"bytes":[]})"
                        "\n");
}

TEST_F(CliItems, DiffReadsTheUnit)
{
    const std::string unit = AddUnit("A1", 5);
    unitsim::Block file = *sim.GetBlock(unit);
    EXPECT_EQ(Run({"diff", "unit", BlockFile("same.txt", file)}).status, 0);
    file[0] = 6;
    const CliRun run = Run({"diff", BlockFile("other.txt", file), "unit"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "unit-id (無線ユニットID): 6 -> 5 [0x00: 06 -> 05]\n");
}

TEST_F(CliItems, WriteTakesTheNamedItemsFromTheFile)
{
    const std::string unit = AddUnit("A1", 5);
    const unitsim::Block before = *sim.GetBlock(unit);
    unitsim::Block file = before;
    file[0] = 42;   // unit ID, named
    file[2] = 40;   // channel, named
    file[14] = 9;   // destination ID, not named
    file[17] = 3;   // interval, not named
    const CliRun run = Run({"write", BlockFile("site.txt", file), "--items", "unit-id,channel"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "A1: *TR-867*-1202 温度・湿度センサノード (0x01)\n" + std::string(kWriteSucceededText) +
                           "\nread back: as written\n");
    ExpectBlock(unit, before, {{0, 42}, {2, 40}});
    EXPECT_EQ(Writes(unit), 8u);
    EXPECT_EQ(sim.Requests(unit).size(), 32u);  // read, the write's read, write, read back

    // --all, as the all-items box: every item the type lets the box tick.
    sim.ClearRequests(unit);
    ASSERT_EQ(Run({"write", BlockFile("site.txt", file), "--all", "--no-verify"}).status, 0);
    ExpectBlock(unit, before, {{0, 42}, {2, 40}, {14, 9}, {17, 3}});
    EXPECT_EQ(sim.Requests(unit).size(), 24u);
}

TEST_F(CliItems, WriteTypesValuesAsTheDialogTakesThem)
{
    const std::string unit = AddUnit("A1", 5);
    const unitsim::Block before = *sim.GetBlock(unit);
    // The channel list offers 70 only once the power is 1 mW.
    CliRun run = Run({"write", "--set", "channel=70", "--set", "power=1mW 出力"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("channel: value 1 has no entry '70' in its list ('', '25',", 0), 0u) << run.err;
    run = Run({"write", "--set", "power=1", "--set", "channel=70", "--set", "temperature-offset=-0.5",
               "--set", "humidity-offset=-35", "--set", "interval=5分"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectBlock(unit, before, {{2, 70}, {3, 1}, {17, 2}, {170, 5}, {171, 0}, {172, 1}, {173, 0x35}, {174, 1}});

    const unitsim::Block written = *sim.GetBlock(unit);
    sim.ClearRequests(unit);
    run = Run({"write", "--set", "unit-id=7", "--set", "temperature-offset=10.5"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string(kTemperatureOffsetMessage) + "\n" + std::string(kInvalidEntryText) + "\n");
    EXPECT_EQ(Writes(unit), 0u);
    EXPECT_EQ(*sim.GetBlock(unit), written);
}

TEST_F(CliItems, WriteRefusesWhatTheDialogWouldNotDo)
{
    const std::string unit = AddUnit("A1", 5);
    unitsim::Block other = unitsim::PlausibleBlock(0x02, 5);
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;  // the start of what is said
    } cases[] = {
        {"file of another type", {"write", BlockFile("light.txt", other), "--all"},
         kPropertyFileModelText},
        {"item the type hides", {"write", "--set", "led=有り"}, "led: this unit type does not let the item be ticked"},
        {"too few values", {"write", "--set", "temperature-offset=1.0,2"},
         "temperature-offset: 1 value wanted, in the form '0.0'; 2 given"},
        {"no such entry", {"write", "--set", "unit-id=abc"}, "unit-id: value 1 has no entry 'abc'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = Run(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    }
    EXPECT_EQ(Writes(unit), 0u);

    unitsim::Block abnormal = *sim.GetBlock(unit);
    abnormal[0] = 0x01;
    abnormal[1] = 0x01;
    abnormal[2] = 0x19;
    abnormal[5] = 0x68;
    abnormal[16] = 0xFF;
    ASSERT_TRUE(sim.SetBlock(unit, abnormal));
    const CliRun run = Run({"write", "--set", "unit-id=3"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string(kAbnormalBlockText) + "\n");
    EXPECT_EQ(Writes(unit), 0u);
}

TEST_F(CliItems, ReadBackCatchesAUnitThatDropsAPiece)
{
    const std::string unit = AddUnit("A1", 5);
    // The unit answers the first piece as written but keeps its old bytes.
    ASSERT_TRUE(sim.SetFault(unit, unitsim::Fault::DropWrite, unitsim::FaultOn(0)));
    const CliRun run = Run({"write", "--set", "unit-id=42", "--set", "channel=40"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "the unit read back otherwise than written (written -> read back):\n"
              "unit-id (無線ユニットID): 42 -> 5 [0x00: 2A -> 05]\n"
              "channel (無線チャネル): 40 -> 60 [0x02: 28 -> 3C]\n");
    EXPECT_EQ(Writes(unit), 8u);
}

TEST_F(CliItems, UsageErrors)
{
    // A unit to reach: a usage error touches none.
    const std::string unit = AddUnit("A1", 5);
    const std::vector<std::vector<std::string>> usageErrors = {
        {"show", "a.txt", "b.txt"},
        {"show", "--verbose"},
        {"diff", "a.txt"},
        {"items", "extra"},
        {"write"},
        {"write", "site.txt"},
        {"write", "site.txt", "--items", "unit-id", "--all"},
        {"write", "--set", "unit-id"},
        {"write", "--set", "no-such-item=1"},
        {"write", "--items", "no-such-item", "--set", "unit-id=1"},
        {"write", "--set", "unit-id=\xff"},
        {"provision", "--all"},
        {"provision", "site.txt", "--set", "unit-id=1"},
        {"provision", "site.txt", "--all", "--no-verify"},
        // An empty key names no item.
        {"write", "--items", "", "--set", "unit-id=1"},
        {"write", "--items", ",", "--set", "unit-id=1"},
        {"write", "--items", "unit-id,,channel", "--set", "unit-id=1"},
        {"provision", "site.txt", "--items", ""},
    };
    for (const auto& args : usageErrors) {
        const CliRun run = Run(args);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
        EXPECT_NE(run.err.find("usage: unitsetter-cli"), std::string::npos) << run.err;
    }
    EXPECT_TRUE(sim.Requests(unit).empty());
    for (const char* command : {"items", "show", "diff", "write", "provision"}) {
        const CliRun run = e2e::RunCliArgs({command, "--help"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_EQ(run.out.rfind("usage: unitsetter-cli", 0), 0u) << command;
    }
    EXPECT_NE(e2e::RunCliArgs({"write", "--help"}).out.find("on or off"), std::string::npos);
}

// provision on a thread of its own, stopped as Ctrl-C stops it. (A serial
// number of one character names a unit without one by its place.)
class Provision : public CliItems {
protected:
    void Start(std::vector<std::string> args)
    {
        ASSERT_EQ(::pipe(stopPipe), 0);
        stop.fd = stopPipe[0];
        args.insert(args.begin(), {"--bus", bus.Path(), "provision"});
        runner = std::thread([this, args] { status = RunCli(args, out, err, &stop); });
    }
    void Interrupt()
    {
        stop.flag = 1;
        (void)!::write(stopPipe[1], "x", 1);
    }
    int Finish()
    {
        if (runner.joinable()) runner.join();
        return status;
    }
    void TearDown() override
    {
        Interrupt();
        Finish();
        ::close(stopPipe[0]);
        ::close(stopPipe[1]);
        CliItems::TearDown();
    }

    std::vector<std::string> Lines()
    {
        std::istringstream text(shared.Text());
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }
    // Waits for the count'th line; empty after a deadline.
    std::string Line(std::size_t count)
    {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (Lines().size() < count && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
        const std::vector<std::string> lines = Lines();
        return lines.size() >= count ? lines[count - 1] : std::string();
    }
    // SERIAL, TYPE and RESULT of a line.
    static std::string Head(const std::string& line)
    {
        std::size_t tab = 0;
        for (int i = 0; i < 3 && tab != std::string::npos; ++i) tab = line.find('\t', tab + (i ? 1 : 0));
        return line.substr(0, tab);
    }

    int stopPipe[2] = {-1, -1};
    CliStop stop;
    e2e::SharedText shared;
    std::ostream out{&shared};
    std::ostringstream err;
    int status = -1;
    std::thread runner;
};

TEST_F(Provision, ServesUnitsOneAtATimeAndLogsEach)
{
    unitsim::Block site = unitsim::PlausibleBlock(kTemperatureHumidityNode, 42);
    site[2] = 40;
    const std::string log = files.File("units.csv");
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
    EXPECT_TRUE(sim.Requests(c).empty());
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
    EXPECT_EQ(Finish(), 1);  // a unit failed

    for (const std::string& unit : {a, b, c}) {
        EXPECT_EQ(sim.GetBlock(unit)->at(0), 42) << unit;
        EXPECT_EQ(sim.GetBlock(unit)->at(2), 40) << unit;
    }
    EXPECT_EQ(Lines().size(), 5u);
    const std::string csv = ReadWholeFile(log);
    std::istringstream rows(csv);
    std::vector<std::string> cells;
    for (std::string row; std::getline(rows, row);) cells.push_back(row.substr(0, row.find(',', row.find(',') + 1)));
    EXPECT_EQ(cells, (std::vector<std::string>{"serial,type", "A1,0x01", "C3,-", "C3,0x01", "B2,0x01", "D4,0x01"})) << csv;
}

TEST_F(Provision, AnInterruptDuringAWriteLetsItEnd)
{
    unitsim::Block site = unitsim::PlausibleBlock(kTemperatureHumidityNode, 42);
    const std::string a = AddUnit("A1", 1, false);
    clock.SetOnSleep([&](std::chrono::milliseconds pause) {
        if (pause == 200ms) Interrupt();  // after the first piece
    });
    Start({BlockFile("site.txt", site), "--items", "unit-id"});
    sim.Plug(a);
    EXPECT_EQ(Head(Line(1)), "A1\t0x01\tok");
    EXPECT_EQ(Finish(), 0);
    clock.SetOnSleep(nullptr);
    EXPECT_EQ(sim.GetBlock(a)->at(0), 42);
    EXPECT_EQ(Writes(a), 8u);
}

TEST_F(Provision, AUnitThatDoesNotAnswerAtFirstIsTriedAgain)
{
    clock.SetIoTimeout(10ms);
    const std::string a = AddUnit("A1", 1, false);
    sim.SetFault(a, unitsim::Fault::Silent, unitsim::FaultFor(1));
    Start({BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 42)), "--items", "unit-id"});
    sim.Plug(a);
    EXPECT_EQ(Head(Line(1)), "A1\t0x01\tok");
    EXPECT_EQ(sim.GetBlock(a)->at(0), 42);
    EXPECT_EQ(Lines().size(), 1u);
    clock.SetIoTimeout(std::nullopt);
}

TEST_F(Provision, TriesTheOrderOnTheFileFirst)
{
    const std::string a = AddUnit("A1", 1);
    const std::string site = BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 42));
    const CliRun run = Run({"provision", site, "--items", "unit-id", "--set", "temperature-offset=10.5"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, site + ": " + kTemperatureOffsetMessage + "\n" + std::string(kInvalidEntryText) + "\n");
    EXPECT_TRUE(sim.Requests(a).empty());
}

}  // namespace
