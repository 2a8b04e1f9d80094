// The command line with units on hidraw: what a technician types on a
// machine with real units, run in-process against the umockdev testbed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/e2e_support.h"
#include "files/property_file_writer.h"
#include "operations/operation_texts.h"
#include "support/recording_clock.h"
#include "support/tar_gz_members.h"
#include "support/temp_dir.h"
#include "umockdev/mock_hidraw.h"
#include "unitsim/sim_ti_txt.h"

namespace {

using namespace std::chrono_literals;
using e2e::RunCliArgs;
using e2e::UntilInterrupted;

// Turns up again as the 0x01 column in the lines that provision prints.
constexpr std::uint8_t kTemperatureHumidityNode = 0x01;

class HidrawCli : public mockhidraw::MockHidrawTest {
protected:
    // Plugs in a unit whose block already holds the given type and unit ID. The result is the
    // mock's label, which is needed to unplug the unit or to ask the simulation about it; it is
    // not the device node.
    std::string PlugUnit(const std::string& serial, std::uint8_t unitId)
    {
        mockhidraw::UnitSpec spec = Unit(serial);
        spec.block = unitsim::PlausibleBlock(kTemperatureHumidityNode, unitId);
        return mock->Plug(spec);
    }

    // Waits until text() holds what; false after a deadline.
    static bool WaitFor(const std::function<std::string()>& text, const std::string& what,
                        std::chrono::milliseconds deadline = 20s)
    {
        // The steady clock keeps the deadline right even if the system time is changed. text() is
        // called anew each round, so output still being written is picked up. The deadline is
        // tested after a failed search, so the text is looked at once even with a deadline of
        // zero.
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (text().find(what) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    // list finds the one unit A1, and read prints its block.
    void ExpectListedAndRead(const std::string& label)
    {
        const auto list = RunCliArgs({"list"});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_EQ(list.out, "units: 1\ninterfaces per unit: 1\nslot 0: A1\n");
        const auto run = RunCliArgs({"read"});
        ASSERT_EQ(run.status, 0) << run.err;
        unitsim::Block read{};
        std::string error;
        ASSERT_TRUE(unitsim::ParseTiTxtBlock(run.out, read, error)) << error;
        EXPECT_EQ(read, *mock->Sim().GetBlock(label));
    }

    RecordingClock clock;  // no pauses
    TempDir files;
};

TEST_F(HidrawCli, SupportBundleShowsEachNodeAsUdevHasIt)
{
    const std::string label = PlugUnit("A1", 5);
    const std::string node = mock->Nodes(label).at(0);
    const std::string path = files.File("bundle.tar.gz");
    const auto run = RunCliArgs({"support", "-o", path, "--db", files.File("none.db")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string why;
    const std::vector<ArchiveMember> members = ReadTarGz(path, why);
    ASSERT_FALSE(members.empty()) << why;
    const auto member = [&](const std::string& name) {
        for (const ArchiveMember& m : members) {
            if (m.name == "unitsetter-support/" + name) return m.contents;
        }
        ADD_FAILURE() << "no member " << name;
        return std::string();
    };
    const std::string interfaces = member("interfaces.txt");
    EXPECT_NE(interfaces.find(node + "\n  IDs 0x1209:0x0001 (a unit), serial \"A1\", interface 0, port 1-1\n"
                                     "  detection: opened\n  node c"),
              std::string::npos)
        << interfaces;
    EXPECT_NE(interfaces.find("  udev properties of the node:\n"), std::string::npos) << interfaces;
    EXPECT_NE(interfaces.find("    DEVNAME=" + node + "\n"), std::string::npos) << interfaces;
    EXPECT_NE(interfaces.find("    HID_UNIQ=A1\n"), std::string::npos) << interfaces;
    EXPECT_NE(member("index.txt").find("\nbus: hidraw\n"), std::string::npos);
    unitsim::Block read{};
    ASSERT_TRUE(unitsim::ParseTiTxtBlock(member("block.txt"), read, why)) << why;
    EXPECT_EQ(read, *mock->Sim().GetBlock(label));
}

TEST_F(HidrawCli, ListReadWriteWithReadBackAndReset)
{
    const std::string label = PlugUnit("A1", 5);
    ASSERT_NO_FATAL_FAILURE(ExpectListedAndRead(label));

    auto run = RunCliArgs({"write", "--set", "unit-id=7"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(mock->Sim().GetBlock(label)->at(0), 7);

    run = RunCliArgs({"reset"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(kResetDoneText) + "\n");
    EXPECT_EQ(mock->Sim().BadReports(label), 0);

    PlugUnit("B2", 6);
    run = RunCliArgs({"read"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("2 個のユニットが存在します。", 0), 0u) << run.err;
}

// However many other HID devices come first, the unit is found and opened.
TEST_F(HidrawCli, AUnitAfterManyOtherHidDevicesIsListedAndRead)
{
    for (int i = 0; i < 130; ++i) ASSERT_NE(mock->Plug(Foreign()), "") << "device " << i;
    const std::string label = PlugUnit("A1", 5);
    ExpectListedAndRead(label);
}

// A unit plugged in before the access rule was installed stays root's; the
// unit beside it must not be read as if it were the only one.
TEST_F(HidrawCli, AUnitTheUserMayNotOpenIsNamedAndTheOtherIsNotTaken)
{
    // A1 has to be plugged in first: it gets /dev/hidraw0, the node that is closed to the user
    // below.
    PlugUnit("A1", 5);
    const std::string other = PlugUnit("B2", 6);
    mock->DenyAccess("/dev/hidraw0");
    // Stays in force until the end of the test, so both commands run without the override.
    mockhidraw::WithoutFileAccessOverride asUser;

    auto run = RunCliArgs({"read"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("2 個のユニットが存在します。", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\n/dev/hidraw0: アクセス権がありません（"), std::string::npos) << run.err;
    // The refusal must come before any traffic: the unit that could be opened has received no
    // request.
    EXPECT_TRUE(mock->Sim().Requests(other).empty());

    // Unlike read, list succeeds here. It counts both units, gives slot 0 to B2, the one it can
    // open, and reports the closed node on the error stream.
    run = RunCliArgs({"list"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "units: 2\ninterfaces per unit: 1\nslot 0: B2\n");
    EXPECT_EQ(run.err.rfind("/dev/hidraw0: アクセス権がありません", 0), 0u) << run.err;
}

TEST_F(HidrawCli, WatchPrintsUnitsOnly)
{
    UntilInterrupted watch([](std::ostream& out, std::ostream& err, CliStop* stop) {
        return RunCli({"watch"}, out, err, stop);
    });
    // The watch starts some time after its thread: plug in turn until a
    // unit has been seen coming and going.
    std::vector<std::string> foreignNodes;
    bool seen = false;
    for (int round = 0; round < 50 && !seen; ++round) {
        const std::string foreign = mock->Plug(Foreign());
        const std::string unit = mock->Plug(Unit("A1"));
        foreignNodes.push_back(mock->Nodes(foreign).at(0));
        const std::string node = mock->Nodes(unit).at(0);
        std::this_thread::sleep_for(20ms);
        mock->Unplug(foreign);
        mock->Unplug(unit);
        const auto text = [&] { return watch.Out(); };
        seen = WaitFor(text, "arrived " + node + "\n", 1s) && WaitFor(text, "left " + node + "\n", 1s);
    }
    EXPECT_EQ(watch.Finish(), 0) << watch.Err();
    EXPECT_TRUE(seen) << watch.Out();
    for (const std::string& node : foreignNodes) {
        EXPECT_EQ(watch.Out().find(node + "\n"), std::string::npos) << node << " in\n" << watch.Out();
    }
}

TEST_F(HidrawCli, ProvisionServesUnitsPluggedInTurn)
{
    const std::string site = files.Write("site.txt", FormatPropertyFile(unitsim::PlausibleBlock(kTemperatureHumidityNode, 42)));
    UntilInterrupted provision([&](std::ostream& out, std::ostream& err, CliStop* stop) {
        // A record of the test's own: the default one is the user's.
        return RunCli({"provision", site, "--items", "unit-id", "--db", files.File("record.db")}, out, err, stop);
    });
    const auto text = [&] { return provision.Out(); };

    const std::string a = PlugUnit("A1", 1);
    EXPECT_TRUE(WaitFor(text, "A1\t0x01\tok")) << provision.Out();
    mock->Unplug(a);
    const std::string b = PlugUnit("B2", 2);
    EXPECT_TRUE(WaitFor(text, "B2\t0x01\tok")) << provision.Out();
    const unitsim::Block written = *mock->Sim().GetBlock(b);
    mock->Unplug(b);

    EXPECT_EQ(provision.Finish(), 0) << provision.Err();
    EXPECT_EQ(written[0], 42);
}

// A hub of units on the real hidraw path, each on a port of its own and
// two of them without a serial number: all served at once, each line
// naming its port.
TEST_F(HidrawCli, ParallelProvisionServesAHubOfUnitsEachOnItsPort)
{
    const std::string site = files.Write("site.txt", FormatPropertyFile(unitsim::PlausibleBlock(kTemperatureHumidityNode, 42)));
    std::vector<mockhidraw::UnitSpec> specs;
    for (const char* serial : {"A1", "B2", "C3", "", ""}) {
        mockhidraw::UnitSpec spec = Unit(serial);
        spec.block = unitsim::PlausibleBlock(kTemperatureHumidityNode, 1);
        specs.push_back(spec);
    }
    // On the hub before the station starts: umockdev's uevents of a whole
    // hub at once would overrun what a watching program is given (PlugHub).
    const std::vector<std::string> labels = mock->PlugHub(specs);
    ASSERT_EQ(labels.size(), specs.size());
    UntilInterrupted provision([&](std::ostream& out, std::ostream& err, CliStop* stop) {
        return RunCli({"provision", site, "--items", "unit-id", "--db", files.File("record.db"), "--parallel"}, out, err,
                      stop);
    });
    const auto lines = [&] {
        std::istringstream text(provision.Out());
        std::vector<std::string> whole;
        for (std::string line; std::getline(text, line);) whole.push_back(line);
        return whole;
    };
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (lines().size() < specs.size() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(provision.Finish(), 0) << provision.Err();

    std::set<std::string> ports;
    for (const std::string& line : lines()) {
        EXPECT_NE(line.find("\t0x01\tok\t"), std::string::npos) << line;
        ports.insert(line.substr(line.rfind('\t') + 1));
    }
    EXPECT_EQ(ports, (std::set<std::string>{"1-1.1", "1-1.2", "1-1.3", "1-1.4", "1-1.5"}));
    for (const std::string& label : labels) EXPECT_EQ(mock->Sim().GetBlock(label)->at(0), 42) << label;
}

}  // namespace
