#include "screen/single_instance.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kRaiseRequest = 'R';

QString InstanceDirectory(const QString& requested)
{
    if (!requested.isEmpty()) return requested;
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

// Why dir cannot hold the lock and the socket; empty when it can. In a
// folder that others may write to, another user's empty lock file would keep
// the dialog from starting, and their socket would take its raise requests.
QString UnusableReason(const QString& dir)
{
    if (dir.isEmpty()) return QStringLiteral("there is no runtime folder");
    struct stat info {};
    if (::stat(QFile::encodeName(dir).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return dir + QStringLiteral(" is no folder");
    }
    if (info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
        return dir + QStringLiteral(" is not private to this user (owner only, mode 0700)");
    }
    return {};
}

bool FillAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray bytes = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(bytes.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

}  // namespace

SingleInstance::SingleInstance(const QString& name, const QString& directory)
{
    const QString dir = InstanceDirectory(directory);
    m_skipReason = UnusableReason(dir);
    if (!m_skipReason.isEmpty()) return;
    // The user id keeps sessions of different users apart where the
    // directory is shared.
    const QString base = QStringLiteral("%1-%2").arg(name).arg(getuid());
    m_lockPath = QDir(dir).filePath(base + QStringLiteral(".lock"));
    m_socketPath = QDir(dir).filePath(base + QStringLiteral(".sock"));
}

SingleInstance::~SingleInstance()
{
    m_notifier.reset();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(QFile::encodeName(m_socketPath).constData());
    }
}

bool SingleInstance::TryBecomeFirst()
{
    if (!m_skipReason.isEmpty()) {
        std::cerr << "unitsetter: not checking for another running instance: " << m_skipReason.toStdString()
                  << "\n";
        return true;
    }
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // Held for the whole run: only a dead owner makes it stale, never its age.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }

    // Holding the lock, any socket file there is a dead instance's.
    sockaddr_un address;
    if (!FillAddress(m_socketPath, address)) return true;
    ::unlink(address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return true;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return true;  // still the one instance, only not raisable
    }
    m_listenFd = fd;
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SingleInstance::AcceptRequests);
    return true;
}

void SingleInstance::AcceptRequests()
{
    for (;;) {
        const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        // Only the same user's second start may raise the window, however
        // another user came to reach the socket.
        ucred peer{};
        socklen_t peerSize = sizeof peer;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != ::getuid()) {
            ::close(client);
            continue;
        }
        // The request is one byte, written before the connection is even
        // accepted; wait briefly for it rather than keep a connection open.
        pollfd pfd{client, POLLIN, 0};
        char request = 0;
        if (::poll(&pfd, 1, 200) > 0 && ::read(client, &request, 1) == 1 && request == kRaiseRequest &&
            m_raise) {
            m_raise();
        }
        ::close(client);
    }
}

bool SingleInstance::AskFirstToRaise(int timeoutMs)
{
    if (!m_skipReason.isEmpty()) return false;
    sockaddr_un address;
    if (!FillAddress(m_socketPath, address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    bool delivered = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        delivered = ::write(fd, &kRaiseRequest, 1) == 1;
    ::close(fd);
    return delivered;
}
