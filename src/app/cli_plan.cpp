// The plan subcommand: a plan entered once into the record, which every
// station sharing the record then serves from; and how far it is used.

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "cli_commands.h"
#include "cli_screen.h"
#include "cli_table.h"
#include "record/provision_station.h"
#include "record/sql_connection.h"

namespace {

constexpr char kPlanHelp[] =
    "load enters the plan CSV (as provision --plan reads it) into the record,\n"
    "under NAME, by default the CSV's absolute path; provision --plan-name NAME\n"
    "then serves from it on every station that shares the record. A second\n"
    "plan of the same name is refused unless --replace, which drops the rows\n"
    "held for the new ones (the record of the units stays).\n"
    "status prints one line per plan, or for plan NAME: 'NAME<TAB>R rows<TAB>U\n"
    "used<TAB>C claimed<TAB>F free' (used by a verified unit, claimed by a unit\n"
    "being written); with --json, one JSON object.\n";

constexpr CliOption kNameOption{"--name", CliValue::Word, "NAME", "the plan's name"};
constexpr CliOption kReplaceOption{"--replace", CliValue::None, "", "replace a plan of the same name"};

int PlanLoadCommand(CliCall& call)
{
    std::ostream& out = call.out;
    std::ostream& err = call.err;
    const std::string csv = call.args.Operand(0);
    const std::string name = call.args.Value(kNameOption);
    const std::string db = call.args.Value(kDbOption);
    const bool replace = call.args.Has(kReplaceOption);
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

int PlanStatusCommand(CliCall& call)
{
    std::ostream& out = call.out;
    std::ostream& err = call.err;
    const std::string name = call.args.Operand(0);
    const std::string db = call.args.Value(kDbOption);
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
    if (call.args.Has(kJsonOption)) {
        out << JsonHead() << ",\"plans\":[";
        for (std::size_t i = 0; i < statuses.size(); ++i)
            out << (i ? "," : "") << "{\"name\":" << JsonString(statuses[i].name) << ",\"rows\":" << statuses[i].rows
                << ",\"used\":" << statuses[i].used << ",\"claimed\":" << statuses[i].claimed
                << ",\"free\":" << statuses[i].free << "}";
        out << "]}\n";
        return kCliOk;
    }
    for (const PlanStatus& status : statuses)
        out << status.name << "\t" << status.rows << " rows\t" << status.used << " used\t" << status.claimed
            << " claimed\t" << status.free << " free\n";
    return kCliOk;
}

constexpr CliOption kPlanLoadOptions[] = {kNameOption, kReplaceOption, kDbOption};
constexpr CliOperand kPlanLoadOperands[] = {{"CSV", CliValue::File}};
constexpr CliOption kPlanStatusOptions[] = {kDbOption, kJsonOption};
constexpr CliOperand kPlanStatusOperands[] = {{"NAME", CliValue::Word, false}};
constexpr const char* kPlanNotes[] = {kRecordDbHelp};

constexpr CliCommand kPlanLoadCommand{
    .name = "load",
    .synopsis = "unitsetter-cli plan load CSV [--name NAME] [--replace] [--db DB]",
    .options = kPlanLoadOptions,
    .operands = kPlanLoadOperands,
    .run = PlanLoadCommand,
};

constexpr CliCommand kPlanStatusCommand{
    .name = "status",
    .synopsis = "unitsetter-cli plan status [NAME] [--db DB] [--json]",
    .options = kPlanStatusOptions,
    .operands = kPlanStatusOperands,
    .run = PlanStatusCommand,
};

constexpr const CliCommand* kPlanSubcommands[] = {&kPlanLoadCommand, &kPlanStatusCommand};

}  // namespace

extern constinit const CliCommand kPlanCommand{
    .name = "plan",
    .synopsis = "unitsetter-cli plan load CSV [--name NAME] [--replace] [--db DB]\n"
                "unitsetter-cli plan status [NAME] [--db DB] [--json]",
    .listed = "plan load CSV | plan status",
    .summary = "a plan entered once for several stations,\n"
               "and how many of its rows are used",
    .description = kPlanHelp,
    .notes = kPlanNotes,
    .subcommands = kPlanSubcommands,
};

bool ReadPlanFile(const std::string& path, const std::string& name, ProvisionPlan& plan, std::ostream& err)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file) {
        err << path << ": the plan cannot be read\n";
        return false;
    }
    std::string planName = name;
    if (planName.empty()) {
        std::error_code ignored;
        planName = std::filesystem::absolute(path, ignored).lexically_normal().string();
        if (planName.empty()) planName = path;
    }
    if (std::string error; !ParsePlan(planName, text.str(), plan, error)) {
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

std::unique_ptr<RecordStore> OpenExistingCliRecord(const std::string& db, std::ostream& err)
{
    const std::string where = db.empty() ? DefaultRecordPath() : db;
    if (std::error_code error; !where.empty() && !IsPostgresUri(where) && !std::filesystem::exists(where, error)) {
        err << "the record cannot be opened: " << where << " does not exist\n";
        return nullptr;
    }
    return OpenCliRecord(db, err);
}
