// The plan subcommand: a plan entered once into the record, which every
// station sharing the record then serves from; and how far it is used.

#include <filesystem>
#include <ostream>
#include <optional>

#include "cli_commands.h"
#include "files/bounded_file.h"
#include "record/provision_station.h"
#include "record/sql_connection.h"

namespace {

constexpr char kPlanUsage[] =
    "usage: unitsetter-cli plan load CSV [--name NAME] [--replace] [--db DB]\n"
    "       unitsetter-cli plan status [NAME] [--db DB]\n"
    "load enters the plan CSV (as provision --plan reads it) into the record,\n"
    "under NAME, by default the CSV's absolute path; provision --plan-name NAME\n"
    "then serves from it on every station that shares the record. A second\n"
    "plan of the same name is refused unless --replace, which drops the rows\n"
    "held for the new ones (the record of the units stays).\n"
    "status prints one line per plan, or for plan NAME: 'NAME<TAB>R rows<TAB>U\n"
    "used<TAB>C claimed<TAB>F free' (used by a verified unit, claimed by a unit\n"
    "being written).\n";

std::string PlanUsage() { return std::string(kPlanUsage) + kRecordDbHelp; }

int PlanLoadCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string csv, name, db;
    bool replace = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size() && !args[i + 1].empty();
        if (args[i] == "--name" && hasValue) {
            name = args[++i];
        } else if (args[i] == "--db" && hasValue) {
            db = args[++i];
        } else if (args[i] == "--replace") {
            replace = true;
        } else if (args[i].rfind("-", 0) == 0 || args[i].empty() || !csv.empty()) {
            err << "unknown, incomplete or unexpected argument '" << args[i] << "'\n" << PlanUsage();
            return kCliUsage;
        } else {
            csv = args[i];
        }
    }
    if (csv.empty()) {
        err << "plan load needs CSV\n" << PlanUsage();
        return kCliUsage;
    }
    ProvisionPlan plan;
    if (!ReadPlanFile(csv, name, plan, err)) return kCliFailed;
    const std::unique_ptr<RecordStore> store = OpenCliRecord(db, err);
    if (!store) return kCliUsage;
    std::string error;
    if (!store->EnterPlan(ToStoredPlan(plan), replace ? PlanEntry::Replace : PlanEntry::Refuse, error)) {
        err << csv << ": " << error << (replace ? "" : " (--replace replaces it)") << "\n";
        return kCliFailed;
    }
    out << plan.name << ": " << plan.rows.size() << " rows entered into " << store->Name() << "\n";
    return kCliOk;
}

int PlanStatusCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string name, db;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--db" && i + 1 < args.size() && !args[i + 1].empty()) {
            db = args[++i];
        } else if (args[i].rfind("-", 0) == 0 || args[i].empty() || !name.empty()) {
            err << "unknown, incomplete or unexpected argument '" << args[i] << "'\n" << PlanUsage();
            return kCliUsage;
        } else {
            name = args[i];
        }
    }
    const std::unique_ptr<RecordStore> store = OpenCliRecord(db, err);
    if (!store) return kCliUsage;
    std::vector<PlanStatus> statuses;
    std::string error;
    if (!store->PlanStatuses(name, statuses, error)) {
        err << "the record cannot be read: " << error << "\n";
        return kCliFailed;
    }
    if (!name.empty() && statuses.empty()) {
        err << "the record holds no plan named " << name << "\n";
        return kCliFailed;
    }
    for (const PlanStatus& status : statuses)
        out << status.name << "\t" << status.rows << " rows\t" << status.used << " used\t" << status.claimed
            << " claimed\t" << status.free << " free\n";
    return kCliOk;
}

}  // namespace

int CliPlan(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.size() == 1 && args[0] == "--help") {
        out << PlanUsage();
        return kCliOk;
    }
    const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    if (!args.empty() && args[0] == "load") return PlanLoadCommand(rest, out, err);
    if (!args.empty() && args[0] == "status") return PlanStatusCommand(rest, out, err);
    err << "plan takes load or status\n" << PlanUsage();
    return kCliUsage;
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
        err << path << ": " << error << "\n";
        return false;
    }
    return true;
}

std::unique_ptr<RecordStore> OpenCliRecord(const std::string& db, std::ostream& err)
{
    const std::string where = db.empty() ? DefaultRecordPath() : db;
    if (where.empty()) {
        err << "no place for the record: give --db DB (neither XDG_DATA_HOME nor HOME is set)\n";
        return nullptr;
    }
    std::string error;
    std::unique_ptr<RecordStore> store = OpenRecordStore(where, error);
    if (!store) err << "the record cannot be opened: " << error << "\n";
    return store;
}
