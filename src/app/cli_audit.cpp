// The audit command: a unit back from the field compared, item by item,
// with what its last verified attempt in the record left on it.

#include <ostream>

#include "cli_commands.h"
#include "cli_screen.h"
#include "cli_table.h"
#include "cli_write.h"
#include "common/safe_text.h"
#include "common/utf8.h"
#include "operations/headless_operations.h"
#include "record/record_store.h"
#include "record/record_uri.h"

namespace {

constexpr char kAuditHelp[] =
    "Reads the one connected unit, finds the last attempt in the record that\n"
    "wrote it and read it back as written, and compares the unit with the block\n"
    "that attempt left on it, as diff compares two blocks: first 'SERIAL:\n"
    "attempt ID of TIME at STATION by OPERATOR', then 'unit types differ: A ->\n"
    "B' when they do, one line per item whose shown values or bytes differ,\n"
    "'KEY (CAPTION): WRITTEN -> NOW [BYTES]', and 'byte OFFSET: WRITTEN -> NOW'\n"
    "for each differing byte that no shown item holds; or 'as written' when\n"
    "nothing differs. The date stamp (0x5A-0x5F) takes no part. The record is\n"
    "only read.\n"
    "Exit status 0 when the unit holds what was written, 1 when it differs, 2\n"
    "when the unit or the record cannot be read, the record holds no verified\n"
    "attempt of the unit, or the arguments are wrong.\n";

constexpr char kAsWrittenText[] = "as written";

// The exit status keeps three outcomes apart: kCliOk for no difference, kCliFailed for a
// difference only, and kCliUsage for everything that prevents a comparison.
int CliAudit(CliCall& call)
{
    std::ostream& out = call.out;
    std::ostream& err = call.err;
    const std::string db = call.args.Value(kDbOption);
    // The record's name is checked before the unit is touched, so a bad --db ends the command
    // without any exchange with the unit.
    if (std::string why; !CheckRecordName(db, why)) return call.Usage(why);
    UnitDetection detection;
    if (!DetectTheOneUnit(detection, err)) return kCliUsage;
    HeadlessScreen unit;
    if (std::string failure; !ReadUnitOntoScreen(unit, detection, call.StopFlag(), failure)) {
        err << failure << "\n";
        return kCliUsage;
    }
    int status = kCliOk;
    // The status filled in here is not passed on. A record that cannot be opened must end in
    // kCliUsage, since a script would read kCliFailed as a unit that differs.
    const std::unique_ptr<RecordStore> store = OpenCliRecord(db, RecordAccess::Read, err, status, call.stop);
    if (!store) return kCliUsage;
    HistoryFilter filter;
    // The search uses the plain UTF-8 serial number; the SerialText form made further down serves
    // the printed lines only.
    filter.serial = Utf8FromUtf16(detection.units.slots[0]);
    filter.verifiedOnly = true;
    std::vector<ProvisionAttempt> attempts;
    if (std::string error; !store->History(filter, attempts, error)) {
        err << kRecordUnreadableText << TerminalText(error) << "\n";
        return kCliUsage;
    }
    const std::string serial = SerialText(detection.units.slots[0]);
    // The front entry is taken as the last attempt, so this relies on History listing the newest
    // first. The empty test must come first, because front() on an empty vector is undefined, and
    // the blockAfter test guards the dereference below.
    if (attempts.empty() || !attempts.front().blockAfter) {
        err << serial << ": the record holds no attempt that wrote this unit and read it back as written\n";
        return kCliUsage;
    }
    const ProvisionAttempt& last = attempts.front();
    out << serial << ": attempt " << last.id << " of " << TerminalText(last.time) << " at "
        << TerminalText(last.station) << (last.operatorName.empty() ? "" : " by " + TerminalText(last.operatorName))
        << "\n";
    // The recorded block goes onto a screen of its own, so that both sides are compared as shown
    // items as well as bytes.
    HeadlessScreen written;
    ShowReadBlock(written, *last.blockAfter);
    // The recorded screen comes first here and in PrintScreenComparison, which gives the order
    // WRITTEN -> NOW. With the stamp's offsets left out, a unit that differs only there still
    // counts as equal.
    const BlockComparison comparison = CompareScreens(written, unit, DateStampOffsets());
    if (comparison.Equal()) {
        out << kAsWrittenText << "\n";
        return kCliOk;
    }
    PrintScreenComparison(written, unit, comparison, out);
    return kCliFailed;
}

constexpr CliOption kAuditOptions[] = {kDbOption};
constexpr const char* kAuditNotes[] = {kRecordDbHelp};

}  // namespace

// constinit guarantees that the table is filled at compile time, so it can be used during start-up
// whatever the order of initialisation.
extern constinit const CliCommand kAuditCommand{
    .name = "audit",
    .synopsis = "unitsetter-cli [--bus DIR] audit [--db DB]",
    .summary = "how the connected unit differs from what the record says was\n"
               "written to it",
    .description = kAuditHelp,
    .notes = kAuditNotes,
    .options = kAuditOptions,
    .needsUnits = true,
    .run = CliAudit,
};
