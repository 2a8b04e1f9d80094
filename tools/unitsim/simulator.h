#pragma once
// Serves simulated units on a virtual HID bus directory: each interface is a
// SOCK_SEQPACKET socket named VVVV_PPPP_LABEL.hid. Every unit answers the
// block read, block write and function board reset commands from its own
// 256-byte block, and each unit's faults can be switched while it runs.
//
// One server thread does all socket work; every member function may be
// called from any other thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "unit_ids.h"
#include "unitsim/sim_faults.h"
#include "unitsim/sim_ti_txt.h"
#include "unitsim/sim_trace_reader.h"

namespace unitsim {

enum class Numbering {
    Auto,      // none (-1) for a single interface, 0, 1, ... for several
    None,      // -1 on every interface
    Numbered,  // 0, 1, ... also for a single interface
};

// A unit that replays a frame trace. Each request is matched against the
// trace's next request by command, length and data, neither the sequence
// number nor the CRC (they differ from run to run) nor a written piece's date
// stamp (0x5A-0x5F) taking part; a match is answered as the trace shows, its
// frames renumbered to the live request. Any other request is reported and
// answered from the unit's block as a plain unit answers, or in strict mode
// not at all.
struct ReplaySetup {
    std::shared_ptr<const ReplayTrace> trace;
    bool strict = false;
    // Called on the server thread with each report; may be empty.
    std::function<void(const std::string&)> report;
};

struct ReplayProgress {
    std::size_t replayed = 0;  // traced requests answered as traced so far
    std::size_t traced = 0;
    std::size_t unheld = 0;  // requests the trace did not hold at their turn
};

struct UnitConfig {
    // The unit's name in this API and in its entry names; taken from the
    // serial number, or unitN, when empty. Only [A-Za-z0-9._-].
    std::string label;
    std::string serial;
    int interfaces = 1;
    Numbering numbering = Numbering::Auto;
    std::uint16_t vendorId = kUnitVendorId;
    std::uint16_t productId = kUnitProductId;
    std::uint16_t inputLength = 64;   // report ID byte included
    std::uint16_t outputLength = 64;  // report ID byte included
    std::uint8_t unitType = 0x01;     // for the generated block
    std::optional<Block> block;       // a plausible block of unitType when empty
    bool plugged = true;
    std::optional<ReplaySetup> replay;
};

struct RecordedRequest {
    std::vector<std::uint8_t> frame;
    bool crcOk = false;
    int interfaceIndex = 0;
};

// Makes dir the bus directory, private to this user (mode 0700), or checks
// that an existing one is a directory of this user's that nobody else may
// write to: anyone who can write there could replace a unit's socket. False
// with error set otherwise.
bool PrepareBusDir(const std::string& dir, std::string& error);

class Simulator {
public:
    // busDir is created when it does not exist.
    explicit Simulator(std::string busDir);
    ~Simulator();  // unplugs every unit: no entry stays behind
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const std::string& BusDir() const { return busDir_; }

    // Adds a unit (plugged in unless config says otherwise) and returns its
    // label; an empty label with error set when it cannot be served.
    std::string AddUnit(UnitConfig config, std::string* error = nullptr);

    bool Plug(const std::string& label, std::string* error = nullptr);
    // Plugs the units in together, as into a hub that is then plugged in:
    // their entries appear in one burst, before any of them is served.
    bool PlugTogether(const std::vector<std::string>& labels, std::string* error = nullptr);
    bool Unplug(const std::string& label);
    bool IsPlugged(const std::string& label) const;

    // False (with error set) for an unknown label or a parameter the fault
    // cannot be served with.
    bool SetFault(const std::string& label, Fault fault, FaultSetting setting, std::string* error = nullptr);
    bool ClearFaults(const std::string& label);

    // Every request frame the unit received, in order, since it was added or
    // its record was last cleared (also those it did not answer).
    std::vector<RecordedRequest> Requests(const std::string& label) const;
    void ClearRequests(const std::string& label);
    // Output reports that broke the report rules (length, ID or count byte).
    int BadReports(const std::string& label) const;
    // Connections that were granted an open and are still connected.
    int OpenConnections(const std::string& label);

    // How far a replaying unit has come; all zero for another unit.
    ReplayProgress Replayed(const std::string& label) const;

    std::optional<Block> GetBlock(const std::string& label) const;
    bool SetBlock(const std::string& label, const Block& block);

    // The socket paths of the unit's interfaces, whether plugged in or not.
    std::vector<std::string> EntryPaths(const std::string& label) const;
    std::vector<std::string> Labels() const;

    // A line of the text command channel ("plug A1", "fault A1 silent on");
    // returns the reply, which starts with "error:" on failure.
    std::string Command(const std::string& line);

    struct Unit;

private:
    struct Task;

    void Run();
    void Post(std::function<void()> work);
    void RemoveClosed();

    std::string busDir_;
    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::map<std::string, std::unique_ptr<Unit>> units_;
    std::vector<std::shared_ptr<Task>> tasks_;
    int wakeFd_ = -1;
    bool stopping_ = false;
    int unnamed_ = 0;
    std::thread server_;
};

}  // namespace unitsim
