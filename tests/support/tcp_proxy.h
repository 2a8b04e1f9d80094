#pragma once
// A relay on 127.0.0.1 between a program and a TCP server, which a test can
// make stop forwarding, as a network that drops every packet does: the
// connections stay open, and nothing gets through either way (new ones are
// not taken) until forwarding resumes, when what was held goes on.

#include <mutex>
#include <thread>

namespace testpg {

class TcpProxy {
public:
    // Relays to 127.0.0.1:serverPort; Port() is 0 when it cannot listen.
    explicit TcpProxy(int serverPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    int Port() const { return m_port; }
    void Forward(bool forwarding);

private:
    void Run();
    bool Forwarding();

    int m_serverPort;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::mutex m_mutex;
    bool m_forwarding = true;
    bool m_ending = false;
    std::thread m_thread;
};

}  // namespace testpg
