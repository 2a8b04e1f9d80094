#pragma once
// Shared pieces of the end-to-end tests: a simulator on a fresh bus with the program's backend pointed at it, and a
// way to run a program and collect its output.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "cli_commands.h"
#include "link/unit_link.h"
#include "link/virtual_bus_backend.h"
#include "support/temp_dir.h"
#include "unitsim/raw_client.h"
#include "unitsim/simulator.h"

namespace e2e {

// A bus with a simulator on it that the program's discovery sees.
struct SimulatedBus {
    TempDir dir;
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

// A command that goes on until interrupted (watch, provision), run on a
// thread of its own and stopped as Ctrl-C stops it.
class UntilInterrupted {
public:
    using Command = std::function<int(std::ostream& out, std::ostream& err, CliStop* stop)>;
    explicit UntilInterrupted(Command command)
    {
        if (::pipe(stopPipe_) == 0) stop_.fd = stopPipe_[0];
        runner_ = std::thread([this, command] {
            status_ = command(out_, err_, &stop_);
            ended_ = true;
        });
    }
    ~UntilInterrupted() { Finish(); }
    UntilInterrupted(const UntilInterrupted&) = delete;
    UntilInterrupted& operator=(const UntilInterrupted&) = delete;

    // What it wrote to its standard output so far.
    std::string Out() { return shared_.Text(); }
    // Its standard error, once finished.
    std::string Err() const { return err_.str(); }
    bool Ended() const { return ended_; }

    // As Ctrl-C: returns at once.
    void Interrupt()
    {
        stop_.flag = 1;
        (void)!::write(stopPipe_[1], "x", 1);
    }
    // Interrupts the command and waits for its end; its exit status.
    int Finish()
    {
        if (runner_.joinable()) {
            Interrupt();
            runner_.join();
            ::close(stopPipe_[0]);
            ::close(stopPipe_[1]);
        }
        return status_;
    }

private:
    int stopPipe_[2] = {-1, -1};
    CliStop stop_;
    SharedText shared_;
    std::ostream out_{&shared_};
    std::ostringstream err_;
    std::atomic<bool> ended_{false};
    int status_ = -1;
    std::thread runner_;
};

struct ProcessResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// A program running beside the test, stdin from /dev/null, its output
// collected whenever the test looks; killed at the end if still running.
class RunningProgram {
public:
    explicit RunningProgram(const std::vector<std::string>& argv)
    {
        int outPipe[2];
        int errPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0) return;
        if (::pipe2(errPipe, O_CLOEXEC) != 0) {
            ::close(outPipe[0]);
            ::close(outPipe[1]);
            return;
        }
        std::vector<char*> args;  // built before fork: the test has threads
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(outPipe[1], 1);
            ::dup2(errPipe[1], 2);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        fds_[0] = {outPipe[0], POLLIN, 0};
        fds_[1] = {errPipe[0], POLLIN, 0};
    }
    ~RunningProgram()
    {
        if (pid_ > 0 && status_ == kRunning) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        for (pollfd& fd : fds_)
            if (fd.fd >= 0) ::close(fd.fd);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const { ::kill(pid_, signal); }

    // What it wrote so far.
    const std::string& Out()
    {
        Collect(std::chrono::milliseconds(0));
        return out_;
    }
    const std::string& Err()
    {
        Collect(std::chrono::milliseconds(0));
        return err_;
    }

    // Collects its output until done() holds; false after the limit.
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            Collect(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Collects its output until it ends: its exit status (-1 when a signal
    // ended it), or none when it still runs after limit.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit)
    {
        if (pid_ <= 0) return -1;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (status_ == kRunning) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                while (Collect(std::chrono::milliseconds(100))) {
                }
                break;
            }
            if (std::chrono::steady_clock::now() >= end) return std::nullopt;
            Collect(std::chrono::milliseconds(10));
        }
        return status_;
    }

    // Collects the rest of its output and waits for its end: its exit status,
    // or -1 when a signal ended it.
    int Wait()
    {
        if (pid_ <= 0) return -1;
        if (status_ != kRunning) return status_;
        // Output that stops for long while the pipes stay open ends the wait.
        while ((fds_[0].fd >= 0 || fds_[1].fd >= 0) && Collect(std::chrono::milliseconds(20000))) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }

private:
    static constexpr int kRunning = -2;

    // False when nothing came within wait.
    bool Collect(std::chrono::milliseconds wait)
    {
        if (fds_[0].fd < 0 && fds_[1].fd < 0) return false;
        if (::poll(fds_, 2, static_cast<int>(wait.count())) <= 0) return false;
        std::string* sinks[2] = {&out_, &err_};
        for (int i = 0; i < 2; ++i) {
            if (fds_[i].fd < 0 || fds_[i].revents == 0) continue;
            char chunk[4096];
            const ssize_t got = ::read(fds_[i].fd, chunk, sizeof chunk);
            if (got <= 0) {
                ::close(fds_[i].fd);
                fds_[i].fd = -1;  // poll passes over it
            } else {
                sinks[i]->append(chunk, static_cast<std::size_t>(got));
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int status_ = kRunning;
    pollfd fds_[2] = {{-1, POLLIN, 0}, {-1, POLLIN, 0}};
    std::string out_;
    std::string err_;
};

// Runs a program to its end with stdin from /dev/null.
inline ProcessResult RunProgram(const std::vector<std::string>& argv)
{
    RunningProgram program(argv);
    ProcessResult result;
    result.status = program.Wait();
    result.out = program.Out();
    result.err = program.Err();
    return result;
}

}  // namespace e2e
