#include "record/provision_setup.h"

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "common/bounded_file.h"
#include "common/safe_text.h"
#include "common/sha256.h"
#include "files/property_file_texts.h"
#include "files/property_image.h"
#include "operations/operation_texts.h"
#include "record/concurrent_store.h"

namespace {

bool SameRows(const ProvisionPlan& a, const ProvisionPlan& b)
{
    return a.header == b.header &&
           std::equal(a.rows.begin(), a.rows.end(), b.rows.begin(), b.rows.end(),
                      [](const PlanRow& x, const PlanRow& y) { return x.row == y.row && x.text == y.text; });
}

// The counters' start values, as the first unit would get them.
bool CheckFirstCountedValues(WriteOrder order, const PropertyBlock& fileBlock, const std::vector<ValueCounter>& counters,
                             std::ostream& err)
{
    if (counters.empty()) return true;
    for (const ValueCounter& counter : counters) order.values.emplace_back(counter.key, *CounterValue(counter, 0));
    const WriteReport trial = TryOrderOnBlock(order, fileBlock);
    if (trial.result == WriteResult::Written) return true;
    err << "--count: ";
    ReportOrderNotTaken(trial, err);
    return false;
}

// The hash that tells later which order file each unit was written from.
bool HashOrderFile(const std::string& path, std::string& hash, std::ostream& err)
{
    std::string failure;
    const std::optional<std::string> bytes = ReadBoundedFile(path, kMaxPropertyFileBytes, failure);
    if (!bytes) {
        err << path << ": " << kPropertyFileReadFailedText << " (" << failure << ")\n";
        return false;
    }
    hash = Sha256Hex(*bytes);
    return true;
}

// The plan to serve from the record, entered first from the CSV when one is
// given; its name in planName.
bool EnterAndReadPlan(const WriteOrder& order, const PropertyBlock& fileBlock, const ProvisionSettings& settings,
                      RecordStore& store, std::string& planName, std::ostream& err)
{
    std::string name = settings.planName;
    std::string error;
    std::optional<ProvisionPlan> given;
    if (!settings.planPath.empty()) {
        given.emplace();
        if (!ReadPlanFile(settings.planPath, name, *given, err)) return false;
        // Tried before it is entered: a plan no unit could take never reaches a shared record.
        if (!CheckPlanRows(order, fileBlock, *given, error) || !store.EnterPlan(ToStoredPlan(*given), PlanEntry::Reuse, error)) {
            err << settings.planPath << ": " << TerminalText(error) << "\n";
            return false;
        }
        name = given->name;
    }
    ProvisionPlan plan;
    if (!ReadStoredPlan(store, name, plan, error) ||
        (!(given && SameRows(*given, plan)) && !CheckPlanRows(order, fileBlock, plan, error))) {
        err << "plan " << TerminalText(name) << ": " << TerminalText(error) << "\n";
        return false;
    }
    planName = name;
    return true;
}

}  // namespace

void ReportOrderNotTaken(const WriteReport& report, std::ostream& err)
{
    err << report.text;
    if (report.result == WriteResult::Rejected) err << "\n" << kInvalidEntryText;
    err << "\n";
}

bool ReadPlanFile(const std::string& path, const std::string& name, ProvisionPlan& plan, std::ostream& err)
{
    std::string failure;
    const std::optional<std::string> text = ReadBoundedFile(path, kMaxPlanFileBytes, failure);
    if (!text) {
        err << path << ": the plan cannot be read (" << failure << ")\n";
        return false;
    }
    std::string planName = name;
    if (planName.empty()) {
        std::error_code ignored;
        planName = std::filesystem::absolute(path, ignored).lexically_normal().string();
        if (planName.empty()) planName = path;
    }
    if (std::string error; !ParsePlan(planName, *text, plan, error)) {
        err << path << ": " << TerminalText(error) << "\n";
        return false;
    }
    return true;
}

bool CheckProvisionOrder(const WriteOrder& order, const std::vector<ValueCounter>& counters,
                         PropertyBlock& fileBlock, std::ostream& err)
{
    if (std::string failure; !ReadPropertyBlockFile(order.file, fileBlock, failure)) {
        err << failure << "\n";
        return false;
    }
    // A mistake in the order shows before any unit is touched.
    const WriteReport trial = TryOrderOnBlock(order, fileBlock);
    if (trial.result != WriteResult::Written) {
        err << order.file << ": ";
        ReportOrderNotTaken(trial, err);
        return false;
    }
    return CheckFirstCountedValues(order, fileBlock, counters, err);
}

bool CheckProvisioning(const WriteOrder& order, const ProvisionSettings& settings, const RecordOpener& openRecord,
                       ProvisionCheck& check, std::ostream& err)
{
    if (!CheckProvisionOrder(order, settings.counters, check.fileBlock, err)) return false;
    std::string error;
    if (!settings.planPath.empty()) {
        check.plan.emplace();
        if (!ReadPlanFile(settings.planPath, settings.planName, *check.plan, err)) return false;
    } else if (!settings.planName.empty()) {
        check.store = openRecord(RecordAccess::Read);
        if (!check.store) return false;
        check.plan.emplace();
        if (!ReadStoredPlan(*check.store, settings.planName, *check.plan, error)) {
            err << "plan " << TerminalText(settings.planName) << ": " << TerminalText(error) << "\n";
            return false;
        }
    }
    if (check.plan && !CheckPlanRows(order, check.fileBlock, *check.plan, error)) {
        err << "plan " << TerminalText(check.plan->name) << ": " << TerminalText(error) << "\n";
        return false;
    }
    return true;
}

bool StartProvisioning(const WriteOrder& order, const ProvisionSettings& settings, const RecordOpener& openRecord,
                       const std::string& programVersion, ProvisionStart& start, std::ostream& err)
{
    if (!CheckProvisionOrder(order, settings.counters, start.fileBlock, err)) return false;
    std::unique_ptr<RecordStore> store = openRecord(RecordAccess::Write);
    if (!store) return false;
    if (settings.HasPlan() && !EnterAndReadPlan(order, start.fileBlock, settings, *store, start.planName, err))
        return false;
    // The claims' renewal, and a hub's workers, use it too: in turn on its
    // one connection, which bench_provision measured faster for a hub than a
    // connection per worker on either engine.
    start.store = ShareOneConnection(std::move(store));
    start.source = AttemptSource{settings.stationName, settings.operatorName, programVersion, {}};
    return HashOrderFile(order.file, start.source.orderHash, err);
}
