/*
 * Presents a directory of Unix sockets as HID interfaces, one socket for each. Enumeration reads
 * only entry names and file types and connects to nothing; the names give vendor and product ID,
 * while serial number, interface number and report lengths come from the hello. Opening connects,
 * sends one request with the share mode and parses the reply, then hands the descriptor to a
 * device object. From there one socket message carries one report, and waits run against a
 * deadline.
 */
#include "link/virtual_bus_backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

#include "link/unit_link.h"
#include "link/utf8_decode.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Connecting and the hello exchange are local and quick; a device that does
// not answer within this is treated as one that cannot be opened.
constexpr std::chrono::milliseconds kHandshakeTimeout{1000};
// One byte of sun_path stays reserved for the terminating null that Connect copies along with the
// path.
constexpr std::size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;  // 107
constexpr std::size_t kHelloBufferSize = 16384;
constexpr int kMaxInputReportLength = 8192;
// A USB interface number is one byte, as the hidraw backend reads it.
constexpr int kMaxInterfaceNumber = 0xFF;
constexpr int kMaxOutputReportLength = 256;

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A slash is not among them, so a name that ParseEntryName accepts stays a single component of the
// bus directory.
bool IsLabelChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// Takes exactly four lower-case hex digits: 053a gives 0x053A, while 53a, 053A and 0x53 give
// nullopt.
std::optional<std::uint16_t> ParseHexId(std::string_view text)
{
    if (text.size() != 4 || !std::all_of(text.begin(), text.end(), IsLowerHex)) {
        return std::nullopt;
    }
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return static_cast<std::uint16_t>(value);
}

// The whole text must be one int. A leading minus is accepted, which lets interface=-1 through; a
// plus sign, spaces, trailing characters, overflow and empty text give nullopt.
std::optional<int> ParseDecimal(std::string_view text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Reads vendor and product ID from an entry name VVVV_PPPP_LABEL.hid.
std::optional<HidInterfaceInfo> ParseEntryName(std::string_view name)
{
    constexpr std::string_view suffix = ".hid";
    // Ten characters of IDs and underscores plus four of suffix make 14 the shortest name, which
    // keeps the indexing here in range; the label may be empty.
    if (name.size() < 10 + suffix.size() || !name.ends_with(suffix) || name[4] != '_' ||
        name[9] != '_') {
        return std::nullopt;
    }
    const auto vid = ParseHexId(name.substr(0, 4));
    const auto pid = ParseHexId(name.substr(5, 4));
    // In 1234_abcd_left.hid, 18 characters long, the label starts at 10 and has 18 - 10 - 4 = 4
    // characters: left.
    const std::string_view label = name.substr(10, name.size() - 10 - suffix.size());
    if (!vid || !pid || !std::all_of(label.begin(), label.end(), IsLabelChar)) {
        return std::nullopt;
    }
    HidInterfaceInfo info;  // the name tells no serial number nor interface number
    info.path = std::string(name);
    info.vendorId = *vid;
    info.productId = *pid;
    info.port = info.path;  // the entry is where the device is plugged in
    return info;
}

// Rounds down to whole milliseconds and stops at 0 once the deadline has passed, since poll takes
// a negative time-out as waiting for ever.
int RemainingMs(SteadyClock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// A negative time-out becomes 0 and one above 24 hours is cut to that, so a huge value cannot
// overflow the clock arithmetic; 24 hours are 86,400,000 ms, which also fits poll's int.
SteadyClock::time_point DeadlineAfter(std::chrono::milliseconds timeout)
{
    const auto capped = std::min<std::chrono::milliseconds>(timeout, std::chrono::hours(24));
    return SteadyClock::now() + std::max<std::chrono::milliseconds>(capped, std::chrono::milliseconds(0));
}

// Waits for events on fd until deadline: >0 ready, 0 timed out, <0 failed.
int WaitFor(int fd, short events, SteadyClock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, RemainingMs(deadline));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        // A positive result can also mean POLLERR or POLLHUP, so callers learn from their next
        // socket call what happened.
        return r;
    }
}

struct Hello {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::optional<std::u16string> serial;  // nullopt: not valid UTF-8
    int interfaceNumber = -1;
    ReportLengths lengths;
};

// Expects OK on the first line, then key=value lines in any order. All six known keys must appear
// with acceptable values; a later duplicate replaces the earlier value, and unknown keys or lines
// without an equals sign are skipped.
std::optional<Hello> ParseHello(std::string_view message)
{
    const auto firstEnd = message.find('\n');
    if (message.substr(0, firstEnd) != "OK" || firstEnd == std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<std::uint16_t> vid, pid;
    std::optional<std::string_view> serial;
    std::optional<int> iface, input, output;
    std::string_view rest = message.substr(firstEnd + 1);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, eq);
        // Only the first equals sign splits the line, so a serial number may contain one.
        const std::string_view value = line.substr(eq + 1);
        if (key == "vid") {
            if (!(vid = ParseHexId(value))) return std::nullopt;
        } else if (key == "pid") {
            if (!(pid = ParseHexId(value))) return std::nullopt;
        } else if (key == "serial") {
            serial = value;
        } else if (key == "interface") {
            if (!(iface = ParseDecimal(value)) || *iface < -1 || *iface > kMaxInterfaceNumber) return std::nullopt;
        } else if (key == "input") {
            if (!(input = ParseDecimal(value)) || *input < 1 || *input > kMaxInputReportLength)
                return std::nullopt;
        } else if (key == "output") {
            if (!(output = ParseDecimal(value)) || *output < 1 || *output > kMaxOutputReportLength)
                return std::nullopt;
        }
    }
    if (!vid || !pid || !serial || !iface || !input || !output) {
        return std::nullopt;
    }
    Hello hello;
    hello.vendorId = *vid;
    hello.productId = *pid;
    // Malformed UTF-8 does not refuse the hello: the device still opens, and its SerialNumber()
    // returns nullopt.
    hello.serial = DecodeUtf8(*serial, InvalidUtf8::Reject);
    hello.interfaceNumber = *iface;
    hello.lengths = {static_cast<std::uint16_t>(*input), static_cast<std::uint16_t>(*output)};
    return hello;
}

class SocketFd {
public:
    explicit SocketFd(int fd = -1) : fd_(fd) {}
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;
    ~SocketFd()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int get() const { return fd_; }
    // Leaves -1 behind, so that the destructor does not close a descriptor the caller now owns.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

class VirtualBusDevice final : public HidDevice {
public:
    VirtualBusDevice(int fd, Hello hello) : fd_(fd), hello_(std::move(hello)) {}

    std::uint16_t VendorId() const override { return hello_.vendorId; }
    std::uint16_t ProductId() const override { return hello_.productId; }
    std::optional<std::u16string> SerialNumber() const override { return hello_.serial; }
    int InterfaceNumber() const override { return hello_.interfaceNumber; }
    std::optional<ReportLengths> GetReportLengths() const override { return hello_.lengths; }

    // Sends first and waits only when the socket has no room, so even a zero time-out gets one
    // attempt. Ok means the kernel queued the report, not that the device has read it.
    IoResult WriteReport(std::span<const std::uint8_t> report, std::chrono::milliseconds timeout) override
    {
        const auto deadline = DeadlineAfter(timeout);
        for (;;) {
            // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE, which by
            // default ends the process. A sequenced packet is queued whole or not at all, so no
            // partial count needs handling.
            if (send(fd_.get(), report.data(), report.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) {
                return IoResult::Ok;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return IoResult::Error;
            }
            const int ready = WaitFor(fd_.get(), POLLOUT, deadline);
            if (ready < 0) {
                return IoResult::Error;
            }
            if (ready == 0) {
                return IoResult::Timeout;
            }
        }
    }

    IoResult ReadReport(std::span<std::uint8_t> buffer, std::size_t& received,
                        std::chrono::milliseconds timeout) override
    {
        received = 0;
        // With an empty buffer recv would return 0, which below means that the device closed.
        if (buffer.empty()) {
            return IoResult::Error;
        }
        // Waiting first and then taking the report costs two calls per report;
        // trying the socket first would cost a third whenever the unit has not
        // answered yet, which is the usual case right after a request.
        const auto deadline = DeadlineAfter(timeout);
        for (;;) {
            const int ready = WaitFor(fd_.get(), POLLIN, deadline);
            if (ready < 0) {
                return IoResult::Error;
            }
            if (ready == 0) {
                return IoResult::Timeout;
            }
            const ssize_t r = recv(fd_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (r > 0) {
                received = static_cast<std::size_t>(r);
                return IoResult::Ok;
            }
            if (r == 0) {
                return IoResult::Error;  // the device closed: it was pulled out
            }
            // Interrupted, or no message there after all: wait again within what is left of the
            // deadline.
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                return IoResult::Error;
            }
        }
    }

private:
    SocketFd fd_;
    Hello hello_;
};

// ECONNREFUSED comes from a socket file that nobody listens on, for example one left behind by a
// process that ended, so it counts as gone, like a missing entry.
OpenError ConnectError(int err)
{
    switch (err) {
    case ENOENT:
    case ECONNREFUSED:
    case ENOTDIR:
        return OpenError::NotFound;
    case EACCES:
    case EPERM:
        return OpenError::AccessDenied;
    default:
        return OpenError::Failed;
    }
}

class VirtualBusBackend final : public HidBackend {
public:
    explicit VirtualBusBackend(std::string busDir) : busDir_(std::move(busDir)) {}

    std::vector<HidInterfaceInfo> Enumerate() override
    {
        std::vector<HidInterfaceInfo> found;
        DIR* dir = opendir(busDir_.c_str());
        if (dir == nullptr) {
            return found;
        }
        while (const dirent* entry = readdir(dir)) {
            auto info = ParseEntryName(entry->d_name);
            struct stat st {};
            // The entry itself is examined without following links, so a symbolic link to a socket
            // is not listed. An entry that vanishes after readdir returned it fails fstatat and is
            // passed over.
            if (info && fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISSOCK(st.st_mode)) {
                found.push_back(std::move(*info));
            }
        }
        closedir(dir);
        std::sort(found.begin(), found.end(),
                  [](const HidInterfaceInfo& a, const HidInterfaceInfo& b) { return a.path < b.path; });
        return found;
    }

    std::unique_ptr<HidDevice> Open(const std::string& path, ShareMode mode, OpenError& error) override
    {
        // Only entry names are paths here; anything else could reach outside the bus.
        if (!ParseEntryName(path)) {
            error = OpenError::NotFound;
            return nullptr;
        }
        const std::string full = busDir_ + "/" + path;
        if (full.size() > kMaxSocketPath) {
            error = OpenError::Failed;
            return nullptr;
        }
        // One deadline covers connecting, sending the request and waiting for the reply, so the
        // three share a second instead of getting one each.
        const auto deadline = DeadlineAfter(kHandshakeTimeout);
        SocketFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (fd.get() < 0) {
            error = OpenError::Failed;
            return nullptr;
        }
        error = Connect(fd.get(), full, deadline);
        if (error != OpenError::None) {
            return nullptr;
        }
        const std::string_view request = mode == ShareMode::Exclusive ? "OPEN exclusive" : "OPEN shared";
        if (WaitFor(fd.get(), POLLOUT, deadline) <= 0 ||
            send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
                static_cast<ssize_t>(request.size())) {
            error = OpenError::Failed;
            return nullptr;
        }
        std::string message(kHelloBufferSize, '\0');
        // Stays -1 when the deadline passes without a reply, which the check after the loop treats
        // as a failure.
        ssize_t got = -1;
        while (WaitFor(fd.get(), POLLIN, deadline) > 0) {
            // MSG_TRUNC makes recv return the message's full length even beyond the buffer: a
            // hello of 20000 bytes gives 20000, above 16384, and is refused below instead of being
            // parsed cut short.
            got = recv(fd.get(), message.data(), message.size(), MSG_DONTWAIT | MSG_TRUNC);
            if (got >= 0 || (errno != EINTR && errno != EAGAIN)) {
                break;
            }
        }
        if (got <= 0 || static_cast<std::size_t>(got) > message.size()) {
            error = OpenError::Failed;
            return nullptr;
        }
        message.resize(static_cast<std::size_t>(got));
        if (message == "BUSY") {
            error = OpenError::SharingViolation;
            return nullptr;
        }
        auto hello = ParseHello(message);
        if (!hello) {
            error = OpenError::Failed;
            return nullptr;
        }
        error = OpenError::None;
        // Ownership moves to the device here; without release(), fd would close the socket on
        // return while the device still used its number.
        return std::make_unique<VirtualBusDevice>(fd.release(), std::move(*hello));
    }

private:
    static OpenError Connect(int fd, const std::string& full, SteadyClock::time_point deadline)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, full.c_str(), full.size() + 1);
        for (;;) {
            if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
                return OpenError::None;
            }
            if (errno == EINTR) {
                continue;
            }
            // The connection is still being made; the socket turns writable when that ends, and
            // SO_ERROR then tells whether it succeeded.
            if (errno == EINPROGRESS) {
                int soError = 0;
                socklen_t len = sizeof soError;
                if (WaitFor(fd, POLLOUT, deadline) <= 0 ||
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) {
                    return OpenError::Failed;
                }
                return soError == 0 ? OpenError::None : ConnectError(soError);
            }
            // A full backlog: try again for a short while.
            if (errno == EAGAIN && RemainingMs(deadline) > 0) {
                poll(nullptr, 0, 5);
                continue;
            }
            // EAGAIN with the deadline passed also ends here and becomes Failed.
            return ConnectError(errno);
        }
    }

    std::string busDir_;
};

}  // namespace

std::shared_ptr<HidBackend> MakeVirtualBusBackend(const std::string& busDir)
{
    return std::make_shared<VirtualBusBackend>(busDir);
}

bool IsVirtualBusEntryName(std::string_view name) { return ParseEntryName(name).has_value(); }

// Narrows the test to names with the units' IDs: another device's entry passes
// IsVirtualBusEntryName but not this. Neither looks at the directory.
bool IsVirtualBusUnitEntryName(std::string_view name)
{
    const auto info = ParseEntryName(name);
    return info && HasUnitIds(info->vendorId, info->productId);
}
