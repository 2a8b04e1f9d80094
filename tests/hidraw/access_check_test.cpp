// Which unit interfaces the current backend is not allowed to open.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/access_check.h"
#include "link/hid_device.h"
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
        {.path = "/dev/hidraw0", .vendorId = kUnitVendorId, .productId = kUnitProductId, .serial = {}, .interfaceNumber = -1},
        {.path = "/dev/hidraw1", .vendorId = static_cast<std::uint16_t>(kUnitVendorId + 1), .productId = kUnitProductId, .serial = {}, .interfaceNumber = -1},
        {.path = "/dev/hidraw2", .vendorId = kUnitVendorId, .productId = kUnitProductId, .serial = {}, .interfaceNumber = -1},
        {.path = "/dev/hidraw3", .vendorId = kUnitVendorId, .productId = kUnitProductId, .serial = {}, .interfaceNumber = -1},
        {.path = "/dev/hidraw4", .vendorId = kUnitVendorId, .productId = kUnitProductId, .serial = {}, .interfaceNumber = -1},
    };
    backend->errors = {
        {"/dev/hidraw0", OpenError::AccessDenied},
        {"/dev/hidraw1", OpenError::AccessDenied},  // not a unit
        {"/dev/hidraw2", OpenError::SharingViolation},
        {"/dev/hidraw3", OpenError::NotFound},
        {"/dev/hidraw4", OpenError::AccessDenied},
    };
    InstallHidBackend(backend);
    std::vector<std::string> paths;
    for (const HidInterfaceInfo& info : FindInaccessibleUnits()) {
        paths.push_back(info.path);
    }
    InstallHidBackend(nullptr);

    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/hidraw0", "/dev/hidraw4"}));
    // Only units are tried, and shared, so that a holder is not disturbed.
    EXPECT_EQ(backend->opened,
              (std::vector<std::string>{"/dev/hidraw0 shared", "/dev/hidraw2 shared",
                                        "/dev/hidraw3 shared", "/dev/hidraw4 shared"}));
}

TEST(AccessCheck, NothingPresentNothingNamed)
{
    InstallHidBackend(std::make_shared<RefusingBackend>());
    EXPECT_TRUE(FindInaccessibleUnits().empty());
    InstallHidBackend(nullptr);
}

}  // namespace
