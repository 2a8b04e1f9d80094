/*
 * Carries out the list, read, reset, watch and check commands and defines the table entry through
 * which each is run. Read and reset share one path: detect exactly one unit, open it with the
 * operation's time-outs, do the work, close the link, then report a failure text. List only
 * detects, watch loops over device events until stopped, and check works on a file without any
 * unit. Results go to the call's output stream and failure messages to its error stream, so JSON
 * output stays parseable.
 */
#include "cli_commands.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "block/property_block.h"
#include "cli_screen.h"
#include "cli_table.h"
#include "common/safe_text.h"
#include "common/utf8.h"
#include "files/file_replace.h"
#include "files/property_file_reader.h"
#include "files/property_file_texts.h"
#include "files/property_file_writer.h"
#include "files/property_image.h"
#include "form/unit_types.h"
#include "link/access_check.h"
#include "link/device_watcher.h"
#include "link/unit_link.h"
#include "operations/operation_texts.h"
#include "operations/unit_operations.h"
#include "protocol/commands.h"

namespace {

constexpr char kListHelp[] =
    "Prints 'units: N', 'interfaces per unit: M', then 'slot K: SERIAL' for each\n"
    "listed unit. With --json it prints one JSON object instead, the serial\n"
    "numbers as the units give them (unitsetter-cli(1) describes every shape).\n";
constexpr char kReadHelp[] =
    "Reads the property block of the one connected unit and prints it as TI-TXT\n"
    "(@1800, sixteen lines of sixteen bytes, q; lines end with CR LF), exactly as\n"
    "the dialog saves it. With -o FILE it saves it to FILE instead, as the dialog\n"
    "does: FILE is replaced only once the new file is completely written.\n";
constexpr char kResetHelp[] =
    "Resets the function board of the one connected unit.\n";
constexpr char kCheckHelp[] =
    "Reads a property file (TI-TXT or S-records) as the dialog loads it and prints\n"
    "one line: its segments, data bytes and unit type when it holds one whole\n"
    "block at 0x1800 (exit status 0), or why the dialog would refuse it (exit\n"
    "status 1, on standard error). The dialog also refuses a file whose unit type\n"
    "differs from the unit on the screen. With --json the answer is one JSON\n"
    "object on standard output, also when the file is refused.\n";
constexpr char kWatchHelp[] =
    "Prints 'arrived PATH' and 'left PATH' as unit interfaces come and go, until\n"
    "interrupted. With --json each event is a JSON object on a line of its own.\n";

// Names the device nodes of units that are plugged in but may not be opened.
void ReportInaccessibleUnits(const UnitDetection& detection, std::ostream& err)
{
    for (const std::string& path : detection.inaccessiblePaths) {
        err << InaccessibleNodeText(path) << "\n";
    }
}

}  // namespace

// The caller's detection is filled in even when the answer is false. Both no unit and several
// units are refused, since the operations that follow address slot 0 without asking which unit is
// meant.
bool DetectTheOneUnit(UnitDetection& detection, std::ostream& err)
{
    detection = DetectConnectedUnits();
    if (detection.unitCount != 1) {
        err << detection.unitCount << " 個のユニットが存在します。ユニットを 1 個だけ接続してください。\n";
    }
    // Reported also when exactly one unit was found, so that a node that may not be opened is
    // named whatever the count.
    ReportInaccessibleUnits(detection, err);
    return detection.unitCount == 1;
}

namespace {

// Detects, insists on exactly one unit and opens it into link.
bool OpenTheOneUnit(UnitLink& link, std::ostream& err)
{
    UnitDetection detection;
    if (!DetectTheOneUnit(detection, err)) {
        return false;
    }
    // Slot 0 is the right one only because DetectTheOneUnit has just insisted on a count of one.
    const int result = OpenUnit(detection.interfacesPerUnit, detection.units.slots[0], link,
                                detection.unitCount);
    if (result == OPEN_NOT_FOUND) {
        err << kOpenFailedText << "\n";
        return false;
    }
    // OPEN_IN_USE goes on: the first exchange then fails on the closed link.
    return true;
}

}  // namespace

const std::atomic<int>* StopFlag(CliStop* stop)
{
    // Its address is handed out, so it must be static to outlive the call. Callers without a stop
    // get a flag that stays 0 and need no null test of their own.
    static const std::atomic<int> never{0};
    return stop ? &stop->flag : &never;
}

namespace {

void PrintUnitsJson(const UnitDetection& detection, const std::vector<std::pair<int, std::string>>& slots,
                    std::ostream& out)
{
    // JsonHead leaves its object open: each member added here starts with a comma, and the last
    // line closes the brace. Two slots come out as [{"slot":0,...},{"slot":1,...}], the comma
    // written before every entry but the first.
    out << JsonHead() << ",\"units\":" << detection.unitCount << ",\"interfacesPerUnit\":"
        << detection.interfacesPerUnit << ",\"slots\":[";
    for (std::size_t i = 0; i < slots.size(); ++i)
        out << (i ? "," : "") << "{\"slot\":" << slots[i].first << ",\"serial\":" << JsonString(slots[i].second) << "}";
    out << "],\"inaccessible\":[";
    for (std::size_t i = 0; i < detection.inaccessiblePaths.size(); ++i)
        out << (i ? "," : "") << JsonString(detection.inaccessiblePaths[i]);
    out << "]}\n";
}

int CliList(CliCall& call)
{
    const UnitDetection detection = DetectConnectedUnits();
    // Each listed slot with its unit's serial number.
    std::vector<std::pair<int, std::string>> slots;
    // The count may exceed the number of slots, so the loop is capped to stay inside the array.
    // The printed count of units is not capped and can be higher than the number of slot lines.
    const int listed = std::min<int>(detection.unitCount, static_cast<int>(kUnitSlotCount));
    for (int slot = 0; slot < listed; ++slot) {
        const std::u16string& held = detection.units.slots[static_cast<std::size_t>(slot)];
        if (held == NoUnitMarker()) {
            continue;  // a unit that may not be opened has no slot
        }
        // The slot's own number is stored with the serial number, so a skipped slot leaves a gap:
        // with slot 1 unavailable, slots 0 and 2 keep their numbers. The text is kept unaltered
        // here, and each output form escapes it in its own way.
        slots.emplace_back(slot, Utf8FromUtf16(held));
    }
    if (call.args.Has(kJsonOption)) {
        PrintUnitsJson(detection, slots, call.out);
    } else {
        call.out << "units: " << detection.unitCount << "\n";
        call.out << "interfaces per unit: " << detection.interfacesPerUnit << "\n";
        for (const auto& [slot, held] : slots) {
            // An empty serial number gives "slot 0:" with no trailing space.
            const std::string serial = TerminalText(held);
            call.out << "slot " << slot << ":" << (serial.empty() ? "" : " " + serial) << "\n";
        }
    }
    ReportInaccessibleUnits(detection, call.err);
    return kCliOk;
}

// Runs work on the link of the one connected unit, opened with the
// operation's time-outs, and reports its failure text; work prints what it
// did.
template <typename Work>
int WorkOnTheOneUnit(LinkTimeouts timeouts, std::ostream& err, Work work)
{
    UnitLink link;
    // The time-outs are set before opening, so they are already in place when the link is first
    // used.
    SetLinkTimeouts(link, timeouts);
    if (!OpenTheOneUnit(link, err)) {
        // No text is printed here, because OpenTheOneUnit has already said why it failed.
        return kCliFailed;
    }
    std::string errorText;
    const bool ok = work(link, errorText);
    // The link is closed whether the work succeeded or not, and before the result is looked at, so
    // no return path leaves it open.
    CloseUnit(link);
    if (!ok) {
        err << errorText << "\n";
        return kCliFailed;
    }
    return kCliOk;
}

// Standard output, or the file replaced as the dialog's save replaces it.
int PutPropertyFile(const std::string& outputPath, const std::string& text, std::ostream& out, std::ostream& err)
{
    // An empty path means that -o was not given. The block's text then goes out alone, without the
    // saved message, so that redirected output is a valid property file.
    if (outputPath.empty()) {
        out << text;
        return kCliOk;
    }
    std::string failure;
    if (!ReplaceFileContents(outputPath, text, &failure)) {
        err << kPropertyFileSaveFailedText << " (" << failure << ")\n";
        return kCliFailed;
    }
    out << kPropertyFileSavedText << "\n";
    return kCliOk;
}

// "N segments, M bytes" with where the first one starts.
std::string DescribeSegments(const std::vector<MemorySegment>& segments)
{
    // Needs at least one segment, because front() is read below. One segment of 256 bytes at
    // 0x1800 gives "1 segment at 0x1800, 256 bytes"; two with 40 bytes in all give "2 segments,
    // the first at 0x1800, 40 bytes".
    std::size_t bytes = 0;
    for (const MemorySegment& segment : segments) bytes += segment.bytes.size();
    // Sixteen characters are enough: "0x", at most eight digits for a 32-bit unsigned and the
    // terminating null make eleven.
    char start[16];
    std::snprintf(start, sizeof start, "0x%X", static_cast<unsigned>(segments.front().startAddress));
    const std::string where = segments.size() == 1 ? std::string(" at ") + start : std::string(", the first at ") + start;
    return std::to_string(segments.size()) + (segments.size() == 1 ? " segment" : " segments") + where + ", " +
           std::to_string(bytes) + " bytes";
}

int CliRead(CliCall& call)
{
    // Declared outside the work so that it outlives the link: the block is formatted and saved
    // only after the unit is closed. A failed read returns before that, so neither standard output
    // nor an existing file is touched.
    PropertyBlock block = UnreadPropertyBlock();
    const int status = WorkOnTheOneUnit(kReadTimeouts, call.err, [&](UnitLink& link, std::string& errorText) {
        return ReadPropertyBlock(link, block, &call.StopFlag(), errorText);
    });
    if (status != kCliOk) {
        return status;
    }
    return PutPropertyFile(call.args.Value(kOutputOption), FormatPropertyFile(block), call.out, call.err);
}

void PrintCheckJson(const std::string& path, bool loadable, const char* failure, const std::string& reason,
                    const std::vector<MemorySegment>& segments, std::ostream& out)
{
    // A null failure and an empty reason both become JSON null. Segment starts are written in
    // decimal, as JSON has no hexadecimal numbers: 0x1800 appears as 6144.
    out << JsonHead() << ",\"path\":" << JsonString(path) << ",\"loadable\":" << (loadable ? "true" : "false")
        << ",\"failure\":" << (failure ? JsonString(failure) : "null")
        << ",\"reason\":" << (reason.empty() ? "null" : JsonString(reason)) << ",\"segments\":[";
    for (std::size_t i = 0; i < segments.size(); ++i)
        out << (i ? "," : "") << "{\"start\":" << segments[i].startAddress << ",\"bytes\":" << segments[i].bytes.size()
            << "}";
    out << "],\"unitType\":";
    // The first segment may be read only for a loadable file, since the list is empty when the
    // file could not be read. Widening to unsigned makes a byte-sized type print as a number
    // instead of a character.
    if (loadable) out << unsigned{ImageUnitType(segments.front())};
    else out << "null";
    out << "}\n";
}

int CliCheck(CliCall& call)
{
    const std::string path = call.args.Operand(0);
    const bool json = call.args.Has(kJsonOption);
    std::vector<MemorySegment> segments;
    std::string failure;
    if (!ReadPropertyFile(path, segments, &failure)) {
        // The JSON object is printed in addition to the message on the error stream, so a program
        // reading standard output gets an answer for a refused file too. "read" marks a file that
        // could not be read, "format" one that was read but does not hold one whole block.
        if (json) PrintCheckJson(path, false, "read", std::string(kPropertyFileReadFailedText) + " (" + failure + ")", {}, call.out);
        call.err << path << ": " << kPropertyFileReadFailedText << " (" << failure << ")\n";
        return kCliFailed;
    }
    if (!IsPropertyBlockImage(segments)) {
        // The segments are passed on here, so the object shows what the file did hold.
        if (json) PrintCheckJson(path, false, "format", kPropertyFileFormatText, segments, call.out);
        call.err << path << ": " << kPropertyFileFormatText << " (" << DescribeSegments(segments) << ")\n";
        return kCliFailed;
    }
    if (json) {
        PrintCheckJson(path, true, nullptr, {}, segments, call.out);
        return kCliOk;
    }
    call.out << path << ": " << DescribeSegments(segments) << ", unit type "
             << UnitTypeText(ImageUnitType(segments.front())) << "\n";
    return kCliOk;
}

int CliReset(CliCall& call)
{
    return WorkOnTheOneUnit(kResetTimeouts, call.err, [&](UnitLink& link, std::string& errorText) {
        // On failure the text is left in errorText for WorkOnTheOneUnit to print; the done message
        // appears only after the reset has succeeded.
        if (!ResetFunctionBoard(link, &call.StopFlag(), errorText)) {
            return false;
        }
        call.out << kResetDoneText << "\n";
        return true;
    });
}

int CliWatch(CliCall& call)
{
    const std::unique_ptr<DeviceWatcher> watcher = call.Watcher();
    if (!watcher) return kCliFailed;
    CliStop* const stop = call.stop;
    const bool json = call.args.Has(kJsonOption);
    // Without a stop the loop ends only when the output fails.
    while (!stop || stop->flag.load() == 0) {
        // poll ignores an entry with a negative descriptor, so -1 stands in when there is no stop.
        // The wait has no time limit, and the stop's descriptor is what wakes it when no device
        // event comes.
        pollfd fds[2] = {{watcher->EventFd(), POLLIN, 0}, {stop ? stop->fd : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            continue;  // a signal: the stop flag tells whether to end
        }
        // Events are taken after any wake-up, also one caused by the stop, so those already
        // waiting are still printed before the loop ends.
        for (const DeviceEvent& event : UnitEvents(watcher->TakeEvents())) {
            const char* kind = event.kind == DeviceEventKind::Arrived ? "arrived" : "left";
            if (json)
                call.out << JsonHead() << ",\"event\":" << JsonString(kind) << ",\"path\":" << JsonString(event.path)
                         << "}" << std::endl;
            else
                call.out << kind << " " << TerminalText(event.path) << std::endl;
        }
        if (!call.out) {
            call.err << kOutputFailedText;  // nobody reads the lines any more
            return kCliFailed;
        }
    }
    return kCliOk;
}

constexpr CliOption kJsonOptions[] = {kJsonOption};
constexpr CliOption kReadOptions[] = {kOutputOption};
constexpr CliOperand kCheckOperands[] = {{"FILE", CliValue::File}};

}  // namespace

extern constinit const CliCommand kListCommand{
    .name = "list",
    .synopsis = "unitsetter-cli [--bus DIR] list [--json]",
    .summary = "the connected units and their serial numbers",
    .description = kListHelp,
    .options = kJsonOptions,
    .needsUnits = true,
    .run = CliList,
};

extern constinit const CliCommand kReadCommand{
    .name = "read",
    .synopsis = "unitsetter-cli [--bus DIR] read [-o FILE]",
    .summary = "print the property block of the one connected unit as TI-TXT,\n"
               "or save it with -o FILE",
    .description = kReadHelp,
    .options = kReadOptions,
    .needsUnits = true,
    .run = CliRead,
};

extern constinit const CliCommand kResetCommand{
    .name = "reset",
    .synopsis = "unitsetter-cli [--bus DIR] reset",
    .summary = "reset the function board of the one connected unit",
    .description = kResetHelp,
    .needsUnits = true,
    .run = CliReset,
};

extern constinit const CliCommand kWatchCommand{
    .name = "watch",
    .synopsis = "unitsetter-cli [--bus DIR] watch [--json]",
    .summary = "print unit interfaces arriving and leaving until interrupted",
    .description = kWatchHelp,
    .options = kJsonOptions,
    .needsUnits = true,
    .run = CliWatch,
};

// needsUnits is not set, because CliCheck works on the file alone.
extern constinit const CliCommand kCheckCommand{
    .name = "check",
    .synopsis = "unitsetter-cli check FILE [--json]",
    .listed = "check FILE",
    .summary = "whether a property file can be loaded, and what it holds",
    .description = kCheckHelp,
    .options = kJsonOptions,
    .operands = kCheckOperands,
    .run = CliCheck,
};
