// The subcommand write, and the order on the command line that provision
// takes as well.

#include <optional>
#include <ostream>
#include <sstream>

#include "cli_write.h"

#include "cli_commands.h"
#include "cli_screen.h"
#include "common/safe_text.h"
#include "common/utf8.h"
#include "files/property_file_texts.h"
#include "form/item_input.h"
#include "form/unit_types.h"
#include "link/utf8_decode.h"
#include "operations/operation_texts.h"
#include "operations/provision_values.h"

namespace {

constexpr char kWriteHelp[] =
    "Does on the one connected unit what the dialog does: reads it, loads FILE\n"
    "onto its screen (FILE must hold a block of the unit's type), ticks the\n"
    "named items (--all as the all-items box does), types each --set value into\n"
    "its item, ticking it, and writes the ticked items over the unit's block.\n"
    "Without FILE the values go onto the unit's own block. A value the dialog\n"
    "refuses prints its message, and nothing is written. Then the unit is read\n"
    "back and every byte but the date stamp (0x5A-0x5F) is compared with what\n"
    "was written; a difference is printed, 'KEY (CAPTION): WRITTEN -> READ BACK'\n"
    "or 'byte OFFSET: ...', and the exit status is 1. --no-verify skips that.\n"
    "'unitsetter-cli items' lists the keys.\n";
constexpr char kReadBackAsWrittenText[] = "read back: as written";
constexpr char kReadBackSkippedText[] = "read back: skipped";
constexpr char kMismatchHead[] = " (written -> read back):";

constexpr CliOption kNoVerifyOption{"--no-verify", CliValue::None, "", "do not read the unit back"};

}  // namespace

// The checks run in a fixed order and the first that fails returns through call.Usage, so order
// may be partly filled by then and must not be used. Success is -1 because the caller takes any
// status from 0 up as a reason to stop.
int ParseOrder(const CliCall& call, WriteOrder& order, OrderNeeds needs)
{
    const CliArgs& args = call.args;
    order.file = args.Operand(0);
    order.allItems = args.Has(kAllOption);
    // A repeated --items adds to the list: "--items A,B --items C" gives A, B and C, in the order
    // given.
    for (const std::string& keys : args.Values(kItemsOption))
        for (const std::string& key : SplitAtCommas(keys)) order.items.push_back(key);
    // Taken from the option itself, not from order.items, so the rules below depend on whether
    // --items was given and not on how many keys came out of it.
    const bool itemsGiven = args.Has(kItemsOption);
    for (const std::string& entry : args.Values(kSetOption)) {
        const std::size_t equals = entry.find('=');
        // The first '=' splits the entry, so K=a=b is key K with the value a=b, and K= is K with
        // an empty value. Without '=', or with one at the very start, there is no key and the
        // entry is refused.
        if (equals == std::string::npos || equals == 0) return call.Usage("--set takes KEY=VALUE, not " + CliQuoted(entry));
        if (!DecodeUtf8(entry, InvalidUtf8::Reject))
            return call.Usage("--set " + TerminalText(entry.substr(0, equals)) + ": the value is not UTF-8 text");
        order.values.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
    }
    order.verify = !args.Has(kNoVerifyOption);
    // Waits until the loops above have filled both the items and the values, since it is handed
    // the whole order.
    if (const std::optional<std::string> unknown = UnknownKey(order))
        return call.Usage("no item is called " + CliQuoted(*unknown) + " (unitsetter-cli items lists them)");
    if (order.allItems && itemsGiven) return call.Usage("--items and --all exclude each other");
    // --set does not stand in for --items or --all: FILE with only --set K=V is refused here too.
    if (!order.file.empty() && !order.allItems && !itemsGiven) return call.Usage("FILE needs --items or --all");
    // --items or --all without FILE and --set passes the check above and stops here, because it
    // names items but brings no values. OrderNeeds::Nothing lets such an order through.
    if (needs == OrderNeeds::Something && order.file.empty() && order.values.empty())
        return call.Usage("nothing to write: give FILE or --set");
    return -1;
}

std::string SerialText(const std::u16string& serial)
{
    const std::string text = TerminalText(Utf8FromUtf16(serial));
    return text.empty() ? kNoSerialText : text;
}

std::string ResultText(const WriteReport& report)
{
    if (report.result == WriteResult::Written) return report.verified ? "ok" : "ok, not read back";
    return "failed: " + FailureText(report);
}

std::string FailureText(const WriteReport& report)
{
    // When the comparison of a Mismatch holds no difference, the report's text stands alone.
    // ReportWriteFailure makes the same test, so the two should change together.
    if (report.result == WriteResult::Mismatch && !report.mismatch.Equal())
        return report.text + ": " + SummarizeComparison(report.mismatch);
    return report.text;
}

std::string SecondsText(std::chrono::duration<double> seconds)
{
    std::ostringstream text;
    text.precision(2);
    // With std::fixed the precision counts decimals, so 12.3456 becomes "12.35"; without it, two
    // significant digits would leave "12".
    text << std::fixed << seconds.count();
    return text.str();
}

void ReportWriteFailure(const WriteReport& report, std::ostream& err)
{
    if (report.result == WriteResult::Mismatch && !report.mismatch.Equal()) {
        err << report.text << kMismatchHead << "\n";
        // Prints the comparison in full under the heading, where FailureText puts a summary behind
        // the text.
        PrintComparison(report.mismatch, err);
        return;
    }
    ReportOrderNotTaken(report, err);
}

namespace {

int CliWrite(CliCall& call)
{
    WriteOrder order;
    // A usage error ends the command here, before any unit is looked for.
    if (const int status = ParseOrder(call, order); status >= 0) return status;
    std::ostream& err = call.err;
    UnitDetection detection;
    if (!DetectTheOneUnit(detection, err)) return kCliFailed;
    const WriteReport report = WriteOrderToUnit(order, detection, call.StopFlag());
    if (report.result != WriteResult::Written) {
        ReportWriteFailure(report, err);
        return kCliFailed;
    }
    // Reached only with WriteResult::Written, so a failed write puts nothing on out and its
    // message goes to err.
    call.out << SerialText(detection.units.slots[0]) << ": " << UnitTypeText(report.unitType) << "\n"
        << kWriteSucceededText << "\n"
        << (report.verified ? kReadBackAsWrittenText : kReadBackSkippedText) << "\n";
    return kCliOk;
}

constexpr CliOption kWriteOptions[] = {kItemsOption, kAllOption, kSetOption, kNoVerifyOption};
// The false makes FILE optional for the parser; ParseOrder then decides whether --set alone is
// enough.
constexpr CliOperand kWriteOperands[] = {{"FILE", CliValue::File, false}};
constexpr const char* kWriteNotes[] = {kValueFormsHelp};

}  // namespace

extern constinit const CliCommand kWriteCommand{
    .name = "write",
    .synopsis = "unitsetter-cli [--bus DIR] write FILE (--items KEY,... | --all) [--set KEY=VALUE]... [--no-verify]\n"
                "unitsetter-cli [--bus DIR] write [--items KEY,... | --all] --set KEY=VALUE... [--no-verify]",
    .summary = "write items from a file or typed values, with a read back",
    .description = kWriteHelp,
    .notes = kWriteNotes,
    .options = kWriteOptions,
    .operands = kWriteOperands,
    .needsUnits = true,
    .run = CliWrite,
};
