/*
 * Offers each interface of a unit as a listening Unix socket and carries the messages of its
 * clients. PlugUnit creates the sockets, AcceptConnections takes clients in, and Drain reads them:
 * messages go to HandleOpen until the connection is opened, then to HandleReport. The sockets keep
 * message borders, so one message is one report. A closed connection stays in its list with fd -1,
 * which is why the loops test fd.
 */
#include "unitsim/sim_sockets.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "unitsim/sim_unit.h"

namespace unitsim {
namespace {

// One byte is kept for the closing zero.
constexpr std::size_t kMaxSocketPath = sizeof(sockaddr_un{}.sun_path) - 1;

void CloseConnection(Connection& connection)
{
    CloseFd(connection.fd);
}

std::string HelloText(const Simulator::Unit& unit, const Interface& iface)
{
    std::ostringstream text;
    text << "OK\nvid=" << Hex4(unit.config.vendorId) << "\npid=" << Hex4(unit.config.productId)
         << "\nserial=" << unit.config.serial << "\ninterface=" << iface.number
         << "\ninput=" << unit.config.inputLength << "\noutput=" << unit.config.outputLength;
    return text.str();
}

void HandleReport(Simulator::Unit& unit, int interfaceIndex, Connection& connection,
                  const std::uint8_t* report, std::size_t size)
{
    // A message of one byte has no count to read.
    const std::size_t n = size >= 2 ? report[1] : 0;
    if (size != unit.config.outputLength || report[0] != kReportId || n > kStreamBytesPerReport ||
        n > size - 2) {
        // A malformed report is counted and dropped; the connection stays open.
        ++unit.badReports;
        return;
    }
    connection.collector.Append(std::span(report + 2, n));
    // One report can complete several frames, or none when a frame goes on in the next report.
    while (auto frame = connection.collector.Next()) {
        HandleRequest(unit, interfaceIndex, connection, std::move(*frame));
        if (connection.fd < 0) {
            return;  // unplugged by the request
        }
    }
}

void HandleOpen(Simulator::Unit& unit, Interface& iface, Connection& connection, const std::string& text)
{
    const bool exclusive = text == "OPEN exclusive";
    if (!exclusive && text != "OPEN shared") {
        CloseConnection(connection);
        return;
    }
    // A client that closed its previous connection just before opening again
    // must not meet its own ghost: take in what the others have done first.
    for (auto& other : iface.connections) {
        if (other.get() != &connection && other->fd >= 0) {
            Drain(unit, iface, *other);
        }
    }
    // Asked with IsOn, not Use, so refusing an open does not use up a count.
    bool busy = unit.faults.IsOn(Fault::HeldExclusively);
    for (const auto& other : iface.connections) {
        // Two shared opens get along; an exclusive one on either side is a conflict.
        if (other.get() != &connection && other->fd >= 0 && other->opened &&
            (exclusive || other->exclusive)) {
            busy = true;
        }
    }
    if (busy) {
        SendMessage(connection.fd, "BUSY", 4);
        CloseConnection(connection);
        return;
    }
    const std::string hello = HelloText(unit, iface);
    SendMessage(connection.fd, hello.data(), hello.size());
    // From here on Drain treats this client's messages as reports.
    connection.opened = true;
    connection.exclusive = exclusive;
}

}  // namespace

std::string Hex4(std::uint16_t value)
{
    char text[5];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// Takes the owner's variable by reference and leaves -1 in it, so a second call does nothing.
void CloseFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Vendor 0x1234, product 1, label A and index 0 give "1234_0001_A-0.hid" in busDir.
std::string InterfacePath(const std::string& busDir, const UnitConfig& config, int index)
{
    return busDir + "/" + Hex4(config.vendorId) + "_" + Hex4(config.productId) + "_" + config.label + "-" +
           std::to_string(index) + ".hid";
}

// A message that cannot be sent is lost without notice. MSG_DONTWAIT keeps a client that does not
// read from stalling the simulator, and MSG_NOSIGNAL keeps a vanished one from raising SIGPIPE.
void SendMessage(int fd, const void* data, std::size_t size)
{
    (void)::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
}

void SendReports(int fd, const std::vector<std::vector<std::uint8_t>>& reports)
{
    for (const auto& report : reports) {
        SendMessage(fd, report.data(), report.size());
    }
}

// Also the way back for a PlugUnit that failed halfway. The connection objects stay in place, so
// HandleReport can still look at fd after a request has unplugged the unit.
void UnplugUnit(Simulator::Unit& unit)
{
    for (Interface& iface : unit.interfaces) {
        if (iface.listenFd >= 0) {
            // The entry goes first, so nobody connects to a closing socket.
            ::unlink(iface.path.c_str());
            CloseFd(iface.listenFd);
        }
        for (auto& connection : iface.connections) {
            CloseConnection(*connection);
        }
    }
    unit.plugged = false;
}

bool PlugUnit(Simulator::Unit& unit, std::string& error)
{
    if (unit.plugged) {
        return true;
    }
    for (Interface& iface : unit.interfaces) {
        const std::string temporary = iface.path + ".tmp";
        // The temporary name is the longer one, so it sets the limit: on Linux, with 107 usable
        // bytes, the final path may have 103.
        if (temporary.size() > kMaxSocketPath) {
            error = "socket path too long: " + iface.path;
            UnplugUnit(unit);
            return false;
        }
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = std::string("socket: ") + std::strerror(errno);
            UnplugUnit(unit);
            return false;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, temporary.c_str(), temporary.size() + 1);
        ::unlink(temporary.c_str());
        // bind fails on an existing name, hence the unlink before it. The rename comes after
        // listen, so whoever finds the final path can connect at once.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 16) != 0 || ::rename(temporary.c_str(), iface.path.c_str()) != 0) {
            // The text is made first because unlink and close may change errno.
            error = iface.path + ": " + std::strerror(errno);
            ::unlink(temporary.c_str());
            ::close(fd);
            // Closes the interfaces done so far. This fd is not in listenFd yet and had to be
            // closed separately.
            UnplugUnit(unit);
            return false;
        }
        iface.listenFd = fd;
    }
    unit.plugged = true;
    return true;
}

void AcceptConnections(Interface& iface)
{
    // Takes in every waiting client; the listener does not block, so accept4 fails once none is
    // left.
    for (;;) {
        const int fd = ::accept4(iface.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        iface.connections.push_back(std::move(connection));
    }
}

void Drain(Simulator::Unit& unit, Interface& iface, Connection& connection, bool one)
{
    thread_local std::vector<std::uint8_t> buffer(65536);
    // Tested each round because handling a message may close the connection.
    while (connection.fd >= 0) {
        const ssize_t got = ::recv(connection.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        // Nothing to read now, or interrupted: the connection stays open for a later call.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        }
        // 0 means the client has closed its end.
        if (got <= 0) {
            CloseConnection(connection);
            return;
        }
        if (!connection.opened) {
            // HandleOpen may drain other connections into this same buffer, so it gets a copy of
            // the text.
            HandleOpen(unit, iface, connection,
                       std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(got)));
        } else {
            HandleReport(unit, iface.index, connection, buffer.data(), static_cast<std::size_t>(got));
        }
        if (one) {
            return;
        }
    }
}

}  // namespace unitsim
