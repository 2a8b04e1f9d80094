// Which unit interfaces the current backend is not allowed to open, as one
// detection finds them.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/access_check.h"
#include "link/hid_device.h"
#include "link/unit_link.h"
#include "unit_ids.h"

namespace {

// A backend that refuses every open with the error given per path.
class RefusingBackend final : public HidBackend {
public:
    std::vector<HidInterfaceInfo> interfaces;
    std::map<std::string, OpenError> errors;
    std::vector<std::string> opened;

    std::vector<HidInterfaceInfo> Enumerate() override { return interfaces; }
    std::unique_ptr<HidDevice> Open(const std::string& path, ShareMode mode,
                                    OpenError& error) override
    {
        opened.push_back(path + (mode == ShareMode::Shared ? " shared" : " exclusive"));
        error = errors.at(path);
        return nullptr;
    }
};

TEST(AccessCheck, FindsUnitNodesRefusedForPermissionOnly)
{
    auto backend = std::make_shared<RefusingBackend>();
    backend->interfaces = {
        {.path = "/dev/hidraw0", .vendorId = kUnitVendorId, .productId = kUnitProductId, .serial = {}, .interfaceNumber = -1, .port = {}},
        {.path = "/dev/hidraw1", .vendorId = static_cast<std::uint16_t>(kUnitVendorId + 1), .productId = kUnitProductId, .serial = {}, .interfaceNumber = -1, .port = {}},
        {.path = "/dev/hidraw2", .vendorId = kUnitVendorId, .productId = kUnitProductId, .serial = {}, .interfaceNumber = -1, .port = {}},
        {.path = "/dev/hidraw3", .vendorId = kUnitVendorId, .productId = kUnitProductId, .serial = {}, .interfaceNumber = -1, .port = {}},
        {.path = "/dev/hidraw4", .vendorId = kUnitVendorId, .productId = kUnitProductId, .serial = {}, .interfaceNumber = -1, .port = {}},
    };
    backend->errors = {
        {"/dev/hidraw0", OpenError::AccessDenied},
        {"/dev/hidraw1", OpenError::AccessDenied},  // not a unit
        {"/dev/hidraw2", OpenError::SharingViolation},
        {"/dev/hidraw3", OpenError::NotFound},
        {"/dev/hidraw4", OpenError::AccessDenied},
    };
    InstallHidBackend(backend);
    const UnitDetection detection = DetectConnectedUnits();
    InstallHidBackend(nullptr);

    EXPECT_EQ(detection.inaccessiblePaths, (std::vector<std::string>{"/dev/hidraw0", "/dev/hidraw4"}));
    // Neither has a serial to group by: each is a unit of its own.
    EXPECT_EQ(detection.unitCount, 2);
    // Only units are tried, and shared, so that a holder is not disturbed.
    for (const std::string& open : backend->opened) {
        EXPECT_EQ(open.find("/dev/hidraw1"), std::string::npos) << open;
        EXPECT_NE(open.find(" shared"), std::string::npos) << open;
    }
    // One detection tries each unit interface in the listing and in the
    // interface count (the repeated shared open after a sharing violation is
    // the open's own), not once more in a pass of its own.
    const std::vector<std::string> onePass = {"/dev/hidraw0 shared", "/dev/hidraw2 shared", "/dev/hidraw2 shared",
                                              "/dev/hidraw3 shared", "/dev/hidraw4 shared"};
    std::vector<std::string> expectedOpens = onePass;
    expectedOpens.insert(expectedOpens.end(), onePass.begin(), onePass.end());
    EXPECT_EQ(backend->opened, expectedOpens);
}

TEST(AccessCheck, NothingPresentNothingNamed)
{
    InstallHidBackend(std::make_shared<RefusingBackend>());
    const UnitDetection detection = DetectConnectedUnits();
    InstallHidBackend(nullptr);
    EXPECT_TRUE(detection.inaccessiblePaths.empty());
    EXPECT_EQ(detection.unitCount, 0);
}

}  // namespace
