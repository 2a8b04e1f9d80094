// The history subcommand: what the provisioning record holds.

#include <charconv>
#include <ostream>

#include "cli_commands.h"
#include "cli_screen.h"
#include "cli_table.h"
#include "common/safe_text.h"
#include "files/file_replace.h"
#include "files/property_file_texts.h"
#include "files/property_file_writer.h"
#include "form/unit_types.h"
#include "record/record_store.h"

namespace {

constexpr char kHistoryHelp[] =
    "Shows what provision recorded, newest first, for every unit or the one\n"
    "with serial number SERIAL: one line per attempt, 'ID TIME STATION SERIAL\n"
    "TYPE OUTCOME', then 'row N' when a plan row was given, the verification\n"
    "and the values written (KEY=VALUE), or why it failed or was refused.\n"
    "--block ID prints the block that attempt ID left on its unit (as read\n"
    "back) as TI-TXT, or with --before the block the unit had before; with -o\n"
    "FILE it is saved to FILE. A replacement unit is set up the same way with\n"
    "'unitsetter-cli write FILE --all'.\n";

constexpr CliOption kBlockOption{"--block", CliValue::Word, "ID", "print the block attempt ID left"};
constexpr CliOption kBeforeOption{"--before", CliValue::None, "", "the block before the attempt"};

struct HistoryOptions {
    std::string serial;
    bool json = false;
    std::string dbPath;
    std::optional<std::int64_t> blockId;
    bool before = false;
    std::string outputPath;
};

// Returns -1 to go on.
int ParseHistoryArgs(const CliCall& call, HistoryOptions& options)
{
    const CliArgs& args = call.args;
    options.serial = args.Operand(0);
    options.json = args.Has(kJsonOption);
    options.dbPath = args.Value(kDbOption);
    options.before = args.Has(kBeforeOption);
    options.outputPath = args.Value(kOutputOption);
    if (args.Has(kBlockOption)) {
        const std::string text = args.Value(kBlockOption);
        std::int64_t id = 0;
        const auto [next, failed] = std::from_chars(text.data(), text.data() + text.size(), id);
        if (failed != std::errc() || next != text.data() + text.size() || id <= 0)
            return call.Usage("--block takes an attempt's ID, not " + CliQuoted(text));
        options.blockId = id;
    }
    if (options.blockId && (options.json || !options.serial.empty()))
        return call.Usage("--block takes neither SERIAL nor --json");
    if (!options.blockId && (options.before || !options.outputPath.empty()))
        return call.Usage("--before and -o go with --block");
    return -1;
}

std::string TypeText(const std::optional<int>& type)
{
    return type ? UnitTypeCode(static_cast<std::uint32_t>(*type)) : "-";
}

void PrintAttempt(const ProvisionAttempt& attempt, std::ostream& out)
{
    // Serials come from the units, and a record may be another station's.
    out << attempt.id << "\t" << attempt.time << "\t" << TerminalText(attempt.station) << "\t"
        << TerminalText(attempt.serial) << "\t"
        << TypeText(attempt.unitType) << "\t" << attempt.outcome;
    if (attempt.planRow) out << "\trow " << *attempt.planRow;
    if (!attempt.verification.empty()) out << "\tread back: " << attempt.verification;
    for (const auto& [key, value] : attempt.values) out << "\t" << key << "=" << value;
    if (!attempt.detail.empty()) out << "\t" << attempt.detail;
    out << "\n";
}

void PrintAttemptJson(const ProvisionAttempt& attempt, std::ostream& out)
{
    const auto optionalInt = [](const std::optional<int>& value) {
        return value ? std::to_string(*value) : std::string("null");
    };
    out << "{\"id\":" << attempt.id << ",\"time\":" << JsonString(attempt.time)
        << ",\"station\":" << JsonString(attempt.station) << ",\"serial\":" << JsonString(attempt.serial)
        << ",\"unitType\":" << optionalInt(attempt.unitType) << ",\"plan\":" << JsonString(attempt.plan)
        << ",\"planRow\":" << optionalInt(attempt.planRow) << ",\"values\":{";
    for (std::size_t i = 0; i < attempt.values.size(); ++i)
        out << (i ? "," : "") << JsonString(attempt.values[i].first) << ":" << JsonString(attempt.values[i].second);
    out << "},\"verification\":" << JsonString(attempt.verification) << ",\"outcome\":" << JsonString(attempt.outcome)
        << ",\"detail\":" << JsonString(attempt.detail) << ",\"blockBefore\":"
        << (attempt.blockBefore ? JsonString(BlockHex(*attempt.blockBefore)) : "null")
        << ",\"blockAfter\":" << (attempt.blockAfter ? JsonString(BlockHex(*attempt.blockAfter)) : "null") << "}";
}

int PrintBlock(RecordStore& store, const HistoryOptions& options, std::ostream& out, std::ostream& err)
{
    std::optional<ProvisionAttempt> attempt;
    std::string error;
    if (!store.FindAttempt(*options.blockId, attempt, error)) {
        err << "the record cannot be read: " << error << "\n";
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

int CliHistory(CliCall& call)
{
    std::ostream& out = call.out;
    std::ostream& err = call.err;
    HistoryOptions options;
    if (const int status = ParseHistoryArgs(call, options); status >= 0) return status;
    const std::unique_ptr<RecordStore> store = OpenCliRecord(options.dbPath, err);
    if (!store) return kCliUsage;
    if (options.blockId) return PrintBlock(*store, options, out, err);
    return PrintRecordHistory(*store, options.serial, options.json, out, err);
}

constexpr CliOption kHistoryOptions[] = {kJsonOption, kDbOption, kBlockOption, kBeforeOption, kOutputOption};
constexpr CliOperand kHistoryOperands[] = {{"SERIAL", CliValue::Word, false}};
constexpr const char* kHistoryNotes[] = {kRecordDbHelp};

}  // namespace

int PrintRecordHistory(RecordStore& store, const std::string& serial, bool json, std::ostream& out,
                       std::ostream& err, std::size_t* count)
{
    std::vector<ProvisionAttempt> attempts;
    if (std::string error; !store.History(serial, attempts, error)) {
        err << "the record cannot be read: " << error << "\n";
        return kCliFailed;
    }
    if (json) out << JsonHead() << ",\"attempts\":[";
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        if (!json) {
            PrintAttempt(attempts[i], out);
            continue;
        }
        out << (i ? "," : "");
        PrintAttemptJson(attempts[i], out);
    }
    if (json) out << "]}\n";
    if (count) *count = attempts.size();
    return kCliOk;
}

extern constinit const CliCommand kHistoryCommand{
    .name = "history",
    .synopsis = "unitsetter-cli history [SERIAL] [--json] [--db DB]\n"
                "unitsetter-cli history --block ID [--before] [-o FILE] [--db DB]",
    .listed = "history [SERIAL]",
    .summary = "what provision recorded of each unit",
    .description = kHistoryHelp,
    .notes = kHistoryNotes,
    .options = kHistoryOptions,
    .operands = kHistoryOperands,
    .run = CliHistory,
};
