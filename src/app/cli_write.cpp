// The subcommands that write items: write and provision.

#include <unistd.h>

#include <ctime>
#include <ext/stdio_filebuf.h>
#include <memory>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include "cli_commands.h"
#include "cli_screen.h"
#include "common/safe_open.h"
#include "common/safe_text.h"
#include "common/utf8.h"
#include "files/property_file_texts.h"
#include "form/item_input.h"
#include "form/unit_types.h"
#include "link/device_watcher.h"
#include "link/utf8_decode.h"
#include "operations/operation_texts.h"
#include "operations/provision_values.h"
#include "operations/provisioning.h"
#include "record/provision_station.h"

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
    "usage: unitsetter-cli [--bus DIR] provision FILE (--items KEY,... | --all) [--set KEY=VALUE]...\n"
    "           [--plan CSV] [--count KEY=START]... [--db FILE] [--log CSV]\n"
    "Writes as write does, with its read back, to each unit that is plugged in,\n"
    "one after another, until interrupted (a unit connected at the start is\n"
    "served first).\n"
    "Values of each unit's own: --plan CSV names a plan, a header of 'serial'\n"
    "and item keys and one row per unit. A row with a serial number is that\n"
    "unit's; the others go to the units in their order. A row is used up once\n"
    "its unit was written and verified; a unit that failed gets its row again\n"
    "when it is served next. A unit for which no row is left is refused, and\n"
    "nothing is written to it. An empty cell leaves the item as the order has\n"
    "it; a value with commas is put in double quotes. --count KEY=START gives\n"
    "the first unit START, a number or an address a.b.c.d, and each further\n"
    "unit one more; a value past the item's range is refused. Plan and count\n"
    "values are typed after the --set values, as --set types them.\n"
    "The items and values, every plan row among them, are tried on FILE's own\n"
    "block before any unit is touched.\n"
    "Each unit gets one line, SERIAL TYPE RESULT TIME SECONDS separated by tabs;\n"
    "RESULT is ok, failed: WHY (a unit that did not take the values among them),\n"
    "or refused: WHY (no plan row left, or another unit connected: while two\n"
    "are, neither is touched, and the one left is served once it is alone). A\n"
    "unit is served once while it stays connected, as soon as it is seen; one\n"
    "that cannot be read yet is tried again for about two seconds. Progress\n"
    "and advice (unplug, or replug to try again) go to standard error, and a\n"
    "summary when provisioning ends.\n"
    "Every attempt is stored in the record, an SQLite database (--db FILE, by\n"
    "default $XDG_DATA_HOME/unitsetter/provision.db or\n"
    "~/.local/share/unitsetter/provision.db): time, station, serial, unit type,\n"
    "plan row, the values written, the block before and as read back, and the\n"
    "outcome; 'unitsetter-cli history' shows it. --log CSV also appends each\n"
    "line to CSV (serial,type,result,time,seconds,values; a header when the\n"
    "file is new).\n"
    "Ctrl-C while a unit is being written lets its write and read back end\n"
    "first. Exit status 1 when a unit failed.\n";

constexpr char kReadBackAsWrittenText[] = "read back: as written";
constexpr char kReadBackSkippedText[] = "read back: skipped";
constexpr char kMismatchHead[] = " (written -> read back):";
constexpr char kCsvHeader[] = "serial,type,result,time,seconds,values";
constexpr char kNoSerialText[] = "(none)";

std::string WriteUsage() { return std::string(kWriteUsageHead) + kValueFormsHelp; }
std::string ProvisionUsage() { return std::string(kProvisionUsageHead) + kValueFormsHelp; }

// What provision takes beyond the order.
struct ProvisionOptions {
    std::string logPath;
    std::string planPath;
    std::string dbPath;
    std::vector<ValueCounter> counters;
};

// The order and the options of write and provision. Returns -1 to go on.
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
        } else if (arg == "--db" && provision && hasValue && !args[i + 1].empty()) {
            options.dbPath = args[++i];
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
    if (!order.file.empty() && !order.allItems && !itemsGiven) return fail("FILE needs --items or --all");
    if (order.file.empty() && order.values.empty()) return fail("nothing to write: give FILE or --set");
    return -1;
}

std::string SerialText(const std::u16string& serial)
{
    const std::string text = TerminalText(Utf8FromUtf16(serial));
    return text.empty() ? kNoSerialText : text;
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

namespace {

// "unit-id=11; ip-address=192.168.1.20", for the log.
std::string ValuesText(const ItemValues& values)
{
    std::string text;
    for (const auto& [key, value] : values) text += (text.empty() ? "" : "; ") + key + "=" + value;
    return text;
}

// What provision works with, and what it says where.
class ProvisionRun {
public:
    ProvisionRun(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

    // Reads the file, the plan and the record, and tries every value on the
    // file's block. False with why said on err.
    bool Prepare(const WriteOrder& order, const ProvisionOptions& options)
    {
        m_order = order;
        m_options = options;
        PropertyBlock fileBlock = UnreadPropertyBlock();
        if (!ReadBlockFile(order.file, fileBlock, m_err)) return false;
        // A mistake in the order shows before any unit is touched.
        const WriteReport trial = TryOrderOnBlock(order, fileBlock);
        if (trial.result != WriteResult::Written) {
            m_err << order.file << ": ";
            ReportWriteFailure(trial, m_err);
            return false;
        }
        std::optional<ProvisionPlan> plan;
        std::string error;
        if (!options.planPath.empty() && !ReadPlan(options.planPath, order, fileBlock, plan)) return false;
        if (!CheckFirstCountedValues(order, fileBlock, options.counters)) return false;
        m_values.emplace(std::move(plan), options.counters);
        const std::string dbPath = options.dbPath.empty() ? DefaultRecordPath() : options.dbPath;
        if (dbPath.empty()) {
            m_err << "no place for the record: give --db FILE (neither XDG_DATA_HOME nor HOME is set)\n";
            return false;
        }
        m_store = OpenSqliteRecordStore(dbPath, error);
        if (!m_store) {
            m_err << "the record cannot be opened: " << error << "\n";
            return false;
        }
        m_dbPath = dbPath;
        m_station.emplace(order, fileBlock, *m_values, *m_store);
        if (!m_station->LoadPlan(error)) {
            m_err << options.planPath << ": " << error << "\n";
            return false;
        }
        return OpenLog();
    }

    ProvisionHandlers Handlers()
    {
        ProvisionHandlers handlers;
        handlers.orderFor = [this](const std::u16string& serial, WriteOrder& order, std::string& refusal) {
            return m_station->OrderFor(serial, order, refusal);
        };
        handlers.started = [this](const std::u16string& serial) {
            m_err << SerialText(serial) << ": writing" << std::endl;
        };
        handlers.served = [this](const ProvisionRecord& record) { Served(record); };
        return handlers;
    }

    void SayWaiting()
    {
        m_err << "waiting for units: " << m_order.file << ", items "
              << (m_order.allItems ? std::string("all") : JoinItemValues(m_order.items));
        if (!m_order.values.empty()) m_err << ", set " << ValuesText(m_order.values);
        if (m_values->HasPlan())
            m_err << ", plan " << m_options.planPath << " (" << m_values->RowsLeft() << " of "
                  << m_values->Plan().rows.size() << " rows left)";
        for (const ValueCounter& counter : m_options.counters)
            m_err << ", count " << counter.key << " from " << *CounterValue(counter, 0);
        m_err << "; record " << m_dbPath << std::endl;
    }

    // The summary; the exit status.
    int Finish()
    {
        m_err << "provisioning ended: " << m_ok << " ok, " << m_failed << " failed, " << m_refused << " refused"
              << std::endl;
        if (m_logFile && !m_log) {
            m_err << m_options.logPath << ": writing failed\n";
            return kCliFailed;
        }
        return m_failed > 0 || m_recordFailed ? kCliFailed : kCliOk;
    }

private:
    bool ReadPlan(const std::string& path, const WriteOrder& order, const PropertyBlock& fileBlock,
                  std::optional<ProvisionPlan>& plan)
    {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        std::string error;
        ProvisionPlan parsed;
        if (!file) {
            m_err << path << ": the plan cannot be read\n";
            return false;
        }
        std::error_code ignored;
        const std::string name = std::filesystem::absolute(path, ignored).lexically_normal().string();
        if (!ParsePlan(name.empty() ? path : name, text.str(), parsed, error) || !CheckPlanRows(order, fileBlock, parsed, error)) {
            m_err << path << ": " << error << "\n";
            return false;
        }
        plan = std::move(parsed);
        return true;
    }

    // The counters' start values, as the first unit would get them.
    bool CheckFirstCountedValues(WriteOrder order, const PropertyBlock& fileBlock,
                                 const std::vector<ValueCounter>& counters)
    {
        if (counters.empty()) return true;
        for (const ValueCounter& counter : counters) order.values.emplace_back(counter.key, *CounterValue(counter, 0));
        const WriteReport trial = TryOrderOnBlock(order, fileBlock);
        if (trial.result == WriteResult::Written) return true;
        m_err << "--count: ";
        ReportWriteFailure(trial, m_err);
        return false;
    }

    bool OpenLog()
    {
        if (m_options.logPath.empty()) return true;
        // Opened as the trace is: a regular file, through no planted link.
        std::string failure;
        const int fd = OpenForAppending(m_options.logPath, failure);
        if (fd < 0) {
            m_err << m_options.logPath << ": cannot be opened for appending (" << failure << ")\n";
            return false;
        }
        const bool empty = ::lseek(fd, 0, SEEK_END) == 0;
        m_logFile = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out | std::ios::app);
        m_log.rdbuf(m_logFile.get());
        if (empty) m_log << kCsvHeader << "\n" << std::flush;
        return true;
    }

    void Served(const ProvisionRecord& record)
    {
        const std::string type = !record.refused && record.report.unitRead ? UnitTypeCode(record.report.unitType) : "-";
        const std::string result = record.refused ? "refused: " + record.refusal : ResultText(record.report);
        std::ostringstream seconds;
        seconds.precision(2);
        seconds << std::fixed << record.duration.count();
        const std::string time = LocalTimeText(record.finished);
        const std::string serial = SerialText(record.serial);
        m_out << serial << "\t" << type << "\t" << result << "\t" << time << "\t" << seconds.str() << std::endl;
        if (m_logFile) {
            m_log << CsvCell(serial) << "," << type << "," << CsvCell(result) << "," << time << "," << seconds.str()
                  << "," << CsvCell(ValuesText(record.report.written)) << "\n"
                  << std::flush;
        }
        ProvisionAttempt attempt;
        std::string error;
        if (!m_station->Record(record, attempt, error)) {
            m_err << serial << ": the record failed: " << error << std::endl;
            m_recordFailed = true;
        }
        const bool ok = !record.refused && record.report.result == WriteResult::Written;
        m_ok += ok;
        m_refused += record.refused;
        m_failed += !ok && !record.refused;
        m_err << serial << ": " << Advice(record, ok) << std::endl;
    }

    static const char* Advice(const ProvisionRecord& record, bool ok)
    {
        if (ok) return "done, unplug it";
        if (record.refused && record.unitsConnected > 1) return "not touched, unplug the other units";
        if (record.refused) return "not touched, unplug it";
        return "failed, unplug it and plug it in again to try again";
    }

    std::ostream& m_out;
    std::ostream& m_err;
    WriteOrder m_order;
    ProvisionOptions m_options;
    std::optional<UnitValueSource> m_values;
    std::unique_ptr<RecordStore> m_store;
    std::string m_dbPath;
    std::optional<ProvisionStation> m_station;
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> m_logFile;
    std::ostream m_log{nullptr};
    int m_ok = 0;
    int m_failed = 0;
    int m_refused = 0;
    bool m_recordFailed = false;
};

}  // namespace

int CliProvision(const std::string& busDir, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err, CliStop* stop)
{
    WriteOrder order;
    ProvisionOptions options;
    if (const int status = ParseOrder(args, true, order, options, out, err); status >= 0) return status;
    ProvisionRun run(out, err);
    if (!run.Prepare(order, options)) return kCliFailed;
    const std::unique_ptr<DeviceWatcher> watcher =
        busDir.empty() ? MakeHidrawWatcher() : MakeVirtualBusWatcher(busDir);
    if (!watcher) {
        err << "cannot watch " << (busDir.empty() ? "the hidraw devices" : busDir) << "\n";
        return kCliFailed;
    }
    run.SayWaiting();
    const ProvisionStop until{*StopFlag(stop), stop ? stop->fd : -1};
    if (!ProvisionUnits(*watcher, run.Handlers(), until)) {
        err << "watching the units failed\n";
        run.Finish();
        return kCliFailed;
    }
    return run.Finish();
}
