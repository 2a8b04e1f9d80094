#pragma once
// A throw-away PostgreSQL server for tests and benchmarks: its own data
// directory under /tmp, reachable on a Unix socket in that directory (and,
// when asked, on a TCP port of 127.0.0.1), with a superuser whose password
// every connection must give. Run by root,
// the server runs as the system user `nobody`, as PostgreSQL demands.
//
// A watchdog process stops the server and removes the directory when the
// process that made the cluster ends without doing so itself (a crash, a
// kill by the test runner).

#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

namespace testpg {

class PostgresCluster {
public:
    // Fast turns off fsync and full page writes (nothing here outlives the
    // run); Durable keeps them, for measurements that should pay for them.
    enum class Durability { Fast, Durable };
    enum class StopMode { Fast, Immediate };
    enum class Listening { UnixSocket, AlsoTcp };

    // Makes the cluster and starts it; Running() tells whether that worked,
    // Error() why not.
    explicit PostgresCluster(Durability durability = Durability::Fast,
                             Listening listening = Listening::UnixSocket);
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // The one cluster of this process, started on first use (it costs a few
    // seconds), stopped and removed at exit.
    static PostgresCluster& Shared();

    // Both wait until the server accepts connections or is gone.
    bool Start();
    bool Stop(StopMode mode = StopMode::Fast);
    bool Running() const { return m_running; }
    const std::string& Error() const { return m_error; }

    // A new empty database of its own for one test; empty on failure.
    std::string CreateDatabase();

    // libpq URIs for a database: with the superuser's password, with another
    // (which the server refuses), or with none (for ~/.pgpass or PGPASSWORD).
    std::string Uri(const std::string& database) const { return Uri(database, m_password); }
    std::string Uri(const std::string& database, const std::string& password) const;
    std::string UriWithoutPassword(const std::string& database) const;
    // A URI with the password over TCP to 127.0.0.1:port, the server's own
    // port (AlsoTcp) or one that leads to it.
    std::string TcpUri(const std::string& database, int port) const;
    // The server's TCP port; 0 unless AlsoTcp.
    int TcpPort() const { return m_tcp ? m_port : 0; }

    // Runs one statement on a database and gives the first column of its
    // first row (empty for none); on failure empty, with Error() set.
    std::string Query(const std::string& database, const std::string& sql);

    const std::string& SocketDirectory() const { return m_dir; }
    const std::string& User() const { return m_user; }
    const std::string& Password() const { return m_password; }

private:
    bool Create(Durability durability, Listening listening);
    bool RunServerTool(const std::string& what, std::vector<std::string> args);
    void StartWatchdog();
    void Fail(const std::string& what);

    std::string m_dir;  // also the socket's directory
    std::string m_data;
    std::string m_bin;
    std::string m_user = "postgres";
    std::string m_password;
    std::string m_error;
    uid_t m_serverUid = 0;
    gid_t m_serverGid = 0;
    bool m_dropPrivileges = false;
    bool m_running = false;
    bool m_tcp = false;
    int m_port = 5432;  // also names the Unix socket
    int m_watchdogPipe = -1;
    pid_t m_watchdog = -1;
    std::atomic<int> m_databases{0};
};

}  // namespace testpg
