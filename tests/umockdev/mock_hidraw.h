#pragma once
// Units the way the Linux kernel shows them, built in user space with
// umockdev: for each interface a usb_device -> usb_interface -> hid -> hidraw
// tree in a mock sysfs, udev properties, a /dev/hidrawN node and add/remove
// uevents. The node answers the hidraw ioctls the backend asks and carries
// one report per read and per write. Behind each node of a unit sits one
// interface of a unit of the project's simulator, so the unit answers as the
// simulator's units do (block, faults, recorded requests).
//
// umockdev 0.17 emulates ioctl, read and write on the node but not poll: the
// node is a pty that the fixture rings once per queued input report (and once
// more when the unit is pulled), so the backend's poll() sees real readiness.
//
// The process must run under umockdev's preload library; MockHidraw re-runs
// the test program under it when it is not (see mock_hidraw.cpp).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "unitsim/simulator.h"

namespace mockhidraw {

struct UnitSpec {
    std::string serial;       // empty: the unit has no serial number
    int interfaces = 1;       // numbered 0, 1, ...
    std::uint16_t vendorId = 0;   // 0: the units' own
    std::uint16_t productId = 0;  // 0: the units' own
    bool foreign = false;     // another HID device: no unit answers behind it
    std::optional<unitsim::Block> block;
};

struct PlannedDevice;

class MockHidraw {
public:
    MockHidraw();
    ~MockHidraw();
    MockHidraw(const MockHidraw&) = delete;
    MockHidraw& operator=(const MockHidraw&) = delete;

    // Whether umockdev's preload library is active; tests that need it skip
    // with this as their reason when it is not.
    static bool Available();

    // Plugs a unit (or a foreign device) in and returns its label; its nodes
    // come next in /dev/hidrawN order.
    std::string Plug(const UnitSpec& spec);
    // Plugs in a hub with the units on its ports 1, 2, ... ("1-4.1",
    // "1-4.2"): they arrive together. Their labels, in port order; none
    // when the testbed cannot take them. umockdev hands a watching program
    // its uevents through a socket that holds ten, aborting when it is full:
    // a hub of more than a couple of units is for a program not watching yet.
    std::vector<std::string> PlugHub(const std::vector<UnitSpec>& specs);
    // Pulls it out: reads and writes on its open nodes fail from now on,
    // then the nodes and the tree go with their remove uevents.
    void Unplug(const std::string& label);
    // Takes out of the tree the units that the simulator unplugged by
    // itself (an UnplugAfter fault).
    void ForgetUnpluggedUnits();

    std::vector<std::string> Nodes(const std::string& label) const;
    // A node whose writes are held until released (a stalled USB transfer).
    void StallWrites(const std::string& node, bool stalled);
    // Makes a node unreadable and unwritable to its owner as well as others.
    void DenyAccess(const std::string& node);

    unitsim::Simulator& Sim();

    struct State;

private:
    // Adds the devices planned, after the sysfs text before, in one go.
    bool AddDevices(std::vector<PlannedDevice>& devices, const std::string& before);

    std::unique_ptr<State> state_;
};

// Drops this thread's power to open what its mode forbids (root's
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH) for the scope's life, so that a
// denied node is denied in tests run as root too.
class WithoutFileAccessOverride {
public:
    WithoutFileAccessOverride();
    ~WithoutFileAccessOverride();
    WithoutFileAccessOverride(const WithoutFileAccessOverride&) = delete;
    WithoutFileAccessOverride& operator=(const WithoutFileAccessOverride&) = delete;

private:
    std::uint32_t saved_[2] = {0, 0};
    bool changed_ = false;
};

// Tests against the hidraw backend on a fresh testbed: the program's link
// uses hidraw, as it does without --bus.
class MockHidrawTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static UnitSpec Unit(const std::string& serial, int interfaces = 1);
    static UnitSpec Foreign(std::uint16_t vendorId = 0x046d);

    std::unique_ptr<MockHidraw> mock;
};

}  // namespace mockhidraw
