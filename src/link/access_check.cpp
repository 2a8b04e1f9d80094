#include "link/access_check.h"

#include "link/hid_device.h"
#include "unit_ids.h"

std::vector<std::string> FindInaccessibleUnitPaths()
{
    std::vector<std::string> paths;
    HidBackend& backend = CurrentHidBackend();
    for (const HidInterfaceInfo& info : backend.Enumerate()) {
        if (info.vendorId != kUnitVendorId || info.productId != kUnitProductId) {
            continue;
        }
        // A shared open leaves an exclusive holder alone: that one is in use, not locked out.
        OpenError error = OpenError::None;
        const auto device = backend.Open(info.path, ShareMode::Shared, error);
        if (!device && error == OpenError::AccessDenied) {
            paths.push_back(info.path);
        }
    }
    return paths;
}
