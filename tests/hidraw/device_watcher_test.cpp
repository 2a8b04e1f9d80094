// Arrival and removal on the virtual bus, and the hidraw watcher's set-up.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "link/device_watcher.h"
#include "link/virtual_bus_backend.h"
#include "support/device_events.h"
#include "support/temp_dir.h"

namespace {

using Kind = DeviceEventKind;

// A bus directory whose interfaces the test serves itself.
class ServedBus {
public:
    // Closing waits until here because Unplug only unlinks a name and leaves its listening socket
    // open. The body runs before the members are destroyed, so the descriptors are closed while
    // the bus directory object still exists.
    ~ServedBus()
    {
        for (int fd : listeners_) {
            ::close(fd);
        }
    }
    const std::string& Path() const { return dir_.Path(); }

    // Serves an interface as a simulator does: bind under a temporary name,
    // then rename into place.
    void Plug(const std::string& name)
    {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        ASSERT_GE(fd, 0);
        // The descriptor is stored before the next checks, so a failing bind, listen or rename,
        // which returns early from Plug, still leaves it for the destructor to close.
        listeners_.push_back(fd);
        const std::string temp = Path() + "/." + name + ".tmp";
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Strictly less, because the copy below takes size() + 1 bytes: the terminating null has
        // to fit into sun_path too.
        ASSERT_LT(temp.size(), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, temp.c_str(), temp.size() + 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(fd, 4), 0);
        // By now the socket is already listening, so an entry accepts connections from the moment
        // its final name shows up in the directory. Both names lie in the same directory, which
        // makes the rename a single step.
        ASSERT_EQ(std::rename(temp.c_str(), (Path() + "/" + name).c_str()), 0);
    }
    // Removal means that the directory entry goes; the socket behind it is still open at that
    // moment.
    void Unplug(const std::string& name) { ASSERT_EQ(::unlink((Path() + "/" + name).c_str()), 0); }

private:
    TempDir dir_;
    std::vector<int> listeners_;
};

// The two names differ only in A1 and B2, the parts the tests search event paths for to tell the
// units apart.
constexpr const char* kUnitA = "1209_0001_A1-0.hid";
constexpr const char* kUnitB = "1209_0001_B2-0.hid";

TEST(VirtualBusWatcher, ReportsPlugAndUnplugWithTheBackendsPath)
{
    ServedBus bus;
    auto watcher = MakeVirtualBusWatcher(bus.Path());
    ASSERT_NE(watcher, nullptr);
    EXPECT_TRUE(watcher->TakeEvents().empty());  // nothing yet, and no wait

    bus.Plug(kUnitA);
    const auto arrived = CollectDeviceEvents(*watcher, 1);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].kind, Kind::Arrived);
    // The path is the one the backend enumerates and opens.
    const auto present = MakeVirtualBusBackend(bus.Path())->Enumerate();
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(arrived[0].path, present[0].path);

    bus.Unplug(kUnitA);
    // The removal has to carry the same path as the arrival, so that a receiver can pair the two.
    EXPECT_EQ(CollectDeviceEvents(*watcher, 1), (std::vector<DeviceEvent>{{Kind::Left, arrived[0].path, true}}));
    EXPECT_TRUE(CollectDeviceEvents(*watcher, 1).empty());  // the temporary names were not reported
}

TEST(VirtualBusWatcher, TwoUnitsComeAndGoInOrder)
{
    ServedBus bus;
    auto watcher = MakeVirtualBusWatcher(bus.Path());
    ASSERT_NE(watcher, nullptr);
    bus.Plug(kUnitA);
    bus.Plug(kUnitB);
    bus.Unplug(kUnitA);
    bus.Unplug(kUnitB);
    // Nothing is collected until all four changes are done. Both entries are gone again by now, so
    // the arrivals must be reported although a look into the directory would find neither unit.
    const auto events = CollectDeviceEvents(*watcher, 4);
    const auto backend = MakeVirtualBusBackend(bus.Path());
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, Kind::Arrived);
    EXPECT_EQ(events[1].kind, Kind::Arrived);
    EXPECT_EQ(events[2].kind, Kind::Left);
    EXPECT_EQ(events[3].kind, Kind::Left);
    EXPECT_EQ(events[0].path, events[2].path);
    EXPECT_EQ(events[1].path, events[3].path);
    EXPECT_NE(events[0].path, events[1].path);
    EXPECT_NE(events[0].path.find("A1"), std::string::npos);
}

TEST(VirtualBusWatcher, OtherEntriesAreIgnored)
{
    ServedBus bus;
    auto watcher = MakeVirtualBusWatcher(bus.Path());
    ASSERT_NE(watcher, nullptr);
    const std::string other = bus.Path() + "/notes.txt";
    const std::string bare = bus.Path() + "/.hid";
    // A well-named entry that is no socket, and a socket the backend would
    // never enumerate, are not interfaces either.
    const std::string notSocket = bus.Path() + "/1209_0001_F1-0.hid";
    std::fclose(std::fopen(other.c_str(), "w"));
    std::fclose(std::fopen(bare.c_str(), "w"));
    std::fclose(std::fopen(notSocket.c_str(), "w"));
    ASSERT_EQ(::mkdir((bus.Path() + "/sub").c_str(), 0700), 0);
    bus.Plug("unit.hid");
    ::unlink(other.c_str());
    bus.Plug(kUnitA);
    // Asks for two events where one is expected, so that a wrongly reported entry would turn up in
    // the result.
    const auto events = CollectDeviceEvents(*watcher, 2);
    ASSERT_EQ(events.size(), 1u);
    // Comparing with the bare kUnitA fixes the event path as the entry's name, without the bus
    // directory in front.
    EXPECT_EQ(events[0], (DeviceEvent{Kind::Arrived, kUnitA, true}));
    // Its going is no removal either.
    ::unlink(notSocket.c_str());
    EXPECT_TRUE(CollectDeviceEvents(*watcher, 1).empty());
}

TEST(VirtualBusWatcher, ReportsOtherHidDevicesAsNoUnits)
{
    ServedBus bus;
    const std::string present = "abcd_0003_MS-0.hid";
    bus.Plug(present);  // before watching starts
    auto watcher = MakeVirtualBusWatcher(bus.Path());
    ASSERT_NE(watcher, nullptr);
    const std::string foreign = "abcd_0002_KB-0.hid";
    bus.Plug(foreign);
    bus.Plug(kUnitA);
    bus.Unplug(foreign);
    bus.Unplug(kUnitA);
    // This device was there before the watcher, so it gets no arrival event, yet its removal is
    // expected as the fifth event, marked as no unit.
    bus.Unplug(present);
    EXPECT_EQ(CollectDeviceEvents(*watcher, 5),
              (std::vector<DeviceEvent>{{Kind::Arrived, foreign, false},
                                        {Kind::Arrived, kUnitA, true},
                                        {Kind::Left, foreign, false},
                                        {Kind::Left, kUnitA, true},
                                        {Kind::Left, present, false}}));
}

TEST(VirtualBusWatcher, BurstOfEventsIsDeliveredWhole)
{
    ServedBus bus;
    auto watcher = MakeVirtualBusWatcher(bus.Path());
    ASSERT_NE(watcher, nullptr);
    constexpr int kUnits = 60;
    std::vector<std::string> names;
    for (int i = 0; i < kUnits; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "1209_0001_U%02d-0.hid", i);
        names.push_back(name);
        bus.Plug(name);
    }
    for (const auto& name : names) {
        bus.Unplug(name);
    }
    // Collected only after all 60 arrivals and 60 removals, so 120 events have to survive waiting
    // together.
    const auto events = CollectDeviceEvents(*watcher, 2 * kUnits);
    ASSERT_EQ(events.size(), 2u * kUnits);
    // Arrivals fill the first half and removals the second, each in the order of the names: for i
    // = 5, unit U05 arrives as event 5 and leaves as event 65.
    for (int i = 0; i < kUnits; ++i) {
        EXPECT_EQ(events[i].kind, Kind::Arrived);
        EXPECT_NE(events[i].path.find(names[i]), std::string::npos);
        EXPECT_EQ(events[kUnits + i].kind, Kind::Left);
        EXPECT_EQ(events[kUnits + i].path, events[i].path);
    }
}

TEST(VirtualBusWatcher, MovingTheBusAwayReportsItsUnitsAsLeft)
{
    ServedBus bus;
    bus.Plug(kUnitA);  // present before watching starts
    auto watcher = MakeVirtualBusWatcher(bus.Path());
    ASSERT_NE(watcher, nullptr);
    bus.Plug(kUnitB);
    const std::string moved = bus.Path() + "-gone";
    ASSERT_EQ(std::rename(bus.Path().c_str(), moved.c_str()), 0);
    // Three events: the arrival of B2, then one removal for each unit. A1 was present before
    // watching and has no arrival.
    const auto events = CollectDeviceEvents(*watcher, 3);
    // The directory no longer has the path the bus was made under, so the test removes it itself,
    // ahead of the ASSERT that could return early.
    std::filesystem::remove_all(moved);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, Kind::Arrived);
    std::vector<std::string> left{events[1].path, events[2].path};
    // The order in which the two units leave is left open, so the paths are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(events[1].kind, Kind::Left);
    EXPECT_EQ(events[2].kind, Kind::Left);
    EXPECT_NE(left[0].find("A1"), std::string::npos);
    EXPECT_NE(left[1].find("B2"), std::string::npos);
}

TEST(VirtualBusWatcher, MissingDirectoryCannotBeWatched)
{
    // A null pointer is how the factory reports failure, which is why the other tests check for it
    // before using a watcher.
    EXPECT_EQ(MakeVirtualBusWatcher("/tmp/hidraw-no-such-bus"), nullptr);
}

// No device comes or goes here: a working watcher has nothing to give and
// must not wait for something.
TEST(HidrawWatcher, HasNothingToTellWhenNothingChanges)
{
    auto watcher = MakeHidrawWatcher();
    if (!watcher) {
        GTEST_SKIP() << "no uevent source in this environment";
    }
    EXPECT_GE(watcher->EventFd(), 0);
    // With a timeout of 0, poll returns at once, and 0 means that the descriptor is not readable.
    // A descriptor that were readable without an event would keep waking whoever polls it.
    pollfd pfd{watcher->EventFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&pfd, 1, 0), 0);
    EXPECT_TRUE(watcher->TakeEvents().empty());
}

}  // namespace
