// The hidraw backend against units the way the kernel shows them: discovery
// through libudev, opening the node, its descriptor, report exchange, arrival
// and removal, and the faults of real machines.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "block/property_block.h"
#include "link/device_watcher.h"
#include "link/hidraw_backend.h"
#include "link/unit_link.h"
#include "protocol/commands.h"
#include "support/device_events.h"
#include "umockdev/mock_hidraw.h"

namespace {

using mockhidraw::UnitSpec;

const std::atomic<int> kNeverStop{0};

class HidrawUnits : public mockhidraw::MockHidrawTest {
protected:
    // Opens the unit with the given serial number into link, with the read
    // operation's write time-out and a read time-out that leaves room for a
    // loaded machine under a sanitizer (only a failing read waits it out).
    static int Open(UnitLink& link, const std::u16string& serial, std::uint32_t readTimeoutMs = 1000)
    {
        link.readTimeoutMs = readTimeoutMs;
        link.writeTimeoutMs = 50;
        return OpenUnit(1, serial, link, 1);
    }

    // Reads the block of the one detected unit through the real link.
    bool ReadTheUnit(PropertyBlock& block, std::string& failure)
    {
        const UnitDetection detection = DetectConnectedUnits();
        UnitLink link;
        link.readTimeoutMs = 1000;
        link.writeTimeoutMs = 50;
        if (OpenUnit(detection.interfacesPerUnit, detection.units.slots[0], link, detection.unitCount) != OPEN_OK) {
            failure = "not opened";
            return false;
        }
        const bool read = ReadPropertyBlock(link, block, &kNeverStop, failure);
        CloseUnit(link);
        return read;
    }
};

TEST_F(HidrawUnits, EnumerationTellsNodesIdsSerialsAndInterfaceNumbers)
{
    mock->Plug(Unit("A1", 2));
    mock->Plug(Foreign(0x046d));
    const std::vector<HidInterfaceInfo> present = CurrentHidBackend().Enumerate();
    ASSERT_EQ(present.size(), 3u);
    EXPECT_EQ(present[0].path, "/dev/hidraw0");
    EXPECT_EQ(present[0].vendorId, kUnitVendorId);
    EXPECT_EQ(present[0].productId, kUnitProductId);
    EXPECT_EQ(present[0].serial, u"A1");
    EXPECT_EQ(present[0].interfaceNumber, 0);
    EXPECT_EQ(present[1].interfaceNumber, 1);
    EXPECT_EQ(present[2].vendorId, 0x046d);
}

// Units with like serial numbers are told apart by the USB port they sit in.
TEST_F(HidrawUnits, EnumerationTellsTheUsbPortOfEachNode)
{
    mock->Plug(Unit("", 2));
    mock->Plug(Foreign());
    mock->Plug(Unit(""));
    const std::vector<HidInterfaceInfo> present = CurrentHidBackend().Enumerate();
    std::vector<std::string> ports;
    for (const HidInterfaceInfo& info : present) ports.push_back(info.port);
    EXPECT_EQ(ports, (std::vector<std::string>{"1-1", "1-1", "1-2", "1-3"}));
    const UnitDetection detection = DetectConnectedUnits();
    ASSERT_EQ(detection.interfaces.size(), 3u);
    EXPECT_EQ(detection.interfaces[2].info.path, "/dev/hidraw3");
    EXPECT_EQ(detection.interfaces[2].info.port, "1-3");
}

// The lookup of an opened node by its device number fails under umockdev
// (and can on a real machine, with sysfs out of reach): the serial number and
// interface number that enumeration found are used.
TEST_F(HidrawUnits, OpenedNodeKeepsWhatEnumerationFoundWhenItsLookupFails)
{
    mock->Plug(Unit("A1", 2));
    const UnitDetection detection = DetectConnectedUnits();
    EXPECT_EQ(detection.unitCount, 1);
    EXPECT_EQ(detection.units.slots[0], u"A1");
    EXPECT_EQ(detection.interfacesPerUnit, 2);
    OpenError error = OpenError::None;
    const auto device = CurrentHidBackend().Open("/dev/hidraw1", ShareMode::Shared, error);
    ASSERT_NE(device, nullptr) << static_cast<int>(error);
    EXPECT_EQ(device->SerialNumber(), u"A1");
    EXPECT_EQ(device->InterfaceNumber(), 1);
    const auto lengths = device->GetReportLengths();
    ASSERT_TRUE(lengths);
    EXPECT_EQ(lengths->input, 64);
    EXPECT_EQ(lengths->output, 64);
}

TEST_F(HidrawUnits, ReadsAndWritesTheBlockOverTheNode)
{
    const std::string label = mock->Plug(Unit("A1"));
    PropertyBlock block{};
    std::string failure;
    ASSERT_TRUE(ReadTheUnit(block, failure)) << failure;
    EXPECT_EQ(block, *mock->Sim().GetBlock(label));
    EXPECT_FALSE(mock->Sim().Requests(label).empty());
    EXPECT_EQ(mock->Sim().BadReports(label), 0);
}

struct CountCase {
    const char* what;
    std::vector<UnitSpec> devices;
    int units;
    int interfacesPerUnit;
};

TEST_F(HidrawUnits, CountsUnitsAsTheKernelShowsThem)
{
    const std::vector<CountCase> cases = {
        {"two units", {Unit("A1"), Unit("B2")}, 2, 1},
        {"one unit with two interfaces", {Unit("A1", 2)}, 1, 2},
        {"two units without serial numbers, two interfaces each", {Unit("", 2), Unit("", 2)}, 2, 2},
        {"a foreign HID device beside a unit", {Foreign(), Unit("A1")}, 1, 1},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.what);
        mock.reset();  // one testbed at a time: it owns the environment's UMOCKDEV_DIR
        mock = std::make_unique<mockhidraw::MockHidraw>();
        for (const UnitSpec& spec : c.devices) {
            mock->Plug(spec);
        }
        const UnitDetection detection = DetectConnectedUnits();
        EXPECT_EQ(detection.unitCount, c.units);
        EXPECT_EQ(detection.interfacesPerUnit, c.interfacesPerUnit);
        EXPECT_TRUE(detection.inaccessiblePaths.empty());
    }
}

TEST_F(HidrawUnits, UnitsWithoutSerialNumbersAreReadByPosition)
{
    unitsim::Block first{};
    first.fill(0x11);
    UnitSpec spec = Unit("");
    spec.block = first;
    mock->Plug(spec);
    PropertyBlock block{};
    std::string failure;
    ASSERT_TRUE(ReadTheUnit(block, failure)) << failure;
    EXPECT_EQ(block[0], 0x11);
}

TEST_F(HidrawUnits, NodeHeldByAnotherProgramCountsButIsNotOpened)
{
    mock->Plug(Unit("A1"));
    const int holder = ::open("/dev/hidraw0", O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(CountUnitInterfaces(1), 1);
    UnitList list;
    list.slots.fill(NoUnitMarker());
    EXPECT_EQ(ListUnits(list), 0);
    UnitLink link;
    EXPECT_EQ(OpenUnit(1, u"A1", link, 1), OPEN_IN_USE);
    ::close(holder);
    EXPECT_EQ(DetectConnectedUnits().unitCount, 1);
}

// A unit plugged in before the access rule was installed stays root's: it is
// connected all the same, and the other unit is not taken for the one unit.
TEST_F(HidrawUnits, NodeTheUserMayNotOpenCountsAndIsNamed)
{
    mock->Plug(Unit("A1"));
    mock->Plug(Unit("B2"));
    mock->DenyAccess("/dev/hidraw0");
    mockhidraw::WithoutFileAccessOverride asUser;
    const UnitDetection detection = DetectConnectedUnits();
    EXPECT_EQ(detection.unitCount, 2);
    EXPECT_EQ(detection.units.slots[0], u"B2");
    EXPECT_EQ(detection.inaccessiblePaths, std::vector<std::string>{"/dev/hidraw0"});
}

TEST_F(HidrawUnits, UnitPulledMidReadOrBetweenExchangesFailsAsAnError)
{
    const std::string label = mock->Plug(Unit("A1"));
    UnitLink link;
    ASSERT_EQ(Open(link, u"A1"), OPEN_OK);
    PropertyBlock block{};
    std::string failure;
    ASSERT_TRUE(ReadPropertyBlock(link, block, &kNeverStop, failure)) << failure;
    mock->Unplug(label);  // between exchanges
    EXPECT_FALSE(ReadPropertyBlock(link, block, &kNeverStop, failure));
    CloseUnit(link);

    const std::string second = mock->Plug(Unit("B2"));
    mock->Sim().SetFault(second, unitsim::Fault::UnplugAfter, unitsim::FaultOn(3));  // mid-read
    ASSERT_EQ(Open(link, u"B2"), OPEN_OK);
    EXPECT_FALSE(ReadPropertyBlock(link, block, &kNeverStop, failure));
    CloseUnit(link);
    mock->ForgetUnpluggedUnits();
    EXPECT_EQ(DetectConnectedUnits().unitCount, 0);
}

TEST_F(HidrawUnits, SilentUnitAndStalledWriteEndWithinTheirTimeOuts)
{
    const std::string label = mock->Plug(Unit("A1"));
    UnitLink link;
    ASSERT_EQ(Open(link, u"A1", 100), OPEN_OK);
    PropertyBlock block{};
    std::string failure;
    mock->Sim().SetFault(label, unitsim::Fault::Silent, unitsim::FaultOn());
    EXPECT_FALSE(ReadPropertyBlock(link, block, &kNeverStop, failure));
    mock->Sim().ClearFaults(label);

    mock->StallWrites("/dev/hidraw0", true);
    std::uint8_t report[64] = {0x3F};
    EXPECT_EQ(WriteReportBytes(link, report + 2, 10), LINK_TIMEOUT);
    mock->StallWrites("/dev/hidraw0", false);
    CloseUnit(link);
}

TEST_F(HidrawUnits, WatcherReportsEveryHidrawNodeAndWhichAreUnits)
{
    const std::string present = mock->Plug(Foreign());  // before watching starts
    const auto watcher = MakeHidrawWatcher();
    ASSERT_NE(watcher, nullptr);
    const std::string foreign = mock->Plug(Foreign());
    const std::string unit = mock->Plug(Unit("A1"));
    using Kind = DeviceEventKind;
    EXPECT_EQ(CollectDeviceEvents(*watcher, 2),
              (std::vector<DeviceEvent>{{Kind::Arrived, "/dev/hidraw1", false}, {Kind::Arrived, "/dev/hidraw2", true}}));
    mock->Unplug(foreign);
    mock->Unplug(unit);
    mock->Unplug(present);
    EXPECT_EQ(CollectDeviceEvents(*watcher, 3),
              (std::vector<DeviceEvent>{{Kind::Left, "/dev/hidraw1", false},
                                        {Kind::Left, "/dev/hidraw2", true},
                                        {Kind::Left, "/dev/hidraw0", false}}));
}

}  // namespace
