/*
 * Reaches real units through Linux hidraw nodes, with libudev to find and describe them. Enumerate
 * lists the nodes by number and remembers their details; Open opens one, locks it for the share
 * mode and wraps the descriptor in a report channel that owns it from then on. Reads poll the
 * descriptor on the caller's thread. Writes go through a writer thread, so that a kernel write
 * that blocks cannot hold the caller beyond its timeout. Caller and writer share one job slot
 * under a mutex, in a state that lives until both have let go of it.
 */
#include "link/hidraw_backend.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "link/report_descriptor.h"
#include "link/unit_link.h"
#include "link/utf8_decode.h"

namespace {

using Clock = std::chrono::steady_clock;

// What is left of a wait until deadline, in whole milliseconds rounded up, for poll().
int RemainingMs(Clock::time_point deadline)
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    // Rounded up so that 0.4 ms left waits 1 ms; rounding down to 0 would end a read before its
    // deadline. The cap keeps the value within an int.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 1'000'000'000));
}

bool ParseHex(std::string_view text, std::uint32_t& value)
{
    if (text.empty()) {
        return false;
    }
    // The whole text must be hex digits: "0x12" stops at the x and fails, and so does a number
    // beyond 32 bits.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// Splits udev's bus:vendor:product triple, in which "0003:00001234:0000ABCD" gives vendor 0x1234
// and product 0xABCD. The outputs are written only when the three parts parse and the IDs fit 16
// bits, so a failed call leaves them as they were.
bool ParseHidId(std::string_view hidId, std::uint16_t& vendorId, std::uint16_t& productId)
{
    const auto first = hidId.find(':');
    if (first == std::string_view::npos) {
        return false;
    }
    const auto second = hidId.find(':', first + 1);
    if (second == std::string_view::npos) {
        return false;
    }
    std::uint32_t bus = 0;
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    if (!ParseHex(hidId.substr(0, first), bus) ||
        !ParseHex(hidId.substr(first + 1, second - first - 1), vendor) ||
        !ParseHex(hidId.substr(second + 1), product) || vendor > 0xFFFF || product > 0xFFFF) {
        return false;
    }
    vendorId = static_cast<std::uint16_t>(vendor);
    productId = static_cast<std::uint16_t>(product);
    return true;
}

std::u16string Utf16FromUtf8(std::string_view text)
{
    // The dereference relies on Replace giving a string for malformed input too.
    return *DecodeUtf8(text, InvalidUtf8::Replace);
}

OpenError OpenErrorFromErrno(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return OpenError::AccessDenied;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return OpenError::NotFound;
    case EBUSY:
        return OpenError::SharingViolation;
    default:
        return OpenError::Failed;
    }
}

// flock is advisory: it keeps out just those openers that take the lock as well. Shared locks
// coexist, an exclusive one conflicts with both kinds, and LOCK_NB turns a conflict into an error
// at once. The lock belongs to the open file and goes when its descriptor is closed.
OpenError LockForSharing(int fd, ShareMode mode)
{
    const int operation = (mode == ShareMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int rc = 0;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        return OpenError::None;
    }
    return errno == EWOULDBLOCK ? OpenError::SharingViolation : OpenError::Failed;
}

// ---------------------------------------------------------------------------
// Report channel

struct HidrawReportChannel::Shared {
    int fd = -1;
    bool isSocket = false;
    int wakeFd = -1;  // tells a writer waiting for room to give up

    std::mutex mutex;
    std::condition_variable changed;
    std::thread writer;
    std::vector<std::uint8_t> job;
    // True from Write filling job until the writer takes it; writing then covers the time the
    // writer spends outside the lock. A new job may be stored only while both are false.
    bool jobPending = false;
    bool writing = false;
    bool quit = false;
    std::uint64_t jobsQueued = 0;
    std::uint64_t jobsDone = 0;
    IoResult lastResult = IoResult::Ok;

    // Runs when the channel and the writer thread have both dropped their reference, so the
    // descriptor number cannot be closed and reused under a write still going on.
    ~Shared()
    {
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }

    IoResult WriteOnce(const std::vector<std::uint8_t>& report) const
    {
        for (;;) {
            // send() keeps a closed peer from raising SIGPIPE.
            const ssize_t n = isSocket ? ::send(fd, report.data(), report.size(), MSG_NOSIGNAL)
                                       : ::write(fd, report.data(), report.size());
            if (n >= 0) {
                // A report goes out in one call or not at all; the rest sent after a short write
                // would be taken for a new report.
                return static_cast<std::size_t>(n) == report.size() ? IoResult::Ok
                                                                     : IoResult::Error;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return IoResult::Error;  // ENODEV: unplugged; EPIPE: peer gone
            }
            // Waits without a limit, since the caller's timeout is kept in Write; wakeFd is what
            // ends this wait when the channel closes. After EINTR revents are still 0 and the
            // write is tried again.
            pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                return IoResult::Error;
            }
            if (fds[1].revents != 0) {
                return IoResult::Error;  // the channel is closing
            }
            if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 &&
                (fds[0].revents & POLLOUT) == 0) {
                return IoResult::Error;
            }
        }
    }

    // The writer's loop: it holds the mutex except while waiting and during WriteOnce, so a caller
    // can time out while the kernel is busy.
    static void RunWriter(std::shared_ptr<Shared> self)
    {
        std::unique_lock lock(self->mutex);
        for (;;) {
            self->changed.wait(lock, [&] { return self->jobPending || self->quit; });
            // Checked before the job, so one still pending when the channel closes is dropped.
            if (self->quit) {
                return;
            }
            std::vector<std::uint8_t> report = std::move(self->job);
            self->jobPending = false;
            self->writing = true;
            lock.unlock();
            const IoResult result = self->WriteOnce(report);
            lock.lock();
            self->writing = false;
            self->lastResult = result;
            ++self->jobsDone;
            self->changed.notify_all();
        }
    }
};

// Takes over fd. Non-blocking mode is set here because Read and WriteOnce count on EAGAIN to get
// back to poll, where they can be timed or woken.
HidrawReportChannel::HidrawReportChannel(int fd) : shared_(std::make_shared<Shared>())
{
    shared_->fd = fd;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    struct stat st {};
    shared_->isSocket = ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

HidrawReportChannel::~HidrawReportChannel()
{
    std::unique_lock lock(shared_->mutex);
    if (!shared_->writer.joinable()) {
        return;
    }
    shared_->quit = true;
    shared_->changed.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto woken = ::write(shared_->wakeFd, &one, sizeof one);
    if (shared_->writing) {
        // Stuck in the kernel's synchronous write: it ends on its own, and
        // the thread's hold on the shared state closes the node after it.
        shared_->writer.detach();
        // The lock is released on return, before shared_ drops the channel's reference.
        return;
    }
    // The writer needs the mutex to see quit; joining while holding it would deadlock.
    lock.unlock();
    shared_->writer.join();
}

int HidrawReportChannel::Fd() const
{
    return shared_->fd;
}

// Hands the report to the writer thread and waits for it, with one deadline for the wait on an
// earlier job and for this one. Timing out ends the wait, not the job: a report already queued may
// still go out.
IoResult HidrawReportChannel::Write(std::span<const std::uint8_t> report,
                                    std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    // The thread starts with the first write, so a channel that is just read has none. If it
    // cannot start, writer stays unjoinable and the next call tries again.
    if (!s.writer.joinable()) {
        if (s.wakeFd < 0) {
            s.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        }
        if (s.wakeFd < 0) {
            return IoResult::Error;
        }
        try {
            s.writer = std::thread(&Shared::RunWriter, shared_);
        } catch (const std::system_error&) {
            return IoResult::Error;
        }
    }
    // A write that timed out earlier may still be going on.
    if (!s.changed.wait_until(lock, deadline, [&] { return !s.writing && !s.jobPending; })) {
        return IoResult::Timeout;
    }
    s.job.assign(report.begin(), report.end());
    s.jobPending = true;
    // The first job gets ticket 1 and is done once jobsDone reaches 1. lastResult is this job's as
    // long as one thread at a time calls Write.
    const std::uint64_t ticket = ++s.jobsQueued;
    s.changed.notify_all();
    if (!s.changed.wait_until(lock, deadline, [&] { return s.jobsDone >= ticket; })) {
        return IoResult::Timeout;
    }
    return s.lastResult;
}

IoResult HidrawReportChannel::Read(std::span<std::uint8_t> buffer, std::size_t& received,
                                   std::chrono::milliseconds timeout)
{
    received = 0;
    const auto deadline = Clock::now() + timeout;
    const int fd = shared_->fd;
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        // A passed deadline gives 0, so poll still looks once and a timeout of 0 fetches a report
        // already waiting.
        const int ready = ::poll(&pfd, 1, RemainingMs(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return IoResult::Error;
        }
        if (ready == 0) {
            return IoResult::Timeout;
        }
        // POLLIN is tested first: a report that came in before the unplugging is read even if
        // POLLHUP is set beside it.
        if ((pfd.revents & POLLIN) == 0) {
            return IoResult::Error;  // POLLHUP, POLLERR: unplugged
        }
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            received = static_cast<std::size_t>(n);
            return IoResult::Ok;
        }
        if (n == 0) {
            return IoResult::Error;  // end of file: the other side went away
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return IoResult::Error;  // EIO: unplugged
        }
        // poll reported data that read did not find; wait again, unless the time is up.
        if (Clock::now() >= deadline) {
            return IoResult::Timeout;
        }
    }
}

// ---------------------------------------------------------------------------
// Backend

namespace {

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
};
using UdevPtr = std::unique_ptr<udev, UdevDeleter>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevDeleter>;
using UdevEnumeratePtr = std::unique_ptr<udev_enumerate, UdevDeleter>;

struct NodeDetails {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    bool hasIds = false;
    // nullopt means not known, and OpenUnit then skips the device; an empty string means a device
    // without a serial, which OpenUnit tells apart by position.
    std::optional<std::u16string> serial;
    int interfaceNumber = -1;
    std::string port;
};

// What udev knows of a hidraw node: IDs and serial from the parent HID
// device, the interface number from the parent USB interface and the port
// from the USB device's name ("1-2.3"), if any.
NodeDetails DetailsOf(udev_device* hidraw)
{
    NodeDetails details;
    // Parents are owned by their child; they are not unreferenced here.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
    if (hid != nullptr) {
        if (const char* id = udev_device_get_property_value(hid, "HID_ID")) {
            details.hasIds = ParseHidId(id, details.vendorId, details.productId);
        }
        if (const char* uniq = udev_device_get_property_value(hid, "HID_UNIQ")) {
            details.serial = Utf16FromUtf8(uniq);
        } else {
            details.serial = std::u16string();  // an empty HID_UNIQ may not be kept
        }
    }
    udev_device* intf =
        udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_interface");
    if (intf != nullptr) {
        if (const char* number = udev_device_get_sysattr_value(intf, "bInterfaceNumber")) {
            std::uint32_t value = 0;
            if (ParseHex(number, value) && value <= 0xFF) {
                details.interfaceNumber = static_cast<int>(value);
            }
        }
    }
    if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device")) {
        if (const char* name = udev_device_get_sysname(usb)) {
            details.port = name;
        }
    }
    return details;
}

// hidrawN ordered by N, so that hidraw10 follows hidraw9.
long NodeNumber(const std::string& path)
{
    // From "/dev/hidraw10" the digits "10" are taken off the end. from_chars leaves number at -1
    // when there are none, so such a path sorts first.
    std::size_t start = path.size();
    while (start > 0 && path[start - 1] >= '0' && path[start - 1] <= '9') {
        --start;
    }
    long number = -1;
    std::from_chars(path.data() + start, path.data() + path.size(), number);
    return number;
}

// An open node with what was learnt about it at opening. The serial and interface number are
// answered from that copy, without a further look at the device.
class HidrawDevice final : public HidDevice {
public:
    HidrawDevice(std::unique_ptr<HidrawReportChannel> channel, std::uint16_t vendorId,
                 std::uint16_t productId, NodeDetails details)
        : channel_(std::move(channel)),
          vendorId_(vendorId),
          productId_(productId),
          details_(std::move(details))
    {
    }

    std::uint16_t VendorId() const override { return vendorId_; }
    std::uint16_t ProductId() const override { return productId_; }
    std::optional<std::u16string> SerialNumber() const override { return details_.serial; }
    int InterfaceNumber() const override { return details_.interfaceNumber; }

    std::optional<ReportLengths> GetReportLengths() const override
    {
        int size = 0;
        // The size comes first because HIDIOCGRDESC copies as many bytes as the structure's size
        // field says; the bound keeps that within descriptor.value.
        if (::ioctl(channel_->Fd(), HIDIOCGRDESCSIZE, &size) < 0 || size < 0 ||
            size > HID_MAX_DESCRIPTOR_SIZE) {
            return std::nullopt;
        }
        hidraw_report_descriptor descriptor{};
        descriptor.size = static_cast<std::uint32_t>(size);
        if (::ioctl(channel_->Fd(), HIDIOCGRDESC, &descriptor) < 0) {
            return std::nullopt;
        }
        return ReportLengthsFromDescriptor(
            std::span<const std::uint8_t>(descriptor.value, descriptor.size), kReportId);
    }

    IoResult WriteReport(std::span<const std::uint8_t> report,
                         std::chrono::milliseconds timeout) override
    {
        return channel_->Write(report, timeout);
    }

    IoResult ReadReport(std::span<std::uint8_t> buffer, std::size_t& received,
                        std::chrono::milliseconds timeout) override
    {
        return channel_->Read(buffer, received, timeout);
    }

private:
    std::unique_ptr<HidrawReportChannel> channel_;
    std::uint16_t vendorId_;
    std::uint16_t productId_;
    NodeDetails details_;
};

class HidrawBackend final : public HidBackend {
public:
    std::vector<HidInterfaceInfo> Enumerate() override
    {
        std::vector<HidInterfaceInfo> found;
        UdevPtr context(udev_new());
        if (!context) {
            return found;
        }
        UdevEnumeratePtr enumerate(udev_enumerate_new(context.get()));
        if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw") < 0 ||
            udev_enumerate_scan_devices(enumerate.get()) < 0) {
            return found;
        }
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get()))
        {
            UdevDevicePtr device(
                udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
            if (!device) {
                continue;
            }
            if (auto info = DescribeHidrawDevice(device.get())) {
                found.push_back(std::move(*info));
            }
        }
        // The order has to be the same from call to call, because OpenUnit finds units without
        // serials by their place in this list.
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            const long na = NodeNumber(a.path);
            const long nb = NodeNumber(b.path);
            return na != nb ? na < nb : a.path < b.path;
        });
        const std::lock_guard lock(mutex_);
        // The old entries go, so a node that has left is not described from memory. An enumeration
        // that failed above returns without touching them.
        enumerated_.clear();
        for (const HidInterfaceInfo& info : found) {
            enumerated_[info.path] = {info.vendorId, info.productId, true, info.serial, info.interfaceNumber, info.port};
        }
        return found;
    }

    std::unique_ptr<HidDevice> Open(const std::string& path, ShareMode mode,
                                    OpenError& error) override
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = OpenErrorFromErrno(errno);
            return nullptr;
        }
        // From here on the channel owns fd, so the failure returns below close the node and with
        // it release the lock.
        auto channel = std::make_unique<HidrawReportChannel>(fd);
        error = LockForSharing(fd, mode);
        if (error != OpenError::None) {
            return nullptr;
        }
        hidraw_devinfo info{};
        if (::ioctl(fd, HIDIOCGRAWINFO, &info) < 0) {
            error = errno == ENODEV ? OpenError::NotFound : OpenError::Failed;
            return nullptr;
        }
        error = OpenError::None;
        // hidraw_devinfo holds the IDs as signed 16-bit values, so one from 0x8000 up is negative
        // there; the casts give the same bits back unsigned.
        return std::make_unique<HidrawDevice>(std::move(channel),
                                              static_cast<std::uint16_t>(info.vendor),
                                              static_cast<std::uint16_t>(info.product),
                                              DetailsOfOpened(fd, path));
    }

private:
    // What udev says of the node behind fd; when that lookup fails, what
    // enumeration found under its path.
    NodeDetails DetailsOfOpened(int fd, const std::string& path)
    {
        // The lookup goes by the device number of the open descriptor, not by path, which may name
        // another node by now.
        struct stat st {};
        UdevPtr context(udev_new());
        if (context && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
            UdevDevicePtr device(udev_device_new_from_devnum(context.get(), 'c', st.st_rdev));
            if (device) {
                return DetailsOf(device.get());
            }
        }
        const std::lock_guard lock(mutex_);
        const auto known = enumerated_.find(path);
        return known != enumerated_.end() ? known->second : NodeDetails{};
    }

    // Enumeration runs on one thread while an operation opens on another.
    std::mutex mutex_;
    std::map<std::string, NodeDetails> enumerated_;
};

}  // namespace

// Used for both the enumeration and the watcher's arrivals, so they describe a node alike. IDs
// that udev does not tell stay 0; just a missing node name yields nullopt.
std::optional<HidInterfaceInfo> DescribeHidrawDevice(udev_device* hidraw)
{
    const char* node = udev_device_get_devnode(hidraw);
    if (node == nullptr) {
        return std::nullopt;
    }
    const NodeDetails details = DetailsOf(hidraw);
    return HidInterfaceInfo{node, details.vendorId, details.productId, details.serial, details.interfaceNumber,
                            details.port};
}

namespace {

std::vector<std::pair<std::string, std::string>> PropertiesOf(udev_device* device)
{
    // Copied into strings because the list belongs to device and goes with it.
    std::vector<std::pair<std::string, std::string>> properties;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_device_get_properties_list_entry(device))
    {
        const char* value = udev_list_entry_get_value(entry);
        properties.emplace_back(udev_list_entry_get_name(entry), value ? value : "");
    }
    return properties;
}

}  // namespace

std::optional<HidrawUdevProperties> HidrawNodeProperties(const std::string& path)
{
    UdevPtr context(udev_new());
    UdevEnumeratePtr enumerate(context ? udev_enumerate_new(context.get()) : nullptr);
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0) {
        return std::nullopt;
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get()))
    {
        UdevDevicePtr device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        const char* node = device ? udev_device_get_devnode(device.get()) : nullptr;
        // Compared as text with udev's own name of the node, so a symlink to it is not found.
        if (node == nullptr || path != node) {
            continue;
        }
        HidrawUdevProperties properties;
        properties.node = PropertiesOf(device.get());
        if (udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device.get(), "hid", nullptr)) {
            properties.hidDevice = PropertiesOf(hid);
        }
        return properties;
    }
    return std::nullopt;
}

// Each call makes a backend of its own, which remembers nothing of another's enumeration.
std::shared_ptr<HidBackend> MakeHidrawBackend()
{
    return std::make_shared<HidrawBackend>();
}
