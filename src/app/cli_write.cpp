// The subcommand write, and the order on the command line that provision
// takes as well.

#include <charconv>
#include <optional>
#include <ostream>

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
#include "record/sql_connection.h"

namespace {

constexpr char kWriteUsageHead[] =
    "usage: unitsetter-cli [--bus DIR] write FILE (--items KEY,... | --all) [--set KEY=VALUE]... [--no-verify]\n"
    "       unitsetter-cli [--bus DIR] write [--items KEY,... | --all] --set KEY=VALUE... [--no-verify]\n"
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

std::string WriteUsage() { return std::string(kWriteUsageHead) + kValueFormsHelp; }

}  // namespace

int ParseOrder(const std::vector<std::string>& args, bool provision, WriteOrder& order, ProvisionOptions& options,
               std::ostream& out, std::ostream& err)
{
    const std::string usage = provision ? ProvisionUsage() : WriteUsage();
    const auto fail = [&](const std::string& why) {
        err << why << "\n" << usage;
        return kCliUsage;
    };
    if (args.size() == 1 && args[0] == "--help") {
        out << usage;
        return kCliOk;
    }
    bool itemsGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--all") {
            order.allItems = true;
        } else if (arg == "--items" && hasValue) {
            for (const std::string& key : SplitAtCommas(args[++i])) order.items.push_back(key);
            itemsGiven = true;
        } else if (arg == "--set" && hasValue) {
            const std::string& entry = args[++i];
            const std::size_t equals = entry.find('=');
            if (equals == std::string::npos || equals == 0) return fail("--set takes KEY=VALUE, not '" + entry + "'");
            if (!DecodeUtf8(entry, InvalidUtf8::Reject)) return fail("--set " + entry.substr(0, equals) + ": the value is not UTF-8 text");
            order.values.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
        } else if (arg == "--no-verify" && !provision) {
            order.verify = false;
        } else if (arg == "--log" && provision && hasValue && !args[i + 1].empty()) {
            options.logPath = args[++i];
        } else if (arg == "--plan" && provision && hasValue && !args[i + 1].empty()) {
            options.planPath = args[++i];
        } else if (arg == "--plan-name" && provision && hasValue && !args[i + 1].empty()) {
            options.planName = args[++i];
        } else if (arg == "--db" && provision && hasValue && !args[i + 1].empty()) {
            options.dbPath = args[++i];
        } else if (arg == "--lease" && provision && hasValue) {
            const std::string& text = args[++i];
            unsigned seconds = 0;
            const auto [next, failed] = std::from_chars(text.data(), text.data() + text.size(), seconds);
            if (failed != std::errc() || next != text.data() + text.size() || seconds < kMinimumLease.count() ||
                seconds > 86400)
                return fail("--lease takes whole seconds from " + std::to_string(kMinimumLease.count()) +
                            " (a unit's write with its pauses, and tries at a unit not ready yet) to 86400, not '" +
                            text + "'");
            options.lease = std::chrono::seconds(seconds);
        } else if (arg == "--count" && provision && hasValue) {
            ValueCounter counter;
            if (std::string why; !ParseCounter(args[++i], counter, why)) return fail(why);
            if (FindItemKey(counter.key) == nullptr)
                return fail("no item is called '" + counter.key + "' (unitsetter-cli items lists them)");
            options.counters.push_back(counter);
        } else if (arg.rfind("-", 0) == 0 || !order.file.empty() || arg.empty()) {
            return fail("unknown, incomplete or unexpected argument '" + arg + "'");
        } else {
            order.file = arg;
        }
    }
    if (const std::optional<std::string> unknown = UnknownKey(order))
        return fail("no item is called '" + *unknown + "' (unitsetter-cli items lists them)");
    if (order.allItems && itemsGiven) return fail("--items and --all exclude each other");
    if (provision && order.file.empty()) return fail("provision needs FILE");
    if (!options.counters.empty() && IsPostgresUri(options.dbPath))
        return fail("--count cannot be used with a shared database: the stations would give the same values; "
                    "put the values in the plan");
    if (!order.file.empty() && !order.allItems && !itemsGiven) return fail("FILE needs --items or --all");
    if (order.file.empty() && order.values.empty()) return fail("nothing to write: give FILE or --set");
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
    std::string text = "failed: " + report.text;
    if (report.result == WriteResult::Mismatch && !report.mismatch.Equal())
        text += ": " + SummarizeComparison(report.mismatch);
    return text;
}

void ReportWriteFailure(const WriteReport& report, std::ostream& err)
{
    err << report.text;
    if (report.result == WriteResult::Rejected) err << "\n" << kInvalidEntryText;
    if (report.result == WriteResult::Mismatch && !report.mismatch.Equal()) {
        err << kMismatchHead << "\n";
        PrintComparison(report.mismatch, err);
        return;
    }
    err << "\n";
}

int CliWrite(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, CliStop* stop)
{
    WriteOrder order;
    ProvisionOptions unused;
    if (const int status = ParseOrder(args, false, order, unused, out, err); status >= 0) return status;
    UnitDetection detection;
    if (!DetectTheOneUnit(detection, err)) return kCliFailed;
    const WriteReport report = WriteOrderToUnit(order, detection, *StopFlag(stop));
    if (report.result != WriteResult::Written) {
        ReportWriteFailure(report, err);
        return kCliFailed;
    }
    out << SerialText(detection.units.slots[0]) << ": " << UnitTypeText(report.unitType) << "\n"
        << kWriteSucceededText << "\n"
        << (report.verified ? kReadBackAsWrittenText : kReadBackSkippedText) << "\n";
    return kCliOk;
}

