#include "record/provision_station.h"

#include <algorithm>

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

ProvisionStation::ProvisionStation(WriteOrder order, const PropertyBlock& fileBlock, std::optional<ProvisionPlan> plan,
                                   std::vector<ValueCounter> counters, RecordStore& store,
                                   std::chrono::milliseconds lease, AttemptSource source)
    : m_order(std::move(order)),
      m_fileBlock(fileBlock),
      m_plan(std::move(plan)),
      m_counters(std::move(counters)),
      m_store(store),
      m_lease(lease),
      m_source(std::move(source))
{
}

bool ProvisionStation::OrderFor(const std::u16string& unitSerial, WriteOrder& order, std::string& refusal)
{
    // A row taken meanwhile by another unit was said when it was stored.
    if (std::string why; !StorePending(why) && !m_pending.empty()) {
        refusal = "the record cannot be stored (" + why + ")";
        return false;
    }
    const std::string serial = Utf8FromUtf16(unitSerial);
    ItemValues values;
    std::optional<int> claimed;
    const auto giveBack = [&](const std::string& why) {
        refusal = why;
        std::string ignored;  // a claim not given back runs out with its lease
        if (claimed) m_store.Release(m_plan->name, *claimed, ignored);
        return false;
    };
    if (m_plan) {
        int row = 0;
        const ClaimResult claim = m_store.Claim(m_plan->name, serial, m_lease, row, refusal);
        if (claim == ClaimResult::Failed) refusal = "no plan row can be claimed (" + refusal + ")";
        if (claim != ClaimResult::Claimed) return false;
        claimed = row;
        const auto given = std::find_if(m_plan->rows.begin(), m_plan->rows.end(),
                                        [&](const PlanRow& planRow) { return planRow.row == row; });
        // The plan was replaced since this station read it.
        if (given == m_plan->rows.end())
            return giveBack("plan row " + std::to_string(row) + " is not in the plan this station read");
        values = given->values;
    }
    bool counted = false;
    if (m_counters.HasCounters()) {
        std::string why;
        const std::optional<CountedValues> counts = m_counters.Assign(serial, why);
        if (!counts) return giveBack(why);
        values.insert(values.end(), counts->values.begin(), counts->values.end());
        counted = true;
    }
    order = WithValues(m_order, values);
    // A counter's next value may lie past its item's range: the item's
    // own check tells.
    if (counted) {
        const WriteReport trial = TryOrderOnBlock(order, m_fileBlock);
        if (trial.result != WriteResult::Written) return giveBack("the counted values are used up: " + trial.text);
    }
    if (claimed) m_claims[serial] = *claimed;
    return true;
}

bool ProvisionStation::Record(const ProvisionRecord& record, ProvisionAttempt& attempt, std::string& error)
{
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
    if (m_plan) attempt.plan = m_plan->name;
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
    const bool stored = StorePending(error);
    attempt.id = m_pending.empty() ? m_lastStored : 0;
    return stored;
}

bool ProvisionStation::StorePending(std::string& error)
{
    std::string conflict;
    while (!m_pending.empty()) {
        ProvisionAttempt& next = m_pending.front();
        if (!m_store.AddAttempt(next, error)) {
            if (next.id == 0) return false;
            // Stored, but its row went to another unit meanwhile: said, and
            // the next unit may be served.
            conflict = error;
        }
        m_lastStored = next.id;
        m_pending.erase(m_pending.begin());
    }
    error = conflict;
    return conflict.empty();
}
