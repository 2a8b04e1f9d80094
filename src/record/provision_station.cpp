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
      m_counters(std::move(counters)),
      m_store(store),
      m_lease(lease),
      m_source(std::move(source))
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
        for (const auto& [serial, row] : m_claims) rows.push_back(row);
        for (const ProvisionAttempt& attempt : m_pending)
            if (attempt.planRow && attempt.outcome == "ok") rows.push_back(*attempt.planRow);
        for (const int row : rows) {
            bool held = true;
            std::string ignored;  // a claim lost is said when its attempt is stored
            if (!m_store.Renew(m_planName, row, m_lease, held, ignored)) break;
        }
    }
}

bool ProvisionStation::OrderFor(const std::u16string& unitSerial, WriteOrder& order, std::string& refusal)
{
    std::lock_guard lock(m_mutex);
    if (std::string why; !StoreKept(why)) {
        refusal = "the record cannot be stored (" + why + ")";
        return false;
    }
    const std::string serial = Utf8FromUtf16(unitSerial);
    ItemValues values;
    std::optional<int> claimed;
    const auto giveBack = [&](const std::string& why) {
        refusal = why;
        std::string ignored;  // a claim not given back runs out with its lease
        if (claimed) m_store.Release(m_planName, *claimed, ignored);
        return false;
    };
    if (!m_planName.empty()) {
        ClaimedRow row;
        const ClaimResult claim = m_store.Claim(m_planName, serial, m_lease, row, refusal);
        if (claim == ClaimResult::Failed) refusal = "no plan row can be claimed (" + refusal + ")";
        if (claim != ClaimResult::Claimed) return false;
        claimed = row.row;
        // The row as the record holds it now: the plan may have been
        // replaced since this station started.
        ProvisionPlan rowPlan;
        std::string why;
        const std::string rowName = "plan row " + std::to_string(row.row);
        if (!ParsePlan(m_planName, row.header + "\n" + row.text + "\n", rowPlan, why) || rowPlan.rows.size() != 1)
            return giveBack(rowName + " in the record: " + why);
        values = rowPlan.rows.front().values;
        const WriteReport trial = TryOrderOnBlock(WithValues(m_order, values), m_fileBlock);
        if (trial.result != WriteResult::Written) return giveBack(rowName + " in the record: " + trial.text);
    }
    if (m_counters.HasCounters()) {
        std::string why;
        const std::optional<CountedValues> counts = m_counters.Assign(serial, why);
        if (!counts) return giveBack(why);
        values.insert(values.end(), counts->values.begin(), counts->values.end());
        // A counter's next value may lie past its item's range: the item's
        // own check tells.
        const WriteReport trial = TryOrderOnBlock(WithValues(m_order, values), m_fileBlock);
        if (trial.result != WriteResult::Written) return giveBack("the counted values are used up: " + trial.text);
    }
    order = WithValues(m_order, values);
    if (claimed) m_claims[serial] = *claimed;
    return true;
}

bool ProvisionStation::Record(const ProvisionRecord& record, ProvisionAttempt& attempt, std::string& error)
{
    std::lock_guard lock(m_mutex);
    const std::string serial = Utf8FromUtf16(record.serial);
    const WriteReport& report = record.report;
    const bool ok = !record.refused && report.result == WriteResult::Written;
    attempt = ProvisionAttempt{};
    attempt.time = UtcTimeText(record.finished);
    attempt.station = m_source.station;
    attempt.operatorName = m_source.operatorName;
    attempt.programVersion = m_source.programVersion;
    attempt.orderHash = m_source.orderHash;
    attempt.serial = serial;
    attempt.port = record.port;
    if (!record.refused && report.unitRead) attempt.unitType = report.unitType;
    attempt.plan = m_planName;
    if (const auto claim = m_claims.find(serial); claim != m_claims.end()) {
        if (!record.refused) attempt.planRow = claim->second;
        m_claims.erase(claim);
    }
    attempt.values = report.written;
    attempt.blockBefore = report.before;
    attempt.blockAfter = report.after;
    attempt.verification = VerificationText(record);
    attempt.outcome = record.refused ? "refused" : ok ? kOutcomeOk : "failed";
    attempt.detail = record.refused ? record.refusal : ok ? "" : report.text;
    if (ok) m_counters.Use(serial);
    // Kept in order behind any attempt that waits already.
    m_pending.push_back(attempt);
    if (!StoreKept(error)) return false;
    attempt = m_storedLate.back().attempt;
    m_storedLate.pop_back();
    return true;
}

bool ProvisionStation::StorePending(std::string& error)
{
    std::lock_guard lock(m_mutex);
    return StoreKept(error);
}

bool ProvisionStation::StoreKept(std::string& error)
{
    while (!m_pending.empty()) {
        ProvisionAttempt& next = m_pending.front();
        const bool wasOk = next.outcome == "ok";
        if (!m_store.AddAttempt(next, error)) return false;
        m_storedLate.push_back({next, wasOk && next.outcome != "ok"});
        m_pending.erase(m_pending.begin());
    }
    return true;
}

std::vector<ProvisionAttempt> ProvisionStation::Pending() const
{
    std::lock_guard lock(m_mutex);
    return m_pending;
}

std::vector<LateAttempt> ProvisionStation::TakeStoredLate()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_storedLate, {});
}

void ProvisionStation::Idle()
{
    std::lock_guard lock(m_mutex);
    std::string ignored;  // said when the next unit comes, or at the end
    if (!m_pending.empty()) StoreKept(ignored);
    else m_store.Reachable(ignored);
}
