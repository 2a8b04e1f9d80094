#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>

#include "link/device_watcher.h"
#include "link/virtual_bus_backend.h"

namespace {

// An interface is a socket under a well-formed entry name, a unit's or
// another HID device's; anything else coming or going in the bus directory
// is no arrival or removal.
bool IsInterfaceEntry(const std::string& dirPath, std::string_view name)
{
    struct stat st {};
    return IsVirtualBusEntryName(name) && ::lstat((dirPath + "/" + std::string(name)).c_str(), &st) == 0 &&
           S_ISSOCK(st.st_mode);
}

// Whether a created entry is an interface. One already gone again cannot be
// looked at any more: it is taken as an interface that came and went, so that
// a quick plug and unplug is not lost.
bool CreatedInterfaceEntry(const std::string& dirPath, std::string_view name)
{
    struct stat st {};
    if (!IsVirtualBusEntryName(name)) {
        return false;
    }
    if (::lstat((dirPath + "/" + std::string(name)).c_str(), &st) != 0) {
        return errno == ENOENT;
    }
    return S_ISSOCK(st.st_mode);
}

// The virtual-bus backend names an interface by its entry name alone, which
// also tells whether it is a unit's.
DeviceEvent InterfaceEvent(DeviceEventKind kind, std::string_view name)
{
    return {kind, std::string(name), IsVirtualBusUnitEntryName(name)};
}

std::set<std::string> ListInterfaceNames(const std::string& dirPath)
{
    std::set<std::string> names;
    if (DIR* dir = ::opendir(dirPath.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (IsInterfaceEntry(dirPath, entry->d_name)) {
                names.insert(entry->d_name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

class VirtualBusWatcher final : public DeviceWatcher {
public:
    VirtualBusWatcher(int fd, std::string busDir)
        : fd_(fd), busDir_(std::move(busDir)), known_(ListInterfaceNames(busDir_))
    {
    }
    ~VirtualBusWatcher() override { ::close(fd_); }
    VirtualBusWatcher(const VirtualBusWatcher&) = delete;
    VirtualBusWatcher& operator=(const VirtualBusWatcher&) = delete;

    int EventFd() const override { return fd_; }

    std::vector<DeviceEvent> TakeEvents() override
    {
        std::vector<DeviceEvent> events;
        alignas(inotify_event) std::array<char, 16 * 1024> buffer;
        for (;;) {
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;  // EAGAIN: drained
            }
            for (ssize_t pos = 0; pos < n;) {
                inotify_event event;
                std::memcpy(&event, buffer.data() + pos, sizeof event);
                const char* name = buffer.data() + pos + sizeof event;
                pos += static_cast<ssize_t>(sizeof event + event.len);
                Handle(event.mask, event.len > 0 ? std::string_view(name) : std::string_view(),
                       events);
            }
        }
        return events;
    }

private:
    void Handle(std::uint32_t mask, std::string_view name, std::vector<DeviceEvent>& events)
    {
        if ((mask & IN_Q_OVERFLOW) != 0) {
            Resynchronise(ListInterfaceNames(busDir_), events);
            return;
        }
        if ((mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
            Resynchronise({}, events);  // the bus itself is gone
            return;
        }
        if (!IsVirtualBusEntryName(name)) {
            return;
        }
        const std::string entry(name);
        if ((mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
            // An entry renamed over a known one replaced that interface.
            if (known_.erase(entry) != 0) {
                events.push_back(InterfaceEvent(DeviceEventKind::Left, name));
            }
            if (CreatedInterfaceEntry(busDir_, name)) {
                known_.insert(entry);
                events.push_back(InterfaceEvent(DeviceEventKind::Arrived, name));
            }
        } else if ((mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
            if (known_.erase(entry) != 0) {
                events.push_back(InterfaceEvent(DeviceEventKind::Left, name));
            }
        }
    }

    // Events were lost: report the difference between what was known and now.
    void Resynchronise(std::set<std::string> present, std::vector<DeviceEvent>& events)
    {
        for (const auto& name : known_) {
            if (present.count(name) == 0) {
                events.push_back(InterfaceEvent(DeviceEventKind::Left, name));
            }
        }
        for (const auto& name : present) {
            if (known_.count(name) == 0) {
                events.push_back(InterfaceEvent(DeviceEventKind::Arrived, name));
            }
        }
        known_ = std::move(present);
    }

    int fd_;
    std::string busDir_;
    std::set<std::string> known_;  // entries believed present
};

}  // namespace

std::unique_ptr<DeviceWatcher> MakeVirtualBusWatcher(const std::string& busDir)
{
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    const std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(fd, busDir.c_str(), mask) < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<VirtualBusWatcher>(fd, busDir);
}
