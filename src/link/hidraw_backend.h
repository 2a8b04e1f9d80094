#pragma once
// The device seam on Linux hidraw: real units plugged into this PC.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/hid_device.h"

struct udev_device;

// Enumerates subsystem hidraw through libudev and opens /dev/hidrawN.
std::shared_ptr<HidBackend> MakeHidrawBackend();

// A hidraw device as enumeration describes it: its node, the IDs and serial
// number of its HID device, the number of its USB interface and the port of
// its USB device. nullopt when it has no node.
std::optional<HidInterfaceInfo> DescribeHidrawDevice(udev_device* hidraw);

// What udev holds of a hidraw node (TAGS among it, which show whether the
// access rule gave it uaccess) and of the HID device above it, as name and
// value, for a support report. nullopt when udev knows no hidraw node of
// that path.
struct HidrawUdevProperties {
    std::vector<std::pair<std::string, std::string>> node;
    std::vector<std::pair<std::string, std::string>> hidDevice;
};
std::optional<HidrawUdevProperties> HidrawNodeProperties(const std::string& path);

// The pieces below are the backend's own; they take plain descriptors so
// that they can be exercised without a HID device.

// Reads the vendor and product ID from a HID device's HID_ID ("BBBB:VVVVVVVV:PPPPPPPP").
bool ParseHidId(std::string_view hidId, std::uint16_t& vendorId, std::uint16_t& productId);

// A serial number string as udev gives it (UTF-8) in the seam's UTF-16;
// malformed sequences become U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);

// What a failed open(2) of a device node means to discovery.
OpenError OpenErrorFromErrno(int err);

// The sharing rule: an exclusive open takes flock LOCK_EX, a shared one
// LOCK_SH, neither waits; a conflict is a sharing violation.
OpenError LockForSharing(int fd, ShareMode mode);

// One report per read and one per write on a descriptor that keeps message
// boundaries (a hidraw node, or a SOCK_SEQPACKET socket in tests), every wait
// bounded. A read waits with poll(). A hidraw write cannot be bounded that
// way: poll() always reports the node writable and write() itself waits for
// the USB transfer. Writes therefore run on a helper thread of the channel
// and the caller waits for it no longer than its time-out; a write that is
// still running then finishes in the background (the kernel ends it within
// its own USB time-out) and the next write waits for it first, within that
// write's time-out.
class HidrawReportChannel {
public:
    // Takes ownership of fd and makes it non-blocking.
    explicit HidrawReportChannel(int fd);
    ~HidrawReportChannel();
    HidrawReportChannel(const HidrawReportChannel&) = delete;
    HidrawReportChannel& operator=(const HidrawReportChannel&) = delete;

    int Fd() const;
    IoResult Write(std::span<const std::uint8_t> report, std::chrono::milliseconds timeout);
    IoResult Read(std::span<std::uint8_t> buffer, std::size_t& received,
                  std::chrono::milliseconds timeout);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};
