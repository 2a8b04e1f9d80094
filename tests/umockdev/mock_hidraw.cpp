#include "umockdev/mock_hidraw.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "link/hidraw_backend.h"
#include "support/temp_dir.h"
#include "unit_ids.h"

namespace mockhidraw {
namespace {

// The re-run and Available use the same name, so what is preloaded is also what is looked for.
constexpr const char* kPreloadLibrary = "libumockdev-preload.so.0";

// A vendor-defined collection with report 0x3F: 63 bytes in, 63 bytes out,
// so 64-byte reports with the report ID byte, as the units have.
const std::vector<std::uint8_t> kUnitDescriptor = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor defined)
    0x09, 0x01,        // Usage
    0xA1, 0x01,        // Collection (application)
    0x85, 0x3F,        //   Report ID 0x3F
    0x75, 0x08,        //   Report Size 8
    0x95, 0x3F,        //   Report Count 63
    0x15, 0x00,        //   Logical Minimum 0
    0x26, 0xFF, 0x00,  //   Logical Maximum 255
    0x09, 0x01,        //   Usage
    0x81, 0x02,        //   Input (data, variable)
    0x09, 0x01,        //   Usage
    0x91, 0x02,        //   Output (data, variable)
    0xC0,              // End Collection
};

// Pads with zeros on the left: Hex(0x3f, 4) gives "003f". A value wider than the digits asked for
// is not cut.
std::string Hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

}  // namespace

struct Node;

// One opening of a node by the program. Each client has its own connection and its own queue, so
// two openings of one node don't take reports from each other.
struct Client {
    Node* node = nullptr;
    int simFd = -1;  // the connection to the simulated unit's interface
    std::deque<std::vector<std::uint8_t>> reports;
    // Set when the connection ends or could not be made. Reports queued before that are still
    // handed out.
    bool gone = false;
};

// Lives behind a unique_ptr because Plug gives its address to the signal handlers as user data:
// the owning pointer may move between lists, but the node itself must stay put until the
// destructor has released the handlers.
struct Node {
    // Set last, once the node is complete: umockdev's thread reads the node
    // after loading it, which orders it after the plugging thread's writes
    // (glib's hand-over in between is invisible to ThreadSanitizer).
    std::atomic<MockHidraw::State*> state{nullptr};
    std::string dev;      // /dev/hidrawN
    std::string syspath;  // of the hidraw device
    std::string label;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string simPath;  // empty for a foreign device
    UMockdevIoctlBase* handler = nullptr;
    int bell = -1;   // the pty's master side: one byte per report waiting
    int drain = -1;  // the fixture's own opening of the pty, to take bytes back
    int unrung = 0;  // bells rung before the pty was known
    // Set by Unplug under the mutex and not cleared again; later ioctls and writes on the node get
    // ENODEV.
    bool gone = false;
    bool stalled = false;
    // Writes not yet completed. Each entry owns a reference taken in OnWrite and dropped in
    // FailHeldWrites.
    std::vector<UMockdevIoctlClient*> heldWrites;
};

// The mutex guards the maps, toClose, stopping and the parts of a node that change after plugging.
// Plug advances the number counters without it, so two calls of Plug must not overlap.
struct MockHidraw::State {
    UMockdevTestbed* testbed = nullptr;
    TempDir busDir;
    std::unique_ptr<unitsim::Simulator> sim;

    std::mutex mutex;
    // A label's nodes are kept in interface order, which Nodes passes on.
    std::map<std::string, std::vector<std::unique_ptr<Node>>> units;  // by label
    std::map<std::string, std::vector<std::string>> usbDevices;        // syspaths by label
    // Pulled units' nodes stay until the end: a client that still holds one
    // (a write running in the background, say) is answered from it.
    std::vector<std::unique_ptr<Node>> retired;
    std::map<UMockdevIoctlClient*, Client> clients;
    // Sockets of clients that have gone. While running, the pump closes them itself between two
    // polls; closed elsewhere, a number could be reused for a new connection while the pump's poll
    // set still held the old one.
    std::vector<int> toClose;
    // Shared by units and foreign devices and never counted back, so a replugged unit gets a new
    // node name.
    int nextHidraw = 0;
    int nextUsb = 1;
    int foreignCount = 0;

    // An eventfd that gets the pump out of its poll when the clients, toClose or stopping change.
    int wake = -1;
    bool stopping = false;
    std::thread pump;

    // A node is answered a moment before its pty is known; bells rung in
    // that moment are counted and rung once it is.
    void Ring(Node& node)
    {
        if (node.bell < 0) {
            ++node.unrung;
            return;
        }
        // A byte written to the master makes the slave side readable, and the slave side is what
        // the program has open and polls.
        [[maybe_unused]] const auto rung = ::write(node.bell, "r", 1);
    }
    // Undoes one Ring by reading a byte back through the slave side. Callers hold the mutex and
    // call it once per report taken off a queue, so that the bytes waiting match the reports
    // waiting.
    void TakeBell(Node& node)
    {
        if (node.drain < 0) {
            node.unrung -= node.unrung > 0 ? 1 : 0;
            return;
        }
        char byte = 0;
        [[maybe_unused]] const auto taken = ::read(node.drain, &byte, 1);
    }
    void Wake()
    {
        // An eventfd takes an 8-byte number and adds it to its counter, so several wakes before
        // the pump looks merge into one.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto woken = ::write(wake, &one, sizeof one);
    }

    // Carries the simulated units' input reports to the clients' queues and
    // rings the node's bell for each; a connection's end is the unit gone.
    void Pump()
    {
        std::vector<std::uint8_t> buffer(1024);
        for (;;) {
            // Built anew each round because clients come and go. Slot 0 is the wake descriptor;
            // the clients' sockets follow from slot 1.
            std::vector<pollfd> fds{{wake, POLLIN, 0}};
            {
                // Held only while the poll set is built. Kept over the endless poll below, it
                // would block every handler.
                const std::lock_guard lock(mutex);
                if (stopping) {
                    return;
                }
                for (int fd : toClose) {
                    ::close(fd);
                }
                toClose.clear();
                for (const auto& [key, client] : clients) {
                    // A connection that has ended stays readable for good, so leaving it in the
                    // set would make the loop spin.
                    if (client.simFd >= 0 && !client.gone) {
                        fds.push_back({client.simFd, POLLIN, 0});
                    }
                }
            }
            // An interrupted poll leaves nothing to handle; the round starts over with a fresh
            // set.
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                continue;
            }
            // Sets the counter back to 0. The descriptor is non-blocking, so this returns at once
            // when a client's socket ended the poll instead.
            std::uint64_t drained = 0;
            [[maybe_unused]] const auto got = ::read(wake, &drained, sizeof drained);
            const std::lock_guard lock(mutex);
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents == 0) {
                    continue;
                }
                // Looked up again by descriptor, since the client may have vanished while the
                // mutex was free. Its socket is then still open in toClose, so no newer client can
                // have the same number.
                const auto client = std::find_if(clients.begin(), clients.end(),
                                                 [&](const auto& c) { return c.second.simFd == fds[i].fd; });
                if (client == clients.end()) {
                    continue;
                }
                // The sockets keep message boundaries, so one recv gives one whole report. It must
                // not wait, as the mutex is held.
                const ssize_t n = ::recv(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n > 0) {
                    client->second.reports.emplace_back(buffer.begin(), buffer.begin() + n);
                    Ring(*client->second.node);
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    // The extra bell has no report behind it, so no read takes it back: the
                    // program's poll wakes, and once the queue is empty its read gets EIO.
                    client->second.gone = true;
                    Ring(*client->second.node);
                }
            }
        }
    }

    // Connects a new client to the unit's interface, as the program's open did.
    void Connect(Client& client)
    {
        // A foreign device has no simulator behind it. Its client stays without a socket but is
        // not gone: reads give EAGAIN and writes are accepted and dropped.
        if (client.node->simPath.empty()) {
            return;
        }
        // SOCK_SEQPACKET keeps each send a separate message, which is what makes one write one
        // report.
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, client.node->simPath.c_str(), sizeof address.sun_path - 1);
        const std::string request = "OPEN shared";
        char reply[256];
        pollfd pfd{fd, POLLIN, 0};
        // The steps run left to right and the first failure ends them: connect, send the request,
        // wait up to 2 seconds for an answer, and check that it begins with "OK". The mutex is
        // held throughout, so a silent simulator holds up the pump and the other handlers for that
        // long. On failure the client counts as gone.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0 || ::poll(&pfd, 1, 2000) != 1 ||
            ::recv(fd, reply, sizeof reply, 0) < 2 || std::strncmp(reply, "OK", 2) != 0) {
            ::close(fd);
            client.gone = true;
            return;
        }
        client.simFd = fd;
        // The pump may be sleeping on a set without this socket; waking it makes it build a new
        // one.
        Wake();
    }
};

namespace {

Node& NodeOf(gpointer data) { return *static_cast<Node*>(data); }
// Not null in a handler, since Plug stores the state before it connects the signals. The acquire
// pairs with the release there.
MockHidraw::State& StateOf(Node& node) { return *node.state.load(std::memory_order_acquire); }

// The client's state, connected to the unit on first sight: umockdev may
// hand over a client's first read or write before it tells of the client,
// and a client of another node under the same address is one that went
// without a word (its node was pulled). Called with the state's mutex held.
Client& ClientOf(Node& node, UMockdevIoctlClient* ioctlClient)
{
    MockHidraw::State& state = StateOf(node);
    // A client not seen before is created here with a null node, so it takes the branch below just
    // as one left over from another node does.
    Client& client = state.clients[ioctlClient];
    if (client.node != &node) {
        if (client.simFd >= 0) {
            state.toClose.push_back(client.simFd);
            state.Wake();
        }
        client = Client{};
        client.node = &node;
        // A client first seen after the pull starts out gone and is not connected to the
        // simulator.
        client.gone = node.gone;
        if (!client.gone) {
            state.Connect(client);
        }
    }
    return client;
}

// Connecting at the opening, not at the first read, lets reports sent in between reach the queue.
void OnConnected(UMockdevIoctlBase*, UMockdevIoctlClient* ioctlClient, gpointer data)
{
    Node& node = NodeOf(data);
    const std::lock_guard lock(StateOf(node).mutex);
    ClientOf(node, ioctlClient);
}

void OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* ioctlClient, gpointer data)
{
    MockHidraw::State& state = StateOf(NodeOf(data));
    const std::lock_guard lock(state.mutex);
    // A client that never got an entry has nothing to give back.
    const auto found = state.clients.find(ioctlClient);
    if (found == state.clients.end()) {
        return;
    }
    // Bells rung for reports nobody will read any more are taken back.
    for (std::size_t i = 0; i < found->second.reports.size(); ++i) {
        state.TakeBell(*found->second.node);
    }
    if (found->second.simFd >= 0) {
        state.toClose.push_back(found->second.simFd);
        state.Wake();
    }
    state.clients.erase(found);
}

// Answers what the backend asks to recognise a unit. Returning TRUE tells umockdev that the
// request is dealt with here, so each branch has to complete it.
gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
{
    Node& node = NodeOf(data);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const std::lock_guard lock(StateOf(node).mutex);
    if (node.gone) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
    } else if (request == HIDIOCGRAWINFO) {
        // The argument holds the program's pointer; resolving it gives a local copy of the memory
        // behind it, which completing the request carries back to the program.
        UMockdevIoctlData* out = umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_devinfo), nullptr);
        hidraw_devinfo info{};
        info.bustype = 3;  // BUS_USB
        // The kernel's struct has signed 16-bit fields, so an ID from 0x8000 up turns negative
        // with its bits unchanged: 0xc31c is stored as -15588, and a reader has to cast it back to
        // unsigned.
        info.vendor = static_cast<std::int16_t>(node.vendorId);
        info.product = static_cast<std::int16_t>(node.productId);
        std::memcpy(out->data, &info, sizeof info);
        umockdev_ioctl_client_complete(client, 0, 0);
    } else if (request == HIDIOCGRDESCSIZE) {
        UMockdevIoctlData* out = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), nullptr);
        const int size = static_cast<int>(kUnitDescriptor.size());
        std::memcpy(out->data, &size, sizeof size);
        umockdev_ioctl_client_complete(client, 0, 0);
    } else if (request == HIDIOCGRDESC) {
        UMockdevIoctlData* out =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), nullptr);
        // The caller sets the size field, so the struct is read in before it is filled. With the
        // 27 bytes of kUnitDescriptor, a size of 10 gets the first 10 and a size of 4096 gets all
        // 27.
        hidraw_report_descriptor descriptor{};
        std::memcpy(&descriptor, out->data, sizeof descriptor);
        const std::size_t size = std::min<std::size_t>(descriptor.size, kUnitDescriptor.size());
        std::copy_n(kUnitDescriptor.begin(), size, descriptor.value);
        std::memcpy(out->data, &descriptor, sizeof descriptor);
        umockdev_ioctl_client_complete(client, 0, 0);
    } else {
        // ENOTTY is the usual answer to an ioctl that a device doesn't know.
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
    }
    return TRUE;
}

// One report per read, as hidraw gives them: cut to the reader's buffer.
gboolean OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* ioctlClient, gpointer data)
{
    Node& node = NodeOf(data);
    MockHidraw::State& state = StateOf(node);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(ioctlClient);
    const std::lock_guard lock(state.mutex);
    Client& client = ClientOf(node, ioctlClient);
    // The queue comes before the gone flags, so reports that arrived before the unit went are
    // still read, and EIO follows after the last.
    if (!client.reports.empty()) {
        const std::vector<std::uint8_t> report = std::move(client.reports.front());
        client.reports.pop_front();
        state.TakeBell(*client.node);
        // A 64-byte report read into 32 bytes returns 32. The rest is lost, because the report has
        // already left the queue.
        const std::size_t n = std::min<std::size_t>(report.size(), arg->data_len);
        std::copy_n(report.begin(), n, arg->data);
        umockdev_ioctl_client_complete(ioctlClient, static_cast<glong>(n), 0);
    } else if (client.gone || node.gone) {
        umockdev_ioctl_client_complete(ioctlClient, -1, EIO);
    } else {
        // Nothing has arrived yet; the caller can poll for the next bell and try again.
        umockdev_ioctl_client_complete(ioctlClient, -1, EAGAIN);
    }
    return TRUE;
}

// Passes one write on as one report. The gone check comes before the stall check, so a write to a
// pulled unit fails at once and isn't held.
gboolean OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* ioctlClient, gpointer data)
{
    Node& node = NodeOf(data);
    MockHidraw::State& state = StateOf(node);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(ioctlClient);
    const std::lock_guard lock(state.mutex);
    Client& client = ClientOf(node, ioctlClient);
    if (node.gone || client.gone) {
        umockdev_ioctl_client_complete(ioctlClient, -1, ENODEV);
    } else if (node.stalled) {
        // Left uncompleted, so the program's write keeps waiting. The added reference keeps the
        // request alive after this handler returns.
        node.heldWrites.push_back(static_cast<UMockdevIoctlClient*>(g_object_ref(ioctlClient)));
    } else if (client.simFd >= 0 &&
               ::send(client.simFd, arg->data, arg->data_len, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        // Remembered for the client, so its later writes fail without another send.
        client.gone = true;
        umockdev_ioctl_client_complete(ioctlClient, -1, ENODEV);
    } else {
        // Reports the full length, report ID byte included. A foreign device's writes end here
        // too, having gone nowhere.
        umockdev_ioctl_client_complete(ioctlClient, static_cast<glong>(arg->data_len), 0);
    }
    return TRUE;
}

// Held writes end as a pulled unit's do.
void FailHeldWrites(Node& node)
{
    // Called with the mutex held. The request is completed before its reference is dropped, and
    // the list is cleared so that no request is completed twice.
    for (UMockdevIoctlClient* held : node.heldWrites) {
        umockdev_ioctl_client_complete(held, -1, ENODEV);
        g_object_unref(held);
    }
    node.heldWrites.clear();
}

// A test program started without umockdev's preload library runs itself
// again under it, so that `ctest` and a plain run of the program both work.
// ASan's check that it comes first among the preloaded libraries is turned
// off: umockdev's must come before it to see the program's calls.
__attribute__((constructor)) void RunUnderPreload(int, char** argv, char**)
{
    // Runs before main. The marker variable is checked as well as LD_PRELOAD, because a library
    // that can't be loaded would otherwise make the program start itself again without end.
    const char* preload = std::getenv("LD_PRELOAD");
    if (std::getenv("UNITSETTER_UMOCKDEV_REEXEC") != nullptr ||
        (preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr)) {
        return;
    }
    ::setenv("UNITSETTER_UMOCKDEV_REEXEC", "1", 1);
    // An earlier preload is kept, after umockdev's: "libasan.so" becomes
    // "libumockdev-preload.so.0:libasan.so".
    const std::string libraries =
        std::string(kPreloadLibrary) + (preload != nullptr && *preload != '\0' ? ":" + std::string(preload) : "");
    ::setenv("LD_PRELOAD", libraries.c_str(), 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions =
        (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
    ::setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    // Without the library the tests say so and skip.
}

}  // namespace

bool MockHidraw::Available()
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so asking doesn't
    // load it. The handle counts as a reference and is closed again.
    void* loaded = ::dlopen(kPreloadLibrary, RTLD_NOW | RTLD_NOLOAD);
    if (loaded != nullptr) {
        ::dlclose(loaded);
    }
    return loaded != nullptr;
}

MockHidraw::MockHidraw() : state_(std::make_unique<State>())
{
    state_->testbed = umockdev_testbed_new();
    state_->sim = std::make_unique<unitsim::Simulator>(state_->busDir.Path());
    state_->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Started last, because Pump uses the wake descriptor at once. It gets the plain State
    // pointer, which stays valid until the destructor has joined the thread.
    state_->pump = std::thread([state = state_.get()] { state->Pump(); });
}

MockHidraw::~MockHidraw()
{
    // The labels are copied first because Unplug erases from the map that would otherwise be
    // walked.
    for (const std::string& label : [&] {
             std::vector<std::string> labels;
             for (const auto& [label, nodes] : state_->units) {
                 labels.push_back(label);
             }
             return labels;
         }()) {
        Unplug(label);
    }
    {
        const std::lock_guard lock(state_->mutex);
        // Set under the mutex that Pump checks it with. If the pump isn't in its poll yet, the
        // eventfd's counter keeps the wake until it is.
        state_->stopping = true;
        state_->Wake();
    }
    state_->pump.join();
    g_object_unref(state_->testbed);
    // Under the lock, so that what umockdev's thread last did under it comes before.
    const std::lock_guard lock(state_->mutex);
    // Every plugged node has come here through Unplug. The handlers are released before the nodes,
    // whose addresses they hold.
    for (auto& node : state_->retired) {
        if (node->drain >= 0) {
            ::close(node->drain);
        }
        g_object_unref(node->handler);
    }
    state_->retired.clear();
    for (const auto& [key, client] : state_->clients) {
        if (client.simFd >= 0) {
            ::close(client.simFd);
        }
    }
    state_->clients.clear();
    for (int fd : state_->toClose) {
        ::close(fd);
    }
    ::close(state_->wake);
    // The simulator goes while busDir, the directory it was given, still exists.
    state_->sim.reset();
}

unitsim::Simulator& MockHidraw::Sim() { return *state_->sim; }

// One device of an addition to the testbed: its sysfs tree and its nodes,
// made before the testbed learns of any of them.
struct PlannedDevice {
    std::string label;
    std::string usbPath;  // of the USB device, under /sys
    std::string tree;
    std::vector<std::unique_ptr<Node>> nodes;
};

namespace {

// A device of spec on the USB port named port ("1-3", "1-2.4"), whose
// device lies under parentPath in sysfs.
PlannedDevice PlanDevice(MockHidraw::State& s, const UnitSpec& spec, const std::string& parentPath,
                         const std::string& port)
{
    const std::uint16_t vendorId = spec.vendorId != 0 ? spec.vendorId : kUnitVendorId;
    const std::uint16_t productId = spec.productId != 0 ? spec.productId : kUnitProductId;
    PlannedDevice device;
    std::vector<std::string> simPaths;
    if (spec.foreign) {
        device.label = "foreign" + std::to_string(++s.foreignCount);
    } else {
        unitsim::UnitConfig config;
        config.serial = spec.serial;
        config.interfaces = spec.interfaces;
        config.numbering = unitsim::Numbering::Numbered;
        config.block = spec.block;
        device.label = s.sim->AddUnit(config);
        simPaths = s.sim->EntryPaths(device.label);
    }
    const std::string usbPath = parentPath + "/" + port;
    device.usbPath = "/sys" + usbPath;
    std::string& tree = device.tree;
    tree = "P: " + usbPath + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" + Hex(vendorId, 4) +
           "\nA: idProduct=" + Hex(productId, 4) + (spec.serial.empty() ? "" : "\nA: serial=" + spec.serial) +
           "\nA: product=Unit\n\n";
    for (int i = 0; i < spec.interfaces; ++i) {
        const std::string intfPath = usbPath + "/" + port + ":1." + std::to_string(i);
        const std::string hidPath = intfPath + "/0003:" + Hex(vendorId, 4) + ":" + Hex(productId, 4) + "." +
                                    Hex(static_cast<unsigned>(s.nextHidraw + 1), 4);
        const std::string minor = std::to_string(s.nextHidraw++);
        const std::string name = "hidraw" + minor;
        tree += "P: " + intfPath + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceNumber=" +
                Hex(static_cast<unsigned>(i), 2) + "\nA: bInterfaceClass=03\n\n";
        tree += "P: " + hidPath + "\nE: SUBSYSTEM=hid\nE: HID_ID=0003:0000" + Hex(vendorId, 4) + ":0000" +
                Hex(productId, 4) + "\nE: HID_NAME=Unit\nE: HID_UNIQ=" + spec.serial +
                "\nE: HID_PHYS=usb-0000:00:14.0-" + port.substr(2) + "/input" + std::to_string(i) + "\n\n";
        // hidraw's major number is given out at boot; 241 is a common one.
        tree += "P: " + hidPath + "/hidraw/" + name + "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/" + name +
                "\nE: MAJOR=241\nE: MINOR=" + minor + "\nA: dev=241:" + minor + "\nN: " + name + "\n\n";
        auto node = std::make_unique<Node>();
        node->dev = "/dev/" + name;
        node->syspath = "/sys" + hidPath + "/hidraw/" + name;
        node->label = device.label;
        node->vendorId = vendorId;
        node->productId = productId;
        node->simPath = spec.foreign ? "" : simPaths.at(static_cast<std::size_t>(i));
        device.nodes.push_back(std::move(node));
    }
    return device;
}

constexpr char kRootHubPath[] = "/devices/pci0000:00/0000:00:14.0/usb1";

}  // namespace

std::string MockHidraw::Plug(const UnitSpec& spec)
{
    State& s = *state_;
    std::vector<PlannedDevice> devices;
    devices.push_back(PlanDevice(s, spec, kRootHubPath, "1-" + std::to_string(s.nextUsb++)));
    return AddDevices(devices, "") ? devices.front().label : "";
}

std::vector<std::string> MockHidraw::PlugHub(const std::vector<UnitSpec>& specs)
{
    State& s = *state_;
    const std::string hub = "1-" + std::to_string(s.nextUsb++);
    const std::string hubTree = "P: " + std::string(kRootHubPath) + "/" + hub +
                                "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=05e3\nA: idProduct=0610"
                                "\nA: bDeviceClass=09\nA: product=USB2.0 Hub\n\n";
    std::vector<PlannedDevice> devices;
    for (std::size_t i = 0; i < specs.size(); ++i)
        devices.push_back(PlanDevice(s, specs[i], std::string(kRootHubPath) + "/" + hub, hub + "." + std::to_string(i + 1)));
    std::vector<std::string> labels;
    if (!AddDevices(devices, hubTree)) return labels;
    for (const PlannedDevice& device : devices) labels.push_back(device.label);
    return labels;
}

bool MockHidraw::AddDevices(std::vector<PlannedDevice>& devices, const std::string& before)
{
    State& s = *state_;
    std::string tree = before;
    for (const PlannedDevice& device : devices) tree += device.tree;
    // The handlers come first: the devices' add uevents go out as they are
    // added, and a program that opens a node on its uevent must find it
    // answering, as a kernel's node does.
    for (PlannedDevice& device : devices) {
        for (auto& node : device.nodes) {
            node->handler = umockdev_ioctl_base_new();
            node->state.store(&s, std::memory_order_release);
            g_signal_connect(node->handler, "client-connected", G_CALLBACK(OnConnected), node.get());
            g_signal_connect(node->handler, "client-vanished", G_CALLBACK(OnVanished), node.get());
            g_signal_connect(node->handler, "handle-ioctl", G_CALLBACK(OnIoctl), node.get());
            g_signal_connect(node->handler, "handle-read", G_CALLBACK(OnRead), node.get());
            g_signal_connect(node->handler, "handle-write", G_CALLBACK(OnWrite), node.get());
            umockdev_testbed_attach_ioctl(s.testbed, node->dev.c_str(), node->handler, nullptr);
        }
    }
    GError* error = nullptr;
    const bool added = umockdev_testbed_add_from_string(s.testbed, tree.c_str(), &error);
    if (!added) {
        std::fprintf(stderr, "umockdev: %s\n", error != nullptr ? error->message : "cannot add devices");
        g_clear_error(&error);
        const std::lock_guard lock(s.mutex);
        for (PlannedDevice& device : devices)
            for (auto& node : device.nodes) s.retired.push_back(std::move(node));
        return false;
    }
    for (PlannedDevice& device : devices) {
        for (auto& node : device.nodes) {
            const int bell = umockdev_testbed_get_dev_fd(s.testbed, node->dev.c_str());
            int drain = -1;
            // The peer is reached through the master rather than opened by its
            // /dev/pts name: umockdev's preload library keeps each descriptor
            // opened by name in a table of 50, which a testbed of more nodes
            // than that would overflow.
            if (bell >= 0) {
                drain = ::ioctl(bell, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
                termios raw{};
                if (drain >= 0 && ::tcgetattr(drain, &raw) == 0) {
                    ::cfmakeraw(&raw);
                    ::tcsetattr(drain, TCSANOW, &raw);
                }
            }
            const std::lock_guard lock(s.mutex);
            node->bell = bell;
            node->drain = drain;
            for (; node->unrung > 0; --node->unrung) {
                s.Ring(*node);
            }
        }
    }
    const std::lock_guard lock(s.mutex);
    for (PlannedDevice& device : devices) {
        s.usbDevices[device.label].push_back(device.usbPath);
        s.units[device.label] = std::move(device.nodes);
    }
    return true;
}

// Goes from the inside out: the nodes fail first, then the simulated unit is pulled, then the
// remove uevents go out and the tree disappears. A program acting on the uevent thus finds the
// node already dead. An unknown or already pulled label does nothing.
void MockHidraw::Unplug(const std::string& label)
{
    State& s = *state_;
    std::vector<std::string> hidrawPaths;
    {
        const std::lock_guard lock(s.mutex);
        const auto found = s.units.find(label);
        if (found == s.units.end()) {
            return;
        }
        for (auto& node : found->second) {
            node->gone = true;
            FailHeldWrites(*node);
            // No report belongs to this bell; it wakes a program that is sleeping in poll so that
            // it notices the pull.
            s.Ring(*node);
            hidrawPaths.push_back(node->syspath);
        }
    }
    // A unit that the simulator dropped by itself is not pulled a second time.
    if (s.sim->IsPlugged(label)) {
        s.sim->Unplug(label);
    }
    for (const std::string& path : hidrawPaths) {
        umockdev_testbed_uevent(s.testbed, path.c_str(), "remove");
    }
    const std::lock_guard lock(s.mutex);
    for (const std::string& usb : s.usbDevices[label]) {
        umockdev_testbed_remove_device(s.testbed, usb.c_str());
    }
    s.usbDevices.erase(label);
    // Moved out before the erase, which would free nodes that open clients and the handlers still
    // point to.
    for (auto& node : s.units[label]) {
        s.retired.push_back(std::move(node));
    }
    s.units.erase(label);
}

// Collects the labels under the mutex and pulls them after releasing it, since Unplug locks the
// same mutex and changes the map.
void MockHidraw::ForgetUnpluggedUnits()
{
    std::vector<std::string> gone;
    {
        const std::lock_guard lock(state_->mutex);
        for (const auto& [label, nodes] : state_->units) {
            // Foreign devices have an empty simPath and are passed over. The first node is enough
            // to tell, as a label's nodes all come from one spec.
            if (!nodes.empty() && !nodes.front()->simPath.empty() && !state_->sim->IsPlugged(label)) {
                gone.push_back(label);
            }
        }
    }
    for (const std::string& label : gone) {
        Unplug(label);
    }
}

// Gives the paths in interface order, and an empty list for a label that is unknown or pulled.
std::vector<std::string> MockHidraw::Nodes(const std::string& label) const
{
    const std::lock_guard lock(state_->mutex);
    std::vector<std::string> devs;
    if (const auto found = state_->units.find(label); found != state_->units.end()) {
        for (const auto& node : found->second) {
            devs.push_back(node->dev);
        }
    }
    return devs;
}

// Ending a stall fails the held writes with ENODEV instead of sending them. The node isn't marked
// gone, so writes made afterwards go through. A path that matches no node changes nothing.
void MockHidraw::StallWrites(const std::string& dev, bool stalled)
{
    const std::lock_guard lock(state_->mutex);
    for (auto& [label, nodes] : state_->units) {
        for (auto& node : nodes) {
            if (node->dev == dev) {
                node->stalled = stalled;
                if (!stalled) {
                    FailHeldWrites(*node);
                }
            }
        }
    }
}

// The node is a file under the testbed's root directory, so "/dev/hidraw0" is appended to that.
// Mode 0 alone doesn't stop root, hence WithoutFileAccessOverride.
void MockHidraw::DenyAccess(const std::string& dev)
{
    gchar* root = umockdev_testbed_get_root_dir(state_->testbed);
    ::chmod((std::string(root) + dev).c_str(), 0);
    g_free(root);
}

void MockHidrawTest::SetUp()
{
    if (!MockHidraw::Available()) {
        // Returns from SetUp with mock still null. TearDown runs all the same, and resetting a
        // null pointer does nothing.
        GTEST_SKIP() << "umockdev's preload library could not be loaded into the test program";
    }
    mock = std::make_unique<MockHidraw>();
    InstallHidBackend(MakeHidrawBackend());
}

void MockHidrawTest::TearDown()
{
    // Undoes SetUp in reverse, so the backend is taken out before the testbed whose nodes it
    // opens.
    InstallHidBackend(nullptr);
    mock.reset();
}

UnitSpec MockHidrawTest::Unit(const std::string& serial, int interfaces)
{
    UnitSpec spec;
    spec.serial = serial;
    spec.interfaces = interfaces;
    return spec;
}

// Only the vendor can be chosen. Plug reads a vendor of 0 as the units' own, which gives a foreign
// device under their vendor ID.
UnitSpec MockHidrawTest::Foreign(std::uint16_t vendorId)
{
    UnitSpec spec;
    spec.foreign = true;
    spec.vendorId = vendorId;
    spec.productId = 0xc31c;
    return spec;
}

// Clears the bits in the effective set only. The permitted set keeps them, which is what lets the
// destructor raise them again.
WithoutFileAccessOverride::WithoutFileAccessOverride()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the call uses two 32-bit halves, so the array must have two entries. A pid of 0
    // in the header means the calling thread.
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return;
    }
    saved_[0] = data[0].effective;
    saved_[1] = data[1].effective;
    // The two capabilities are numbers 1 and 2, so both sit in the first half and the mask clears
    // the bits 0x6.
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    changed_ = ::syscall(SYS_capset, &header, data) == 0;
}

// Capabilities belong to a thread, so the object must end on the thread that made it. The sets are
// read again first, so that the permitted and inheritable ones are written back as they now are.
WithoutFileAccessOverride::~WithoutFileAccessOverride()
{
    if (!changed_) {
        return;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) == 0) {
        data[0].effective = saved_[0];
        data[1].effective = saved_[1];
        ::syscall(SYS_capset, &header, data);
    }
}

}  // namespace mockhidraw
