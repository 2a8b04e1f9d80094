// The subcommand provision: a write to each unit that is plugged in, its
// values from a plan or counters, every attempt stored in the record.

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <ext/stdio_filebuf.h>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#include "cli_commands.h"
#include "cli_screen.h"
#include "cli_station_json.h"
#include "cli_station_view.h"
#include "cli_table.h"
#include "cli_write.h"
#include "common/safe_open.h"
#include "common/safe_text.h"
#include "common/time_text.h"
#include "common/utf8.h"
#include "form/item_input.h"
#include "form/unit_types.h"
#include "link/device_watcher.h"
#include "link/utf8_decode.h"
#include "operations/operation_texts.h"
#include "operations/provision_values.h"
#include "operations/parallel_provisioning.h"
#include "operations/provisioning.h"
#include "record/provision_setup.h"
#include "record/provision_station.h"
#include "record/sql_connection.h"
#include "version.h"

namespace {

// Given to kProvisionCommand as its description. The text repeats facts that the code holds
// elsewhere, such as the log's columns (kCsvHeader), the tab separated lines of PrintGiven and
// Report, and the shortest lease (kMinimumLease). Nothing ties them together when building, so a
// change to one of those needs the matching change here.
constexpr char kProvisionHelp[] =
    "Writes as write does, with its read back, to each unit that is plugged in,\n"
    "one after another, until interrupted (a unit connected at the start is\n"
    "served first).\n"
    "Values of each unit's own: --plan CSV names a plan, a header of 'serial'\n"
    "and item keys and one row per unit. A row with a serial number is that\n"
    "unit's; the others go to the units in their order. A row is used up once\n"
    "its unit was written and verified; a unit that failed gives its row back\n"
    "for the next unit. A unit for which no row is left is refused, and\n"
    "nothing is written to it. An empty cell leaves the item as the order has\n"
    "it; a value with commas is put in double quotes. --count KEY=START gives\n"
    "the first unit START, a number or an address a.b.c.d, and each further\n"
    "unit one more; a value past the item's range is refused (not with a\n"
    "shared database, where stations would count alike). Plan and count\n"
    "values are typed after the --set values, as --set types them.\n"
    "The plan lives in the record: --plan enters CSV under its absolute path\n"
    "(or --plan-name NAME) when the record holds no plan of that name, and\n"
    "goes on with it when it holds the same rows; --plan-name NAME alone\n"
    "serves from a plan entered before ('unitsetter-cli plan load'). Each unit\n"
    "claims its row in the record for --lease SECONDS (120 by default, 5 at\n"
    "least: a write with its pauses and first tries takes up to 4), so that\n"
    "stations sharing the record never give one row to two units; the claim is\n"
    "renewed while its unit is written, and a row whose station died or whose\n"
    "unit failed is given to another unit. A unit is given its row's values as\n"
    "the record holds them when it claims the row, so a plan replaced meanwhile\n"
    "('plan load --replace') is served as replaced. A unit whose row was not\n"
    "its station's any more when its attempt was stored (the plan replaced, or\n"
    "its claim taken over while the record could not be reached) is failed and\n"
    "the row left to the unit it went to.\n"
    "The items and values, every plan row among them, are tried on FILE's own\n"
    "block before any unit is touched. --dry-run does only that, touching no\n"
    "unit and writing no record (a plan named by --plan-name alone is read\n"
    "from it), and prints per plan row what its unit would be given beyond\n"
    "FILE's items, 'row N<TAB>SERIAL<TAB>KEY=VALUE; ...' (SERIAL '-' for the\n"
    "next unit without a row of its own), or one line for every unit without\n"
    "a plan.\n"
    "Each unit gets one line, SERIAL TYPE RESULT TIME SECONDS separated by tabs;\n"
    "RESULT is ok, failed: WHY (a unit that did not take the values among them),\n"
    "or refused: WHY (no plan row left, or another unit connected: while two\n"
    "are, neither is touched, and the one left is served once it is alone). A\n"
    "unit is served once while it stays connected, as soon as it is seen; one\n"
    "that cannot be read yet is tried again for about two seconds. Progress\n"
    "and advice (unplug, or replug to try again) go to standard error, and a\n"
    "summary when provisioning ends.\n"
    "Every attempt is stored in the record: time, station, serial, unit type,\n"
    "plan row, the values written, the block before and as read back, and the\n"
    "outcome; 'unitsetter-cli history' shows it. A record that cannot be\n"
    "reached at the start ends provision (exit status 2). An attempt that\n"
    "cannot be stored (the database lost, or not answering in time) is kept and\n"
    "stored as soon as the record can be reached again, tried every second\n"
    "while no unit is served; no unit is touched while it waits, and one still\n"
    "waiting at the end is named and makes the exit status 1. A station whose\n"
    "shared database went away reconnects by itself. --log CSV also appends each\n"
    "line to CSV (serial,type,result,time,seconds,values; a header when the\n"
    "file is new). With --json each unit's line is a JSON object instead, with\n"
    "the values written and the attempt's ID in the record.\n"
    "--parallel serves every unit on its own as soon as it is seen, from its\n"
    "read to its verified read back, at most N at once (without N, all): a\n"
    "station for a hub. Units are told apart by serial number and by the USB\n"
    "port they sit in (on the virtual bus, its entry); units with the same or\n"
    "no serial number are each served, and a plan row bound to a serial number\n"
    "goes only to a unit of that number. Each unit claims its own row and gets\n"
    "its own attempt in the record, with its port, and its own line, the port\n"
    "after SECONDS; one that fails fails alone. On a terminal, standard output\n"
    "shows one line per port, updated in place (port, serial, type, row, and\n"
    "waiting, reading, writing piece K of 8, verifying, ok, failed, refused or\n"
    "empty), the running totals and the rows left, each unit's line scrolling\n"
    "above them. With --json each event is a JSON object on a line of its own:\n"
    "seen, claimed, reading, pieceWritten, verifying, verified, failed, refused\n"
    "and left, each with port, serial and time (UTC). Ctrl-C starts no further\n"
    "unit and lets every write that is sending its pieces end and be recorded;\n"
    "the summary counts the units seen but not served.\n"
    "Ctrl-C while a unit is being written lets its write and read back end\n"
    "first; a database that does not answer is then waited for one second\n"
    "more. Exit status 1 when a unit failed.\n";

// The columns in the order in which Report streams them; a column added here needs its value there
// at the same place. The port is not among them, so with --parallel it is on the unit's line but
// not in the log.
constexpr char kCsvHeader[] = "serial,type,result,time,seconds,values";
constexpr char kWaitingLead[] = "waiting for units";
constexpr char kDryRunLead[] = "dry run";
constexpr char kEveryUnitText[] = "every unit";


// What provision works with, and what it says where.
class ProvisionRun {
public:
    // Both streams are held by reference and must outlive the run. Prepare has to succeed before
    // SayWaiting, the handlers or Finish are used, since it fills m_store and m_station, which
    // they dereference without a check. DryRun stands alone: it never builds m_station.
    ProvisionRun(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

    // Reads the file, opens the record and reads the plan from it, and
    // tries every value on the file's block. -1 to go on, else the exit
    // status, with why said on err.
    int Prepare(const WriteOrder& order, const ProvisionOptions& options, CliStop* stop)
    {
        m_order = order;
        m_options = options;
        // Starts as a failure because the opener writes to it only when the record cannot be
        // opened. Any other reason for which StartProvisioning gives up then still returns a
        // failing status.
        int status = kCliFailed;
        ProvisionStart start;
        if (!StartProvisioning(order, options, OpenerOf(options, status, stop), kProjectVersion, start, m_err))
            return status;
        // The store moves into the member before the station is built, because the station is
        // given *m_store and start ends with this call.
        m_store = std::move(start.store);
        m_planName = start.planName;
        m_station.emplace(order, start.fileBlock, m_planName, options.counters, *m_store, options.lease, start.source);
        // The log is opened last, so a start that fails on the file, the plan or the record leaves
        // the log file as it was.
        return OpenLog() ? -1 : kCliFailed;
    }

    // Checks the order and the plan as Prepare does, touching no unit and
    // writing no record, and prints per plan row what a unit would be given.
    // The exit status.
    int DryRun(const WriteOrder& order, const ProvisionOptions& options)
    {
        m_order = order;
        m_options = options;
        // As in Prepare, a failure unless the opener puts a status of its own here. The opener
        // gets no stop, as DryRun is not handed one.
        int status = kCliFailed;
        ProvisionCheck check;
        if (!CheckProvisioning(order, options, OpenerOf(options, status, nullptr), check, m_err)) return status;
        // May be empty after this, as a check need not have opened a record; SayOrder tests
        // m_store for that reason.
        m_store = std::move(check.store);
        if (check.plan) m_planName = check.plan->name;
        SayOrder(kDryRunLead);
        m_err << "; nothing is written" << std::endl;
        // Without a plan no unit differs from another by a row, so one line with a null row stands
        // for them all.
        if (!check.plan) {
            PrintGiven(nullptr);
            return kCliOk;
        }
        for (const PlanRow& row : check.plan->rows) PrintGiven(&row);
        return kCliOk;
    }

    // The handlers for serving one unit after another. Each lambda holds this, so the run must
    // stay where it is until ProvisionUnits has returned.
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
        handlers.idle = [this] { Idle(); };
        handlers.idleEvery = ProvisionStation::kIdleEvery;
        return handlers;
    }

    // With --parallel: each unit's order and attempt on its own worker,
    // what happens told here, on the station's thread.
    StationHandlers ParallelHandlers(std::size_t terminalWidth)
    {
        // The view exists only for a terminal (a width above 0) and never with --json. The rest of
        // the class tests m_view, not the options, to decide whether lines go above the view or
        // straight to the streams, so this has to happen before the first event is told.
        if (!m_options.json && terminalWidth > 0) m_view.emplace(m_out, terminalWidth);
        StationHandlers handlers;
        // Unlike the one in Handlers, this passes the port along and hands the plan row back,
        // since several units may be in work at once and the serial number alone does not tell
        // them apart.
        handlers.orderFor = [this](const StationUnit& unit, WriteOrder& order, std::optional<int>& planRow,
                                   std::string& refusal) {
            return m_station->OrderFor(unit.serial, unit.port, order, planRow, refusal);
        };
        // Only stores, and prints and counts nothing: this runs on the unit's worker, while the
        // counters, m_ports and the streams have no lock and belong to the station's thread, where
        // Told uses them.
        handlers.finished = [this](const StationUnit&, const ProvisionRecord& record) { return m_station->Store(record); };
        handlers.told = [this](const StationEvent& event) { Told(event); };
        handlers.idle = [this] { Idle(); };
        handlers.idleEvery = ProvisionStation::kIdleEvery;
        return handlers;
    }

    // Between units: kept attempts stored, and said so.
    void Idle()
    {
        m_station->Idle();
        SayStoredLate();
    }

    // Needs the store that Prepare opened, as it names the record. It also has SayOrder fill
    // m_rowsLeft, which the view's totals show from the first event on.
    void SayWaiting()
    {
        SayOrder(kWaitingLead);
        m_err << "; record " << m_store->Name() << std::endl;
    }

    // After lead: FILE, the items, the values set, the plan and the counters.
    void SayOrder(std::string_view lead)
    {
        // The line is left open, without a line break, so that each caller can add its own ending:
        // DryRun that nothing is written, SayWaiting the record's name.
        m_err << lead << ": " << m_order.file << ", items "
              << (m_order.allItems ? std::string("all") : JoinItemValues(m_order.items));
        if (!m_order.values.empty()) m_err << ", set " << ValuesText(m_order.values);
        if (!m_planName.empty()) {
            std::vector<PlanStatus> status;
            std::string error;
            m_err << ", plan " << m_planName;
            // The count is an extra: with no store, a failed query or no single plan of that name,
            // the line just goes on without it, and error is dropped. With 7 free rows of 10 it
            // reads "(7 of 10 rows left)".
            if (m_store && m_store->PlanStatuses(m_planName, status, error) && status.size() == 1) {
                m_err << " (" << status[0].free << " of " << status[0].rows << " rows left)";
                m_rowsLeft = status[0].free;  // for the terminal's totals
            }
        }
        // Step 0 of a counter is its START, the value meant for the first unit.
        for (const ValueCounter& counter : m_options.counters)
            m_err << ", count " << counter.key << " from " << *CounterValue(counter, 0);
    }

    // The summary; the exit status.
    int Finish()
    {
        std::string error;
        // The last try for attempts still kept. Its outcome is held until the counts are printed,
        // because the summary is due even when the record fails.
        const bool stored = m_station->StorePending(error);
        // Has to come before the counts are printed, since an attempt stored late can move a unit
        // from ok to failed.
        SayStoredLate();
        if (!stored) {
            // Each attempt still waiting is named with its time and outcome, because after this
            // call the run no longer holds on to it for another try.
            for (const ProvisionAttempt& attempt : m_station->Pending())
                Say(TerminalText(attempt.serial.empty() ? kNoSerialText : attempt.serial) + ": the attempt at " +
                    attempt.time + " (" + attempt.outcome + ") could not be stored in the record: " +
                    TerminalText(error));
            m_recordFailed = true;
        }
        m_err << "provisioning ended: " << m_ok << " ok, " << m_failed << " failed, " << m_refused << " refused";
        // Units seen that a stop kept from being served.
        if (const int waiting = Totals().waiting; waiting > 0) m_err << ", " << waiting << " not served";
        m_err << std::endl;
        // The stream keeps its error state, so one look here catches a failure on any earlier
        // line. m_logFile is tested first because without --log the stream has no buffer and
        // counts as failed from the start.
        if (m_logFile && !m_log) {
            m_err << m_options.logPath << ": writing failed\n";
            return kCliFailed;
        }
        // A failure outweighs a refusal: 1 failed and 3 refused give kCliFailed, 0 failed and 3
        // refused give kCliRefused. An attempt missing from the record counts as a failure even
        // when its unit was written.
        if (m_failed > 0 || m_recordFailed) return kCliFailed;
        return m_refused > 0 ? kCliRefused : kCliOk;
    }

private:
    // The record that --db names, opened as the other commands open it;
    // status takes the exit status when it cannot be.
    RecordOpener OpenerOf(const ProvisionOptions& options, int& status, CliStop* stop)
    {
        // Holds options and status by reference, so the opener may be used only while the caller's
        // variables live. Prepare and DryRun both pass it straight into the call that needs it.
        return [&options, &status, stop, this](RecordAccess access) {
            return OpenCliRecord(options.dbPath, access, m_err, status, stop);
        };
    }

    // What the unit of a plan row, or every unit without a plan, is given
    // beyond the file's items: the values set, then the row's.
    void PrintGiven(const PlanRow* row)
    {
        // The row's values are appended, not merged. A key that is both in --set and in the row is
        // listed twice, the row's value last, in the order in which the help says they are typed.
        ItemValues values = m_order.values;
        if (row) values.insert(values.end(), row->values.begin(), row->values.end());
        if (m_options.json) {
            // The object begun by JsonHead is still open, so each field here starts with a comma,
            // and the two braces at the end close values and then the object. A missing row or
            // serial number is a bare null, not a quoted text.
            m_out << JsonHead() << ",\"row\":" << (row ? std::to_string(row->row) : "null")
                  << ",\"serial\":" << (row && !row->serial.empty() ? JsonString(row->serial) : "null") << ",\"values\":{";
            for (std::size_t i = 0; i < values.size(); ++i)
                m_out << (i ? "," : "") << JsonString(values[i].first) << ":" << JsonString(values[i].second);
            m_out << "}}\n";
            return;
        }
        // An empty cell becomes "-", so a line keeps its three columns for whoever splits it at
        // the tabs.
        const std::string given = values.empty() ? "-" : TerminalText(ValuesText(values));
        if (!row) {
            m_out << kEveryUnitText << "\t-\t" << given << "\n";
            return;
        }
        m_out << "row " << row->row << "\t" << (row->serial.empty() ? "-" : TerminalText(row->serial)) << "\t" << given
              << "\n";
    }

    bool OpenLog()
    {
        // No --log is no failure: m_logFile stays null, and Report and Finish skip the log by
        // testing it.
        if (m_options.logPath.empty()) return true;
        // Opened as the trace is: a regular file, through no planted link.
        std::string failure;
        const int fd = OpenForAppending(m_options.logPath, failure);
        if (fd < 0) {
            m_err << m_options.logPath << ": cannot be opened for appending (" << failure << ")\n";
            return false;
        }
        // Seeking to the end gives the file's size. Size 0 means a new or empty file, which gets
        // the header; a log continued from an earlier run does not get a second one in its middle.
        const bool empty = ::lseek(fd, 0, SEEK_END) == 0;
        // The buffer takes over the descriptor and closes it when it is destroyed, so nothing else
        // may close fd.
        m_logFile = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out | std::ios::app);
        // Setting the buffer also clears the error state that m_log has had since it was made
        // without one. Without this step every write to the log would be dropped.
        m_log.rdbuf(m_logFile.get());
        if (empty) m_log << kCsvHeader << "\n" << std::flush;
        return true;
    }

    // The attempt is stored before anything is said of the unit, as the result of Store can still
    // turn an ok into a failure in Report.
    void Served(const ProvisionRecord& record) { Report(record, m_station->Store(record)); }

    // The unit's line, its log line and its advice, once its attempt is stored.
    void Report(const ProvisionRecord& record, const AttemptStored& stored)
    {
        // The type is known only once the unit's block was read, so a refused or unreadable unit
        // shows "-" in its place.
        const std::string type = !record.refused && record.report.unitRead ? UnitTypeCode(record.report.unitType) : "-";
        std::string result = record.refused ? "refused: " + record.refusal : ResultText(record.report);
        const std::string seconds = SecondsText(record.duration);
        const std::string time = LocalTimeText(record.finished);
        const std::string serial = UnitText(record.serial, record.port);
        bool ok = !record.refused && record.report.result == WriteResult::Written;
        // A kept attempt leaves the result as it is: a verified write is reported and counted as
        // ok for now. Should its row turn out to be lost when it is stored, SayStoredLate corrects
        // the count.
        if (!stored.stored) {
            Say(serial + ": the record cannot be stored now (" + TerminalText(stored.problem) +
                "); the attempt is kept and stored as soon as the record can be reached");
        } else if (stored.conflict) {
            // The write itself may have gone well, but the row was no longer this station's, so
            // the unit must not pass as ok in its line, the log, the counts or the advice.
            ok = false;
            result = "failed: " + stored.problem;
        }
        // Said ahead of this unit's line, so that news of earlier units does not follow it.
        SayStoredLate();
        // A refusal may quote what another station put into a shared record.
        std::string line = SerialText(record.serial) + "\t" + type + "\t" + TerminalText(result) + "\t" + time + "\t" +
                           seconds;
        // Appended after the seconds, so the first five columns are the same with and without
        // --parallel.
        if (m_options.parallel) line += "\t" + TerminalText(record.port);
        // With --json and --parallel together no branch prints, because Told writes the event as
        // JSON right after this call; a line here would report the unit twice.
        if (m_view) m_view->Note(line);
        else if (m_options.json && !m_options.parallel) m_out << UnitJson(record, stored, time, seconds) << std::endl;
        else if (!m_options.json) m_out << line << std::endl;
        if (m_logFile) {
            // The log gets the serial number as UTF-8 with CSV quoting, without the TerminalText
            // that the printed line goes through.
            const std::string unit = Utf8FromUtf16(record.serial);
            // Flushed after each unit, so the lines of units already served are in the file if the
            // run is cut off later. Only cells that can hold free text are passed through CsvCell.
            m_log << CsvCell(unit.empty() ? kNoSerialText : unit) << "," << type << "," << CsvCell(result) << ","
                  << time << "," << seconds
                  << "," << CsvCell(ValuesText(record.report.written)) << "\n"
                  << std::flush;
        }
        // Exactly one of the three counts goes up by one: ok excludes refused, and whatever is
        // neither is failed. A unit whose row was lost has ok set to false above and so lands in
        // failed.
        m_ok += ok;
        m_refused += record.refused;
        m_failed += !ok && !record.refused;
        // With a view there is no advice line, as a write to standard error would land in the
        // middle of the lines that are updated in place.
        if (!m_view) m_err << serial << ": " << Advice(record, ok) << std::endl;
    }

    // With --parallel: what the station tells of each unit, to the view,
    // the JSON lines or the plain lines.
    void Told(const StationEvent& event)
    {
        // The port is the key for everything below, because several units may share a serial
        // number or have none.
        const std::string& port = event.unit.port;
        switch (event.kind) {
        case StationEventKind::Seen:
            // A port seen again after an earlier unit is set back from Done to Waiting, so the new
            // unit counts as not served until it is claimed.
            m_ports[port] = PortState::Waiting;
            break;
        case StationEventKind::Claimed:
            // From here until its final event the unit counts as being served, even if it is
            // unplugged meanwhile.
            m_ports[port] = PortState::Serving;
            if (!m_view) m_err << UnitText(event.unit.serial, port) << ": writing" << std::endl;
            break;
        case StationEventKind::Left:
            // A unit pulled out while it is served stays in the map until its final event reports
            // it. A waiting one is dropped, so Finish does not count it as not served. A port not
            // yet in the map is entered by the lookup as Waiting and erased at once.
            if (m_ports[port] != PortState::Serving) m_ports.erase(port);
            break;
        default:
            // Done counts neither as serving nor as waiting in Totals; the unit is then in one of
            // the three result counts, through Report.
            if (event.Final()) m_ports[port] = PortState::Done;
            break;
        }
        // Report runs before the view is shown, so the totals passed to Show already include this
        // unit. With 4 ok before it, a fifth good unit appears together with "5 ok" figures, not
        // one event later.
        if (event.Final() && event.record) {
            Report(*event.record, event.stored);
            // Only the terminal's totals show the rows left.
            if (m_view) RefreshRowsLeft();
        }
        if (m_options.json) m_out << StationEventJson(event) << std::endl;
        if (m_view) m_view->Show(event, Totals());
    }

    StationTotals Totals() const
    {
        // The two zeros are places for the serving and waiting counts, which the loop fills. The
        // values are given by position, so the order of the members of StationTotals matters here.
        StationTotals totals{m_ok, m_failed, m_refused, 0, 0, m_rowsLeft};
        for (const auto& [port, state] : m_ports) {
            totals.serving += state == PortState::Serving;
            totals.waiting += state == PortState::Waiting;
        }
        return totals;
    }

    // A failed query leaves the last known number standing, so the totals do not lose their figure
    // while the record is away. Without a plan it stays empty.
    void RefreshRowsLeft()
    {
        std::vector<PlanStatus> status;
        std::string error;
        if (!m_planName.empty() && m_store->PlanStatuses(m_planName, status, error) && status.size() == 1)
            m_rowsLeft = status[0].free;
    }

    // A line for the person at the station: above the view on a terminal.
    void Say(const std::string& line)
    {
        // Lines for the person go through here so that none is written across the view, as a
        // direct write to m_err would do on a terminal.
        if (m_view) m_view->Note(line);
        else m_err << line << std::endl;
    }

    // The serial number, and with --parallel the port that tells alike
    // units apart.
    std::string UnitText(const std::u16string& serial, const std::string& port) const
    {
        return m_options.parallel ? SerialText(serial) + " on " + TerminalText(port) : SerialText(serial);
    }

    // Attempts kept until now that the record took; one whose line said ok
    // but whose row went to another unit meanwhile is counted as failed.
    void SayStoredLate()
    {
        // Called from Idle, Report and Finish, the places where kept attempts may have been stored
        // since the last look.
        for (const LateAttempt& late : m_station->TakeStoredLate()) {
            const ProvisionAttempt& attempt = late.attempt;
            std::string line = TerminalText(attempt.serial.empty() ? kNoSerialText : attempt.serial) +
                               ": the attempt at " + attempt.time + " (" + attempt.outcome +
                               "), kept until now, is stored in the record";
            if (late.claimLost) {
                line += ": " + TerminalText(attempt.detail);
                // Report counted this unit as ok when its attempt was kept, so it moves over: 5 ok
                // and 0 failed become 4 ok and 1 failed. The line and the log entry written then
                // are not changed.
                --m_ok;
                ++m_failed;
            }
            Say(line);
        }
    }

    // The unit's line as JSON: the serial number as the unit gives it, and
    // the attempt and plan row the record stored.
    static std::string UnitJson(const ProvisionRecord& record, const AttemptStored& stored, const std::string& time,
                                const std::string& seconds)
    {
        // The seconds are put in without quotes, so SecondsText has to give text that is also a
        // valid JSON number. The other fields come with their own leading commas.
        return JsonHead() + ",\"serial\":" + JsonString(Utf8FromUtf16(record.serial)) +
               UnitResultJsonFields(record, stored) + ",\"time\":" + JsonString(time) + ",\"seconds\":" + seconds +
               UnitStoredJsonFields(record, stored) + "}";
    }

    // The order of the tests matters: a refusal is settled before the report is looked at, and a
    // wrong unit type before the general advice, because plugging such a unit in again would only
    // fail again. A lost plan row ends in the last case, where another try can help.
    static const char* Advice(const ProvisionRecord& record, bool ok)
    {
        if (ok) return "done, unplug it";
        if (record.refused && record.unitsConnected > 1) return "not touched, unplug the other units";
        if (record.refused) return "not touched, unplug it";
        if (record.report.fileOfOtherType)
            return "not written: it is of another unit type than the order file, and plugging it in again will "
                   "not change that; unplug it";
        return "failed, unplug it and plug it in again to try again";
    }

    std::ostream& m_out;
    std::ostream& m_err;
    WriteOrder m_order;
    ProvisionOptions m_options;
    // Declared before m_station, which is built from it, so that the station is destroyed first
    // and the store is still there while that happens.
    std::unique_ptr<RecordStore> m_store;
    std::string m_planName;
    // Empty until Prepare has succeeded, and for the whole of a dry run.
    std::optional<ProvisionStation> m_station;
    // Null means no log was asked for. It owns the file, while m_log only writes through it.
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> m_logFile;
    // Made without a buffer and therefore in a failed state until OpenLog attaches one.
    std::ostream m_log{nullptr};
    // The counts are raised in Report and corrected in SayStoredLate; both the summary and the
    // exit status come from them.
    int m_ok = 0;
    int m_failed = 0;
    int m_refused = 0;
    // Set only in Finish, when attempts are left that the record did not take.
    bool m_recordFailed = false;
    // With --parallel: each port's unit, and the view on a terminal.
    enum class PortState { Waiting, Serving, Done };
    // Stays empty without --parallel. A port that was served keeps its entry as Done.
    std::map<std::string, PortState> m_ports;
    // No value means that there is no plan or that its rows could not be counted yet, which is
    // different from 0 rows left.
    std::optional<std::int64_t> m_rowsLeft;
    std::optional<StationTerminalView> m_view;
};

// Both parsers return -1 to go on and otherwise an exit status, so a wrong call ends here before
// any file, record or unit is touched.
int CliProvision(CliCall& call)
{
    WriteOrder order;
    ProvisionOptions options;
    if (const int status = ParseOrder(call, order); status >= 0) return status;
    if (const int status = ParseProvisionOptions(call, options); status >= 0) return status;
    std::ostream& err = call.err;
    ProvisionRun run(call.out, err);
    // Returns before a watcher is asked for, which is how a dry run keeps away from the units.
    if (options.dryRun) return run.DryRun(order, options);
    // The record, the plan and the values have to be in order before units are watched, so that no
    // unit is written whose attempt could not be recorded.
    if (const int status = run.Prepare(order, options, call.stop); status >= 0) return status;
    const std::unique_ptr<DeviceWatcher> watcher = call.Watcher();
    if (!watcher) return kCliFailed;
    run.SayWaiting();
    // Without a stop there is no descriptor to wait on, which -1 stands for.
    const ProvisionStop until{call.StopFlag(), call.stop ? call.stop->fd : -1};
    // ParallelHandlers is called only now, after SayWaiting, so the view starts below the waiting
    // line and that line does not run into it.
    const bool watched = options.parallel ? ServeUnitsInParallel(*watcher, run.ParallelHandlers(call.OutTerminalWidth()),
                                                                 until, options.maxAtOnce)
                                          : ProvisionUnits(*watcher, run.Handlers(), until);
    if (!watched) {
        err << "watching the units failed\n";
        // Still called for its last try at kept attempts and for the summary. Its status is
        // ignored, as losing the watch is a failure even when each unit served was ok.
        run.Finish();
        return kCliFailed;
    }
    return run.Finish();
}

// The synopsis in kProvisionCommand lists the same options by hand, so an option added here has to
// be added there too.
constexpr CliOption kProvisionOptions[] = {kItemsOption,    kAllOption,    kSetOption,      kPlanOption,
                                           kPlanNameOption, kCountOption,  kDbOption,       kLeaseOption,
                                           kLogOption,      kOperatorOption, kStationOption, kParallelOption,
                                           kDryRunOption,   kJsonOption};
constexpr CliOperand kProvisionOperands[] = {{"FILE", CliValue::File}};
constexpr const char* kProvisionNotes[] = {kRecordDbHelp, kValueFormsHelp};

}  // namespace

// Returns -1 when all is well, else the status of the usage message. The first wrong option ends
// the checks, so options may be half filled on failure and must not be used then.
int ParseProvisionOptions(const CliCall& call, ProvisionOptions& options)
{
    const CliArgs& args = call.args;
    options.logPath = args.Value(kLogOption);
    options.planPath = args.Value(kPlanOption);
    options.planName = args.Value(kPlanNameOption);
    options.dbPath = args.Value(kDbOption);
    options.json = args.Has(kJsonOption);
    options.dryRun = args.Has(kDryRunOption);
    options.parallel = args.Has(kParallelOption);
    // A bare --parallel gives an empty text, which leaves maxAtOnce at its default; the help
    // describes that as all units at once.
    if (const std::string text = args.Value(kParallelOption); !text.empty()) {
        // The number has to use up the whole text: for "4x" from_chars reads 4 and stops at the x,
        // so next is not the end and the call is refused.
        const auto [next, failed] = std::from_chars(text.data(), text.data() + text.size(), options.maxAtOnce);
        if (failed != std::errc() || next != text.data() + text.size() || options.maxAtOnce < 1 ||
            options.maxAtOnce > kMostUnitsAtOnce)
            return call.Usage("--parallel takes a number of units from 1 to " + std::to_string(kMostUnitsAtOnce) +
                              ", not " + CliQuoted(text));
    }
    // Has decides, not an empty value, so a name given as empty text is kept and not replaced by
    // the login name. The station name below works alike.
    options.operatorName = args.Has(kOperatorOption) ? args.Value(kOperatorOption) : LoginName();
    options.stationName = args.Has(kStationOption) ? args.Value(kStationOption) : StationName();
    for (const CliOption* option : {&kOperatorOption, &kStationOption}) {
        // Only names typed in the call are checked, as only those can be put right by calling
        // again with another value.
        if (args.Has(*option) && !DecodeUtf8(args.Value(*option), InvalidUtf8::Reject))
            return call.Usage(std::string(option->name) + ": the name is not UTF-8 text");
    }
    if (args.Has(kLeaseOption)) {
        const std::string text = args.Value(kLeaseOption);
        unsigned seconds = 0;
        // Read as unsigned, so "-5" is refused as no number, "90s" because of the text left over,
        // and a number too big for the type through failed. Without --lease, options.lease keeps
        // its default.
        const auto [next, failed] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (failed != std::errc() || next != text.data() + text.size() || seconds < kMinimumLease.count() ||
            seconds > 86400)
            return call.Usage("--lease takes whole seconds from " + std::to_string(kMinimumLease.count()) +
                              " (a unit's write with its pauses, and tries at a unit not ready yet) to 86400, not " +
                              CliQuoted(text));
        options.lease = std::chrono::seconds(seconds);
    }
    for (const std::string& entry : args.Values(kCountOption)) {
        ValueCounter counter;
        if (std::string why; !ParseCounter(entry, counter, why)) return call.Usage(why);
        // A mistyped key is caught here, before FILE or the record is opened.
        if (FindItemKey(counter.key) == nullptr)
            return call.Usage("no item is called " + CliQuoted(counter.key) + " (unitsetter-cli items lists them)");
        options.counters.push_back(counter);
    }
    if (std::string why; !CheckRecordName(options.dbPath, why)) return call.Usage(why);
    if (!options.counters.empty() && IsPostgresUri(options.dbPath))
        return call.Usage("--count cannot be used with a shared database: the stations would give the same values; "
                          "put the values in the plan");
    return -1;
}

// A const at namespace level would be visible in this file alone; extern lets the rest of the
// program refer to it. With constinit it is filled at compile time, so it can be used whatever the
// order in which other files' objects are initialized.
extern constinit const CliCommand kProvisionCommand{
    .name = "provision",
    .synopsis = "unitsetter-cli [--bus DIR] provision FILE (--items KEY,... | --all) [--set KEY=VALUE]...\n"
                "           [--plan CSV | --plan-name NAME] [--count KEY=START]... [--db DB] [--lease SECONDS]\n"
                "           [--log CSV] [--operator NAME] [--station NAME] [--parallel [N]] [--dry-run] [--json]",
    .listed = "provision FILE",
    .summary = "write items to each unit plugged in, one at a time or all\n"
               "at once, with values of each unit's own from a plan or counters",
    .description = kProvisionHelp,
    .notes = kProvisionNotes,
    .options = kProvisionOptions,
    .operands = kProvisionOperands,
    .needsUnits = true,
    .run = CliProvision,
};
