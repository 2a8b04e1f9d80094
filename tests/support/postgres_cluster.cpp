/*
 * Builds a private PostgreSQL server by running initdb and pg_ctl as child processes, and talks to
 * it through libpq. Create finds the programs, makes the directory, starts the watchdog and writes
 * the cluster's files; Start then launches the server on them. The steps share m_dir, which holds
 * the data, the socket and the logs, and m_error, where a failing tool leaves the end of its log.
 * The destructor stops the server before it removes the directory, and lets the watchdog go last.
 */
#include "support/postgres_cluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

namespace testpg {
namespace fs = std::filesystem;

namespace {

// The server's programs of the newest PostgreSQL installed the Debian way.
std::string ServerBinDirectory()
{
    std::string best;
    int bestVersion = -1;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ignored)) {
        const std::string version = entry.path().filename().string();
        // Compared as numbers: 16 beats 9.6, read as 9, where a comparison of strings would choose
        // 9.6.
        const int number = std::atoi(version.c_str());
        if (number > bestVersion && fs::exists(entry.path() / "bin" / "initdb", ignored)) {
            bestVersion = number;
            best = (entry.path() / "bin").string();
        }
    }
    return best;
}

// Letters, digits and a hyphen, so Uri can place it in a URI without escaping.
std::string RandomPassword()
{
    std::random_device random;
    std::string text = "pw-";
    const char* digits = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) text += digits[random() % 16];
    return text;
}

// The last size bytes: of 2000 bytes those from offset 500 on. A missing file gives empty text, so
// Fail can quote a server log that does not exist yet.
std::string Tail(const std::string& path, std::size_t size = 1500)
{
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.size() > size ? text.substr(text.size() - size) : text;
}

// argv as execv wants it, built before fork: the child of a process with
// threads may only make async-signal-safe calls.
std::vector<char*> ArgvOf(std::vector<std::string>& args)
{
    // The pointers lead into args, which must stay alive and unchanged until execv.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

// In the child: only the given stdin/stdout/stderr stay open, so no test's
// pipe or socket lives on in the server.
void KeepOnlyStandardDescriptors(int in, int out)
{
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::close_range(3, ~0U, 0);
}

// A TCP port on 127.0.0.1 that nothing listens on just now.
int FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

struct Connection {
    explicit Connection(const std::string& uri) : pg(PQconnectdb(uri.c_str())) {}
    ~Connection() { PQfinish(pg); }
    PGconn* pg;
};

}  // namespace

PostgresCluster::PostgresCluster(Durability durability, Listening listening)
{
    if (Create(durability, listening)) Start();
}

PostgresCluster::~PostgresCluster()
{
    if (m_running) Stop(StopMode::Immediate);
    if (!m_dir.empty()) {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    // Closing the last write end gives the watchdog's read its end of file; it then does its own
    // cleanup and exits, and waitpid collects it.
    if (m_watchdog > 0) {
        ::close(m_watchdogPipe);
        ::waitpid(m_watchdog, nullptr, 0);
    }
}

PostgresCluster& PostgresCluster::Shared()
{
    static PostgresCluster cluster;
    return cluster;
}

bool PostgresCluster::Create(Durability durability, Listening listening)
{
    m_bin = ServerBinDirectory();
    if (m_bin.empty()) {
        m_error = "no PostgreSQL server under /usr/lib/postgresql (the package postgresql)";
        return false;
    }
    char pattern[] = "/tmp/unitsetter-pg.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        m_error = "cannot make a directory under /tmp";
        return false;
    }
    m_dir = pattern;
    m_data = m_dir + "/data";
    // Needs m_dir, and comes before initdb so that a crash during the setup is cleaned up as well.
    StartWatchdog();

    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) {
            m_error = "running as root, but there is no user nobody to run the server as";
            return false;
        }
        m_dropPrivileges = true;
        m_serverUid = nobody->pw_uid;
        m_serverGid = nobody->pw_gid;
        // mkdtemp gives the directory mode 0700 and root as owner, so the server's user could not
        // otherwise create the data directory in it.
        if (::chown(m_dir.c_str(), m_serverUid, m_serverGid) != 0) {
            m_error = "cannot hand " + m_dir + " to nobody";
            return false;
        }
    }

    m_password = RandomPassword();
    const std::string passwordFile = m_dir + "/password";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // initdb reads it.
    std::ofstream(passwordFile) << m_password << "\n";
    if (m_dropPrivileges && ::chown(passwordFile.c_str(), m_serverUid, m_serverGid) != 0) {
        m_error = "cannot hand the password file to nobody";
        return false;
    }
    const bool made = RunServerTool("initdb", {m_bin + "/initdb", "-D", m_data, "-U", m_user,
                                               "--pwfile=" + passwordFile, "--auth=scram-sha-256",
                                               "-E", "UTF8", "--no-locale", "--no-sync"});
    fs::remove(passwordFile);
    if (!made) return false;

    if (listening == Listening::AlsoTcp) {
        m_port = FreeLoopbackPort();
        if (m_port == 0) {
            m_error = "no free TCP port on 127.0.0.1";
            return false;
        }
        m_tcp = true;
    }
    // Appended because the last of several entries for a setting wins, over those initdb wrote.
    std::ofstream config(m_data + "/postgresql.conf", std::ios::app);
    // An empty listen_addresses means no TCP at all; the port then just names the socket, and
    // clusters sharing 5432 do not collide because each has its own directory.
    config << "listen_addresses = '" << (m_tcp ? "127.0.0.1" : "") << "'\n"
           << "port = " << m_port << "\n"
           << "unix_socket_directories = '" << m_dir << "'\n"
           << "max_connections = 50\n";
    if (durability == Durability::Fast) config << "fsync = off\nfull_page_writes = off\n";
    return static_cast<bool>(config);
}

bool PostgresCluster::Start()
{
    // With -w pg_ctl returns once the server accepts connections, or fails after 60 seconds, so
    // its exit status can decide m_running.
    m_running = RunServerTool("pg_ctl start", {m_bin + "/pg_ctl", "start", "-w", "-t", "60", "-D", m_data,
                                               "-l", m_dir + "/server.log"});
    return m_running;
}

bool PostgresCluster::Stop(StopMode mode)
{
    const std::string how = mode == StopMode::Fast ? "fast" : "immediate";
    const bool stopped = RunServerTool("pg_ctl stop", {m_bin + "/pg_ctl", "stop", "-w", "-t", "60", "-D", m_data,
                                                       "-m", how});
    // After a failed stop m_running stays true, and the destructor tries again.
    if (stopped) m_running = false;
    return stopped;
}

// Runs one of the server's programs as the server's user, its output in a
// log of its own, and waits for it.
bool PostgresCluster::RunServerTool(const std::string& what, std::vector<std::string> args)
{
    if (m_dropPrivileges) {
        args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(m_serverUid),
                                   "--regid=" + std::to_string(m_serverGid), "--clear-groups", "--"});
    }
    const std::string logPath = m_dir + "/tools.log";
    // Opened by the parent, so the server's user needs no right to the file. The close-on-exec
    // flag does not carry over to the copies dup2 makes.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<char*> argv = ArgvOf(args);
    const pid_t pid = ::fork();
    if (pid == 0) {
        KeepOnlyStandardDescriptors(null, log);
        // The server's user may not be able to enter the caller's directory.
        if (::chdir(m_dir.c_str()) != 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(log);
    ::close(null);
    int status = -1;
    // A failed fork, death by signal and any non-zero exit count as failure, among them 126 and
    // 127 from the child above.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Fail(what);
        return false;
    }
    return true;
}

// A shell that waits for this process's end of a pipe to close, then stops
// whatever server runs on the directory and removes it. Its own session
// keeps it out of a signal sent to the test's process group.
void PostgresCluster::StartWatchdog()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    // The name after the script becomes $0 and m_dir $1, so the path needs no quoting inside the
    // script. QUIT asks the server for an immediate shutdown; the loop waits up to 100 times 0.1
    // seconds, about 10 seconds, before the directory goes.
    std::vector<std::string> args = {
        "/bin/sh", "-c",
        "read _; p=$(head -n 1 \"$1/data/postmaster.pid\" 2>/dev/null) && kill -QUIT \"$p\" 2>/dev/null;"
        " n=0; while [ -n \"$p\" ] && kill -0 \"$p\" 2>/dev/null && [ $n -lt 100 ]; do sleep 0.1; n=$((n+1)); done;"
        " rm -rf \"$1\"",
        "postgres-cluster-watchdog", m_dir};
    std::vector<char*> argv = ArgvOf(args);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        // Also closes the child's copy of the write end; with it open, read would never see the
        // end of file.
        KeepOnlyStandardDescriptors(ends[0], null);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(null);
    ::close(ends[0]);
    if (pid < 0) {
        ::close(ends[1]);
        return;
    }
    // The kernel closes this end however the process dies, which is what wakes the watchdog.
    m_watchdog = pid;
    m_watchdogPipe = ends[1];
}

void PostgresCluster::Fail(const std::string& what)
{
    m_error = what + " failed on " + m_dir + ":\n" + Tail(m_dir + "/tools.log") + "\nserver log:\n" +
              Tail(m_dir + "/server.log");
}

std::string PostgresCluster::CreateDatabase()
{
    // For process 4242 the names run test_4242_1, test_4242_2; the atomic counter keeps them
    // distinct between threads.
    const std::string name = "test_" + std::to_string(::getpid()) + "_" + std::to_string(++m_databases);
    Query("postgres", "CREATE DATABASE " + name);
    // Query clears m_error first, so an empty one means that this statement succeeded.
    return m_error.empty() ? name : std::string();
}

std::string PostgresCluster::Uri(const std::string& database, const std::string& password) const
{
    // The socket directory contains slashes, so it goes in the host parameter and the host before
    // the database stays empty. The password is inserted as given.
    return "postgresql://" + m_user + ":" + password + "@/" + database + "?host=" + m_dir +
           "&port=" + std::to_string(m_port);
}

std::string PostgresCluster::UriWithoutPassword(const std::string& database) const
{
    return "postgresql://" + m_user + "@/" + database + "?host=" + m_dir + "&port=" + std::to_string(m_port);
}

std::string PostgresCluster::TcpUri(const std::string& database, int port) const
{
    return "postgresql://" + m_user + ":" + m_password + "@127.0.0.1:" + std::to_string(port) + "/" + database;
}

std::string PostgresCluster::Query(const std::string& database, const std::string& sql)
{
    m_error.clear();
    Connection connection(Uri(database));
    if (PQstatus(connection.pg) != CONNECTION_OK) {
        m_error = PQerrorMessage(connection.pg);
        return {};
    }
    std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQexec(connection.pg, sql.c_str()), PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        m_error = PQresultErrorMessage(result.get());
        return {};
    }
    // An SQL NULL also comes back as empty text.
    return PQntuples(result.get()) > 0 ? PQgetvalue(result.get(), 0, 0) : std::string();
}

}  // namespace testpg
