/*
 * Checks how units are found, counted, opened and released, using a fake HID backend in place of
 * real devices. A test describes interfaces as FakeInterface values, adds them to a
 * ScopedFakeBackend, runs the discovery calls and then compares their results with the opens the
 * fake recorded. The discovery calls take no backend argument, so the scoped backend has to exist
 * before they run. The unit count and the interfaces per unit that detection yields are also
 * inputs of OpenUnit, where they affect how serial-less units are picked and which share mode is
 * tried first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/unit_link.h"
#include "support/fake_hid.h"

namespace {

using fakehid::FakeInterface;
using Holder = FakeInterface::Holder;

// Vendor and product IDs stay at the defaults of FakeInterface, which these tests count on being a
// unit's. The serial has two special values: nullopt is one that cannot be read, while an empty
// string belongs to a unit that has none. An interface number of -1 means that none is known.
FakeInterface Iface(std::string path, std::optional<std::u16string> serial, int interfaceNumber = -1)
{
    FakeInterface iface;
    iface.path = std::move(path);
    iface.serial = std::move(serial);
    iface.interfaceNumber = interfaceNumber;
    return iface;
}

// Starts with the marker in every slot, so a slot that still holds it after listing names no unit.
// An empty string could not play that part, since it is what a unit without a serial puts into its
// slot.
UnitList MarkedList()
{
    UnitList list;
    list.slots.fill(NoUnitMarker());
    return list;
}

// Listing accepts serials of up to 39 characters, as the last case of the ListUnits table shows,
// so a marker of 40 cannot equal a listed serial.
TEST(NoUnitMarker, IsFortyCharactersNoDeviceReports)
{
    EXPECT_EQ(NoUnitMarker(), std::u16string(40, u'\u0101'));
}

struct ListCase {
    const char* what;
    std::vector<FakeInterface> interfaces;
    // The expected result of ListUnits. It can exceed the number of filled slots: eight units
    // without serials count as 8 and fill six slots, whereas units with distinct serials count
    // only as far as they are listed.
    int units;
    std::vector<std::u16string> slots;  // the slots expected to be filled; the rest keep the marker
    int interfacesPerUnit;              // CountUnitInterfaces(units), or of 1 when units is 0
};

TEST(ListUnits, CountsUnitsAndFillsSlots)
{
    // Interfaces with the same serial make one unit. Without serials, a repeated interface number
    // starts another unit: numbers 0, 1, 0, 1 give two, and interfaces without numbers count one
    // each. The interfaces per unit are a whole quotient of all unit interfaces, including those
    // whose serial is passed over: seven over six listed units give 1, and an unreadable one
    // beside B2 gives 2 over 1.
    const std::vector<ListCase> cases = {
        {"nothing connected", {}, 0, {}, 0},
        {"one unit", {Iface("a", u"A1")}, 1, {u"A1"}, 1},
        {"one unit with two interfaces", {Iface("a", u"A1", 0), Iface("b", u"A1", 1)}, 1, {u"A1"}, 2},
        {"slot 0 is the unit enumerated first", {Iface("a", u"B2"), Iface("b", u"A1")}, 2, {u"B2", u"A1"}, 1},
        {"seven units, six listed",
         {Iface("1", u"S1"), Iface("2", u"S2"), Iface("3", u"S3"), Iface("4", u"S4"), Iface("5", u"S5"),
          Iface("6", u"S6"), Iface("7", u"S7")},
         6,
         {u"S1", u"S2", u"S3", u"S4", u"S5", u"S6"},
         1},
        {"two units without serials, interfaces 0 and 1",
         {Iface("a", u"", 0), Iface("b", u"", 1), Iface("c", u"", 0), Iface("d", u"", 1)},
         2,
         {u"", u""},
         2},
        {"two units without serials or interface numbers", {Iface("a", u""), Iface("b", u"")}, 2, {u"", u""}, 1},
        {"eight units without serials fill six slots",
         {Iface("1", u""), Iface("2", u""), Iface("3", u""), Iface("4", u""), Iface("5", u""), Iface("6", u""),
          Iface("7", u""), Iface("8", u"")},
         8,
         {u"", u"", u"", u"", u"", u""},
         1},
        {"unreadable serial is passed over", {Iface("a", std::nullopt), Iface("b", u"B2")}, 1, {u"B2"}, 2},
        {"39 characters fit, 40 do not",
         {Iface("a", std::u16string(40, u'L')), Iface("b", std::u16string(39, u'M'))},
         1,
         {std::u16string(39, u'M')},
         2},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        fakehid::ScopedFakeBackend backend;
        for (const FakeInterface& iface : c.interfaces) {
            backend->Add(iface);
        }
        UnitList list = MarkedList();
        EXPECT_EQ(ListUnits(list), c.units);
        for (std::size_t slot = 0; slot < kUnitSlotCount; ++slot) {
            EXPECT_EQ(list.slots[slot], slot < c.slots.size() ? c.slots[slot] : NoUnitMarker()) << "slot " << slot;
        }
        // With no unit listed, the count is asked for 1 unit instead of 0, and 0 is expected
        // because there are no interfaces.
        EXPECT_EQ(CountUnitInterfaces(c.units == 0 ? 1 : c.units), c.interfacesPerUnit);
        // Listing and counting open interfaces to query them, and each handle must be given back,
        // or a later exclusive open would meet the program's own leftover.
        for (const auto& iface : backend->interfaces) {
            EXPECT_EQ(iface->openShared + iface->openExclusive, 0) << "left open: " << iface->path;
        }
    }
}

TEST(ListUnits, IgnoresInterfacesOfOtherDevicesAndOverlongPaths)
{
    fakehid::ScopedFakeBackend backend;
    FakeInterface otherVendor = Iface("a", u"X1");
    otherVendor.vendorId = kUnitVendorId ^ 0x0101;
    FakeInterface otherProduct = Iface("b", u"X2");
    otherProduct.productId = kUnitProductId ^ 0x0001;
    FakeInterface liesWhenOpened = Iface("c", u"X3");
    // Enumeration shows this one with a unit's IDs, and only the opened device reveals another
    // vendor. It therefore has to be opened to be rejected, and closed again afterwards.
    liesWhenOpened.openedVendorId = kUnitVendorId ^ 0x0101;
    backend->Add(otherVendor);
    backend->Add(otherProduct);
    // The reference is read after two further Adds, which works because the fake holds its
    // interfaces by pointer.
    FakeInterface& liar = backend->Add(liesWhenOpened);
    // These two mark the limit for paths: 260 characters are ignored, 259 are accepted, so A1 is
    // the one unit left.
    backend->Add(Iface(std::string(260, 'p'), u"X4"));
    backend->Add(Iface(std::string(259, 'q'), u"A1"));

    UnitList list = MarkedList();
    EXPECT_EQ(ListUnits(list), 1);
    EXPECT_EQ(list.slots[0], u"A1");
    EXPECT_EQ(CountUnitInterfaces(1), 1);
    // The enumerated IDs are enough to rule out the first two interfaces, so devices of other
    // kinds are not even touched.
    EXPECT_TRUE(backend->interfaces[0]->openAttempts.empty());
    EXPECT_TRUE(backend->interfaces[1]->openAttempts.empty());
    EXPECT_FALSE(liar.openAttempts.empty());
    EXPECT_EQ(liar.openShared, 0);
    UnitLink link;
    EXPECT_EQ(OpenUnit(1, u"X3", link, 1), OPEN_NOT_FOUND);
}

TEST(Discovery, InterfaceHeldByAnotherProgram)
{
    fakehid::ScopedFakeBackend backend;
    FakeInterface held = Iface("a", u"A1");
    held.heldByOther = Holder::Exclusive;
    backend->Add(held);

    // A held interface counts as a unit interface but gives no listed unit, so the two calls
    // disagree here on purpose: 1 interface, 0 units.
    EXPECT_EQ(CountUnitInterfaces(1), 1);
    UnitList list = MarkedList();
    EXPECT_EQ(ListUnits(list), 0);
    EXPECT_EQ(list.slots[0], NoUnitMarker());
    UnitLink link;
    // The caller is told that the unit is in use instead of missing, and the link stays closed.
    EXPECT_EQ(OpenUnit(1, u"A1", link, 1), OPEN_IN_USE);
    EXPECT_EQ(link.open, 0);
}

TEST(OpenUnit, HeldInterfaceMetBeforeTheWantedOneEndsTheSearch)
{
    for (bool heldFirst : {true, false}) {
        SCOPED_TRACE(heldFirst ? "held first" : "held last");
        fakehid::ScopedFakeBackend backend;
        FakeInterface held = Iface("h", u"B2");
        held.heldByOther = Holder::Exclusive;
        if (heldFirst) backend->Add(held);
        backend->Add(Iface("w", u"A1"));
        if (!heldFirst) backend->Add(held);
        UnitLink link;
        // The held interface has serial B2, not the wanted A1, and still stops the search when it
        // comes first. Enumerated last, it is never reached, because A1 has already matched.
        EXPECT_EQ(OpenUnit(1, u"A1", link, 2), heldFirst ? OPEN_IN_USE : OPEN_OK);
        // Also runs after the failed open, which relies on CloseUnit doing nothing to a link that
        // is not open.
        CloseUnit(link);
    }
}

TEST(OpenUnit, ExclusiveFirstOnlyForSingleInterfaceUnitsThenShared)
{
    struct Case {
        int interfacesPerUnit;
        Holder otherHolder;
        std::vector<ShareMode> attempts;
        int result;
    };
    // Row three traces the fallback: the exclusive attempt collides with a shared holder, and the
    // shared retry succeeds. An exclusive holder refuses both attempts, which gives OPEN_IN_USE.
    // With two interfaces per unit the first attempt is already shared.
    const std::vector<Case> cases = {
        {1, Holder::None, {ShareMode::Exclusive}, OPEN_OK},
        {2, Holder::None, {ShareMode::Shared}, OPEN_OK},
        {1, Holder::Shared, {ShareMode::Exclusive, ShareMode::Shared}, OPEN_OK},
        {1, Holder::Exclusive, {ShareMode::Exclusive, ShareMode::Shared}, OPEN_IN_USE},
        // A sharing violation always earns a second, shared attempt.
        {2, Holder::Exclusive, {ShareMode::Shared, ShareMode::Shared}, OPEN_IN_USE},
    };
    for (const Case& c : cases) {
        fakehid::ScopedFakeBackend backend;
        FakeInterface unit = Iface("a", u"A1");
        unit.heldByOther = c.otherHolder;
        FakeInterface& iface = backend->Add(unit);
        UnitLink link;
        EXPECT_EQ(OpenUnit(c.interfacesPerUnit, u"A1", link, 1), c.result);
        // Compares order as well as number, so an extra attempt or a wrong first mode fails the
        // test.
        EXPECT_EQ(iface.openAttempts, c.attempts);
        CloseUnit(link);
    }
}

TEST(OpenUnit, OtherFailuresToOpenAreSkipped)
{
    fakehid::ScopedFakeBackend backend;
    FakeInterface denied = Iface("a", u"A1");
    // Unlike a sharing violation, a denied open does not end the search: the next interface with
    // the same serial is tried and opened.
    denied.forcedOpenError = OpenError::AccessDenied;
    backend->Add(denied);
    FakeInterface& second = backend->Add(Iface("b", u"A1"));
    UnitLink link;
    EXPECT_EQ(OpenUnit(1, u"A1", link, 1), OPEN_OK);
    EXPECT_EQ(second.openExclusive, 1);
    CloseUnit(link);
}

TEST(OpenUnit, SetsUpTheLinkAndCloseUnitReleasesIt)
{
    fakehid::ScopedFakeBackend backend;
    backend->Add(Iface("a", u"B2"));
    FakeInterface unit = Iface("b", u"A1");
    // Two different lengths, so that input and output swapped by mistake would show.
    unit.lengths = ReportLengths{65, 33};
    FakeInterface& iface = backend->Add(unit);

    UnitLink link;
    EXPECT_EQ(OpenUnit(1, u"A1", link, 2), OPEN_OK);
    EXPECT_EQ(link.open, 1);
    EXPECT_EQ(link.inputReportLength, 65);
    EXPECT_EQ(link.outputReportLength, 33);
    EXPECT_EQ(iface.openExclusive, 1);
    // The B2 interface comes first and does not match, so it must have been closed again before
    // the search went on.
    EXPECT_EQ(backend->interfaces[0]->openShared + backend->interfaces[0]->openExclusive, 0);

    EXPECT_EQ(OpenUnit(1, u"A1", link, 2), OPEN_IN_USE);  // already open

    CloseUnit(link);
    EXPECT_EQ(link.open, 0);
    EXPECT_EQ(link.handle, nullptr);
    // Back at zero, which also shows that the refused second OpenUnit left no additional handle
    // behind.
    EXPECT_EQ(iface.openExclusive, 0);
    CloseUnit(link);  // closing twice does nothing
    EXPECT_EQ(link.open, 0);
}

TEST(OpenUnit, ReportLengthsTheDeviceCannotTellKeepTheLinksOwn)
{
    struct Case {
        std::optional<ReportLengths> fromDevice;
        std::uint16_t input;
        std::uint16_t output;
    };
    // Each length is decided on its own, and 0 counts as not told: {0, 33} keeps the link's input
    // length 7 and takes 33 for the output.
    const std::vector<Case> cases = {
        {std::nullopt, 7, 9},
        {ReportLengths{0, 33}, 7, 33},
        {ReportLengths{65, 0}, 65, 9},
    };
    for (const Case& c : cases) {
        fakehid::ScopedFakeBackend backend;
        FakeInterface unit = Iface("a", u"A1");
        unit.lengths = c.fromDevice;
        backend->Add(unit);
        UnitLink link;
        // The link's own lengths have to be set before OpenUnit, since they are what remains when
        // the device gives none.
        link.inputReportLength = 7;
        link.outputReportLength = 9;
        EXPECT_EQ(OpenUnit(1, u"A1", link, 1), OPEN_OK);
        EXPECT_EQ(link.open, 1);
        EXPECT_EQ(link.inputReportLength, c.input);
        EXPECT_EQ(link.outputReportLength, c.output);
        CloseUnit(link);
    }
}

TEST(OpenUnit, MatchesSerialExactlyAndNeverTheMarker)
{
    fakehid::ScopedFakeBackend backend;
    // A10 begins with the wanted A1, and a1 differs from it only in case; neither may match.
    backend->Add(Iface("a", u"A10"));
    backend->Add(Iface("b", u"a1"));
    backend->Add(Iface("c", std::nullopt));
    UnitLink link;
    EXPECT_EQ(OpenUnit(1, u"A1", link, 3), OPEN_NOT_FOUND);
    // The interface with the unreadable serial must not be taken for a match when the marker of an
    // empty slot is passed as the serial.
    EXPECT_EQ(OpenUnit(1, NoUnitMarker(), link, 3), OPEN_NOT_FOUND);
    EXPECT_EQ(link.open, 0);
    EXPECT_EQ(OpenUnit(1, u"a1", link, 3), OPEN_OK);
    CloseUnit(link);
}

TEST(OpenUnit, UnitsWithoutSerialsAreChosenByPosition)
{
    // Units U and V with interfaces 0 and 1 each, and a unit with a serial
    // in between that takes no part in the counting.
    struct Case {
        std::u16string serial;
        const char* opened;
    };
    // With a unit count of 2, the serial-less interfaces u0, u1, v0, v1 get the positions 0, 1, 0,
    // 1, and the first one at the wanted position is opened. So "1" leads to u1. A real serial
    // such as A1 is matched by its text and not by position.
    const std::vector<Case> cases = {
        {u"", "u0"},   // slot 0 of serial-less units holds the empty string
        {u"0", "u0"},
        {u"1", "u1"},  // position advances per interface and wraps at the unit count
        {u"x", "u0"},  // not a digit reads as 0
        {u"A1", "s"},
    };
    for (const Case& c : cases) {
        fakehid::ScopedFakeBackend backend;
        for (const char* path : {"u0", "s", "u1", "v0", "v1"}) {
            const bool hasSerial = std::string(path) == "s";
            // The second character of the path is the interface number: "v1" gives 1. The unit
            // with a serial gets -1.
            backend->Add(Iface(path, hasSerial ? u"A1" : u"", hasSerial ? -1 : path[1] - '0'));
        }
        UnitLink link;
        ASSERT_EQ(OpenUnit(2, c.serial, link, 2), OPEN_OK);
        for (const auto& iface : backend->interfaces) {
            // Compares two truth values for each interface, so the expected one must be open and
            // all the others closed. The opens are shared because a unit has two interfaces here.
            EXPECT_EQ(iface->openShared == 1, iface->path == c.opened) << iface->path;
        }
        CloseUnit(link);
    }
}

// A unit that is plugged in but may not be opened is still connected: it
// counts, so the one-unit rule does not pick another unit beside it, and its
// node is named so the user can be told.
TEST(DetectConnectedUnits, UnitsThatMayNotBeOpenedCountAndAreNamed)
{
    struct Case {
        const char* what;
        std::vector<FakeInterface> interfaces;
        std::vector<std::string> denied;
        // Counts denied units too, although they get no slot, so this can be larger than the
        // number of filled slots.
        int units;
        std::vector<std::u16string> slots;
    };
    // Serials keep a unit from being counted twice: two denied interfaces of A1 are one unit, and
    // a denied interface beside an opened one of A1 adds none. Without serials, each denied
    // interface counts by itself, so two of them and C3 make 3.
    const std::vector<Case> cases = {
        {"a denied unit beside an open one", {Iface("a", u"A1"), Iface("b", u"B2")}, {"a"}, 2, {u"B2"}},
        {"a denied unit alone", {Iface("a", u"A1")}, {"a"}, 1, {}},
        {"two denied interfaces of one unit", {Iface("a", u"A1", 0), Iface("b", u"A1", 1)}, {"a", "b"}, 1, {}},
        {"one denied interface of a listed unit", {Iface("a", u"A1", 0), Iface("b", u"A1", 1)}, {"b"}, 1, {u"A1"}},
        {"denied units without serial numbers", {Iface("a", u""), Iface("b", u""), Iface("c", u"C3")},
         {"a", "b"}, 3, {u"C3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakehid::ScopedFakeBackend backend;
        // Iterates over copies, because the error is set on the interface before it is added and
        // the case table is const.
        for (FakeInterface iface : c.interfaces) {
            if (std::find(c.denied.begin(), c.denied.end(), iface.path) != c.denied.end()) {
                iface.forcedOpenError = OpenError::AccessDenied;
            }
            backend->Add(iface);
        }
        const UnitDetection detection = DetectConnectedUnits();
        EXPECT_EQ(detection.unitCount, c.units);
        EXPECT_EQ(detection.inaccessiblePaths, c.denied);
        for (std::size_t slot = 0; slot < kUnitSlotCount; ++slot) {
            EXPECT_EQ(detection.units.slots[slot], slot < c.slots.size() ? c.slots[slot] : NoUnitMarker())
                << "slot " << slot;
        }
    }
}

// One detection enumerates once, however many HID devices there are and
// wherever the unit sits among them, and keeps every unit interface it found
// with what opening it told.
TEST(DetectConnectedUnits, EnumeratesOnceAndKeepsEachUnitInterface)
{
    fakehid::ScopedFakeBackend backend;
    // 150 foreign devices come first, so the unit's interfaces start at index 150 of the fake's
    // list, which the last check of this test uses.
    for (int i = 0; i < 150; ++i) {
        FakeInterface other = Iface("other" + std::to_string(i), u"X");
        other.vendorId = kUnitVendorId ^ 0x0101;
        backend->Add(other);
    }
    FakeInterface first = Iface("a0", u"A1", 0);
    first.port = "1-2.3";
    backend->Add(first);
    FakeInterface second = Iface("a1", u"A1", 1);
    second.port = "1-2.3";
    backend->Add(second);
    FakeInterface held = Iface("h", u"B2");
    held.port = "1-4";
    held.heldByOther = Holder::Exclusive;
    backend->Add(held);
    FakeInterface denied = Iface("d", u"C3");
    denied.forcedOpenError = OpenError::AccessDenied;
    backend->Add(denied);
    FakeInterface unreadable = Iface("u", std::nullopt);
    unreadable.openedVendorId = kUnitVendorId ^ 0x0101;  // not a unit's once opened
    backend->Add(unreadable);

    const UnitDetection detection = DetectConnectedUnits();
    EXPECT_EQ(backend->enumerations, 1);
    EXPECT_EQ(detection.unitCount, 2);  // A1, and C3 that may not be opened
    EXPECT_EQ(detection.units.slots[0], u"A1");
    // The three are a0, a1 and the held h. The denied d and the rejected u are left out, and the
    // divisor is the one listed unit, not the unitCount of 2.
    EXPECT_EQ(detection.interfacesPerUnit, 3);  // three open or held, over the one unit listed

    struct Expected {
        const char* path;
        const char* port;
        std::optional<std::u16string> serial;
        int interfaceNumber;
        InterfaceAccess access;
    };
    // The order is that of enumeration. The port, serial and number of held and denied interfaces
    // are still known, because they come with the enumeration and need no open.
    const std::vector<Expected> expected = {
        {"a0", "1-2.3", u"A1", 0, InterfaceAccess::Opened},
        {"a1", "1-2.3", u"A1", 1, InterfaceAccess::Opened},
        {"h", "1-4", u"B2", -1, InterfaceAccess::Held},
        {"d", "", u"C3", -1, InterfaceAccess::Denied},
        {"u", "", std::nullopt, -1, InterfaceAccess::Unopened},
    };
    // Has to stop the test on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(detection.interfaces.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const UnitInterface& found = detection.interfaces[i];
        SCOPED_TRACE(found.info.path);
        EXPECT_EQ(found.info.path, expected[i].path);
        EXPECT_EQ(found.info.port, expected[i].port);
        EXPECT_EQ(found.info.serial, expected[i].serial);
        EXPECT_EQ(found.info.interfaceNumber, expected[i].interfaceNumber);
        EXPECT_EQ(found.access, expected[i].access);
    }

    // Reset so that the next check counts only what OpenUnit does: it enumerates once by itself
    // and does not reuse the detection's list.
    backend->enumerations = 0;
    UnitLink link;
    EXPECT_EQ(OpenUnit(detection.interfacesPerUnit, detection.units.slots[0], link, detection.unitCount), OPEN_OK);
    EXPECT_EQ(backend->enumerations, 1);
    // This is a0, the first interface with serial A1. It is opened shared because the detection
    // gave 3 interfaces per unit.
    EXPECT_EQ(backend->interfaces[150]->openShared, 1);
    CloseUnit(link);
}

TEST(OpenUnit, NothingConnected)
{
    fakehid::ScopedFakeBackend backend;
    UnitLink link;
    // These are the values an empty detection leaves: the marker as the serial and a unit count of
    // 0. OpenUnit has to accept both and report that nothing was found.
    EXPECT_EQ(OpenUnit(1, NoUnitMarker(), link, 0), OPEN_NOT_FOUND);
    EXPECT_EQ(link.open, 0);
}

}  // namespace
