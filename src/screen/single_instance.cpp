#include "screen/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QUrl>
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

// The session as part of a file name. A long one (a Wayland display may be
// a whole path) is shortened to its hash, so the socket's path still fits.
QString SessionFileTag(const QString& session)
{
    constexpr int kLongestReadableTag = 40;
    const QByteArray readable = QUrl::toPercentEncoding(session, ":");
    if (readable.size() <= kLongestReadableTag) return QString::fromLatin1(readable);
    const QByteArray hash = QCryptographicHash::hash(session.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("h") + QString::fromLatin1(hash.left(32));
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

QString GraphicalSession(const QString& platformName, const QProcessEnvironment& environment)
{
    if (platformName.startsWith(QStringLiteral("wayland"))) {
        const QString display = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
        // Qt connects to wayland-0 when nothing names the compositor.
        return QStringLiteral("wayland:") + (display.isEmpty() ? QStringLiteral("wayland-0") : display);
    }
    if (platformName == QStringLiteral("xcb")) {
        QString display = environment.value(QStringLiteral("DISPLAY"));
        // ":0" and ":0.1" are two screens of one display, one session.
        const int colon = display.lastIndexOf(QLatin1Char(':'));
        const int screen = colon < 0 ? -1 : display.indexOf(QLatin1Char('.'), colon);
        if (screen > 0) display.truncate(screen);
        return QStringLiteral("x11:") + display;
    }
    const QString login = environment.value(QStringLiteral("XDG_SESSION_ID"));
    return login.isEmpty() ? QString() : QStringLiteral("login:") + login;
}

SingleInstance::SingleInstance(const QString& name, const QString& directory, const QString& session)
{
    const QString dir = InstanceDirectory(directory);
    m_skipReason = UnusableReason(dir);
    if (!m_skipReason.isEmpty()) return;
    // The user id keeps sessions of different users apart where the
    // directory is shared.
    QString base = QStringLiteral("%1-%2").arg(name).arg(getuid());
    if (!session.isEmpty()) base += QLatin1Char('-') + SessionFileTag(session);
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
