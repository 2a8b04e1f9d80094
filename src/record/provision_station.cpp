#include "record/provision_station.h"

#include <algorithm>
#include <utility>

#include "common/time_text.h"
#include "common/utf8.h"

namespace {

std::string VerificationText(const ProvisionRecord& record)
{
    const WriteReport& report = record.report;
    if (record.refused || report.result == WriteResult::Unusable || report.result == WriteResult::Rejected ||
        report.result == WriteResult::Failed)
        return "";
    if (report.verified) return report.mismatch.Equal() ? kVerifiedText : "differs";
    return report.result == WriteResult::Mismatch ? "not read back" : "skipped";
}

// How the station tells a unit apart: by its serial number alone when it
// serves one unit at a time, by its port too when it serves several.
std::string UnitKey(const std::u16string& serial, const std::string& port)
{
    const std::string text = Utf8FromUtf16(serial);
    return port.empty() ? text : port + "\n" + text;
}

// Works on its own copy of the order, so the caller's can serve the next row or unit without
// values piling up in it.
WriteOrder WithValues(WriteOrder order, const ItemValues& values)
{
    order.values.insert(order.values.end(), values.begin(), values.end());
    return order;
}

}  // namespace

bool CheckPlanRows(const WriteOrder& order, const PropertyBlock& fileBlock, const ProvisionPlan& plan,
                   std::string& error)
{
    for (const PlanRow& row : plan.rows) {
        const WriteReport trial = TryOrderOnBlock(WithValues(order, row.values), fileBlock);
        if (trial.result != WriteResult::Written) {
            error = "row " + std::to_string(row.row) + ": " + trial.text;
            return false;
        }
    }
    return true;
}

StoredPlan ToStoredPlan(const ProvisionPlan& plan)
{
    StoredPlan stored{plan.name, plan.header, {}};
    for (const PlanRow& row : plan.rows) stored.rows.push_back({row.row, row.serial, row.text});
    return stored;
}

bool ReadStoredPlan(RecordStore& store, const std::string& name, ProvisionPlan& plan, std::string& error)
{
    std::optional<StoredPlan> stored;
    if (!store.FindPlan(name, stored, error)) return false;
    if (!stored) {
        error = "the record holds no plan named " + name + " ('unitsetter-cli plan load' enters one)";
        return false;
    }
    // The upgrade from version 1 enters plans with an empty header, and without the column names
    // the rows cannot be parsed.
    if (stored->header.empty()) {
        error = "plan " + name + " was entered by an older version; give its CSV once with --plan";
        return false;
    }
    // The rows were parsed when they were entered; this only gives them back.
    std::string text = stored->header + "\n";
    for (const StoredPlanRow& row : stored->rows) text += row.text + "\n";
    if (!ParsePlan(name, text, plan, error)) {
        error = "plan " + name + " in the record: " + error;
        return false;
    }
    return true;
}

ProvisionStation::ProvisionStation(WriteOrder order, const PropertyBlock& fileBlock, std::string planName,
                                   std::vector<ValueCounter> counters, RecordStore& store,
                                   std::chrono::milliseconds lease, AttemptSource source)
    : m_order(std::move(order)),
      m_fileBlock(fileBlock),
      m_planName(std::move(planName)),
      m_store(store),
      m_lease(lease),
      m_source(std::move(source)),
      m_counters(std::move(counters))
{
    if (!m_planName.empty()) m_renewal = std::thread([this] { RenewClaims(); });
}

ProvisionStation::~ProvisionStation()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_renewalWake.notify_all();
    if (m_renewal.joinable()) m_renewal.join();
}

// So that a claim outlives its unit's write however long that takes, as
// long as the database answers within the lease; a kept attempt's claim is
// renewed too, and so holds if the database comes back in time.
void ProvisionStation::RenewClaims()
{
    std::unique_lock lock(m_mutex);
    while (!m_renewalWake.wait_for(lock, m_lease / 3, [this] { return m_ending; })) {
        std::vector<int> rows;
        for (const auto& [unit, held] : m_claims) rows.push_back(held.row);
        for (const Kept& kept : m_pending)
            if (kept.attempt.planRow && kept.attempt.outcome == kOutcomeOk) rows.push_back(*kept.attempt.planRow);
        lock.unlock();
        for (const int row : rows) {
            bool held = true;
            std::string ignored;  // a claim lost is said when its attempt is stored
            if (!m_store.Renew(m_planName, row, m_lease, held, ignored)) break;
        }
        lock.lock();
    }
}

bool ProvisionStation::OrderFor(const std::u16string& serial, WriteOrder& order, std::string& refusal)
{
    std::optional<int> planRow;
    return OrderFor(serial, {}, order, planRow, refusal);
}

bool ProvisionStation::OrderFor(const std::u16string& unitSerial, const std::string& port, WriteOrder& order,
                                std::optional<int>& planRow, std::string& refusal)
{
    if (std::string why; HasKept() && !StorePending(why)) {
        refusal = "the record cannot be stored (" + why + ")";
        return false;
    }
    const std::string serial = Utf8FromUtf16(unitSerial);
    const std::string unit = UnitKey(unitSerial, port);
    ItemValues values;
    std::optional<int> claimed;
    std::string given;
    const auto giveBack = [&](const std::string& why) {
        refusal = why;
        Forget(unit, claimed, given);
        return false;
    };
    if (!m_planName.empty()) {
        ClaimedRow row;
        const ClaimResult claim = m_store.Claim(m_planName, serial, m_lease, row, refusal);
        if (claim == ClaimResult::Failed) refusal = "no plan row can be claimed (" + refusal + ")";
        if (claim != ClaimResult::Claimed) return false;
        const std::string rowName = "plan row " + std::to_string(row.row);
        {
            // Claimed again for a second unit of the same serial number: the
            // first keeps it, and its claim.
            std::lock_guard lock(m_mutex);
            const std::string key = std::to_string(row.row) + "\n" + row.text;
            if (const auto held = m_rowsGiven.find(key); held != m_rowsGiven.end() && held->second != unit) {
                refusal = "its " + rowName + " went to another unit of its serial number";
                return false;
            }
            m_rowsGiven[key] = unit;
            given = key;
        }
        claimed = row.row;
        // The row as the record holds it now: the plan may have been
        // replaced since this station started.
        ProvisionPlan rowPlan;
        std::string why;
        if (!ParsePlan(m_planName, row.header + "\n" + row.text + "\n", rowPlan, why) || rowPlan.rows.size() != 1)
            return giveBack(rowName + " in the record: " + why);
        values = rowPlan.rows.front().values;
        const WriteReport trial = TryOrderOnBlock(WithValues(m_order, values), m_fileBlock);
        if (trial.result != WriteResult::Written) return giveBack(rowName + " in the record: " + trial.text);
    }
    if (m_counters.HasCounters()) {
        std::optional<CountedValues> counts;
        std::string why;
        {
            std::lock_guard lock(m_mutex);
            counts = m_counters.Assign(unit, why);
        }
        if (!counts) return giveBack(why);
        values.insert(values.end(), counts->values.begin(), counts->values.end());
        // A counter's next value may lie past its item's range: the item's
        // own check tells.
        const WriteReport trial = TryOrderOnBlock(WithValues(m_order, values), m_fileBlock);
        if (trial.result != WriteResult::Written) return giveBack("the counted values are used up: " + trial.text);
    }
    order = WithValues(m_order, values);
    planRow = claimed;
    if (claimed) {
        std::lock_guard lock(m_mutex);
        m_claims[unit] = HeldRow{*claimed, given};
    }
    return true;
}

void ProvisionStation::Forget(const std::string& unit, const std::optional<int>& row, const std::string& given)
{
    if (!row) return;
    TakeBack(unit, given);
    std::string ignored;  // a claim not given back runs out with its lease
    m_store.Release(m_planName, *row, ignored);
}

void ProvisionStation::TakeBack(const std::string& unit, const std::string& given)
{
    std::lock_guard lock(m_mutex);
    if (const auto held = m_rowsGiven.find(given); held != m_rowsGiven.end() && held->second == unit)
        m_rowsGiven.erase(held);
}

AttemptStored ProvisionStation::Store(const ProvisionRecord& record)
{
    ProvisionAttempt attempt;
    AttemptStored stored;
    stored.stored = Record(record, attempt, stored.problem);
    stored.id = attempt.id;
    stored.planRow = attempt.planRow;
    const bool written = !record.refused && record.report.result == WriteResult::Written;
    if (stored.stored && written && attempt.outcome != kOutcomeOk) {
        stored.conflict = true;
        stored.problem = attempt.detail;
    }
    return stored;
}

bool ProvisionStation::Record(const ProvisionRecord& record, ProvisionAttempt& attempt, std::string& error)
{
    const std::string unit = UnitKey(record.serial, record.port);
    const WriteReport& report = record.report;
    const bool ok = !record.refused && report.result == WriteResult::Written;
    attempt = ProvisionAttempt{};
    attempt.time = UtcTimeText(record.finished);
    attempt.station = m_source.station;
    attempt.operatorName = m_source.operatorName;
    attempt.programVersion = m_source.programVersion;
    attempt.orderHash = m_source.orderHash;
    attempt.serial = Utf8FromUtf16(record.serial);
    attempt.port = record.port;
    if (!record.refused && report.unitRead) attempt.unitType = report.unitType;
    attempt.plan = m_planName;
    attempt.values = report.written;
    attempt.blockBefore = report.before;
    attempt.blockAfter = report.after;
    attempt.verification = VerificationText(record);
    attempt.outcome = record.refused ? "refused" : ok ? kOutcomeOk : "failed";
    attempt.detail = record.refused ? record.refusal : ok ? "" : report.text;
    std::uint64_t ticket = 0;
    bool behindKept = false;
    std::string given;
    {
        std::lock_guard lock(m_mutex);
        if (const auto claim = m_claims.find(unit); claim != m_claims.end()) {
            if (!record.refused) attempt.planRow = claim->second.row;
            given = claim->second.given;
            m_claims.erase(claim);
        }
        if (ok) m_counters.Use(unit);
        ticket = ++m_tickets;
        // Kept in order behind any attempt that waits already.
        behindKept = !m_pending.empty();
        if (behindKept) m_pending.push_back({ticket, attempt, unit, given});
    }
    if (!behindKept) {
        if (m_store.AddAttempt(attempt, error)) {
            // A row used stays given; one given back may go to the next unit.
            if (attempt.outcome != kOutcomeOk) TakeBack(unit, given);
            return true;
        }
        std::lock_guard lock(m_mutex);
        m_pending.push_back({ticket, attempt, unit, given});
        attempt.id = 0;
        return false;
    }
    if (!StorePending(error)) return false;
    std::lock_guard lock(m_mutex);
    const auto late = std::find_if(m_storedLate.begin(), m_storedLate.end(), [&](const Kept& k) { return k.ticket == ticket; });
    if (late == m_storedLate.end()) return false;  // stored by another unit's call: told as a late one
    attempt = late->attempt;
    m_storedLate.erase(late);
    return true;
}

bool ProvisionStation::StorePending(std::string& error)
{
    std::lock_guard storing(m_storing);
    return StoreKept(error);
}

bool ProvisionStation::HasKept() const
{
    std::lock_guard lock(m_mutex);
    return !m_pending.empty();
}

bool ProvisionStation::StoreKept(std::string& error)
{
    for (;;) {
        Kept next;
        {
            std::lock_guard lock(m_mutex);
            if (m_pending.empty()) return true;
            next = m_pending.front();
        }
        const bool wasOk = next.attempt.outcome == kOutcomeOk;
        if (!m_store.AddAttempt(next.attempt, error)) return false;
        if (next.attempt.outcome != kOutcomeOk) TakeBack(next.unit, next.given);
        std::lock_guard lock(m_mutex);
        m_pending.erase(m_pending.begin());
        next.claimLost = wasOk && next.attempt.outcome != kOutcomeOk;
        m_storedLate.push_back(next);
    }
}

std::vector<ProvisionAttempt> ProvisionStation::Pending() const
{
    std::lock_guard lock(m_mutex);
    std::vector<ProvisionAttempt> attempts;
    for (const Kept& kept : m_pending) attempts.push_back(kept.attempt);
    return attempts;
}

std::vector<LateAttempt> ProvisionStation::TakeStoredLate()
{
    std::lock_guard lock(m_mutex);
    std::vector<LateAttempt> late;
    for (const Kept& kept : m_storedLate) late.push_back({kept.attempt, kept.claimLost});
    m_storedLate.clear();
    return late;
}

void ProvisionStation::Idle()
{
    std::string ignored;  // said when the next unit comes, or at the end
    if (HasKept()) StorePending(ignored);
    else m_store.Reachable(ignored);
}
