// The history subcommand: what the provisioning record holds, filtered for a
// lot report ("which units got this value?").

#include <charconv>
#include <ostream>

#include "cli_commands.h"
#include "cli_screen.h"
#include "common/safe_text.h"
#include "files/file_replace.h"
#include "files/property_file_texts.h"
#include "files/property_file_writer.h"
#include "form/item_keys.h"
#include "form/unit_types.h"
#include "record/record_store.h"
#include "record/record_uri.h"

namespace {

constexpr char kHistoryUsage[] =
    "usage: unitsetter-cli history [SERIAL] [--where KEY=VALUE]... [--plan NAME] [--row N]\n"
    "           [--station NAME] [--operator NAME] [--since TIME] [--until TIME] [--json | --csv]\n"
    "           [--db DB]\n"
    "       unitsetter-cli history --block ID [--before] [-o FILE] [--db DB]\n"
    "Shows what provision recorded, newest first, for every unit or the one\n"
    "with serial number SERIAL: one line per attempt, 'ID TIME STATION SERIAL\n"
    "TYPE OUTCOME', then 'by OPERATOR', 'row N' when a plan row was given, the\n"
    "verification and the values written (KEY=VALUE), or why it failed or was\n"
    "refused. Text from the record is shown with control characters escaped.\n"
    "The filters take the attempts that match all of them: --where KEY=VALUE\n"
    "those that wrote VALUE (as history shows it) to item KEY, --plan and --row\n"
    "those given that plan or row, --station and --operator those of that\n"
    "station or operator, --since and --until those from TIME on and up to and\n"
    "including TIME. A TIME is UTC, as history shows it: 2026-12-15, or\n"
    "2026-12-15T18, 2026-12-15T18:20 or 2026-12-15T18:20:29.\n"
    "--json prints a JSON array, one object per attempt, with the operator, the\n"
    "program's version and the SHA-256 of the order file; --csv prints the same\n"
    "as CSV with a header line, for a lot report. Exit status 1 when SERIAL or a\n"
    "filter was given and no attempt matches.\n"
    "--block ID prints the block that attempt ID left on its unit (as read\n"
    "back) as TI-TXT, or with --before the block the unit had before; with -o\n"
    "FILE it is saved to FILE. A replacement unit is set up the same way with\n"
    "'unitsetter-cli write FILE --all'.\n";

constexpr char kNoMatchText[] = "no attempt in the record matches";
constexpr char kCsvHeader[] =
    "id,time,station,operator,serial,type,plan,row,outcome,verification,values,detail,version,order_sha256";

std::string HistoryUsage() { return std::string(kHistoryUsage) + kRecordDbHelp; }

struct HistoryOptions {
    HistoryFilter filter;
    bool json = false;
    bool csv = false;
    std::string dbPath;
    std::optional<std::int64_t> blockId;
    bool before = false;
    std::string outputPath;
};

// A whole positive number, or none.
std::optional<std::int64_t> PositiveNumber(const std::string& text)
{
    std::int64_t number = 0;
    const auto [next, failed] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (failed != std::errc() || next != text.data() + text.size() || number <= 0) return std::nullopt;
    return number;
}

// Returns -1 to go on.
int ParseHistoryArgs(const std::vector<std::string>& args, HistoryOptions& options, std::ostream& out,
                     std::ostream& err)
{
    const auto fail = [&](const std::string& why) {
        err << why << "\n" << HistoryUsage();
        return kCliUsage;
    };
    if (args.size() == 1 && args[0] == "--help") {
        out << HistoryUsage();
        return kCliOk;
    }
    HistoryFilter& filter = options.filter;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size() && !args[i + 1].empty();
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--csv") {
            options.csv = true;
        } else if (arg == "--before") {
            options.before = true;
        } else if (arg == "--db" && hasValue) {
            options.dbPath = args[++i];
        } else if (arg == "-o" && hasValue) {
            options.outputPath = args[++i];
        } else if (arg == "--block" && hasValue) {
            const std::string& text = args[++i];
            options.blockId = PositiveNumber(text);
            if (!options.blockId) return fail("--block takes an attempt's ID, not '" + text + "'");
        } else if (arg == "--where" && hasValue) {
            const std::string& entry = args[++i];
            const std::size_t equals = entry.find('=');
            if (equals == std::string::npos || equals == 0) return fail("--where takes KEY=VALUE, not '" + entry + "'");
            const std::string key = entry.substr(0, equals);
            if (FindItemKey(key) == nullptr) return fail("no item is called '" + key + "' (unitsetter-cli items lists them)");
            filter.values.emplace_back(key, entry.substr(equals + 1));
        } else if (arg == "--plan" && hasValue) {
            filter.plan = args[++i];
        } else if (arg == "--row" && hasValue) {
            const std::optional<std::int64_t> row = PositiveNumber(args[++i]);
            if (!row || *row > INT32_MAX) return fail("--row takes a plan row's number, not '" + args[i] + "'");
            filter.planRow = static_cast<int>(*row);
        } else if (arg == "--station" && hasValue) {
            filter.station = args[++i];
        } else if (arg == "--operator" && hasValue) {
            filter.operatorName = args[++i];
        } else if ((arg == "--since" || arg == "--until") && hasValue) {
            const std::string& time = args[++i];
            if (!IsRecordTimePrefix(time))
                return fail(arg + " takes a UTC time such as 2026-12-15 or 2026-12-15T18:20, not '" + time + "'");
            (arg == "--since" ? filter.since : filter.until) = time;
        } else if (arg.rfind("-", 0) == 0 || arg.empty() || !filter.serial.empty()) {
            return fail("unknown, incomplete or unexpected argument '" + arg + "'");
        } else {
            filter.serial = arg;
        }
    }
    if (std::string why; !CheckRecordName(options.dbPath, why)) return fail(why);
    if (options.json && options.csv) return fail("--json and --csv exclude each other");
    if (options.blockId && (options.json || options.csv || !filter.Empty()))
        return fail("--block takes neither SERIAL, a filter, --json nor --csv");
    if (!options.blockId && (options.before || !options.outputPath.empty()))
        return fail("--before and -o go with --block");
    return -1;
}

std::string TypeText(const std::optional<int>& type)
{
    return type ? UnitTypeCode(static_cast<std::uint32_t>(*type)) : "-";
}

// Every text comes from the record, which may be another station's.
void PrintAttempt(const ProvisionAttempt& attempt, std::ostream& out)
{
    out << attempt.id << "\t" << TerminalText(attempt.time) << "\t" << TerminalText(attempt.station) << "\t"
        << TerminalText(attempt.serial) << "\t" << TypeText(attempt.unitType) << "\t" << TerminalText(attempt.outcome);
    if (!attempt.operatorName.empty()) out << "\tby " << TerminalText(attempt.operatorName);
    if (attempt.planRow) out << "\trow " << *attempt.planRow;
    if (!attempt.verification.empty()) out << "\tread back: " << TerminalText(attempt.verification);
    for (const auto& [key, value] : attempt.values) out << "\t" << TerminalText(key) << "=" << TerminalText(value);
    if (!attempt.detail.empty()) out << "\t" << TerminalText(attempt.detail);
    out << "\n";
}

void PrintAttemptJson(const ProvisionAttempt& attempt, std::ostream& out)
{
    const auto optionalInt = [](const std::optional<int>& value) {
        return value ? std::to_string(*value) : std::string("null");
    };
    out << "{\"id\":" << attempt.id << ",\"time\":" << JsonString(attempt.time)
        << ",\"station\":" << JsonString(attempt.station) << ",\"operator\":" << JsonString(attempt.operatorName)
        << ",\"serial\":" << JsonString(attempt.serial) << ",\"unitType\":" << optionalInt(attempt.unitType)
        << ",\"plan\":" << JsonString(attempt.plan) << ",\"planRow\":" << optionalInt(attempt.planRow)
        << ",\"values\":{";
    for (std::size_t i = 0; i < attempt.values.size(); ++i)
        out << (i ? "," : "") << JsonString(attempt.values[i].first) << ":" << JsonString(attempt.values[i].second);
    out << "},\"verification\":" << JsonString(attempt.verification) << ",\"outcome\":" << JsonString(attempt.outcome)
        << ",\"detail\":" << JsonString(attempt.detail) << ",\"version\":" << JsonString(attempt.programVersion)
        << ",\"orderSha256\":" << JsonString(attempt.orderHash) << ",\"blockBefore\":"
        << (attempt.blockBefore ? JsonString(BlockHex(*attempt.blockBefore)) : "null")
        << ",\"blockAfter\":" << (attempt.blockAfter ? JsonString(BlockHex(*attempt.blockAfter)) : "null") << "}";
}

void PrintAttemptCsv(const ProvisionAttempt& attempt, std::ostream& out)
{
    out << attempt.id << "," << CsvCell(attempt.time) << "," << CsvCell(attempt.station) << ","
        << CsvCell(attempt.operatorName) << "," << CsvCell(attempt.serial) << "," << TypeText(attempt.unitType) << ","
        << CsvCell(attempt.plan) << "," << (attempt.planRow ? std::to_string(*attempt.planRow) : "") << ","
        << CsvCell(attempt.outcome) << "," << CsvCell(attempt.verification) << "," << CsvCell(ValuesText(attempt.values))
        << "," << CsvCell(attempt.detail) << "," << CsvCell(attempt.programVersion) << "," << CsvCell(attempt.orderHash)
        << "\n";
}

int PrintBlock(RecordStore& store, const HistoryOptions& options, std::ostream& out, std::ostream& err)
{
    std::optional<ProvisionAttempt> attempt;
    std::string error;
    if (!store.FindAttempt(*options.blockId, attempt, error)) {
        err << "the record cannot be read: " << TerminalText(error) << "\n";
        return kCliFailed;
    }
    const std::optional<PropertyBlock>& block =
        !attempt ? std::nullopt : options.before ? attempt->blockBefore : attempt->blockAfter;
    if (!block) {
        err << "attempt " << *options.blockId << (attempt ? " recorded no such block\n" : " is not in the record\n");
        return kCliFailed;
    }
    const std::string text = FormatPropertyFile(*block);
    if (options.outputPath.empty()) {
        out << text;
        return kCliOk;
    }
    if (!ReplaceFileContents(options.outputPath, text, &error)) {
        err << kPropertyFileSaveFailedText << " (" << error << ")\n";
        return kCliFailed;
    }
    out << kPropertyFileSavedText << "\n";
    return kCliOk;
}

}  // namespace

int CliHistory(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    HistoryOptions options;
    if (const int status = ParseHistoryArgs(args, options, out, err); status >= 0) return status;
    int status = kCliOk;
    const std::unique_ptr<RecordStore> store = OpenCliRecord(options.dbPath, RecordAccess::Read, err, status);
    if (!store) return status;
    if (options.blockId) return PrintBlock(*store, options, out, err);
    std::vector<ProvisionAttempt> attempts;
    if (std::string error; !store->History(options.filter, attempts, error)) {
        err << "the record cannot be read: " << TerminalText(error) << "\n";
        return kCliFailed;
    }
    if (options.json) out << "[";
    if (options.csv) out << kCsvHeader << "\n";
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        if (options.json) {
            out << (i ? "," : "");
            PrintAttemptJson(attempts[i], out);
        } else if (options.csv) {
            PrintAttemptCsv(attempts[i], out);
        } else {
            PrintAttempt(attempts[i], out);
        }
    }
    if (options.json) out << "]\n";
    if (attempts.empty() && !options.filter.Empty()) {
        err << kNoMatchText << "\n";
        return kCliFailed;
    }
    return kCliOk;
}
