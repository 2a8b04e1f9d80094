#include "unitsim/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "unitsim/sim_frame.h"

namespace unitsim {

namespace {

constexpr std::uint8_t kReadCommand = 0x11;
constexpr std::uint8_t kWriteCommand = 0x12;
constexpr std::uint8_t kResetCommand = 0x31;
constexpr std::size_t kPiece = 32;
constexpr std::size_t kMaxSocketPath = sizeof(sockaddr_un{}.sun_path) - 1;

struct Connection {
    int fd = -1;
    bool opened = false;
    bool exclusive = false;
    FrameCollector collector;
};

struct Interface {
    int index = 0;
    int number = -1;
    std::string path;
    int listenFd = -1;
    std::vector<std::unique_ptr<Connection>> connections;
};

bool ValidLabel(const std::string& label)
{
    return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    });
}

std::string Hex4(std::uint16_t value)
{
    char text[5];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

void CloseFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void SendMessage(int fd, const void* data, std::size_t size)
{
    // A client that stops reading loses reports, as a HID device's would.
    (void)::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
}

int FaultDefault(Fault fault)
{
    switch (fault) {
    case Fault::SplitResponse:
        return 2;
    case Fault::OversizeLength:
        return 200;
    case Fault::CountBeyondReport:
        return 255;
    case Fault::RefuseReset:
        return 1;
    default:
        return 0;
    }
}

// Foreign frames that fill exactly `total` bytes (at least 5), so that a
// reader which keeps going after a broken frame stays in step.
std::vector<std::uint8_t> ForeignFiller(std::size_t total, std::uint8_t command, std::uint8_t sequence)
{
    std::vector<std::uint8_t> out;
    while (total > 0) {
        std::size_t length = std::min<std::size_t>(total, 100);
        if (total - length > 0 && total - length < kFrameOverhead) {
            length = total - kFrameOverhead;
        }
        const std::vector<std::uint8_t> data(length - kFrameOverhead, 0xEE);
        const auto frame = MakeFrame(command, sequence, data);
        out.insert(out.end(), frame.begin(), frame.end());
        total -= length;
    }
    return out;
}

}  // namespace

struct Simulator::Unit {
    UnitConfig config;
    Block block{};
    std::vector<Interface> interfaces;
    bool plugged = false;
    std::map<Fault, FaultSetting> faults;
    std::vector<RecordedRequest> requests;
    int badReports = 0;
    int requestsSinceUnplugArmed = 0;

    bool FaultOn(Fault fault) const
    {
        const auto it = faults.find(fault);
        return it != faults.end() && it->second.on;
    }
    int FaultParam(Fault fault) const
    {
        const auto it = faults.find(fault);
        return it != faults.end() && it->second.param ? *it->second.param : FaultDefault(fault);
    }
    // Takes one use of a counted fault.
    bool UseFault(Fault fault)
    {
        const auto it = faults.find(fault);
        if (it == faults.end() || !it->second.on) {
            return false;
        }
        if (it->second.times > 0 && --it->second.times == 0) {
            it->second.on = false;
        }
        return true;
    }
};

struct Simulator::Task {
    std::function<void()> work;
    bool done = false;
};

namespace {

bool PlugUnit(Simulator::Unit& unit, std::string& error);
void UnplugUnit(Simulator::Unit& unit);

void CloseConnection(Connection& connection)
{
    CloseFd(connection.fd);
}

void UnplugUnit(Simulator::Unit& unit)
{
    for (Interface& iface : unit.interfaces) {
        if (iface.listenFd >= 0) {
            // The entry goes first, so nobody connects to a closing socket.
            ::unlink(iface.path.c_str());
            CloseFd(iface.listenFd);
        }
        for (auto& connection : iface.connections) {
            CloseConnection(*connection);
        }
    }
    unit.plugged = false;
}

bool PlugUnit(Simulator::Unit& unit, std::string& error)
{
    if (unit.plugged) {
        return true;
    }
    for (Interface& iface : unit.interfaces) {
        const std::string temporary = iface.path + ".tmp";
        if (temporary.size() > kMaxSocketPath) {
            error = "socket path too long: " + iface.path;
            UnplugUnit(unit);
            return false;
        }
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = std::string("socket: ") + std::strerror(errno);
            UnplugUnit(unit);
            return false;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, temporary.c_str(), temporary.size() + 1);
        ::unlink(temporary.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 16) != 0 || ::rename(temporary.c_str(), iface.path.c_str()) != 0) {
            error = iface.path + ": " + std::strerror(errno);
            ::unlink(temporary.c_str());
            ::close(fd);
            UnplugUnit(unit);
            return false;
        }
        iface.listenFd = fd;
    }
    unit.plugged = true;
    return true;
}

std::string HelloText(const Simulator::Unit& unit, const Interface& iface)
{
    std::ostringstream text;
    text << "OK\nvid=" << Hex4(unit.config.vendorId) << "\npid=" << Hex4(unit.config.productId)
         << "\nserial=" << unit.config.serial << "\ninterface=" << iface.number
         << "\ninput=" << unit.config.inputLength << "\noutput=" << unit.config.outputLength;
    return text.str();
}

void SendReports(int fd, const std::vector<std::vector<std::uint8_t>>& reports)
{
    for (const auto& report : reports) {
        SendMessage(fd, report.data(), report.size());
    }
}

// The answer the unit owes a request, or nothing for a request it ignores.
std::optional<std::vector<std::uint8_t>> AnswerData(Simulator::Unit& unit,
                                                    const std::vector<std::uint8_t>& frame)
{
    const std::uint8_t command = frame[0];
    const std::size_t n = frame[2];
    const std::uint8_t* data = frame.data() + 3;
    std::vector<std::uint8_t> answer;
    switch (command) {
    case kReadCommand: {
        if (n < 1) {
            return std::nullopt;
        }
        const std::size_t offset = data[0];
        answer.push_back(data[0]);
        for (std::size_t i = 0; i < kPiece; ++i) {
            answer.push_back(offset + i < unit.block.size() ? unit.block[offset + i] : 0xFF);
        }
        return answer;
    }
    case kWriteCommand: {
        if (n < 1 + kPiece) {
            return std::nullopt;
        }
        const std::size_t offset = data[0];
        answer.push_back(data[0]);
        for (std::size_t i = 0; i < kPiece; ++i) {
            if (offset + i < unit.block.size()) {
                unit.block[offset + i] = data[1 + i];
                answer.push_back(unit.block[offset + i]);
            } else {
                answer.push_back(0xFF);
            }
        }
        return answer;
    }
    case kResetCommand: {
        answer.assign(data, data + n);
        answer.resize(std::max<std::size_t>(answer.size(), 2), 0);
        answer[1] = unit.UseFault(Fault::RefuseReset)
                        ? static_cast<std::uint8_t>(unit.FaultParam(Fault::RefuseReset))
                        : 0;
        return answer;
    }
    default:
        return std::nullopt;
    }
}

// Sends the answer to `frame`, spoiled as the unit's faults say.
void Deliver(Simulator::Unit& unit, Connection& connection, const std::vector<std::uint8_t>& frame,
             const std::vector<std::uint8_t>& answerData)
{
    const std::uint8_t command = frame[0];
    const std::uint8_t sequence = frame[1];
    const auto foreignSequence = static_cast<std::uint8_t>(sequence ^ 0x80);
    const std::size_t length = unit.config.inputLength;
    const std::size_t room = std::min(kStreamBytesPerReport, length - 2);

    if (unit.UseFault(Fault::OversizeLength)) {
        const std::size_t n = static_cast<std::uint8_t>(unit.FaultParam(Fault::OversizeLength));
        std::vector<std::uint8_t> stream{command, sequence, static_cast<std::uint8_t>(n)};
        const auto body = ForeignFiller(n + 2, command, foreignSequence);
        stream.insert(stream.end(), body.begin(), body.end());
        SendReports(connection.fd, CutIntoReports(stream, length, room));
        return;
    }

    const auto answer = MakeFrame(command, sequence, answerData);
    std::vector<std::uint8_t> stream;
    if (unit.UseFault(Fault::ForeignSequenceFirst)) {
        std::vector<std::uint8_t> wrong = answerData;
        for (std::size_t i = 1; i < wrong.size(); ++i) {
            wrong[i] = static_cast<std::uint8_t>(~wrong[i]);
        }
        SendReports(connection.fd, CutIntoReports(MakeFrame(command, foreignSequence, wrong), length, room));
    }
    const auto beyondCount = static_cast<std::uint8_t>(unit.FaultParam(Fault::CountBeyondReport));
    // Only a count past the report's end is this fault; a smaller one would
    // cut the filler frames.
    if (length - 2 >= kFrameOverhead && beyondCount > length - 2 &&
        unit.UseFault(Fault::CountBeyondReport)) {
        // Whatever a reader takes of this report, up to the report's end, is
        // whole foreign frames.
        std::vector<std::uint8_t> report(length, 0);
        report[0] = kReportId;
        report[1] = beyondCount;
        const auto filler = ForeignFiller(length - 2, command, foreignSequence);
        std::copy(filler.begin(), filler.end(), report.begin() + 2);
        SendMessage(connection.fd, report.data(), report.size());
    }
    std::size_t perReport = room;
    if (unit.UseFault(Fault::MergedResponses)) {
        const std::uint8_t stray[] = {0x00};
        stream = MakeFrame(command, foreignSequence, stray);
    }
    if (unit.UseFault(Fault::SplitResponse)) {
        perReport = static_cast<std::size_t>(std::max(1, unit.FaultParam(Fault::SplitResponse)));
    }
    stream.insert(stream.end(), answer.begin(), answer.end());
    SendReports(connection.fd, CutIntoReports(stream, length, perReport));
}

void HandleRequest(Simulator::Unit& unit, int interfaceIndex, Connection& connection,
                   std::vector<std::uint8_t> frame)
{
    const std::size_t covered = frame.size() - 2;
    const std::uint16_t crc = Crc16(std::span(frame.data(), covered));
    const bool crcOk = frame[covered] == (crc >> 8) && frame[covered + 1] == (crc & 0xFF);
    unit.requests.push_back({frame, crcOk, interfaceIndex});

    if (unit.FaultOn(Fault::UnplugAfter)) {
        if (unit.requestsSinceUnplugArmed >= unit.FaultParam(Fault::UnplugAfter)) {
            unit.faults[Fault::UnplugAfter].on = false;
            UnplugUnit(unit);
            return;
        }
        ++unit.requestsSinceUnplugArmed;
    }
    if (!crcOk || unit.UseFault(Fault::Silent)) {
        return;
    }
    const auto answerData = AnswerData(unit, frame);
    if (answerData) {
        Deliver(unit, connection, frame, *answerData);
    }
}

void HandleReport(Simulator::Unit& unit, int interfaceIndex, Connection& connection,
                  const std::uint8_t* report, std::size_t size)
{
    const std::size_t n = size >= 2 ? report[1] : 0;
    if (size != unit.config.outputLength || report[0] != kReportId || n > kStreamBytesPerReport ||
        n > size - 2) {
        ++unit.badReports;
        return;
    }
    connection.collector.Append(std::span(report + 2, n));
    while (auto frame = connection.collector.Next()) {
        HandleRequest(unit, interfaceIndex, connection, std::move(*frame));
        if (connection.fd < 0) {
            return;  // unplugged by the request
        }
    }
}

void HandleOpen(Simulator::Unit& unit, Interface& iface, Connection& connection, const std::string& text);

// Reads what the connection has sent, or with `one` a single message (the
// poll loop comes back for more, which spares a read that finds nothing);
// closes the connection at its end.
void Drain(Simulator::Unit& unit, Interface& iface, Connection& connection, bool one = false)
{
    thread_local std::vector<std::uint8_t> buffer(65536);
    while (connection.fd >= 0) {
        const ssize_t got = ::recv(connection.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        }
        if (got <= 0) {
            CloseConnection(connection);
            return;
        }
        if (!connection.opened) {
            HandleOpen(unit, iface, connection,
                       std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(got)));
        } else {
            HandleReport(unit, iface.index, connection, buffer.data(), static_cast<std::size_t>(got));
        }
        if (one) {
            return;
        }
    }
}

void HandleOpen(Simulator::Unit& unit, Interface& iface, Connection& connection, const std::string& text)
{
    const bool exclusive = text == "OPEN exclusive";
    if (!exclusive && text != "OPEN shared") {
        CloseConnection(connection);
        return;
    }
    // A client that closed its previous connection just before opening again
    // must not meet its own ghost: take in what the others have done first.
    for (auto& other : iface.connections) {
        if (other.get() != &connection && other->fd >= 0) {
            Drain(unit, iface, *other);
        }
    }
    bool busy = unit.FaultOn(Fault::HeldExclusively);
    for (const auto& other : iface.connections) {
        if (other.get() != &connection && other->fd >= 0 && other->opened &&
            (exclusive || other->exclusive)) {
            busy = true;
        }
    }
    if (busy) {
        SendMessage(connection.fd, "BUSY", 4);
        CloseConnection(connection);
        return;
    }
    const std::string hello = HelloText(unit, iface);
    SendMessage(connection.fd, hello.data(), hello.size());
    connection.opened = true;
    connection.exclusive = exclusive;
}

}  // namespace

Simulator::Simulator(std::string busDir) : busDir_(std::move(busDir))
{
    ::mkdir(busDir_.c_str(), 0700);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    server_ = std::thread([this] { Run(); });
}

Simulator::~Simulator()
{
    Post([this] {
        for (auto& [label, unit] : units_) {
            UnplugUnit(*unit);
        }
        stopping_ = true;
    });
    server_.join();
    CloseFd(wakeFd_);
}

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
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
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
        for (auto& [label, unit] : units_) {
            for (Interface& iface : unit->interfaces) {
                if (iface.listenFd >= 0) {
                    fds.push_back({iface.listenFd, POLLIN, 0});
                    targets.push_back({unit.get(), &iface, nullptr});
                }
                for (auto& connection : iface.connections) {
                    if (connection->fd >= 0) {
                        fds.push_back({connection->fd, POLLIN, 0});
                        targets.push_back({unit.get(), &iface, connection.get()});
                    }
                }
            }
        }
        lock.unlock();
        const int ready = ::poll(fds.data(), fds.size(), -1);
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
                if (target.iface->listenFd != fds[i].fd) {
                    continue;
                }
                for (;;) {
                    const int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (fd < 0) {
                        break;
                    }
                    auto connection = std::make_unique<Connection>();
                    connection->fd = fd;
                    target.iface->connections.push_back(std::move(connection));
                }
            } else if (target.connection->fd == fds[i].fd) {
                Drain(*target.unit, *target.iface, *target.connection, true);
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
        auto unit = std::make_unique<Unit>();
        unit->config = config;
        unit->block = config.block ? *config.block : PlausibleBlock(config.unitType, 1);
        const bool numbered = config.numbering == Numbering::Numbered ||
                              (config.numbering == Numbering::Auto && config.interfaces > 1);
        for (int i = 0; i < config.interfaces; ++i) {
            Interface iface;
            iface.index = i;
            iface.number = numbered ? i : -1;
            iface.path = busDir_ + "/" + Hex4(config.vendorId) + "_" + Hex4(config.productId) + "_" +
                         config.label + "-" + std::to_string(i) + ".hid";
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

bool Simulator::IsPlugged(const std::string& label) const
{
    std::lock_guard lock(mutex_);
    const auto it = units_.find(label);
    return it != units_.end() && it->second->plugged;
}

bool Simulator::SetFault(const std::string& label, Fault fault, FaultSetting setting)
{
    std::lock_guard lock(mutex_);
    const auto it = units_.find(label);
    if (it == units_.end()) {
        return false;
    }
    if (fault == Fault::UnplugAfter) {
        it->second->requestsSinceUnplugArmed = 0;
    }
    it->second->faults[fault] = setting;
    return true;
}

bool Simulator::ClearFaults(const std::string& label)
{
    std::lock_guard lock(mutex_);
    const auto it = units_.find(label);
    if (it == units_.end()) {
        return false;
    }
    it->second->faults.clear();
    return true;
}

std::vector<RecordedRequest> Simulator::Requests(const std::string& label) const
{
    std::lock_guard lock(mutex_);
    const auto it = units_.find(label);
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
                    Drain(*it->second, iface, *connection);
                }
                count += connection->fd >= 0 && connection->opened ? 1 : 0;
            }
        }
    });
    return count;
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
    for (const auto& [label, unit] : units_) {
        labels.push_back(label);
    }
    return labels;
}

namespace {

const std::pair<Fault, const char*> kFaultNames[] = {
    {Fault::Silent, "silent"},
    {Fault::ForeignSequenceFirst, "foreign-first"},
    {Fault::SplitResponse, "split"},
    {Fault::MergedResponses, "merged"},
    {Fault::OversizeLength, "oversize"},
    {Fault::CountBeyondReport, "count-beyond"},
    {Fault::RefuseReset, "refuse-reset"},
    {Fault::HeldExclusively, "held"},
    {Fault::UnplugAfter, "unplug-after"},
};

std::optional<int> ParseInt(const std::string& text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (*end != '\0' || value < -1000000 || value > 1000000) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::string ToHex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char pair[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += pair;
    }
    return text;
}

}  // namespace

std::optional<Fault> ParseFaultName(const std::string& name)
{
    for (const auto& [fault, text] : kFaultNames) {
        if (name == text) {
            return fault;
        }
    }
    return std::nullopt;
}

std::string FaultName(Fault fault)
{
    for (const auto& [known, text] : kFaultNames) {
        if (known == fault) {
            return text;
        }
    }
    return "?";
}

std::string Simulator::Command(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    if (words.empty()) {
        return "";
    }
    const std::string& verb = words[0];
    if (verb == "help") {
        return "commands: list | plug L | unplug L | fault L NAME on|off|COUNT [PARAM] | "
               "clear L | requests L\nfaults: silent foreign-first split merged oversize "
               "count-beyond refuse-reset held unplug-after";
    }
    if (verb == "list") {
        std::string text;
        for (const auto& label : Labels()) {
            text += (text.empty() ? "" : "\n") + label + (IsPlugged(label) ? " plugged" : " unplugged");
        }
        return text;
    }
    if (words.size() < 2) {
        return "error: " + verb + " needs a unit label";
    }
    const std::string& label = words[1];
    const auto labels = Labels();
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) {
        return "error: no unit '" + label + "'";
    }
    if (verb == "plug") {
        std::string error;
        return Plug(label, &error) ? "plugged " + label : "error: " + error;
    }
    if (verb == "unplug") {
        Unplug(label);
        return "unplugged " + label;
    }
    if (verb == "clear") {
        ClearFaults(label);
        return "faults cleared on " + label;
    }
    if (verb == "requests") {
        std::string text;
        for (const auto& request : Requests(label)) {
            text += (text.empty() ? "" : "\n") + ToHex(request.frame) + (request.crcOk ? "" : " (bad CRC)");
        }
        return text;
    }
    if (verb == "fault" && (words.size() == 4 || words.size() == 5)) {
        const auto fault = ParseFaultName(words[2]);
        if (!fault) {
            return "error: unknown fault '" + words[2] + "'";
        }
        FaultSetting setting;
        if (words[3] == "on") {
            setting.on = true;
        } else if (words[3] != "off") {
            const auto count = ParseInt(words[3]);
            if (!count || *count < 1) {
                return "error: want on, off or a count, not '" + words[3] + "'";
            }
            setting.on = true;
            setting.times = *count;
        }
        if (words.size() == 5) {
            setting.param = ParseInt(words[4]);
            if (!setting.param) {
                return "error: bad parameter '" + words[4] + "'";
            }
        }
        SetFault(label, *fault, setting);
        return "fault " + words[2] + (setting.on ? " on " : " off ") + label;
    }
    return "error: unknown command (try help)";
}

}  // namespace unitsim
