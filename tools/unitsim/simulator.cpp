// The simulator's server thread, which does all socket work, and the API
// that hands work to it.

#include "unitsim/simulator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "unitsim/sim_answer_stream.h"
#include "unitsim/sim_replay.h"
#include "unitsim/sim_sockets.h"
#include "unitsim/sim_unit.h"

namespace unitsim {

namespace {

// Compares ASCII ranges, so the locale plays no part. With '/' excluded, a label stays within a
// single path component of the entry name.
bool ValidLabel(const std::string& label)
{
    return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    });
}

}  // namespace

// Tries to create the directory first and inspects it only when the name exists already. lstat
// does not follow links, so a symbolic link to a directory is refused.
bool PrepareBusDir(const std::string& dir, std::string& error)
{
    if (::mkdir(dir.c_str(), 0700) == 0) return true;
    struct stat info {};
    if (errno != EEXIST || ::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = dir + ": cannot be made a bus directory";
        return false;
    }
    // Only write bits for group and others matter: mode 0755 passes, 0775 does not.
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = dir + ": another user's, or others may write to it; use a directory of your own (mktemp -d)";
        return false;
    }
    return true;
}

// Shared by the queue and the thread waiting in Post; done is read and written with mutex_ held.
struct Simulator::Task {
    std::function<void()> work;
    bool done = false;
};

Simulator::Simulator(std::string busDir) : busDir_(std::move(busDir))
{
    ::mkdir(busDir_.c_str(), 0700);
    // Must exist before the thread starts, since Run polls it from its first round.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    server_ = std::thread([this] { Run(); });
}

Simulator::~Simulator()
{
    // Unplugging goes through Post so that the sockets are closed by the thread that uses them.
    // Setting stopping_ in the same task ends the loop after that round; wakeFd_ is closed only
    // after the join because Run may still use it.
    Post([this] {
        for (auto& [label, unit] : units_) {
            UnplugUnit(*unit);
        }
        stopping_ = true;
    });
    server_.join();
    CloseFd(wakeFd_);
}

// Blocks until the work has run, which is why callers may capture their locals by reference. The
// work runs with mutex_ held, so it must not call Post or another member that locks; once the
// server has stopped, it runs on the calling thread instead.
void Simulator::Post(std::function<void()> work)
{
    auto task = std::make_shared<Task>();
    task->work = std::move(work);
    std::unique_lock lock(mutex_);
    if (stopping_) {
        task->work();
        return;
    }
    tasks_.push_back(task);
    // The eventfd keeps its count until it is read, so a wake written just before the server
    // enters poll is not lost: poll then returns at once.
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    // Waiting releases mutex_, which the server needs to run the task.
    done_.wait(lock, [&] { return task->done; });
}

void Simulator::Run()
{
    struct Target {
        Unit* unit = nullptr;
        Interface* iface = nullptr;
        Connection* connection = nullptr;  // null for the listening socket
    };
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}};
        std::vector<Target> targets{{}};
        // Until the first answer the late fault holds back is due.
        std::optional<std::chrono::steady_clock::time_point> nextDue;
        const auto now = std::chrono::steady_clock::now();
        for (auto& [label, unit] : units_) {
            for (Interface& iface : unit->interfaces) {
                if (iface.listenFd >= 0) {
                    fds.push_back({iface.listenFd, POLLIN, 0});
                    targets.push_back({unit.get(), &iface, nullptr});
                }
                for (auto& connection : iface.connections) {
                    if (connection->fd >= 0) {
                        if (const auto due = SendDueLateAnswers(*connection, now); due && (!nextDue || *due < *nextDue))
                            nextDue = due;
                        const bool sending = !connection->floodReports.empty() || connection->replayOut.Pending();
                        const short flooding = sending ? POLLOUT : 0;
                        fds.push_back({connection->fd, static_cast<short>(POLLIN | flooding), 0});
                        targets.push_back({unit.get(), &iface, connection.get()});
                    }
                }
            }
        }
        lock.unlock();
        int timeout = -1;
        if (nextDue) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*nextDue - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
        }
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        lock.lock();
        if (ready < 0 && errno != EINTR) {
            break;
        }
        // Events first: tasks may remove what the events refer to.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            Target& target = targets[i];
            if (!target.connection) {
                if (target.iface->listenFd == fds[i].fd) {
                    AcceptConnections(*target.iface);
                }
            } else if (target.connection->fd == fds[i].fd) {
                if ((fds[i].revents & POLLOUT) != 0) {
                    if (!target.connection->floodReports.empty()) KeepFlooding(*target.unit, *target.connection);
                    if (target.connection->replayOut.Pending()) KeepReplaying(*target.connection);
                }
                if ((fds[i].revents & ~POLLOUT) != 0) Drain(*target.unit, *target.iface, *target.connection, true);
            }
        }
        if (fds[0].revents != 0) {
            std::uint64_t count = 0;
            (void)!::read(wakeFd_, &count, sizeof count);
        }
        for (auto& task : tasks_) {
            task->work();
            task->done = true;
        }
        tasks_.clear();
        RemoveClosed();
        done_.notify_all();
    }
    // Nobody may wait for a task that will never run.
    stopping_ = true;
    for (auto& task : tasks_) {
        task->work();
        task->done = true;
    }
    tasks_.clear();
    done_.notify_all();
}

void Simulator::RemoveClosed()
{
    for (auto& [label, unit] : units_) {
        for (Interface& iface : unit->interfaces) {
            std::erase_if(iface.connections, [](const auto& c) { return c->fd < 0; });
        }
    }
}

std::string Simulator::AddUnit(UnitConfig config, std::string* error)
{
    std::string result;
    std::string failure;
    Post([&] {
        if (config.label.empty()) {
            config.label = ValidLabel(config.serial) ? config.serial : "unit" + std::to_string(++unnamed_);
        }
        if (!ValidLabel(config.label)) {
            failure = "bad label '" + config.label + "'";
            return;
        }
        if (units_.count(config.label) != 0) {
            failure = "label '" + config.label + "' is taken";
            return;
        }
        if (config.interfaces < 1 || config.inputLength < 3 || config.outputLength < 3) {
            failure = "a unit needs an interface and reports of at least 3 bytes";
            return;
        }
        if (config.replay && !config.replay->trace) {
            failure = "a replaying unit needs its trace";
            return;
        }
        auto unit = std::make_unique<Unit>();
        unit->config = config;
        if (config.replay) {
            // Bytes the trace never shows stay as erased flash, or as config's block has them.
            Block erased;
            erased.fill(0xFF);
            unit->block = TracedBlock(*config.replay->trace, config.block ? *config.block : erased);
        } else {
            unit->block = config.block ? *config.block : PlausibleBlock(config.unitType, 1);
        }
        const bool numbered = config.numbering == Numbering::Numbered ||
                              (config.numbering == Numbering::Auto && config.interfaces > 1);
        for (int i = 0; i < config.interfaces; ++i) {
            Interface iface;
            iface.index = i;
            iface.number = numbered ? i : -1;
            iface.path = InterfacePath(busDir_, config, i);
            unit->interfaces.push_back(std::move(iface));
        }
        if (config.plugged && !PlugUnit(*unit, failure)) {
            return;
        }
        result = config.label;
        units_.emplace(config.label, std::move(unit));
    });
    if (error) {
        *error = failure;
    }
    return result;
}

bool Simulator::Plug(const std::string& label, std::string* error)
{
    bool ok = false;
    // Stands unless the label is found; it is cleared before PlugUnit, so success reports an empty
    // error.
    std::string failure = "no unit '" + label + "'";
    Post([&] {
        const auto it = units_.find(label);
        if (it != units_.end()) {
            failure.clear();
            ok = PlugUnit(*it->second, failure);
        }
    });
    if (error) {
        *error = failure;
    }
    return ok;
}

bool Simulator::PlugTogether(const std::vector<std::string>& labels, std::string* error)
{
    bool ok = true;
    std::string failure;
    Post([&] {
        for (const std::string& label : labels) {
            const auto it = units_.find(label);
            std::string why = "no unit '" + label + "'";
            if (it != units_.end() && PlugUnit(*it->second, why)) continue;
            if (ok) failure = why;
            ok = false;
        }
    });
    if (error) {
        *error = failure;
    }
    return ok;
}

// The result says whether the label exists, not whether the unit was plugged in before.
bool Simulator::Unplug(const std::string& label)
{
    bool found = false;
    Post([&] {
        const auto it = units_.find(label);
        if (it != units_.end()) {
            found = true;
            UnplugUnit(*it->second);
        }
    });
    return found;
}

// Needs no task: unit state changes only with mutex_ held, so taking the lock is enough to read
// it.
bool Simulator::IsPlugged(const std::string& label) const
{
    std::lock_guard lock(mutex_);
    const auto it = units_.find(label);
    return it != units_.end() && it->second->plugged;
}

bool Simulator::SetFault(const std::string& label, Fault fault, FaultSetting setting, std::string* error)
{
    const std::optional<std::string> problem = setting.param ? FaultParamProblem(fault, *setting.param) : std::nullopt;
    std::lock_guard lock(mutex_);
    const auto it = units_.find(label);
    if (it == units_.end() || problem) {
        if (error) *error = problem ? *problem : "no unit '" + label + "'";
        return false;
    }
    if (fault == Fault::UnplugAfter || fault == Fault::Flood || fault == Fault::Silent) {
        it->second->requestsSinceArmed = 0;
    }
    it->second->faults.Set(fault, setting);
    return true;
}

bool Simulator::ClearFaults(const std::string& label)
{
    std::lock_guard lock(mutex_);
    const auto it = units_.find(label);
    if (it == units_.end()) {
        return false;
    }
    it->second->faults.Clear();
    return true;
}

std::vector<RecordedRequest> Simulator::Requests(const std::string& label) const
{
    std::lock_guard lock(mutex_);
    const auto it = units_.find(label);
    // Returns a copy, so later requests do not alter the caller's list. An unknown label gives an
    // empty list, the same as a unit without requests.
    return it == units_.end() ? std::vector<RecordedRequest>{} : it->second->requests;
}

void Simulator::ClearRequests(const std::string& label)
{
    std::lock_guard lock(mutex_);
    const auto it = units_.find(label);
    if (it != units_.end()) {
        it->second->requests.clear();
    }
}

int Simulator::BadReports(const std::string& label) const
{
    std::lock_guard lock(mutex_);
    const auto it = units_.find(label);
    return it == units_.end() ? 0 : it->second->badReports;
}

int Simulator::OpenConnections(const std::string& label)
{
    int count = 0;
    // Through the server thread, so that closes the client already made count.
    Post([&] {
        const auto it = units_.find(label);
        if (it == units_.end()) {
            return;
        }
        for (Interface& iface : it->second->interfaces) {
            for (auto& connection : iface.connections) {
                if (connection->fd >= 0) {
                    // Reads everything waiting before the count, so a close already sent lowers it
                    // and a pending open can raise it. This also handles waiting requests, and fd
                    // is tested again below because Drain may have closed it.
                    Drain(*it->second, iface, *connection);
                }
                count += connection->fd >= 0 && connection->opened ? 1 : 0;
            }
        }
    });
    return count;
}

ReplayProgress Simulator::Replayed(const std::string& label) const
{
    std::lock_guard lock(mutex_);
    const auto it = units_.find(label);
    if (it == units_.end() || !it->second->config.replay) {
        return {};
    }
    const Unit& unit = *it->second;
    return {unit.replayNext, unit.config.replay->trace->exchanges.size(), unit.replayUnheld};
}

std::optional<Block> Simulator::GetBlock(const std::string& label) const
{
    std::lock_guard lock(mutex_);
    const auto it = units_.find(label);
    return it == units_.end() ? std::nullopt : std::optional<Block>(it->second->block);
}

bool Simulator::SetBlock(const std::string& label, const Block& block)
{
    std::lock_guard lock(mutex_);
    const auto it = units_.find(label);
    if (it == units_.end()) {
        return false;
    }
    // The server handles requests under the same lock, so a request sees the old block or the new
    // one, not a mix.
    it->second->block = block;
    return true;
}

std::vector<std::string> Simulator::EntryPaths(const std::string& label) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    const auto it = units_.find(label);
    if (it != units_.end()) {
        for (const Interface& iface : it->second->interfaces) {
            paths.push_back(iface.path);
        }
    }
    return paths;
}

std::vector<std::string> Simulator::Labels() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    // The map is sorted by label, so the order is that of the names and not of adding.
    for (const auto& [label, unit] : units_) {
        labels.push_back(label);
    }
    return labels;
}

}  // namespace unitsim
