#pragma once
// One running instance per graphical session of a user: a lock file held
// for the process's life, and a local socket through which a later start in
// the same session asks the running instance to bring its window to the
// front (a Unix domain socket, as the program links no network module).

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLockFile;
class QProcessEnvironment;
class QSocketNotifier;

// What tells the user's graphical sessions apart: the display that the
// windows of Qt's platform platformName go to (X11's DISPLAY without its
// screen, Wayland's WAYLAND_DISPLAY), as two seats or two logins never share
// one; on a platform without a display, the login session (XDG_SESSION_ID).
// Empty when neither is known. The display comes first because programs
// started from a desktop's terminal often lack the login session's id.
QString GraphicalSession(const QString& platformName, const QProcessEnvironment& environment);

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name: the instance's name; directory: where the lock and the socket
    // live (empty: the user's runtime directory); session: the graphical
    // session it is the one instance of (see GraphicalSession; empty: the
    // user's only one).
    explicit SingleInstance(const QString& name, const QString& directory = QString(),
                            const QString& session = QString());
    ~SingleInstance() override;

    // True when this process is now the one instance. A lock left behind by
    // an instance that died is taken over. Also true, with the reason on
    // standard error, when the directory is not the user's own with mode
    // 0700: the check is then skipped.
    bool TryBecomeFirst();

    // From a second start: asks the running instance to raise its window.
    // True when the request was delivered.
    bool AskFirstToRaise(int timeoutMs = 2000);

    // Called on the first instance's thread when a later start asks.
    void SetRaiseHandler(std::function<void()> handler) { m_raise = std::move(handler); }

    QString LockPath() const { return m_lockPath; }
    QString SocketPath() const { return m_socketPath; }
    // Why the check is skipped; empty when it is made.
    QString SkipReason() const { return m_skipReason; }

private:
    void AcceptRequests();

    QString m_lockPath;
    QString m_socketPath;
    QString m_skipReason;
    std::unique_ptr<QLockFile> m_lock;
    int m_listenFd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_raise;
};
