#include <memory>
#include <mutex>
#include <utility>

#include "link/hid_device.h"

namespace {

// A backend that sees nothing, in place until the program installs its own.
class NoDevicesBackend final : public HidBackend {
public:
    std::vector<HidInterfaceInfo> Enumerate() override { return {}; }
    std::unique_ptr<HidDevice> Open(const std::string&, ShareMode, OpenError& error) override
    {
        error = OpenError::NotFound;
        return nullptr;
    }
};

std::mutex g_backendMutex;
std::shared_ptr<HidBackend> g_backend;

}  // namespace

// The reference does not keep the backend alive: InstallHidBackend drops the previous one, so
// replace it only when no caller still uses that reference.
HidBackend& CurrentHidBackend()
{
    std::lock_guard lock(g_backendMutex);
    if (!g_backend) {
        g_backend = std::make_shared<NoDevicesBackend>();
    }
    return *g_backend;
}

void InstallHidBackend(std::shared_ptr<HidBackend> backend)
{
    std::lock_guard lock(g_backendMutex);
    g_backend = std::move(backend);
}
