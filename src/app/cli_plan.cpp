// The plan subcommand: a plan entered once into the record, which every
// station sharing the record then serves from; and how far it is used.

#include <filesystem>
#include <ostream>

#include "cli_commands.h"
#include "common/bounded_file.h"
#include "common/safe_text.h"
#include "record/provision_station.h"
#include "record/sql_connection.h"

namespace {

constexpr char kPlanUsage[] =
    "usage: unitsetter-cli plan load CSV [--name NAME] [--replace] [--db DB]\n"
    "       unitsetter-cli plan status [NAME] [--db DB]\n"
    "load enters the plan CSV (as provision --plan reads it) into the record,\n"
    "under NAME, by default the CSV's absolute path; provision --plan-name NAME\n"
    "then serves from it on every station that shares the record. Every value\n"
    "is typed into its item as provision types it, on a unit type that shows\n"
    "the item, and a plan with a value no unit would take is refused. A second\n"
    "plan of the same name is refused unless --replace, which drops the rows\n"
    "held for the new ones (the record of the units stays); a row a unit took\n"
    "stays used wherever the new plan holds it again, so reloading a plan never\n"
    "gives its values to a second unit. A record that is not there yet is\n"
    "created, and that is said.\n"
    "status prints one line per plan, or for plan NAME: 'NAME<TAB>R rows<TAB>U\n"
    "used<TAB>C claimed<TAB>F free' (used by a verified unit, claimed by a unit\n"
    "being written). It reads the record without changing it, and exit status 1\n"
    "says there is no record or no such plan.\n";

std::string PlanUsage() { return std::string(kPlanUsage) + kRecordDbHelp; }

int PlanUsageError(const std::string& why, std::ostream& err)
{
    err << why << "\n" << PlanUsage();
    return kCliUsage;
}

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
            return PlanUsageError("unknown, incomplete or unexpected argument '" + args[i] + "'", err);
        } else {
            csv = args[i];
        }
    }
    if (csv.empty()) return PlanUsageError("plan load needs CSV", err);
    if (std::string why; !CheckRecordName(db, why)) return PlanUsageError(why, err);
    ProvisionPlan plan;
    if (!ReadPlanFile(csv, name, plan, err)) return kCliFailed;
    // A value no unit would take never reaches a record that stations share.
    if (std::string why; !CheckPlanValues(plan, why)) {
        err << csv << ": " << why << "\n";
        return kCliFailed;
    }
    int status = kCliOk;
    const std::unique_ptr<RecordStore> store = OpenCliRecord(db, RecordAccess::Write, err, status);
    if (!store) return status;
    std::string error;
    if (!store->EnterPlan(ToStoredPlan(plan), replace ? PlanEntry::Replace : PlanEntry::Refuse, error)) {
        err << csv << ": " << TerminalText(error) << (replace ? "" : " (--replace replaces it)") << "\n";
        return kCliFailed;
    }
    out << TerminalText(plan.name) << ": " << plan.rows.size() << " rows entered into " << store->Name();
    std::vector<PlanStatus> statuses;
    if (replace && store->PlanStatuses(plan.name, statuses, error) && statuses.size() == 1 && statuses[0].used > 0)
        out << ", " << statuses[0].used << " of them used already by the units that took them";
    out << "\n";
    return kCliOk;
}

int PlanStatusCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string name, db;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--db" && i + 1 < args.size() && !args[i + 1].empty()) {
            db = args[++i];
        } else if (args[i].rfind("-", 0) == 0 || args[i].empty() || !name.empty()) {
            return PlanUsageError("unknown, incomplete or unexpected argument '" + args[i] + "'", err);
        } else {
            name = args[i];
        }
    }
    if (std::string why; !CheckRecordName(db, why)) return PlanUsageError(why, err);
    int status = kCliOk;
    const std::unique_ptr<RecordStore> store = OpenCliRecord(db, RecordAccess::Read, err, status);
    if (!store) return status;
    std::vector<PlanStatus> statuses;
    std::string error;
    if (!store->PlanStatuses(name, statuses, error)) {
        err << "the record cannot be read: " << TerminalText(error) << "\n";
        return kCliFailed;
    }
    if (!name.empty() && statuses.empty()) {
        err << "the record holds no plan named " << TerminalText(name) << "\n";
        return kCliFailed;
    }
    // Plan names in a shared record are any station's.
    for (const PlanStatus& plan : statuses)
        out << TerminalText(plan.name) << "\t" << plan.rows << " rows\t" << plan.used << " used\t" << plan.claimed
            << " claimed\t" << plan.free << " free\n";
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
        err << path << ": " << TerminalText(error) << "\n";
        return false;
    }
    return true;
}

std::unique_ptr<RecordStore> OpenCliRecord(const std::string& db, RecordAccess access, std::ostream& err, int& status)
{
    const std::string where = db.empty() ? DefaultRecordPath() : db;
    if (where.empty()) {
        err << "no place for the record: give --db DB (neither XDG_DATA_HOME nor HOME is set)\n";
        status = kCliUsage;
        return nullptr;
    }
    std::string error;
    RecordOpening opening;
    std::unique_ptr<RecordStore> store = OpenRecordStore(where, error, access, &opening);
    if (!store) {
        err << (opening.missing ? "no record to read: " : "the record cannot be opened: ") << TerminalText(error)
            << "\n";
        status = opening.missing ? kCliFailed : kCliUsage;
        return nullptr;
    }
    if (opening.created) err << "a new record was created: " << TerminalText(store->Name()) << "\n";
    return store;
}
