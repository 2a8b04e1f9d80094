#pragma once
// Shared pieces of the end-to-end tests: a simulator on a fresh bus with the program's backend pointed at it, and a
// way to run a program and collect its output.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli_commands.h"
#include "link/unit_link.h"
#include "link/virtual_bus_backend.h"
#include "unitsim/raw_client.h"
#include "unitsim/simulator.h"

namespace e2e {

// A bus with a simulator on it that the program's discovery sees.
struct SimulatedBus {
    rawbus::TempBus dir;
    unitsim::Simulator sim{dir.Path()};
    SimulatedBus() { InstallHidBackend(MakeVirtualBusBackend(dir.Path())); }
    ~SimulatedBus() { InstallHidBackend(nullptr); }

    std::string Add(const std::string& serial, int interfaces = 1, const std::string& label = "")
    {
        unitsim::UnitConfig config;
        config.serial = serial;
        config.label = label;
        config.interfaces = interfaces;
        return sim.AddUnit(config);
    }
};

inline unitsim::Block CountingBlock()
{
    unitsim::Block block;
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return block;
}

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The command line in-process, as the program runs it.
inline CliRun RunCliArgs(const std::vector<std::string>& args, CliStop* stop = nullptr)
{
    std::ostringstream out;
    std::ostringstream err;
    CliRun run;
    run.status = RunCli(args, out, err, stop);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// Collects what one thread writes so that another may look at it meanwhile.
class SharedText : public std::streambuf {
public:
    std::string Text()
    {
        std::lock_guard lock(mutex_);
        return text_;
    }

protected:
    int overflow(int c) override
    {
        if (c != traits_type::eof()) {
            std::lock_guard lock(mutex_);
            text_ += static_cast<char>(c);
        }
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        std::lock_guard lock(mutex_);
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    std::mutex mutex_;
    std::string text_;
};

struct ProcessResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs a program to its end with stdin from /dev/null.
inline ProcessResult RunProgram(const std::vector<std::string>& argv)
{
    int outPipe[2];
    int errPipe[2];
    ProcessResult result;
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) {
        return result;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        std::vector<char*> args;
        for (const auto& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, 20000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && fds[i].revents != 0) {
                char chunk[4096];
                const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
                if (got <= 0) {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                } else {
                    sinks[i]->append(chunk, static_cast<std::size_t>(got));
                }
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace e2e
