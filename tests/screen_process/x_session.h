#pragma once
// Programs started as separate processes, and an X server of the test's own
// with the tools that look at its windows (xwininfo, xprop) and act on them
// as a user would (xdotool).
//
// Processes start with plain fork and exec: Qt's process start shares the
// parent's memory until exec, which ThreadSanitizer cannot follow while a
// simulator's thread runs.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Environment changes for a child: a value sets the variable, none removes it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

class ChildProcess {
public:
    // program is a path or a name looked up in PATH. With captureOutput the
    // child's standard output comes through a pipe (see ReadLine, Finish).
    ChildProcess(const std::vector<std::string>& argv, const EnvChanges& env = {}, bool captureOutput = false);
    ~ChildProcess();  // kills a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    bool Running();
    // One line of the captured output, within timeoutMs.
    std::optional<std::string> ReadLine(int timeoutMs);
    // Waits for the end, reading the captured output; the output when the
    // child ended with status 0 within timeoutMs.
    std::optional<std::string> Finish(int timeoutMs);

private:
    bool Wait(int timeoutMs);

    pid_t m_pid = -1;
    int m_output = -1;
    int m_status = -1;
    std::string m_buffer;
};

// The first of tools that is not in PATH, or "".
std::string MissingTool(const std::vector<std::string>& tools);

// Asks done every everyMs until it is true (true) or deadlineMs have passed
// (false): for what another process does in its own time.
bool PollEvery(int everyMs, int deadlineMs, const std::function<bool()>& done);

// A tool's output when it ran with status 0 within 10 s.
std::optional<std::string> RunTool(const std::vector<std::string>& argv, const EnvChanges& env = {});

struct NameProperty {
    std::string type;
    std::string value;
};

struct WindowPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class XSession {
public:
    // Starts Xvfb on a free display; SkipReason() tells why it could not.
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    const std::string& SkipReason() const { return m_skipReason; }
    // What a client of this display needs in its environment.
    EnvChanges Env() const;
    // A tool (xwininfo, xprop, xdotool) run on this display.
    std::optional<std::string> Tool(const std::vector<std::string>& argv) const;

    // The mapped top-level windows that carry pid in _NET_WM_PID.
    std::vector<std::string> ViewableWindows(pid_t pid) const;
    std::optional<NameProperty> ReadName(const std::string& window, const std::string& property) const;
    std::optional<WindowPlace> Place(const std::string& window) const;

private:
    std::optional<ChildProcess> m_server;
    std::string m_display;
    std::string m_skipReason;
};
