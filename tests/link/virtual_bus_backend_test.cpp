/*
 * Tests the backend that finds and opens HID interfaces as Unix sockets in a bus directory, with
 * the device's end of a connection played by a scripted thread. The exchange begins with the
 * client's OPEN request and its sharing mode; the server answers with a hello text or BUSY, and
 * after a good hello a message carries one report in either direction. A test gives its script to
 * the fake server, calls Open on its own thread and joins the server before it looks at what the
 * script recorded. The last test drives the same exchange from the unit link above the backend,
 * which has to be installed first and is taken out again at the end.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "link/unit_link.h"
#include "link/virtual_bus_backend.h"
#include "support/temp_dir.h"
#include "unit_ids.h"

namespace {

using namespace std::chrono_literals;

// Leaves a socket entry in the file system at path and returns its descriptor, which the caller
// closes. A failure is recorded in the running test but does not stop it, so the returned
// descriptor may then be unusable or -1.
int BindSocket(const std::string& path, bool listening)
{
    // SOCK_SEQPACKET keeps message boundaries, so one send arrives as one recv; the
    // one-report-per-message checks rest on this.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed address supplies the
    // terminator.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (listening && listen(fd, 4) != 0)) {
        ADD_FAILURE() << "cannot bind " << path;
    }
    return fd;
}

// Waits up to two seconds for one message. A timeout gives "<nothing>", a failed recv "<error>",
// and a peer that has closed an empty string, so a script goes on instead of hanging. A message
// longer than the 512-byte buffer would be cut.
std::string ReceiveMessage(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) {
        return "<nothing>";
    }
    char buffer[512];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    return n < 0 ? "<error>" : std::string(buffer, static_cast<std::size_t>(n));
}

void SendMessage(int fd, const std::string& message)
{
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would
    // end the test process.
    send(fd, message.data(), message.size(), MSG_NOSIGNAL);
}

// One interface on the bus: bound under a temporary name and renamed into
// place; each accepted connection is handed to the script on a thread.
class FakeInterfaceServer {
public:
    FakeInterfaceServer(const std::string& dir, const std::string& name)
        : path_(dir + "/" + name)
    {
        const std::string temporary = dir + "/." + name + ".tmp";
        // The socket already listens before the rename gives it its real name, so whoever finds
        // that name can connect at once.
        listenFd_ = BindSocket(temporary, true);
        std::rename(temporary.c_str(), path_.c_str());
    }
    ~FakeInterfaceServer()
    {
        // The thread still polls and accepts on listenFd_, so it has to end before the descriptor
        // is closed.
        if (thread_.joinable()) {
            thread_.join();
        }
        unlink(path_.c_str());
        close(listenFd_);
    }

    // Accepts one connection and runs script on it (the connection is closed after).
    void ServeOne(std::function<void(int)> script)
    {
        // The script runs on this thread, so whatever it captures by reference may be read by the
        // test only after Join. One call serves one connection; a test that opens again needs a
        // new server.
        thread_ = std::thread([this, script = std::move(script)] {
            pollfd p{listenFd_, POLLIN, 0};
            // With no client within three seconds the script is skipped and the thread ends, so a
            // failed Open cannot leave Join waiting forever.
            if (poll(&p, 1, 3000) <= 0) {
                return;
            }
            const int fd = accept(listenFd_, nullptr, nullptr);
            script(fd);
            close(fd);
        });
    }
    // Needs an earlier ServeOne and may be called once, since joining a thread that is not
    // joinable throws. The destructor then finds nothing left to join.
    void Join() { thread_.join(); }

private:
    std::string path_;
    int listenFd_ = -1;
    std::thread thread_;
};

const std::string kGoodHello =
    "OK\nvid=1209\npid=0001\nserial=A1\ninterface=-1\ninput=64\noutput=64";

TEST(VirtualBusBackend, EnumeratesOnlyWellNamedSocketsInByteOrder)
{
    TempDir bus;
    std::vector<int> fds;
    // Three names qualify. The others fail on the .sock ending, a three-digit product ID,
    // upper-case hex digits and a space in the last part.
    for (const char* name : {"1209_0001_B.hid", "abcd_ef01_x.y-Z.hid", "1209_0001_A-0.hid",
                             "1209_0001_C.sock", "1209_001_bad.hid", "ABCD_0001_U.hid",
                             "1209_0001_sp ace.hid"}) {
        // Bound without listening, so a connection would be refused: being listed cannot depend on
        // connecting.
        fds.push_back(BindSocket(bus.Path() + "/" + name, false));
    }
    std::ofstream(bus.Path() + "/1209_0001_file.hid") << "not a socket";
    std::filesystem::create_directory(bus.Path() + "/1209_0001_dir.hid");

    const auto found = MakeVirtualBusBackend(bus.Path())->Enumerate();

    // The file and the directory have well-formed names and are still left out, because they are
    // not sockets. Byte order puts A-0 before B, and digits before the letter a.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].path, "1209_0001_A-0.hid");
    EXPECT_EQ(found[1].path, "1209_0001_B.hid");
    EXPECT_EQ(found[2].path, "abcd_ef01_x.y-Z.hid");
    EXPECT_EQ(found[2].vendorId, 0xABCD);
    EXPECT_EQ(found[2].productId, 0xEF01);
    for (int fd : fds) {
        close(fd);
    }
}

TEST(VirtualBusBackend, MissingBusDirectoryHasNoInterfaces)
{
    EXPECT_TRUE(MakeVirtualBusBackend("/tmp/no-such-bus-dir-here")->Enumerate().empty());
}

TEST(VirtualBusBackend, HelloIsParsedOrRejected)
{
    struct Case {
        const char* what;
        std::string hello;
        bool opens;
        // Compared only when the interface opens; rows that omit it expect -1.
        int interfaceNumber = -1;
    };
    // Rows that fail differ from the good hello in one respect, apart from the empty one. The
    // limits are approached from outside: input lengths 0 and 8193 and output length 257 are
    // refused, while interface number 255 passes and 256 does not.
    const std::vector<Case> cases = {
        {"good", kGoodHello, true},
        {"reordered with unknown key",
         "OK\noutput=64\nfirmware=3.1\ninput=64\ninterface=-1\nserial=A1\npid=0001\nvid=1209", true},
        {"missing serial", "OK\nvid=1209\npid=0001\ninterface=-1\ninput=64\noutput=64", false},
        {"input length 0", "OK\nvid=1209\npid=0001\nserial=A1\ninterface=-1\ninput=0\noutput=64", false},
        {"input too long", "OK\nvid=1209\npid=0001\nserial=A1\ninterface=-1\ninput=8193\noutput=64", false},
        {"output too long", "OK\nvid=1209\npid=0001\nserial=A1\ninterface=-1\ninput=64\noutput=257", false},
        {"bad hex", "OK\nvid=12g9\npid=0001\nserial=A1\ninterface=-1\ninput=64\noutput=64", false},
        {"short hex", "OK\nvid=129\npid=0001\nserial=A1\ninterface=-1\ninput=64\noutput=64", false},
        {"not a number", "OK\nvid=1209\npid=0001\nserial=A1\ninterface=x\ninput=64\noutput=64", false},
        {"highest interface number", "OK\nvid=1209\npid=0001\nserial=A1\ninterface=255\ninput=64\noutput=64", true, 255},
        {"interface number beyond a byte",
         "OK\nvid=1209\npid=0001\nserial=A1\ninterface=256\ninput=64\noutput=64", false},
        {"interface number at int's end",
         "OK\nvid=1209\npid=0001\nserial=A1\ninterface=2147483647\ninput=64\noutput=64", false},
        {"no OK line", "vid=1209\npid=0001\nserial=A1\ninterface=-1\ninput=64\noutput=64", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir bus;
        FakeInterfaceServer server(bus.Path(), "1209_0001_A1.hid");
        std::string request;
        server.ServeOne([&](int fd) {
            request = ReceiveMessage(fd);
            SendMessage(fd, c.hello);
        });
        // Starts as None, so a Failed seen below must have been set by Open.
        OpenError error = OpenError::None;
        auto device = MakeVirtualBusBackend(bus.Path())->Open("1209_0001_A1.hid", ShareMode::Shared, error);
        server.Join();
        EXPECT_EQ(request, "OPEN shared");
        if (!c.opens) {
            EXPECT_EQ(device, nullptr);
            EXPECT_EQ(error, OpenError::Failed);
            continue;
        }
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(error, OpenError::None);
        EXPECT_EQ(device->VendorId(), 0x1209);
        EXPECT_EQ(device->ProductId(), 0x0001);
        EXPECT_EQ(device->SerialNumber(), u"A1");
        EXPECT_EQ(device->InterfaceNumber(), c.interfaceNumber);
        ASSERT_TRUE(device->GetReportLengths().has_value());
        EXPECT_EQ(device->GetReportLengths()->input, 64);
        EXPECT_EQ(device->GetReportLengths()->output, 64);
    }
}

TEST(VirtualBusBackend, HelloGivesIdsSerialAndInterfaceAsTheDeviceSaysThem)
{
    struct Case {
        std::string hello;
        std::uint16_t vid;
        // An empty serial and an unreadable one are different results: u"" against no value.
        std::optional<std::u16string> serial;
        int interfaceNumber;
    };
    // The lengths 65 and 9 differ from each other, so swapped values would show. In the second row
    // three UTF-8 bytes become U+30E6 and four become U+1F600, which takes a surrogate pair in
    // UTF-16. In the last row 0xC3 opens a two-byte sequence that never continues.
    const std::vector<Case> cases = {
        // IDs that differ from the entry name are reported as the device says them.
        {"OK\nvid=beef\npid=0002\nserial=\ninterface=1\ninput=65\noutput=9", 0xBEEF, u"", 1},
        {"OK\nvid=1209\npid=0002\nserial=\xE3\x83\xA6\xF0\x9F\x98\x80\ninterface=0\ninput=65\noutput=9",
         0x1209, u"\u30E6\U0001F600", 0},
        // Serial that is not UTF-8: the interface opens but its serial cannot be read.
        {"OK\nvid=1209\npid=0002\nserial=\xC3\ninterface=0\ninput=65\noutput=9", 0x1209, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        TempDir bus;
        FakeInterfaceServer server(bus.Path(), "1209_0001_U.hid");
        std::string request;
        server.ServeOne([&](int fd) {
            request = ReceiveMessage(fd);
            SendMessage(fd, c.hello);
        });
        OpenError error = OpenError::None;
        auto device = MakeVirtualBusBackend(bus.Path())->Open("1209_0001_U.hid", ShareMode::Exclusive, error);
        server.Join();
        EXPECT_EQ(request, "OPEN exclusive");
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->VendorId(), c.vid);
        EXPECT_EQ(device->ProductId(), 0x0002);
        EXPECT_EQ(device->SerialNumber(), c.serial);
        EXPECT_EQ(device->InterfaceNumber(), c.interfaceNumber);
        EXPECT_EQ(device->GetReportLengths()->input, 65);
        EXPECT_EQ(device->GetReportLengths()->output, 9);
    }
}

// BUSY has to be told apart from a malformed hello, which gives Failed.
TEST(VirtualBusBackend, BusyIsASharingViolation)
{
    TempDir bus;
    FakeInterfaceServer server(bus.Path(), "1209_0001_A1.hid");
    server.ServeOne([](int fd) {
        ReceiveMessage(fd);
        SendMessage(fd, "BUSY");
    });
    OpenError error = OpenError::None;
    auto device = MakeVirtualBusBackend(bus.Path())->Open("1209_0001_A1.hid", ShareMode::Exclusive, error);
    server.Join();
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(error, OpenError::SharingViolation);
}

TEST(VirtualBusBackend, PathsThatCannotBeOpened)
{
    TempDir bus;
    OpenError error = OpenError::None;
    auto backend = MakeVirtualBusBackend(bus.Path());
    EXPECT_EQ(backend->Open("1209_0001_gone.hid", ShareMode::Shared, error), nullptr);
    EXPECT_EQ(error, OpenError::NotFound);
    // The name would lead out of the bus directory; it gets the same answer as a missing entry.
    EXPECT_EQ(backend->Open("../1209_0001_A.hid", ShareMode::Shared, error), nullptr);
    EXPECT_EQ(error, OpenError::NotFound);

    // A full socket path over 107 bytes cannot be connected to.
    const std::string longName = "1209_0001_" + std::string(100, 'x') + ".hid";
    // The name alone has 10 + 100 + 4 = 114 characters, too many whatever the directory. The
    // variable still holds NotFound from the call before, so Failed proves that Open set it.
    EXPECT_EQ(backend->Open(longName, ShareMode::Shared, error), nullptr);
    EXPECT_EQ(error, OpenError::Failed);
}

TEST(VirtualBusBackend, CarriesOneReportPerMessageAndSeesTheUnitGo)
{
    TempDir bus;
    FakeInterfaceServer server(bus.Path(), "1209_0001_A1.hid");
    std::vector<std::uint8_t> written;
    server.ServeOne([&](int fd) {
        ReceiveMessage(fd);
        SendMessage(fd, kGoodHello);
        const std::string report = ReceiveMessage(fd);
        written.assign(report.begin(), report.end());
        SendMessage(fd, std::string("\x3F\x02\xAA\xBB", 4));
        ReceiveMessage(fd);  // the test's signal that it read the report: then the unit goes
    });
    OpenError error = OpenError::None;
    auto device = MakeVirtualBusBackend(bus.Path())->Open("1209_0001_A1.hid", ShareMode::Exclusive, error);
    ASSERT_NE(device, nullptr);

    // As long as the output length of 64 in the hello, and compared whole with what the server
    // received.
    std::vector<std::uint8_t> report(64, 0);
    report[0] = 0x3F;
    report[1] = 1;
    report[2] = 0x42;
    EXPECT_EQ(device->WriteReport(report, 100ms), IoResult::Ok);

    std::vector<std::uint8_t> buffer(64);
    std::size_t received = 0;
    EXPECT_EQ(device->ReadReport(buffer, received, 2000ms), IoResult::Ok);
    // The count is the message's own length, not the 64 bytes the buffer could take.
    ASSERT_EQ(received, 4u);
    EXPECT_EQ(buffer[3], 0xBB);
    // The server is now waiting for its signal and sends nothing, so the read runs out of time and
    // sets the count back to 0.
    EXPECT_EQ(device->ReadReport(buffer, received, 10ms), IoResult::Timeout);
    EXPECT_EQ(received, 0u);

    // This second write is the signal: the script returns and its thread closes the connection.
    EXPECT_EQ(device->WriteReport(report, 100ms), IoResult::Ok);
    server.Join();  // the server has closed the connection
    EXPECT_EQ(written, report);
    // A closed connection must be reported as Error, not as a Timeout like the quiet one above.
    EXPECT_EQ(device->ReadReport(buffer, received, 1000ms), IoResult::Error);
    EXPECT_EQ(device->WriteReport(report, 100ms), IoResult::Error);  // and no SIGPIPE
}

TEST(VirtualBusBackend, UnitLinkOpensAndCarriesTheStreamOverTheBus)
{
    TempDir bus;
    char name[32];
    std::snprintf(name, sizeof name, "%04x_%04x_A1-0.hid", kUnitVendorId, kUnitProductId);
    char hello[128];
    // Lengths of 32 and 16, unlike the 64 used elsewhere, show that the link takes its report
    // sizes from the hello.
    std::snprintf(hello, sizeof hello, "OK\nvid=%04x\npid=%04x\nserial=A1\ninterface=0\ninput=32\noutput=16",
                  kUnitVendorId, kUnitProductId);
    FakeInterfaceServer server(bus.Path(), name);
    std::string request;
    std::vector<std::string> reports;
    server.ServeOne([&](int fd) {
        request = ReceiveMessage(fd);
        SendMessage(fd, hello);
        reports.push_back(ReceiveMessage(fd));
        reports.push_back(ReceiveMessage(fd));
        // A full 32-byte report: the marker 0x3F, the payload count 20, then the bytes 0x40 to
        // 0x53; the rest stays zero.
        std::string answer(32, '\0');
        answer[0] = 0x3F;
        answer[1] = 20;
        for (int i = 0; i < 20; ++i) {
            answer[2 + i] = static_cast<char>(0x40 + i);
        }
        SendMessage(fd, answer);
        // Keeps the connection open while the test reads the answer; it returns when the other end
        // closes, or after two seconds.
        ReceiveMessage(fd);
    });
    // OpenUnit is given no backend, so the one for this bus has to be in place before the call.
    InstallHidBackend(MakeVirtualBusBackend(bus.Path()));

    UnitLink link;
    link.readTimeoutMs = 2000;
    link.writeTimeoutMs = 100;
    ASSERT_EQ(OpenUnit(1, u"A1", link, 1), OPEN_OK);
    EXPECT_EQ(link.inputReportLength, 32);
    EXPECT_EQ(link.outputReportLength, 16);

    // Twenty bytes do not fit one 16-byte report, which has room for 14 after its two leading
    // bytes, so the write has to be split.
    std::vector<std::uint8_t> stream(20);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        stream[i] = static_cast<std::uint8_t>(i);
    }
    EXPECT_EQ(WriteReportBytes(link, stream.data(), stream.size()), LINK_OK);
    std::vector<std::uint8_t> received(20);
    EXPECT_EQ(ReadBytesTimed(link, received.data(), received.size(), nullptr), 20u);
    // The last payload byte is 0x40 + 19 = 0x53, so both leading bytes were stripped and the
    // padding was not delivered.
    EXPECT_EQ(received[19], 0x53);
    CloseUnit(link);
    // The script's thread fills request and reports, so they are checked only after this.
    server.Join();
    InstallHidBackend(nullptr);

    EXPECT_EQ(request, "OPEN exclusive");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].size(), 16u);
    // The first report carries 14 (0x0E) bytes, the second the remaining 6. The second one's
    // payload starts with stream byte 14, again 0x0E, so nothing was lost or repeated at the
    // split.
    EXPECT_EQ(reports[0].substr(0, 2), std::string("\x3F\x0E", 2));
    EXPECT_EQ(reports[1].substr(0, 3), std::string("\x3F\x06\x0E", 3));
}

}  // namespace
