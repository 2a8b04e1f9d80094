#pragma once
// The device seam: what the unit link needs of the platform's HID services.
// Two backends sit behind it: hidraw for real units and the virtual bus for
// simulated ones. Discovery and report I/O are written once, against it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// One HID interface as one enumeration pass sees it, before it is opened. A
// plain value: it holds no handle and stays valid after the pass, so that
// the interface can be opened later by its path alone.
struct HidInterfaceInfo {
    std::string path;  // the interface's device path, what Open takes
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    // What enumeration already knows without opening, where the backend can
    // tell: nullopt and -1 otherwise (the virtual bus tells them only to an
    // opener).
    std::optional<std::u16string> serial;
    int interfaceNumber = -1;
    // Where the device is plugged in, telling apart units whose serial
    // numbers are alike: on hidraw the USB port path as sysfs names it
    // ("1-2.3": bus 1, port 2 of the root hub, port 3 of the hub there); on
    // the virtual bus the entry name. Empty when the backend cannot tell.
    std::string port;
};

enum class ShareMode {
    Exclusive,  // shares nothing with other openers
    Shared,     // shares reading and writing
};

// Why an open failed. SharingViolation is the one result discovery treats
// apart: the interface exists and is held by another opener.
enum class OpenError {
    None,
    SharingViolation,
    NotFound,
    AccessDenied,
    Failed,
};

enum class IoResult {
    Ok,
    Timeout,  // the wait ran out; the operation is cancelled
    Error,    // the device failed or went away
};

struct ReportLengths {
    std::uint16_t input = 0;   // report ID byte included
    std::uint16_t output = 0;  // report ID byte included
};

// One opened HID interface. Closed when destroyed.
class HidDevice {
public:
    virtual ~HidDevice() = default;

    virtual std::uint16_t VendorId() const = 0;
    virtual std::uint16_t ProductId() const = 0;
    // The serial number string; nullopt when it cannot be read.
    virtual std::optional<std::u16string> SerialNumber() const = 0;
    // The USB interface number, or -1 when the device has none.
    virtual int InterfaceNumber() const = 0;
    // nullopt when the lengths cannot be learnt (the link then keeps its own).
    virtual std::optional<ReportLengths> GetReportLengths() const = 0;

    // Writes one whole output report, waiting at most timeout for it to go out.
    virtual IoResult WriteReport(std::span<const std::uint8_t> report,
                                 std::chrono::milliseconds timeout) = 0;
    // Reads one whole input report into buffer, waiting at most timeout for
    // it; received is the report's length (cut to the buffer).
    virtual IoResult ReadReport(std::span<std::uint8_t> buffer, std::size_t& received,
                                std::chrono::milliseconds timeout) = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;

    // The HID interfaces present now, in an order that stays the same while
    // the set of interfaces does not change.
    virtual std::vector<HidInterfaceInfo> Enumerate() = 0;

    // Opens path; on failure returns nullptr and sets error.
    virtual std::unique_ptr<HidDevice> Open(const std::string& path, ShareMode mode,
                                            OpenError& error) = 0;
};

// The backend the unit link uses, chosen once at start (the virtual bus with
// --bus, hidraw otherwise). Tests install their own.
HidBackend& CurrentHidBackend();
void InstallHidBackend(std::shared_ptr<HidBackend> backend);
