#pragma once
// A provisioning station: the order every unit gets, the values that differ
// per unit, and the record of every attempt, tied together for the
// provisioning loop.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "operations/provision_values.h"
#include "operations/provisioning.h"
#include "operations/station_events.h"
#include "record/record_store.h"

inline constexpr std::chrono::seconds kDefaultLease{120};
// The shortest lease a station may be given: a claim is renewed all along
// its unit's write, but one whose renewals cannot reach the database
// still outlasts a whole write that way. A write takes about two seconds
// (its eight pauses of 200 ms and 24 exchanges) and a unit that cannot be
// read at first is tried for two seconds more.
inline constexpr std::chrono::seconds kMinimumLease{5};

// Tries the order with each plan row's values on the block of the order's
// file, as TryOrderOnBlock does; false with the first row's failure.
bool CheckPlanRows(const WriteOrder& order, const PropertyBlock& fileBlock, const ProvisionPlan& plan,
                   std::string& error);

// The plan as the store keeps it, and back.
StoredPlan ToStoredPlan(const ProvisionPlan& plan);
// False with why when the store cannot be read, holds no plan of the name
// or one that does not parse (entered by an older version without its
// header: given again with --plan CSV, it is completed).
bool ReadStoredPlan(RecordStore& store, const std::string& name, ProvisionPlan& plan, std::string& error);

// What each attempt says of where and how it was made, besides the unit.
struct AttemptSource {
    std::string station = StationName();
    std::string operatorName;
    std::string programVersion;
    std::string orderHash;  // SHA-256 of the order file's bytes
};


// A kept attempt, stored at last. claimLost: it was ok when kept, but its
// plan row was not this station's any more, and it was stored as failed.
struct LateAttempt {
    ProvisionAttempt attempt;
    bool claimLost = false;
};

// Its members may be called from several threads at once: the workers of a
// station serving several units side by side, each unit told apart by its
// serial number and port. The store must take calls from several threads
// (concurrent_store.h). A thread of its own renews the claims of the units
// in hand.
class ProvisionStation {
public:
    // fileBlock: the block of order.file, on which per-unit values are
    // tried before a unit is touched. planName: the plan in the store whose
    // rows the units are given, empty for none. Each claim is renewed every
    // third of the lease until its attempt is stored.
    ProvisionStation(WriteOrder order, const PropertyBlock& fileBlock, std::string planName,
                     std::vector<ValueCounter> counters, RecordStore& store,
                     std::chrono::milliseconds lease = kDefaultLease, AttemptSource source = {});
    ~ProvisionStation();
    ProvisionStation(const ProvisionStation&) = delete;
    ProvisionStation& operator=(const ProvisionStation&) = delete;

    // The order for the unit on port (empty for a station serving one unit
    // at a time): the station's with the unit's own values after it, its
    // plan row claimed in the store (planRow) and its values taken from the
    // row as the store holds it. False with why when the unit is to be left
    // alone: also while an earlier attempt cannot be stored, or when its row
    // is being written to another unit of its serial number.
    bool OrderFor(const std::u16string& serial, const std::string& port, WriteOrder& order,
                  std::optional<int>& planRow, std::string& refusal);
    bool OrderFor(const std::u16string& serial, WriteOrder& order, std::string& refusal);

    // Stores the attempt, using up or giving back the unit's plan row;
    // attempt is what was stored (failed, if the row was lost meanwhile).
    // False with why when it could not be stored: then attempt.id is 0 and
    // the attempt is kept, to be stored before the next unit is served.
    bool Record(const ProvisionRecord& record, ProvisionAttempt& attempt, std::string& error);
    // Record, as a station's event tells it: stored or kept, and whether
    // the unit's row went to another unit meanwhile. Stored before the
    // unit's line says what became of it, so that whoever acts on the line
    // finds it in the record.
    AttemptStored Store(const ProvisionRecord& record);

    // Stores the attempts kept; false with why while any is left.
    bool StorePending(std::string& error);
    std::vector<ProvisionAttempt> Pending() const;
    // The kept attempts stored since last asked.
    std::vector<LateAttempt> TakeStoredLate();

    // Between units: stores the attempts kept, or else makes sure the
    // record can be reached, so that the next unit finds it ready.
    void Idle();
    // How often Idle is called while no unit is served.
    static constexpr std::chrono::seconds kIdleEvery{1};

private:
    // An attempt waiting to be stored, and the call that made it.
    struct Kept {
        std::uint64_t ticket = 0;
        ProvisionAttempt attempt;
        std::string unit;
        std::string given;       // its row in m_rowsGiven, if any
        bool claimLost = false;  // as LateAttempt's
    };
    struct HeldRow {
        int row = 0;
        std::string given;
    };
    bool StoreKept(std::string& error);
    bool HasKept() const;
    // What giving up a unit leaves: its row back in the store, if claimed.
    void Forget(const std::string& unit, const std::optional<int>& row, const std::string& given);
    // A row given back: it may go to the next unit.
    void TakeBack(const std::string& unit, const std::string& given);
    void RenewClaims();

    WriteOrder m_order;
    PropertyBlock m_fileBlock;
    std::string m_planName;
    RecordStore& m_store;
    std::chrono::milliseconds m_lease;
    AttemptSource m_source;
    // What follows; never held across a call of the store, so that units
    // claim and store side by side.
    mutable std::mutex m_mutex;
    UnitValueSource m_counters;  // by unit
    std::map<std::string, HeldRow> m_claims;  // unit -> plan row claimed for it
    // Rows this station has given to a unit and not had back, by number
    // and text (a plan replaced numbers its rows afresh), each with its
    // unit: a row bound to a serial number goes to one of two units of it.
    std::map<std::string, std::string> m_rowsGiven;
    std::vector<Kept> m_pending;
    std::vector<Kept> m_storedLate;
    std::uint64_t m_tickets = 0;
    bool m_ending = false;
    std::condition_variable m_renewalWake;
    // Kept attempts are stored in order, by one thread at a time.
    std::mutex m_storing;
    std::thread m_renewal;
};
