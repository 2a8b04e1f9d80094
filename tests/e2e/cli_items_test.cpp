// items, show, diff and write on the command line against the simulator:
// what they print, what reaches the units, and their exit codes.

#include <gtest/gtest.h>

#include <sstream>

#include "block/field_codecs.h"
#include "e2e/cli_items_fixture.h"
#include "files/property_file_texts.h"
#include "files/property_file_writer.h"
#include "operations/operation_texts.h"

namespace {

using namespace std::chrono_literals;
using e2e::CliRun;

// This command goes through RunCliArgs without the fixture's --bus, because the list doesn't
// depend on a unit. The spot checks index by line, so they fix the order of the items as well as
// their text.
TEST_F(CliItems, ItemsListKeysCaptionsAndUnitTypes)
{
    const CliRun run = e2e::RunCliArgs({"items"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    // An assertion that ends the test, since the checks below read up to index 56 and would run
    // past the end of a shorter list.
    ASSERT_EQ(all.size(), 57u);
    EXPECT_EQ(all[0], "unit-id (無線ユニットID): all");
    EXPECT_EQ(all[2], "channel (無線チャネル): all");
    EXPECT_EQ(all[4], "pout (POUT): none");
    EXPECT_EQ(all[8], "led (LED発光): 0x0D");
    EXPECT_EQ(all[17], "ip-address (IPアドレス): 0xFE");
    EXPECT_EQ(all[42], "humidity-offset (湿度オフセット値): 0x01,0x03");
    EXPECT_EQ(all[56], "destination-id (送信先ID): 0x00,0x01,0x03,0x15,0x20");

    // The JSON form gives unit types as decimal numbers: the 0x0D of the text line for led appears
    // here as 13.
    const CliRun json = e2e::RunCliArgs({"items", "--json"});
    EXPECT_NE(json.out.find(R"({"key":"led","caption":"LED発光","unitTypes":[13],"otherUnitTypes":false})"),
              std::string::npos);
}

TEST_F(CliItems, ShowsAFileAsTheDialogShowsItsBlock)
{
    unitsim::Block block = unitsim::PlausibleBlock(0xFE, 3);
    // The port is stored low byte first: 0xF6 at offset 52 and 0x01 at 53 give 1 * 256 + 246 =
    // 502, the modbus-port line expected below. Swapping the two bytes would give 62977.
    block[53] = 0x01;  // ModBUS port 256 + 246
    block[52] = 0xF6;
    const CliRun run = e2e::RunCliArgs({"show", BlockFile("base.txt", block)});
    ASSERT_EQ(run.status, 0) << run.err;
    // The whole output is compared, so an item that this unit type doesn't show would fail the
    // test if it were printed, and so would a change in the order of the lines.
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
    // rfind with position 0 can match at the very start alone, so a result of 0 means "begins
    // with". The items after unit-id are left unchecked here.
    EXPECT_EQ(json.out.rfind(R"({"version":1,"unitType":254,"typeName":"*TR-852*-1000 Ethernetベース",)"
                             R"("unitVersion":"1.07012034",)"
                             R"("items":[{"key":"unit-id","caption":"無線ユニットID","values":["3"]},)",
                             0),
              0u)
        << json.out;

    // The file has an address line, two data bytes and the closing q, far fewer bytes than a
    // block. It must be refused with the format message and exit code 1.
    const CliRun refused = e2e::RunCliArgs({"show", files.Write("short.txt", "@1800\n01 02\nq\n")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(kPropertyFileFormatText), std::string::npos) << refused.err;
}

// One comparison of block A with a changed copy of it. Each change is an offset and its new value;
// status is 0 for equal blocks and 1 for different ones.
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
    // Offsets are decimal in the changes and hexadecimal in the output: 170 is 0xAA and 172 is
    // 0xAC. The temperature offset keeps its sign apart from its digits, so 5 at 170 with 1 at 172
    // reads -0.5. The fourth case names 200 before 74 but expects 0x4A before 0xC8, so output
    // follows the offsets, not the order of the changes.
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
        // Each case starts from a fresh copy of A, so changes don't add up from one case to the
        // next.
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
    // The lambda changes a copy, so b itself stays at channel 70 for the JSON comparison at the
    // end of this test.
    const CliRun alike = e2e::RunCliArgs({"diff", BlockFile("b.txt", b), BlockFile("c.txt", [&] {
                                               unitsim::Block c = b;
                                               c[2] = 71;
                                               return c;
                                           }())});
    EXPECT_EQ(alike.status, 1);
    EXPECT_EQ(alike.out, "channel (無線チャネル):  ->  [0x02: 46 -> 47]\n");

    // The date stamp that every write changes takes part only with --stamp.
    unitsim::Block unstamped = a;
    // Both files are made from the same zeroed stamp, so the two bytes set below are their sole
    // difference. They are the first and last of the stamp, 0x5A and 0x5F, which tests both ends
    // of the range that is left out.
    for (std::size_t i = 0; i < kDateStampSize; ++i) unstamped[kDateStampOffset + i] = 0;
    unitsim::Block stamped = unstamped;
    stamped[kDateStampOffset] = 0x11;
    stamped[kDateStampOffset + kDateStampSize - 1] = 0x22;
    const std::string fileUnstamped = BlockFile("unstamped.txt", unstamped);
    const std::string fileStamped = BlockFile("stamped.txt", stamped);
    EXPECT_EQ(e2e::RunCliArgs({"diff", fileUnstamped, fileStamped}).status, 0);
    const CliRun withStamp = e2e::RunCliArgs({"diff", fileUnstamped, fileStamped, "--stamp"});
    EXPECT_EQ(withStamp.status, 1);
    EXPECT_EQ(withStamp.out, "byte 0x5A: 00 -> 11\nbyte 0x5F: 00 -> 22\n");
    // Two unit types: said first.
    unitsim::Block light = unitsim::PlausibleBlock(0x02, 5);
    // The blocks differ in further bytes too, so just the start of the output is checked.
    const CliRun types = e2e::RunCliArgs({"diff", fileA, BlockFile("light.txt", light)});
    EXPECT_EQ(types.status, 1);
    EXPECT_EQ(types.out.rfind("unit types differ: 0x01 -> 0x02\n", 0), 0u) << types.out;
    // Trouble is 2, as diff and cmp have it.
    const CliRun missing = e2e::RunCliArgs({"diff", fileA, files.File("missing.txt")});
    // Status 2 keeps a file that can't be read apart from status 1, which means that the
    // comparison worked and found differences.
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");

    // Power is listed with an empty bytes array because its own byte is the same in both files;
    // its displayed text alone changed, as a result of the channel.
    const CliRun json = e2e::RunCliArgs({"diff", fileA, BlockFile("b.txt", b), "--json"});
    // Channel 70 also takes 20 mW off the power list.
    EXPECT_EQ(json.out, R"({"version":1,"equal":false,"unitTypes":{"a":1,"b":1},)"
                        R"("items":[{"key":"channel","caption":"無線チャネル","a":["60"],"b":[""],)"
                        R"("bytes":[{"offset":2,"a":60,"b":70}]},)"
                        R"({"key":"power","caption":"送信出力","a":["20mW出力"],"b":[""],"bytes":[]}],"bytes":[]})"
                        "\n");
}

TEST_F(CliItems, DiffReadsTheUnit)
{
    // The word unit takes the place of a file name and stands for the block read from the
    // simulated unit. It is tried on either side, and the arrow follows the order of the
    // arguments: the file's 6 comes first, the unit's 5 second.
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
    // The file differs from the unit in four items, but two are named. ExpectBlock compares every
    // byte outside the date stamp, so offsets 14 and 17 must come through the first write
    // unchanged.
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
    // A block goes out in 8 write requests. The 24 requests in total leave 16 for the two reads,
    // which is why the run with --no-verify below ends at 16.
    EXPECT_EQ(Writes(unit), 8u);
    EXPECT_EQ(sim.Requests(unit).size(), 24u);  // read, write, read back

    // --all, as the all-items box: every item the type lets the box tick.
    sim.ClearRequests(unit);
    ASSERT_EQ(Run({"write", BlockFile("site.txt", file), "--all", "--no-verify"}).status, 0);
    // The expectation still starts from the block before the first write, so it lists the two
    // items written then together with the two that --all adds.
    ExpectBlock(unit, before, {{0, 42}, {2, 40}, {14, 9}, {17, 3}});
    EXPECT_EQ(sim.Requests(unit).size(), 16u);
}

TEST_F(CliItems, WriteTypesValuesAsTheDialogTakesThem)
{
    // The --set options take effect in the order given. The same power and channel pair is refused
    // with the channel first and accepted with the power first, because each value is checked
    // against the lists as the earlier ones left them.
    const std::string unit = AddUnit("A1", 5);
    const unitsim::Block before = *sim.GetBlock(unit);
    // The channel list offers 70 only once the power is 1 mW.
    CliRun run = Run({"write", "--set", "channel=70", "--set", "power=1mW 出力"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("channel: value 1 has no entry '70' in its list ('', '25',", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("the power/channel interlock offers channels 64 to 75 only with power '1mW 出力'"),
              std::string::npos)
        << run.err;
    run = Run({"write", "--set", "power=1", "--set", "channel=70", "--set", "temperature-offset=-0.5",
               "--set", "humidity-offset=-35", "--set", "interval=5分"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The typed values traced to bytes: interval 5分 is stored as 2 at offset 17; -0.5 becomes 5, 0
    // and the sign 1 at 170 to 172; -35 becomes 0x35, its decimal digits read as hexadecimal, and
    // the sign 1 at 173 and 174.
    ExpectBlock(unit, before, {{2, 70}, {3, 1}, {17, 2}, {170, 5}, {171, 0}, {172, 1}, {173, 0x35}, {174, 1}});

    const unitsim::Block written = *sim.GetBlock(unit);
    sim.ClearRequests(unit);
    // The unit ID is valid and the temperature offset is not. One bad value must hold back the
    // whole write, so no write request may reach the unit, not even for the good item.
    run = Run({"write", "--set", "unit-id=7", "--set", "temperature-offset=10.5"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "temperature-offset: " + std::string(kTemperatureOffsetMessage) + "\n" +
                           std::string(kInvalidEntryText) + "\n");
    EXPECT_EQ(Writes(unit), 0u);
    // 20 mW only once the channel is 60 or below.
    ASSERT_EQ(Run({"write", "--set", "power=1", "--set", "channel=70"}).status, 0);
    // The unit now holds channel 70, which is above 60, so the power is refused because of a value
    // already in the unit rather than one on this command line.
    run = Run({"write", "--set", "power=20mW出力"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the power/channel interlock offers '20mW出力' only with a channel of 60 or below"),
              std::string::npos)
        << run.err;
    // The write before the refusal set power and channel to values the snapshot already has, so
    // the block must still equal it.
    EXPECT_EQ(*sim.GetBlock(unit), written);
}

TEST_F(CliItems, WriteRefusesWhatTheDialogWouldNotDo)
{
    const std::string unit = AddUnit("A1", 5);
    unitsim::Block other = unitsim::PlausibleBlock(0x02, 5);
    // Errors are matched by their start, which leaves room for details such as the list of entries
    // offered. In the third case the comma splits the text into two values, while the item takes
    // one.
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
    // The simulator keeps its requests across runs, so a single count after the loop covers all
    // four cases.
    EXPECT_EQ(Writes(unit), 0u);

    // The request that follows is valid in itself; it must be refused for what the unit already
    // holds. The block is put straight into the simulator, so it adds no write request to the
    // count checked at the end.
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
    // Both items, at offsets 0 and 2, lie in the piece that is dropped, so both show up as
    // differences.
    const CliRun run = Run({"write", "--set", "unit-id=42", "--set", "channel=40"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "the unit read back otherwise than written (written -> read back):\n"
              "unit-id (無線ユニットID): 42 -> 5 [0x00: 2A -> 05]\n"
              "channel (無線チャネル): 40 -> 60 [0x02: 28 -> 3C]\n");
    // The dropped piece was answered as written, so the command had no reason to stop and sent all
    // 8. The fault comes to light in the read back.
    EXPECT_EQ(Writes(unit), 8u);
}

TEST_F(CliItems, UsageErrors)
{
    // A unit to reach: a usage error touches none.
    const std::string unit = AddUnit("A1", 5);
    // No file named site.txt or a.txt is created in this test, so these command lines must be
    // turned down for their arguments, before a file matters. The byte 0xFF can't occur in UTF-8,
    // which makes that value unusable as text.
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
        // The usage text is required besides status 2, since diff also returns 2 for a file it
        // can't read.
        EXPECT_NE(run.err.find("usage: unitsetter-cli"), std::string::npos) << run.err;
    }
    // Reads count here as well as writes, so this proves that no command line above got as far as
    // talking to the unit.
    EXPECT_TRUE(sim.Requests(unit).empty());
    // Help that was asked for is a success: it goes to standard output with status 0, whereas the
    // usage errors above print to the error stream.
    for (const char* command : {"items", "show", "diff", "write", "provision"}) {
        const CliRun run = e2e::RunCliArgs({command, "--help"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_EQ(run.out.rfind("usage: unitsetter-cli", 0), 0u) << command;
    }
    EXPECT_NE(e2e::RunCliArgs({"write", "--help"}).out.find("on or off"), std::string::npos);
}

}  // namespace
