// The history subcommand: what the provisioning record holds, filtered for a
// lot report ("which units got this value?").

#include <charconv>
#include <ostream>

#include "cli_commands.h"
#include "cli_screen.h"
#include "cli_table.h"
#include "common/safe_text.h"
#include "files/file_replace.h"
#include "files/property_file_texts.h"
#include "files/property_file_writer.h"
#include "form/item_keys.h"
#include "form/unit_types.h"
#include "record/attempt_csv.h"
#include "record/record_store.h"
#include "record/record_uri.h"

namespace {

// Turns the arguments into a filter over the provisioning record and prints the matching attempts
// as lines, JSON or CSV, or else prints or saves the block of one attempt. The arguments are
// parsed and checked first, and the record is then opened for reading. With a block ID a single
// attempt is looked up; otherwise the whole result is fetched into memory before the first attempt
// is printed, so a failed query prints no partial list. Recorded text is escaped for the form it
// is printed in, by TerminalText for lines and by JsonString for JSON.
constexpr char kHistoryHelp[] =
    "Shows what provision recorded, newest first, for every unit or the one\n"
    "with serial number SERIAL: one line per attempt, 'ID TIME STATION SERIAL\n"
    "TYPE OUTCOME', then 'row N' when a plan row was given, the verification\n"
    "and the values written (KEY=VALUE), or why it failed or was refused, and\n"
    "'by OPERATOR'. Text from the record is shown with control characters\n"
    "escaped.\n"
    "The filters take the attempts that match all of them: --where KEY=VALUE\n"
    "those that wrote VALUE (as history shows it) to item KEY, --plan-name and\n"
    "--row those given that plan or row, --station and --operator those of that\n"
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

// The parser asks for options by these constants and kHistoryOptions lists them, so a new option
// needs its constant, an entry there and a step in ParseHistoryArgs.
constexpr CliOption kCsvOption{"--csv", CliValue::None, "", "print CSV"};
constexpr CliOption kBlockOption{"--block", CliValue::Word, "ID", "print the block attempt ID left"};
constexpr CliOption kBeforeOption{"--before", CliValue::None, "", "the block before the attempt"};
constexpr CliOption kWhereOption{"--where", CliValue::ItemEntry, "KEY=VALUE", "attempts that wrote VALUE to KEY"};
constexpr CliOption kHistoryPlanOption{"--plan-name", CliValue::Word, "NAME", "attempts given a row of the plan"};
constexpr CliOption kRowOption{"--row", CliValue::Word, "N", "attempts given plan row N"};
constexpr CliOption kStationOption{"--station", CliValue::Word, "NAME", "attempts of the station"};
constexpr CliOption kOperatorOption{"--operator", CliValue::Word, "NAME", "attempts of the operator"};
constexpr CliOption kSinceOption{"--since", CliValue::Word, "TIME", "attempts from TIME (UTC) on"};
constexpr CliOption kUntilOption{"--until", CliValue::Word, "TIME", "attempts up to TIME (UTC)"};

// A set blockId selects the block path; before and outputPath count only there, and
// ParseHistoryArgs refuses them without it. An empty dbPath makes OpenCliRecord take the default
// place.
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
    // The parse must also end at the end of the text: "12x" yields 12 but stops at the x and is
    // refused. Empty text and a number too large for 64 bits come back as errors, and "0" and "-3"
    // fail the last test.
    if (failed != std::errc() || next != text.data() + text.size() || number <= 0) return std::nullopt;
    return number;
}

// Returns -1 to go on.
int ParseHistoryArgs(const CliCall& call, HistoryOptions& options)
{
    const CliArgs& args = call.args;
    HistoryFilter& filter = options.filter;
    // The serial is part of the filter, so the later filter.Empty() tests cover SERIAL along with
    // the filter options.
    filter.serial = args.Operand(0);
    options.json = args.Has(kJsonOption);
    options.csv = args.Has(kCsvOption);
    options.dbPath = args.Value(kDbOption);
    options.before = args.Has(kBeforeOption);
    options.outputPath = args.Value(kOutputOption);
    // Presence is asked apart from the value, so an unusable ID becomes a usage error and does not
    // fall through to the listing.
    if (args.Has(kBlockOption)) {
        options.blockId = PositiveNumber(args.Value(kBlockOption));
        if (!options.blockId) return call.Usage("--block takes an attempt's ID, not " + CliQuoted(args.Value(kBlockOption)));
    }
    for (const std::string& entry : args.Values(kWhereOption)) {
        // The first '=' splits the entry, so the value may hold more of them: K=a=b gives key K
        // and value a=b. "K=" asks for an empty value, while "=x" has no key and is refused.
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos || equals == 0) return call.Usage("--where takes KEY=VALUE, not " + CliQuoted(entry));
        const std::string key = entry.substr(0, equals);
        // An unknown key is refused here; otherwise a mistyped one would look like a search
        // without a match.
        if (FindItemKey(key) == nullptr)
            return call.Usage("no item is called " + CliQuoted(key) + " (unitsetter-cli items lists them)");
        // Each --where adds a pair, and no earlier one is replaced, even for the same key.
        filter.values.emplace_back(key, entry.substr(equals + 1));
    }
    filter.plan = args.Value(kHistoryPlanOption);
    if (args.Has(kRowOption)) {
        const std::optional<std::int64_t> row = PositiveNumber(args.Value(kRowOption));
        // The filter holds the row as an int while the parse is 64 bits wide, so 2147483648 is
        // refused here before the cast below could change it.
        if (!row || *row > INT32_MAX)
            return call.Usage("--row takes a plan row's number, not " + CliQuoted(args.Value(kRowOption)));
        filter.planRow = static_cast<int>(*row);
    }
    filter.station = args.Value(kStationOption);
    filter.operatorName = args.Value(kOperatorOption);
    // Both bounds share one check. The option's address tells which one is in hand, and its name
    // goes into the message.
    for (const CliOption* option : {&kSinceOption, &kUntilOption}) {
        const std::string time = args.Value(*option);
        // Empty text stands for no bound and skips the check, so the filter field stays empty too.
        if (!time.empty() && !IsRecordTimePrefix(time))
            return call.Usage(std::string(option->name) + " takes a UTC time such as 2026-12-15 or 2026-12-15T18:20, not " +
                              CliQuoted(time));
        (option == &kSinceOption ? filter.since : filter.until) = time;
    }
    if (std::string why; !CheckRecordName(options.dbPath, why)) return call.Usage(why);
    if (options.json && options.csv) return call.Usage("--json and --csv exclude each other");
    // The checks of combinations come last because they need the filter complete; a serial alone
    // is enough to clash with --block.
    if (options.blockId && (options.json || options.csv || !filter.Empty()))
        return call.Usage("--block takes neither SERIAL, a filter, --json nor --csv");
    // Without --block these two would have no effect, so they are refused and not silently
    // dropped.
    if (!options.blockId && (options.before || !options.outputPath.empty()))
        return call.Usage("--before and -o go with --block");
    return -1;
}

// Every text comes from the record, which may be another station's.
void PrintAttempt(const ProvisionAttempt& attempt, std::ostream& out)
{
    // The first six columns are printed for every attempt. The later ones are left out when the
    // attempt has nothing for them, so their position shifts from line to line and a reader cannot
    // count on it.
    out << attempt.id << "\t" << TerminalText(attempt.time) << "\t" << TerminalText(attempt.station) << "\t"
        << TerminalText(attempt.serial) << "\t" << AttemptTypeCode(attempt.unitType) << "\t" << TerminalText(attempt.outcome);
    if (attempt.planRow) out << "\trow " << *attempt.planRow;
    if (!attempt.verification.empty()) out << "\tread back: " << TerminalText(attempt.verification);
    for (const auto& [key, value] : attempt.values) out << "\t" << TerminalText(key) << "=" << TerminalText(value);
    if (!attempt.detail.empty()) out << "\t" << TerminalText(attempt.detail);
    if (!attempt.operatorName.empty()) out << "\tby " << TerminalText(attempt.operatorName);
    if (!attempt.port.empty()) out << "\tport " << TerminalText(attempt.port);
    out << "\n";
}

void PrintAttemptJson(const ProvisionAttempt& attempt, std::ostream& out)
{
    // An absent number is written as null, which keeps it apart from a recorded 0.
    const auto optionalInt = [](const std::optional<int>& value) {
        return value ? std::to_string(*value) : std::string("null");
    };
    out << "{\"id\":" << attempt.id << ",\"time\":" << JsonString(attempt.time)
        << ",\"station\":" << JsonString(attempt.station) << ",\"operator\":" << JsonString(attempt.operatorName)
        << ",\"serial\":" << JsonString(attempt.serial) << ",\"port\":" << JsonString(attempt.port)
        << ",\"unitType\":" << optionalInt(attempt.unitType)
        << ",\"plan\":" << JsonString(attempt.plan) << ",\"planRow\":" << optionalInt(attempt.planRow)
        << ",\"values\":{";
    // The pairs become members of one object in their stored order, with a comma before each but
    // the first: A=1 and B=2 give {"A":"1","B":"2"}, and no values give {}.
    for (std::size_t i = 0; i < attempt.values.size(); ++i)
        out << (i ? "," : "") << JsonString(attempt.values[i].first) << ":" << JsonString(attempt.values[i].second);
    out << "},\"verification\":" << JsonString(attempt.verification) << ",\"outcome\":" << JsonString(attempt.outcome)
        << ",\"detail\":" << JsonString(attempt.detail) << ",\"version\":" << JsonString(attempt.programVersion)
        << ",\"orderSha256\":" << JsonString(attempt.orderHash) << ",\"blockBefore\":"
        << (attempt.blockBefore ? JsonString(BlockHex(*attempt.blockBefore)) : "null")
        << ",\"blockAfter\":" << (attempt.blockAfter ? JsonString(BlockHex(*attempt.blockAfter)) : "null") << "}";
}

int PrintBlock(RecordStore& store, const HistoryOptions& options, std::ostream& out, std::ostream& err)
{
    // The lookup has two ways to find nothing: a false return is a record that could not be read,
    // while true with attempt still empty is an ID the record does not hold.
    std::optional<ProvisionAttempt> attempt;
    std::string error;
    if (!store.FindAttempt(*options.blockId, attempt, error)) {
        err << kRecordUnreadableText << TerminalText(error) << "\n";
        return kCliFailed;
    }
    // One branch is nullopt, so the expression makes a temporary optional holding a copy of the
    // block, and the reference keeps it alive to the end of the function. The attempt is tested
    // first because its blocks may not be touched when it is empty.
    const std::optional<PropertyBlock>& block =
        !attempt ? std::nullopt : options.before ? attempt->blockBefore : attempt->blockAfter;
    if (!block) {
        // An unknown ID and an attempt without the wanted block both end here with the same
        // status; only the message differs.
        err << "attempt " << *options.blockId << (attempt ? " recorded no such block\n" : " is not in the record\n");
        return kCliFailed;
    }
    const std::string text = FormatPropertyFile(*block);
    // Without -o the block's text is all that goes to standard output, so it can be redirected
    // into a file. With -o standard output gets the saved message instead.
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

int CliHistory(CliCall& call)
{
    std::ostream& out = call.out;
    std::ostream& err = call.err;
    HistoryOptions options;
    // Exit statuses are not negative, so -1 from the parser can mean "go on" without clashing with
    // one.
    if (const int status = ParseHistoryArgs(call, options); status >= 0) return status;
    // OpenCliRecord writes this when it returns no store, and has then already told the user why.
    int status = kCliOk;
    const std::unique_ptr<RecordStore> store = OpenCliRecord(options.dbPath, RecordAccess::Read, err, status, call.stop);
    if (!store) return status;
    if (options.blockId) return PrintBlock(*store, options, out, err);
    std::vector<ProvisionAttempt> attempts;
    if (std::string error; !store->History(options.filter, attempts, error)) {
        err << kRecordUnreadableText << TerminalText(error) << "\n";
        return kCliFailed;
    }
    if (options.csv) {
        WriteAttemptsCsv(attempts, out);
    } else if (options.json) {
        PrintAttemptsJson(attempts, out);
    } else {
        for (const ProvisionAttempt& attempt : attempts) PrintAttempt(attempt, out);
    }
    // The chosen form has been printed by now, so JSON output is still a complete document with an
    // empty array. An empty record without a filter counts as success.
    if (attempts.empty() && !options.filter.Empty()) {
        err << kNoMatchText << "\n";
        return kCliFailed;
    }
    return kCliOk;
}

// The table handed to the command below; it stays at namespace scope because the command refers to
// it for the whole run.
constexpr CliOption kHistoryOptions[] = {kWhereOption,    kHistoryPlanOption, kRowOption,   kStationOption,
                                         kOperatorOption, kSinceOption,    kUntilOption, kJsonOption,
                                         kCsvOption,      kDbOption,       kBlockOption, kBeforeOption,
                                         kOutputOption};
// The false goes with the brackets around SERIAL in the synopsis: the operand may be left out.
constexpr CliOperand kHistoryOperands[] = {{"SERIAL", CliValue::Word, false}};
constexpr const char* kHistoryNotes[] = {kRecordDbHelp};

}  // namespace

void PrintAttemptsJson(const std::vector<ProvisionAttempt>& attempts, std::ostream& out)
{
    // JsonHead leaves its object open, which is why the text goes on with a comma and the last
    // line closes both the array and the object.
    out << JsonHead() << ",\"attempts\":[";
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        out << (i ? "," : "");
        PrintAttemptJson(attempts[i], out);
    }
    out << "]}\n";
}

// A const object has internal linkage by default, so extern is needed for other files to reach it.
// constinit makes the compiler reject an initializer that would have to run at startup, so the
// command is ready before any dynamic initialization.
extern constinit const CliCommand kHistoryCommand{
    .name = "history",
    .synopsis = "unitsetter-cli history [SERIAL] [--where KEY=VALUE]... [--plan-name NAME] [--row N]\n"
                "           [--station NAME] [--operator NAME] [--since TIME] [--until TIME] [--json | --csv] [--db DB]\n"
                "unitsetter-cli history --block ID [--before] [-o FILE] [--db DB]",
    .listed = "history [SERIAL]",
    .summary = "what provision recorded of each unit",
    .description = kHistoryHelp,
    .notes = kHistoryNotes,
    .options = kHistoryOptions,
    .operands = kHistoryOperands,
    .run = CliHistory,
};
