/*
 * Relays TCP connections on one thread, which polls a wake pipe, the listening socket and both
 * ends of each pair. The pairs are local to Run and need no lock; the mutex guards the two flags
 * that other threads set. A setter changes its flag first and then writes a byte to the pipe, so
 * that poll returns and the loop reads the flag anew. While forwarding is off the pipe alone is
 * polled, and data and new connections wait in the kernel.
 */
#include "support/tcp_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace testpg {
namespace {

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

bool SendAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        // The kernel may take less than asked: of 16384 bytes perhaps 10000, and the next turn
        // sends the other 6384. MSG_NOSIGNAL turns a closed peer into an error instead of a
        // SIGPIPE that would end the tests.
        const ssize_t sent = ::send(fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= sent;
    }
    return true;
}

}  // namespace

TcpProxy::TcpProxy(int serverPort) : m_serverPort(serverPort)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    m_port = ntohs(address.sin_port);
    // Started last, when the descriptors Run uses are ready; on the failures above no thread
    // exists and m_port stays 0.
    m_thread = std::thread([this] { Run(); });
}

TcpProxy::~TcpProxy()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    if (m_thread.joinable()) {
        (void)!::write(m_wake[1], "x", 1);
        // Joined before the descriptors close, since Run still polls them.
        m_thread.join();
    }
    for (int fd : {m_listen, m_wake[0], m_wake[1]})
        if (fd >= 0) ::close(fd);
}

void TcpProxy::Forward(bool forwarding)
{
    {
        std::lock_guard lock(m_mutex);
        m_forwarding = forwarding;
    }
    (void)!::write(m_wake[1], "x", 1);
}

bool TcpProxy::Forwarding()
{
    std::lock_guard lock(m_mutex);
    return m_forwarding;
}

void TcpProxy::Run()
{
    // Each pair: the program's end, the server's end.
    std::vector<std::pair<int, int>> pairs;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_ending) break;
        }
        // Read once per turn, because the layout of fds depends on it and the code after poll must
        // assume the same.
        const bool forwarding = Forwarding();
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}};
        if (forwarding) {
            fds.push_back({m_listen, POLLIN, 0});
            for (const auto& [client, server] : pairs) {
                fds.push_back({client, POLLIN, 0});
                fds.push_back({server, POLLIN, 0});
            }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) {
            char drained[64];
            (void)!::read(m_wake[0], drained, sizeof drained);
        }
        if (!forwarding) continue;
        // A pair accepted below has no entries in fds yet, so it is carried over unread to the
        // next turn.
        const std::size_t polled = pairs.size();
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in address = Loopback(m_serverPort);
            if (client >= 0 && server >= 0 &&
                ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                pairs.emplace_back(client, server);
            } else {
                if (client >= 0) ::close(client);
                if (server >= 0) ::close(server);
            }
        }
        std::vector<std::pair<int, int>> open;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const auto [client, server] = pairs[i];
            bool alive = true;
            if (i >= polled) {
                open.emplace_back(client, server);
                continue;
            }
            for (int side = 0; side < 2 && alive; ++side) {
                // Entries 0 and 1 are the pipe and the listener; for the second pair, i = 1, the
                // server's side is 2 + 2 + 1 = 5.
                const pollfd& ready = fds[2 + 2 * i + static_cast<std::size_t>(side)];
                if (!ready.revents) continue;
                char chunk[16384];
                const ssize_t got = ::recv(ready.fd, chunk, sizeof chunk, 0);
                // End of file or an error on either side ends the whole pair.
                alive = got > 0 && SendAll(side == 0 ? server : client, chunk, got);
            }
            if (alive) {
                open.emplace_back(client, server);
            } else {
                ::close(client);
                ::close(server);
            }
        }
        pairs = std::move(open);
    }
    for (const auto& [client, server] : pairs) {
        ::close(client);
        ::close(server);
    }
}

}  // namespace testpg
