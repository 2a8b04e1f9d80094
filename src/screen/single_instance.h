#pragma once
// One running instance per user session: a lock file held for the process's
// life, and a local socket through which a later start asks the running
// instance to bring its window to the front (a Unix domain socket, as the
// program links no network module).

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLockFile;
class QSocketNotifier;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name: the instance's name; directory: where the lock and the socket
    // live (empty: the user's runtime directory).
    explicit SingleInstance(const QString& name, const QString& directory = QString());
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
