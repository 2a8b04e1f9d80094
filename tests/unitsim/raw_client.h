#pragma once
// A bare virtual-bus client for driving the simulator without the program's
// link code: one SOCK_SEQPACKET connection, whole messages in and out.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace rawbus {

class Client {
public:
    explicit Client(const std::string& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            Close();
        }
    }
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return fd_ >= 0; }
    void Close()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    bool Send(const std::vector<std::uint8_t>& message)
    {
        return fd_ >= 0 && ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL) ==
                               static_cast<ssize_t>(message.size());
    }
    bool SendText(const std::string& text) { return Send({text.begin(), text.end()}); }

    // One whole message; nullopt when none came within timeoutMs; an empty
    // message at the end of the connection.
    std::optional<std::vector<std::uint8_t>> Receive(int timeoutMs = 1000)
    {
        if (fd_ < 0) {
            return std::vector<std::uint8_t>{};
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> buffer(8192);
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
        buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return buffer;
    }
    std::string ReceiveText(int timeoutMs = 1000)
    {
        const auto message = Receive(timeoutMs);
        return message ? std::string(message->begin(), message->end()) : "<nothing>";
    }

    // Sends one output report of `length` bytes carrying `stream`.
    bool SendReport(const std::vector<std::uint8_t>& stream, std::size_t length = 64)
    {
        std::vector<std::uint8_t> report(length, 0);
        report[0] = 0x3F;
        report[1] = static_cast<std::uint8_t>(stream.size());
        std::memcpy(report.data() + 2, stream.data(), stream.size());
        return Send(report);
    }

    // Collects the stream bytes of input reports until `count` arrived or
    // none came for timeoutMs. Reports is the number of reports used.
    std::vector<std::uint8_t> ReceiveStream(std::size_t count, int timeoutMs = 1000,
                                            int* reports = nullptr)
    {
        std::vector<std::uint8_t> stream;
        int used = 0;
        while (stream.size() < count) {
            const auto report = Receive(timeoutMs);
            if (!report || report->size() < 2) {
                break;
            }
            ++used;
            const std::size_t n = std::min<std::size_t>((*report)[1], report->size() - 2);
            stream.insert(stream.end(), report->begin() + 2, report->begin() + 2 + static_cast<long>(n));
        }
        if (reports) {
            *reports = used;
        }
        return stream;
    }

private:
    int fd_ = -1;
};

}  // namespace rawbus
