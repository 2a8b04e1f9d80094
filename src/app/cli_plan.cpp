// The plan subcommand: a plan entered once into the record, which every
// station sharing the record then serves from; and how far it is used.

#include <optional>
#include <ostream>

#include "cli_commands.h"
#include "cli_screen.h"
#include "cli_table.h"
#include "common/safe_text.h"
#include "record/provision_setup.h"
#include "record/provision_station.h"
#include "record/sql_connection.h"

namespace {

// Enters a plan CSV into the provisioning record and reports how many rows of the stored plans are
// used, claimed or free. Loading reads the file, checks its values and only then opens the record
// for writing; status opens it for reading. Both go through OpenCliRecord, which picks the
// record's place, reports a failed opening and sets the exit status for it. The history command
// opens its record the same way.
constexpr char kPlanHelp[] =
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
    "being written); with --json, one JSON object. It reads the record without\n"
    "changing it, and exit status 1 says there is no record or no such plan.\n";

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
    // Checked before any file is read, so a bad --db is reported as a usage error whatever the CSV
    // holds.
    if (std::string why; !CheckRecordName(db, why)) return call.Usage(why);
    ProvisionPlan plan;
    // The reader is given the error stream and reports its own trouble, so nothing is added here.
    if (!ReadPlanFile(csv, name, plan, err)) return kCliFailed;
    // A value no unit would take never reaches a record that stations share.
    if (std::string why; !CheckPlanValues(plan, why)) {
        err << csv << ": " << TerminalText(why) << "\n";
        return kCliFailed;
    }
    int status = kCliOk;
    // Opening for writing may create the record, so it comes after the checks: a refused plan
    // leaves no new, empty record behind.
    const std::unique_ptr<RecordStore> store = OpenCliRecord(db, RecordAccess::Write, err, status, call.stop);
    if (!store) return status;
    std::string error;
    // Without --replace a stored plan of this name makes the call fail; the choice is passed on so
    // that the store itself decides.
    if (!store->EnterPlan(ToStoredPlan(plan), replace ? PlanEntry::Replace : PlanEntry::Refuse, error)) {
        err << csv << ": " << TerminalText(error) << (replace ? "" : " (--replace replaces it)") << "\n";
        return kCliFailed;
    }
    out << TerminalText(plan.name) << ": " << plan.rows.size() << " rows entered into " << store->Name();
    std::vector<PlanStatus> statuses;
    // Asked with plan.name, because name is empty when --name was not given. The plan is already
    // entered at this point, so a failed query only drops this remark and the command still
    // succeeds. For a plan of 100 rows of which 3 were taken before, the line ends with ", 3 of
    // them used already by the units that took them".
    if (replace && store->PlanStatuses(plan.name, statuses, error) && statuses.size() == 1 && statuses[0].used > 0)
        out << ", " << statuses[0].used << " of them used already by the units that took them";
    out << "\n";
    return kCliOk;
}

int PlanStatusCommand(CliCall& call)
{
    std::ostream& out = call.out;
    std::ostream& err = call.err;
    // Empty when no operand was given, which asks the store for all plans.
    const std::string name = call.args.Operand(0);
    const std::string db = call.args.Value(kDbOption);
    if (std::string why; !CheckRecordName(db, why)) return call.Usage(why);
    int status = kCliOk;
    const std::unique_ptr<RecordStore> store = OpenCliRecord(db, RecordAccess::Read, err, status, call.stop);
    if (!store) return status;
    std::vector<PlanStatus> statuses;
    std::string error;
    if (!store->PlanStatuses(name, statuses, error)) {
        err << kRecordUnreadableText << TerminalText(error) << "\n";
        return kCliFailed;
    }
    // Only a named plan can be missing. Without a name an empty list is a valid answer: the line
    // form prints nothing, the JSON form an empty array, and the status is success.
    if (!name.empty() && statuses.empty()) {
        err << "the record holds no plan named " << TerminalText(name) << "\n";
        return kCliFailed;
    }
    if (call.args.Has(kJsonOption)) {
        // The comma continues the object that JsonHead opened; the closing line below ends the
        // array and then that object.
        out << JsonHead() << ",\"plans\":[";
        for (std::size_t i = 0; i < statuses.size(); ++i)
            out << (i ? "," : "") << "{\"name\":" << JsonString(statuses[i].name) << ",\"rows\":" << statuses[i].rows
                << ",\"used\":" << statuses[i].used << ",\"claimed\":" << statuses[i].claimed
                << ",\"free\":" << statuses[i].free << "}";
        out << "]}\n";
        return kCliOk;
    }
    // Plan names in a shared record are any station's.
    for (const PlanStatus& plan : statuses)
        out << TerminalText(plan.name) << "\t" << plan.rows << " rows\t" << plan.used << " used\t" << plan.claimed
            << " claimed\t" << plan.free << " free\n";
    return kCliOk;
}

constexpr CliOption kPlanLoadOptions[] = {kNameOption, kReplaceOption, kDbOption};
constexpr CliOperand kPlanLoadOperands[] = {{"CSV", CliValue::File}};
constexpr CliOption kPlanStatusOptions[] = {kDbOption, kJsonOption};
// The false makes NAME optional, as the brackets in the synopsis show.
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

// kPlanCommand sets no run function of its own, so a new subcommand has to be listed here to be
// reached.
constexpr const CliCommand* kPlanSubcommands[] = {&kPlanLoadCommand, &kPlanStatusCommand};

}  // namespace

// The synopsis repeats the lines of the two subcommands by hand, so a changed option has to be
// changed in both places.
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

// Returns the opened store, owned by the caller, or null after writing the reason to err. status
// is set only when null is returned, so callers start it at success and return it as it is. stop
// may be null.
std::unique_ptr<RecordStore> OpenCliRecord(const std::string& db, RecordAccess access, std::ostream& err, int& status,
                                           CliStop* stop)
{
    // An explicit --db wins; the default is used only when it is empty, and that can be empty too.
    const std::string where = db.empty() ? DefaultRecordPath() : db;
    if (where.empty()) {
        err << "no place for the record: give --db DB (neither XDG_DATA_HOME nor HOME is set)\n";
        status = kCliUsage;
        return nullptr;
    }
    std::string error;
    RecordOpening opening;
    // Hands the database the address of the stop flag and the descriptor, not a copy of the flag,
    // so an interrupt that comes later is still seen. The CliStop must therefore outlive the
    // store.
    const DatabaseStop ends = stop ? DatabaseStop{&stop->flag, stop->fd} : DatabaseStop{};
    std::unique_ptr<RecordStore> store = OpenRecordStore(where, error, access, &opening, ends);
    if (!store) {
        err << (opening.missing ? kNoRecordToReadText : kRecordUnopenedText) << TerminalText(error) << "\n";
        // A missing record is an answer a script can act on and gives the plain failure status;
        // one that is there but cannot be opened gives the status used for wrong arguments.
        status = opening.missing ? kCliFailed : kCliUsage;
        return nullptr;
    }
    // Said on the error stream, so the command's own output stays free of it. It also shows a
    // mistyped --db that made a new record.
    if (opening.created) err << kRecordCreatedText << TerminalText(store->Name()) << "\n";
    return store;
}
