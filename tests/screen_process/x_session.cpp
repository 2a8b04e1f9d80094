/*
 * Runs programs as child processes for the tests and gives a test an X display of its own. A child
 * is forked with a changed environment, its exit status is collected once by polling, and its
 * standard output can be captured through a pipe. The X session starts Xvfb as such a child,
 * learns the display number from its output, and then answers questions about windows by running
 * xprop and xwininfo against that display and parsing their text. A session that could not start
 * has a skip reason, which tests check before using it.
 */
#include "screen_process/x_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>

extern char** environ;

namespace {

constexpr int kPollMs = 20;

// A change without a value removes the variable. A changed name is first left out of the inherited
// entries and then appended, so the child doesn't get the old value beside the new one.
std::vector<std::string> ChangedEnvironment(const EnvChanges& changes)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string line(*entry);
        const std::string name = line.substr(0, line.find('='));
        bool changed = false;
        for (const auto& change : changes) changed = changed || change.first == name;
        if (!changed) env.push_back(line);
    }
    for (const auto& [name, value] : changes) {
        if (value) env.push_back(name + "=" + *value);
    }
    return env;
}

// A name with a slash is returned without a check, so a wrong path shows up only when the exec
// fails and the child ends with 127. A bare name is looked up in PATH and gives an empty string if
// not found.
std::string FindProgram(const std::string& program)
{
    if (program.find('/') != std::string::npos) return program;
    return QStandardPaths::findExecutable(QString::fromStdString(program)).toStdString();
}

// xprop shows bytes it cannot print as \ooo, and escapes quote and backslash.
std::string UnescapeXpropString(const std::string& in)
{
    std::string bytes;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\' || i + 1 >= in.size()) {
            bytes += in[i];
        } else if (i + 3 < in.size() && in[i + 1] >= '0' && in[i + 1] <= '7') {
            // Three octal digits make one byte: \343 is 3*64 + 4*8 + 3 = 227, or 0xE3. The index
            // moves on by 3 here and by 1 in the loop, past all four characters.
            bytes += static_cast<char>(std::stoi(in.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            bytes += in[++i];
        }
    }
    return bytes;
}

}  // namespace

// The condition is tested before the clock, so it is tried at least once even with a deadline of
// 0.
bool PollEvery(int everyMs, int deadlineMs, const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > deadlineMs) return false;
        QThread::msleep(everyMs);
    }
    return true;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const EnvChanges& env, bool captureOutput)
{
    // Everything the child needs is made before the fork.
    const std::string program = FindProgram(argv.at(0));
    if (program.empty()) return;
    // Allocating between fork and exec could hang if another thread held the heap's lock at the
    // fork. The pointer arrays below borrow from argv and envLines, which must stay unchanged
    // until the exec.
    const std::vector<std::string> envLines = ChangedEnvironment(env);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& line : envLines) envp.push_back(const_cast<char*>(line.c_str()));
    envp.push_back(nullptr);
    int fds[2] = {-1, -1};
    if (captureOutput && ::pipe(fds) != 0) return;
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // A test killed by a sanitizer's report or a crash skips the
        // destructor below: its X server or bus must not outlive it, holding
        // the test runner's output open.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent pid reveals that.
        if (::getppid() != parent) ::_exit(127);
        if (captureOutput) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
        }
        ::execve(program.c_str(), args.data(), envp.data());
        ::_exit(127);
    }
    // While the parent held the write end open, reads would never see the end of the output, and
    // Finish would wait out its deadline.
    if (captureOutput) {
        ::close(fds[1]);
        m_output = fds[0];
    }
}

ChildProcess::~ChildProcess()
{
    // Asked first, so that a server removes its lock and socket.
    if (Running()) {
        ::kill(m_pid, SIGTERM);
        if (!Wait(5000)) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    if (m_output >= 0) ::close(m_output);
}

// Also reaps the child: the first call after its end stores the status. A status of -1 stands for
// not yet collected, and it can be collected only once, so later calls answer from m_status.
bool ChildProcess::Running()
{
    if (m_pid <= 0 || m_status != -1) return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return true;
    m_status = status;
    return false;
}

// Returns true once the child has ended and been reaped, and false on timeout or if there was no
// child, as after a failed fork.
bool ChildProcess::Wait(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QThread::msleep(kPollMs);
    }
    return m_pid > 0;
}

// Bytes after the newline stay in m_buffer for the next ReadLine or Finish. A partial line is kept
// there too when time runs out or the output ends.
std::optional<std::string> ChildProcess::ReadLine(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_output >= 0) {
        const auto newline = m_buffer.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_buffer.substr(0, newline);
            m_buffer.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // Also keeps a negative timeout from poll, which would wait without limit.
        if (left.count() <= 0) return std::nullopt;
        pollfd fd{m_output, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t got = ::read(m_output, chunk, sizeof chunk);
        if (got <= 0) return std::nullopt;
        m_buffer.append(chunk, static_cast<std::size_t>(got));
    }
    return std::nullopt;
}

// Output is drained before the wait, because a child that fills the pipe blocks in write and can't
// exit. Only exit status 0 gives a value; without capture that value is an empty string, so
// has_value() alone tells success.
std::optional<std::string> ChildProcess::Finish(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string output = std::move(m_buffer);
    m_buffer.clear();
    while (m_output >= 0 && std::chrono::steady_clock::now() < end) {
        pollfd fd{m_output, POLLIN, 0};
        if (::poll(&fd, 1, kPollMs) <= 0) continue;
        char chunk[4096];
        const ssize_t got = ::read(m_output, chunk, sizeof chunk);
        if (got <= 0) break;
        output.append(chunk, static_cast<std::size_t>(got));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // The wait gets only what the reading left of the one deadline, and a signal's end counts as
    // failure.
    if (!Wait(static_cast<int>(std::max<long>(0, left.count()))) || !WIFEXITED(m_status) ||
        WEXITSTATUS(m_status) != 0) {
        return std::nullopt;
    }
    return output;
}

std::string MissingTool(const std::vector<std::string>& tools)
{
    for (const auto& tool : tools)
        if (FindProgram(tool).empty()) return tool;
    return "";
}

std::optional<std::string> RunTool(const std::vector<std::string>& argv, const EnvChanges& env)
{
    ChildProcess tool(argv, env, true);
    return tool.Finish(10000);
}

XSession::XSession()
{
    if (FindProgram("Xvfb").empty()) {
        m_skipReason = "Xvfb is not installed (scripts/install-deps.sh installs it)";
        return;
    }
    // -displayfd: the server picks a free display and writes its number once
    // it accepts clients.
    m_server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen",
                                              "0", "1280x1024x24"},
                     EnvChanges{}, true);
    const auto number = m_server->ReadLine(30000);  // sanitizer builds start slowly
    // Only digits are accepted, so "99" becomes the display ":99"; a timeout, an empty line or
    // other text turns into a skip reason.
    if (!number || number->empty() || number->find_first_not_of("0123456789") != std::string::npos) {
        m_skipReason = "Xvfb did not start a display";
        m_server.reset();
        return;
    }
    m_display = ":" + *number;
}

XSession::~XSession() = default;

EnvChanges XSession::Env() const
{
    return {{"DISPLAY", m_display},
            {"LC_ALL", std::string("C.UTF-8")},  // xprop decodes names to UTF-8
            {"WAYLAND_DISPLAY", std::nullopt}};
}

std::optional<std::string> XSession::Tool(const std::vector<std::string>& argv) const { return RunTool(argv, Env()); }

// Looks at direct children of the root window. A tool that fails, say because a window vanished
// between two calls, yields empty text, and that window is left out.
std::vector<std::string> XSession::ViewableWindows(pid_t pid) const
{
    static const std::regex kWindowId(R"(^\s+(0x[0-9a-f]+) )", std::regex::multiline);
    std::vector<std::string> windows;
    const std::string tree = Tool({"xwininfo", "-root", "-children"}).value_or("");
    for (auto it = std::sregex_iterator(tree.begin(), tree.end(), kWindowId); it != std::sregex_iterator(); ++it) {
        const std::string id = (*it)[1];
        const std::string owner = Tool({"xprop", "-id", id, "_NET_WM_PID"}).value_or("");
        // The whole line is compared, newline included, so pid 12 doesn't match a window of pid
        // 123.
        if (owner != "_NET_WM_PID(CARDINAL) = " + std::to_string(pid) + "\n") continue;
        if (Tool({"xwininfo", "-id", id}).value_or("").find("IsViewable") != std::string::npos) windows.push_back(id);
    }
    return windows;
}

std::optional<NameProperty> XSession::ReadName(const std::string& window, const std::string& property) const
{
    std::string line = Tool({"xprop", "-id", window, property}).value_or("");
    while (!line.empty() && line.back() == '\n') line.pop_back();
    // The greedy match runs to the last quote, so escaped quotes inside the value survive:
    // WM_NAME(STRING) = "a\"b" gives type STRING and value a"b. A property that isn't set prints
    // no such shape and gives nullopt.
    static const std::regex kShape(R"re(^[A-Z_]+\(([A-Z_0-9]+)\) = "([\s\S]*)"$)re");
    std::smatch match;
    if (!std::regex_match(line, match, kShape)) return std::nullopt;
    return NameProperty{match[1], UnescapeXpropString(match[2])};
}

std::optional<WindowPlace> XSession::Place(const std::string& window) const
{
    const std::string info = Tool({"xwininfo", "-id", window}).value_or("");
    const auto field = [&](const std::string& name) -> std::optional<int> {
        const auto at = info.find(name + ":");
        if (at == std::string::npos) return std::nullopt;
        // Skips the name and its colon; atoi passes over the blanks, so "Width: 640" gives 640.
        return std::atoi(info.c_str() + at + name.size() + 1);
    };
    const auto x = field("Absolute upper-left X");
    const auto y = field("Absolute upper-left Y");
    const auto width = field("Width");
    const auto height = field("Height");
    if (!x || !y || !width || !height) return std::nullopt;
    return WindowPlace{*x, *y, *width, *height};
}
