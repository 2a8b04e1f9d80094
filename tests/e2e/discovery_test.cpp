// Finding, counting and opening units that the simulator serves.

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace {

using e2e::SimulatedBus;

// Whether somebody else may open interface `index` of `label` shared now.
bool SharedOpenGranted(SimulatedBus& bus, const std::string& label, std::size_t index = 0)
{
    // The client is a local, so a granted open ends when this function returns and does not
    // disturb later connection counts. at() throws for an index beyond the label's interfaces.
    rawbus::Client client(bus.sim.EntryPaths(label).at(index));
    client.SendText("OPEN shared");
    // rfind with position 0 can match only at the start, so this is a prefix test: any reply that
    // begins with OK counts as granted.
    return client.ReceiveText().rfind("OK", 0) == 0;
}

TEST(Discovery, OneUnitWithOneInterfaceOpensExclusively)
{
    SimulatedBus bus;
    bus.Add("A1");
    const UnitDetection d = DetectConnectedUnits();
    EXPECT_EQ(d.unitCount, 1);
    EXPECT_EQ(d.units.slots[0], u"A1");
    EXPECT_EQ(d.units.slots[1], NoUnitMarker());
    EXPECT_EQ(d.interfacesPerUnit, 1);

    UnitLink link;
    ASSERT_EQ(OpenUnit(d.interfacesPerUnit, d.units.slots[0], link, d.unitCount), OPEN_OK);
    EXPECT_EQ(link.open, 1);
    EXPECT_EQ(link.inputReportLength, 64);
    EXPECT_EQ(link.outputReportLength, 64);
    // The refused shared open is the evidence that the link is held exclusively. The same probe
    // after CloseUnit must succeed, which shows that closing released the interface.
    EXPECT_FALSE(SharedOpenGranted(bus, "A1"));
    CloseUnit(link);
    EXPECT_EQ(link.open, 0);
    EXPECT_TRUE(SharedOpenGranted(bus, "A1"));
    // Detection left nothing open behind it.
    EXPECT_EQ(bus.sim.OpenConnections("A1"), 0);
}

TEST(Discovery, TwoInterfacesWithOneSerialAreOneUnitOpenedShared)
{
    SimulatedBus bus;
    bus.Add("A1", 2);
    const UnitDetection d = DetectConnectedUnits();
    EXPECT_EQ(d.unitCount, 1);
    EXPECT_EQ(d.interfacesPerUnit, 2);
    UnitLink link;
    ASSERT_EQ(OpenUnit(d.interfacesPerUnit, d.units.slots[0], link, d.unitCount), OPEN_OK);
    // Must run before CloseUnit: the grant means something only while the link still holds the
    // unit.
    EXPECT_TRUE(SharedOpenGranted(bus, "A1", 0));
    CloseUnit(link);
}

TEST(Discovery, SlotsFollowEnumerationOrderNotSerialOrder)
{
    SimulatedBus bus;
    // A1 is added first and also sorts first by serial, yet B2 is expected in slot 0. Only the
    // labels, k before m, agree with that order.
    bus.Add("A1", 1, "m");
    bus.Add("B2", 1, "k");  // enumerated first
    unitsim::UnitConfig stranger;
    stranger.serial = "C3";
    stranger.vendorId = 0x1234;
    // The assertion proves the stranger really is on the bus, so its absence from the count below
    // comes from detection passing over it.
    ASSERT_FALSE(bus.sim.AddUnit(stranger).empty());
    const UnitDetection d = DetectConnectedUnits();
    EXPECT_EQ(d.unitCount, 2);
    EXPECT_EQ(d.units.slots[0], u"B2");
    EXPECT_EQ(d.units.slots[1], u"A1");
    EXPECT_EQ(d.interfacesPerUnit, 1);

    UnitLink link;
    EXPECT_EQ(OpenUnit(1, u"C3", link, 2), OPEN_NOT_FOUND);  // another vendor's device
    ASSERT_EQ(OpenUnit(1, u"A1", link, 2), OPEN_OK);
    // Units added with a label of their own are looked up by it, so m stands for A1 and k for B2.
    EXPECT_FALSE(SharedOpenGranted(bus, "m"));
    EXPECT_TRUE(SharedOpenGranted(bus, "k"));
    CloseUnit(link);
}

TEST(Discovery, SevenUnitsListSix)
{
    SimulatedBus bus;
    for (int i = 1; i <= 7; ++i) {
        // Appended rather than prefixed: GCC 12 at -O3 warns (-Wrestrict) on "S" + string.
        std::string serial = "S";
        serial += std::to_string(i);
        bus.Add(serial);
    }
    const UnitDetection d = DetectConnectedUnits();
    EXPECT_EQ(d.unitCount, 6);
    for (std::size_t i = 0; i < 6; ++i) {
        // Builds S1 for i = 0 up to S6 for i = 5, so S7 is the unit left out.
        EXPECT_EQ(d.units.slots[i], u"S" + std::u16string(1, static_cast<char16_t>(u'1' + i)));
    }
    // Integer division gives 1: all seven interfaces are counted, but only six units are listed.
    EXPECT_EQ(d.interfacesPerUnit, 7 / 6);
}

TEST(Discovery, UnitsWithoutSerialsAreCountedByInterfaceNumbers)
{
    SimulatedBus bus;
    bus.Add("", 2, "u1");
    bus.Add("", 2, "u2");
    const UnitDetection d = DetectConnectedUnits();
    EXPECT_EQ(d.unitCount, 2);
    // An empty string is a genuine entry for a unit without a serial. Unused slots hold the marker
    // instead, as slot 2 shows.
    EXPECT_EQ(d.units.slots[0], u"");
    EXPECT_EQ(d.units.slots[1], u"");
    EXPECT_EQ(d.units.slots[2], NoUnitMarker());
    // Four interfaces over two units gives 2.
    EXPECT_EQ(d.interfacesPerUnit, 2);

    // The empty serial of slot 0 opens the first serial-less interface.
    UnitLink link;
    ASSERT_EQ(OpenUnit(d.interfacesPerUnit, d.units.slots[0], link, d.unitCount), OPEN_OK);
    EXPECT_EQ(bus.sim.OpenConnections("u1"), 1);
    EXPECT_EQ(bus.sim.OpenConnections("u2"), 0);
    CloseUnit(link);
}

TEST(Discovery, AnInterfaceHeldElsewhereCountsButIsNotListedAndBlocksOpening)
{
    SimulatedBus bus;
    bus.Add("A1");
    bus.Add("B2");
    bus.sim.SetFault("A1", unitsim::Fault::HeldExclusively, unitsim::FaultOn());
    const UnitDetection d = DetectConnectedUnits();
    EXPECT_EQ(d.unitCount, 1);
    EXPECT_EQ(d.units.slots[0], u"B2");
    EXPECT_EQ(d.interfacesPerUnit, 2);  // both interfaces count
    UnitLink link;
    // B2 itself is free, but the two counted interfaces include the held A1, and that is enough to
    // refuse the open.
    EXPECT_EQ(OpenUnit(d.interfacesPerUnit, d.units.slots[0], link, d.unitCount), OPEN_IN_USE);
    EXPECT_EQ(link.open, 0);
}

// The bus's entry names tell neither serial number nor interface number:
// the detection keeps what opening each interface told, and the entry name
// as the place the unit sits.
TEST(Discovery, EachUnitInterfaceIsKeptWithWhatOpeningItTold)
{
    SimulatedBus bus;
    bus.Add("A1", 2, "a");
    bus.Add("", 1, "b");
    bus.Add("C3", 1, "c");
    bus.sim.SetFault("c", unitsim::Fault::HeldExclusively, unitsim::FaultOn());
    const UnitDetection d = DetectConnectedUnits();
    ASSERT_EQ(d.interfaces.size(), 4u);
    std::vector<std::string> entries = bus.sim.EntryPaths("a");
    for (const char* label : {"b", "c"}) entries.push_back(bus.sim.EntryPaths(label).at(0));
    const std::vector<std::optional<std::u16string>> serials = {u"A1", u"A1", u"", std::nullopt};
    const std::vector<int> interfaceNumbers = {0, 1, -1, -1};
    for (std::size_t i = 0; i < d.interfaces.size(); ++i) {
        const HidInterfaceInfo& info = d.interfaces[i].info;
        SCOPED_TRACE(info.path);
        EXPECT_EQ(entries[i].substr(entries[i].rfind('/') + 1), info.path);
        EXPECT_EQ(info.port, info.path);
        EXPECT_EQ(info.serial, serials[i]);
        EXPECT_EQ(info.interfaceNumber, interfaceNumbers[i]);
        EXPECT_EQ(d.interfaces[i].access, i < 3 ? InterfaceAccess::Opened : InterfaceAccess::Held);
    }
}

TEST(Discovery, NoUnitLeavesTheMarkerAndOpensNothing)
{
    SimulatedBus bus;
    const UnitDetection d = DetectConnectedUnits();
    EXPECT_EQ(d.unitCount, 0);
    // With no units the quotient is reported as 0.
    EXPECT_EQ(d.interfacesPerUnit, 0);
    EXPECT_EQ(d.units.slots[0], NoUnitMarker());
    UnitLink link;
    EXPECT_EQ(OpenUnit(d.interfacesPerUnit, d.units.slots[0], link, d.unitCount), OPEN_NOT_FOUND);
}

TEST(Discovery, AnUnpluggedUnitIsGoneAndComesBack)
{
    SimulatedBus bus;
    bus.Add("A1");
    ASSERT_TRUE(bus.sim.Unplug("A1"));
    // Detection runs afresh on each call, so the second call sees the replugged unit without any
    // reset in between.
    EXPECT_EQ(DetectConnectedUnits().unitCount, 0);
    ASSERT_TRUE(bus.sim.Plug("A1"));
    EXPECT_EQ(DetectConnectedUnits().unitCount, 1);
}

}  // namespace
