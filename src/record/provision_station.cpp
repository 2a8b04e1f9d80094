#include "record/provision_station.h"

#include <ctime>

#include "common/utf8.h"

namespace {

// "2026-12-15T18:20:29Z"
std::string UtcTimeText(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string VerificationText(const ProvisionRecord& record)
{
    const WriteReport& report = record.report;
    if (record.refused || report.result == WriteResult::Unusable || report.result == WriteResult::Rejected ||
        report.result == WriteResult::Failed)
        return "";
    if (report.verified) return report.mismatch.Equal() ? "as written" : "differs";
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

ProvisionStation::ProvisionStation(WriteOrder order, const PropertyBlock& fileBlock, UnitValueSource& values,
                                   RecordStore& store)
    : m_order(std::move(order)), m_fileBlock(fileBlock), m_values(values), m_store(store), m_station(StationName())
{
}

bool ProvisionStation::LoadPlan(std::string& error)
{
    if (!m_values.HasPlan()) return true;
    std::vector<PlanRowState> rows;
    for (const PlanRow& row : m_values.Plan().rows) rows.push_back({row.row, row.text, false});
    std::vector<PlanRowState> state;
    if (!m_store.LoadPlan(m_values.Plan().name, rows, state, error)) return false;
    for (const PlanRowState& row : state)
        if (row.used) m_values.MarkUsed(row.row);
    return true;
}

bool ProvisionStation::OrderFor(const std::u16string& serial, WriteOrder& order, std::string& refusal)
{
    if (!m_storeFailure.empty()) {
        refusal = "the record cannot be stored (" + m_storeFailure + ")";
        return false;
    }
    const std::optional<UnitAssignment> assignment = m_values.Assign(Utf8FromUtf16(serial), refusal);
    if (!assignment) return false;
    order = WithValues(m_order, assignment->values);
    // A counter's next value may lie past its item's range: the item's
    // own check tells.
    if (assignment->step) {
        const WriteReport trial = TryOrderOnBlock(order, m_fileBlock);
        if (trial.result != WriteResult::Written) {
            refusal = "the counted values are used up: " + trial.text;
            return false;
        }
    }
    return true;
}

bool ProvisionStation::Record(const ProvisionRecord& record, ProvisionAttempt& attempt, std::string& error)
{
    const std::string serial = Utf8FromUtf16(record.serial);
    const WriteReport& report = record.report;
    const bool ok = !record.refused && report.result == WriteResult::Written;
    attempt = ProvisionAttempt{};
    attempt.time = UtcTimeText(record.finished);
    attempt.station = m_station;
    attempt.serial = serial;
    if (!record.refused && report.unitRead) attempt.unitType = report.unitType;
    if (m_values.HasPlan()) attempt.plan = m_values.Plan().name;
    if (!record.refused)
        if (const std::optional<UnitAssignment> given = m_values.Held(serial)) attempt.planRow = given->planRow;
    attempt.values = report.written;
    attempt.blockBefore = report.before;
    attempt.blockAfter = report.after;
    attempt.verification = VerificationText(record);
    attempt.outcome = record.refused ? "refused" : ok ? "ok" : "failed";
    attempt.detail = record.refused ? record.refusal : ok ? "" : report.text;
    if (!m_store.AddAttempt(attempt, error)) {
        // Stored, but its row went to another unit meanwhile: not this
        // station's fault, and the next unit may be served.
        if (attempt.id == 0) m_storeFailure = error;
        return false;
    }
    if (ok) m_values.Use(serial);
    return true;
}
