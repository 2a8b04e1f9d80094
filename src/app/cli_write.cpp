// The subcommands that write items: write and provision.

#include <ctime>
#include <fstream>
#include <ostream>
#include <sstream>

#include "cli_commands.h"
#include "cli_screen.h"
#include "files/property_file_texts.h"
#include "form/item_input.h"
#include "form/unit_types.h"
#include "link/device_watcher.h"
#include "link/utf8_decode.h"
#include "operations/operation_texts.h"
#include "operations/provisioning.h"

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
constexpr char kProvisionUsageHead[] =
    "usage: unitsetter-cli [--bus DIR] provision FILE (--items KEY,... | --all) [--set KEY=VALUE]... [--log CSV]\n"
    "Writes as write does, with its read back, to each unit that is plugged in,\n"
    "one after another, until interrupted (a unit connected at the start is\n"
    "served first). The items and values are tried on FILE's own block before\n"
    "any unit is touched. Each unit gets one line, SERIAL TYPE RESULT TIME\n"
    "SECONDS separated by tabs, also appended to CSV (serial,type,result,time,\n"
    "seconds; a header when the file is new). RESULT is ok, failed: WHY (a unit\n"
    "that did not take the values among them), or refused: while another unit\n"
    "is connected no unit is touched; one left alone is served once it is the\n"
    "only one. A unit is served once while it stays connected, as soon as it\n"
    "is seen; one that cannot be read yet is tried again for about two seconds.\n"
    "Ctrl-C while a unit is being written lets its write and read back end\n"
    "first. Exit status 1 when a unit failed.\n";

constexpr char kReadBackAsWrittenText[] = "read back: as written";
constexpr char kReadBackSkippedText[] = "read back: skipped";
constexpr char kMismatchHead[] = " (written -> read back):";
constexpr char kCsvHeader[] = "serial,type,result,time,seconds";
constexpr char kNoSerialText[] = "(none)";

std::string WriteUsage() { return std::string(kWriteUsageHead) + kValueFormsHelp; }
std::string ProvisionUsage() { return std::string(kProvisionUsageHead) + kValueFormsHelp; }

// The order and the options of write and provision. Returns -1 to go on.
int ParseOrder(const std::vector<std::string>& args, bool provision, WriteOrder& order, std::string& logPath,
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
            logPath = args[++i];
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
    if (!order.file.empty() && !order.allItems && !itemsGiven) return fail("FILE needs --items or --all");
    if (order.file.empty() && order.values.empty()) return fail("nothing to write: give FILE or --set");
    return -1;
}

std::string SerialText(const std::u16string& serial)
{
    const std::string text = Utf8FromUtf16(serial);
    return text.empty() ? kNoSerialText : text;
}

std::string TypeCode(std::uint8_t type)
{
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", unsigned{type});
    return code;
}

std::string LocalTimeText(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string ResultText(const WriteReport& report)
{
    if (report.result == WriteResult::Written) return report.verified ? "ok" : "ok, not read back";
    std::string text = "failed: " + report.text;
    if (report.result == WriteResult::Mismatch && !report.mismatch.Equal())
        text += ": " + SummarizeComparison(report.mismatch);
    return text;
}

std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// What went wrong, on err.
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

}  // namespace

int CliWrite(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, CliStop* stop)
{
    WriteOrder order;
    std::string unusedLog;
    if (const int status = ParseOrder(args, false, order, unusedLog, out, err); status >= 0) return status;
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

int CliProvision(const std::string& busDir, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err, CliStop* stop)
{
    WriteOrder order;
    std::string logPath;
    if (const int status = ParseOrder(args, true, order, logPath, out, err); status >= 0) return status;

    // A mistake in the order shows before any unit is touched.
    PropertyBlock fileBlock = UnreadPropertyBlock();
    if (!ReadBlockFile(order.file, fileBlock, err)) return kCliFailed;
    const WriteReport trial = TryOrderOnBlock(order, fileBlock);
    if (trial.result != WriteResult::Written) {
        err << order.file << ": ";
        ReportWriteFailure(trial, err);
        return kCliFailed;
    }

    std::ofstream log;
    if (!logPath.empty()) {
        log.open(logPath, std::ios::app | std::ios::binary);
        if (!log) {
            err << logPath << ": cannot be opened for appending\n";
            return kCliFailed;
        }
        if (log.tellp() == 0) log << kCsvHeader << "\n" << std::flush;
    }
    const std::unique_ptr<DeviceWatcher> watcher =
        busDir.empty() ? MakeHidrawWatcher() : MakeVirtualBusWatcher(busDir);
    if (!watcher) {
        err << "cannot watch " << (busDir.empty() ? "the hidraw devices" : busDir) << "\n";
        return kCliFailed;
    }
    bool anyFailed = false;
    const auto served = [&](const ProvisionRecord& record) {
        const std::string type = record.report.unitRead ? TypeCode(record.report.unitType) : "-";
        const std::string result = record.refused
                                       ? "refused: " + std::to_string(record.unitsConnected) + " units connected"
                                       : ResultText(record.report);
        std::ostringstream seconds;
        seconds.precision(2);
        seconds << std::fixed << record.duration.count();
        const std::string time = LocalTimeText(record.finished);
        const std::string serial = SerialText(record.serial);
        out << serial << "\t" << type << "\t" << result << "\t" << time << "\t" << seconds.str() << std::endl;
        if (log.is_open()) {
            log << CsvField(serial) << "," << type << "," << CsvField(result) << "," << time << "," << seconds.str()
                << "\n"
                << std::flush;
        }
        anyFailed = anyFailed || (!record.refused && record.report.result != WriteResult::Written);
    };
    const ProvisionStop until{*StopFlag(stop), stop ? stop->fd : -1};
    if (!ProvisionUnits(*watcher, order, until, served)) {
        err << "watching the units failed\n";
        return kCliFailed;
    }
    if (log.is_open() && !log) {
        err << logPath << ": " << "writing failed\n";
        return kCliFailed;
    }
    return anyFailed ? kCliFailed : kCliOk;
}
