#include "cli_commands.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "block/property_block.h"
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
#include "link/hidraw_backend.h"
#include "link/unit_link.h"
#include "link/virtual_bus_backend.h"
#include "operations/operation_texts.h"
#include "protocol/commands.h"
#include "protocol/frame_trace.h"
#include "version.h"

namespace {

constexpr char kOutputFailedText[] = "cannot write to standard output\n";

constexpr char kUsage[] =
    "usage: unitsetter-cli [--bus DIR] [--trace FILE] COMMAND\n"
    "       unitsetter-cli --help | --version\n"
    "Talks to the units connected by USB, or with --bus DIR to those served on\n"
    "the virtual HID bus in DIR.\n"
    "--trace FILE appends every frame sent to and received from a unit to FILE,\n"
    "one line each: date, time, kind (send, recv, drop for an answer to another\n"
    "request, fail with its reason), seq=SS cmd=CC, then '|' and the bytes in hex.\n"
    "commands:\n"
    "  list        the connected units and their serial numbers\n"
    "  read        print the property block of the one connected unit as TI-TXT,\n"
    "              or save it with -o FILE\n"
    "  reset       reset the function board of the one connected unit\n"
    "  watch       print unit interfaces arriving and leaving until interrupted\n"
    "  check FILE  whether a property file can be loaded, and what it holds\n"
    "  items       the keys of the settings items\n"
    "  show [FILE] the settings of the one connected unit or of a property file\n"
    "  diff A B    how two property files or the unit differ\n"
    "  write       write items from a file or typed values, with a read back\n"
    "  provision FILE  write items to each unit plugged in, one at a time, with\n"
    "              values of each unit's own from a plan or counters\n"
    "  history [SERIAL]  what provision recorded of each unit\n"
    "  plan load CSV | plan status  a plan entered once for several stations,\n"
    "              and how many of its rows are used\n"
    "  support     an archive for support: this machine, the units, the record\n"
    "'unitsetter-cli COMMAND --help' describes a command.\n";

constexpr char kListUsage[] =
    "usage: unitsetter-cli [--bus DIR] list\n"
    "Prints 'units: N', 'interfaces per unit: M', then 'slot K: SERIAL' for each\n"
    "listed unit.\n";
constexpr char kReadUsage[] =
    "usage: unitsetter-cli [--bus DIR] read [-o FILE]\n"
    "Reads the property block of the one connected unit and prints it as TI-TXT\n"
    "(@1800, sixteen lines of sixteen bytes, q; lines end with CR LF), exactly as\n"
    "the dialog saves it. With -o FILE it saves it to FILE instead, as the dialog\n"
    "does: FILE is replaced only once the new file is completely written.\n";
constexpr char kResetUsage[] =
    "usage: unitsetter-cli [--bus DIR] reset\n"
    "Resets the function board of the one connected unit.\n";
constexpr char kCheckUsage[] =
    "usage: unitsetter-cli check FILE\n"
    "Reads a property file (TI-TXT or S-records) as the dialog loads it and prints\n"
    "one line: its segments, data bytes and unit type when it holds one whole\n"
    "block at 0x1800 (exit status 0), or why the dialog would refuse it (exit\n"
    "status 1, on standard error). The dialog also refuses a file whose unit type\n"
    "differs from the unit on the screen.\n";
constexpr char kWatchUsage[] =
    "usage: unitsetter-cli [--bus DIR] watch\n"
    "Prints 'arrived PATH' and 'left PATH' as unit interfaces come and go, until\n"
    "interrupted.\n";

// A subcommand takes no argument but --help. Returns -1 to go on.
int CheckSubcommandArgs(const std::vector<std::string>& args, const char* usage, std::ostream& out,
                        std::ostream& err)
{
    if (args.size() == 1 && args[0] == "--help") {
        out << usage;
        return kCliOk;
    }
    if (!args.empty()) {
        err << "unexpected argument '" << args[0] << "'\n" << usage;
        return kCliUsage;
    }
    return -1;
}

// Names the device nodes of units that are plugged in but may not be opened.
void ReportInaccessibleUnits(const UnitDetection& detection, std::ostream& err)
{
    for (const std::string& path : detection.inaccessiblePaths) {
        err << InaccessibleNodeText(path) << "\n";
    }
}

}  // namespace

bool DetectTheOneUnit(UnitDetection& detection, std::ostream& err)
{
    detection = DetectConnectedUnits();
    if (detection.unitCount != 1) {
        err << detection.unitCount << " 個のユニットが存在します。ユニットを 1 個だけ接続してください。\n";
    }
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
    static const std::atomic<int> never{0};
    return stop ? &stop->flag : &never;
}

int CliList(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (const int status = CheckSubcommandArgs(args, kListUsage, out, err); status >= 0) {
        return status;
    }
    const UnitDetection detection = DetectConnectedUnits();
    out << "units: " << detection.unitCount << "\n";
    out << "interfaces per unit: " << detection.interfacesPerUnit << "\n";
    const int listed = std::min<int>(detection.unitCount, static_cast<int>(kUnitSlotCount));
    for (int slot = 0; slot < listed; ++slot) {
        const std::u16string& held = detection.units.slots[static_cast<std::size_t>(slot)];
        if (held == NoUnitMarker()) {
            continue;  // a unit that may not be opened has no slot
        }
        const std::string serial = TerminalText(Utf8FromUtf16(held));
        out << "slot " << slot << ":" << (serial.empty() ? "" : " " + serial) << "\n";
    }
    ReportInaccessibleUnits(detection, err);
    return kCliOk;
}

namespace {

// Runs work on the link of the one connected unit, opened with the given
// time-outs, and reports its failure text; work prints what it did.
template <typename Work>
int WorkOnTheOneUnit(std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs, std::ostream& err, Work work)
{
    UnitLink link;
    link.readTimeoutMs = readTimeoutMs;
    link.writeTimeoutMs = writeTimeoutMs;
    if (!OpenTheOneUnit(link, err)) {
        return kCliFailed;
    }
    std::string errorText;
    const bool ok = work(link, errorText);
    CloseUnit(link);
    if (!ok) {
        err << errorText << "\n";
        return kCliFailed;
    }
    return kCliOk;
}

}  // namespace

namespace {

// read's optional "-o FILE": outputPath receives FILE. Returns -1 to go on.
int ParseReadArgs(const std::vector<std::string>& args, std::string& outputPath, std::ostream& out,
                  std::ostream& err)
{
    if (args.size() == 2 && args[0] == "-o" && !args[1].empty()) {
        outputPath = args[1];
        return -1;
    }
    return CheckSubcommandArgs(args, kReadUsage, out, err);
}

// Standard output, or the file replaced as the dialog's save replaces it.
int PutPropertyFile(const std::string& outputPath, const std::string& text, std::ostream& out, std::ostream& err)
{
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
    std::size_t bytes = 0;
    for (const MemorySegment& segment : segments) bytes += segment.bytes.size();
    char start[16];
    std::snprintf(start, sizeof start, "0x%X", static_cast<unsigned>(segments.front().startAddress));
    const std::string where = segments.size() == 1 ? std::string(" at ") + start : std::string(", the first at ") + start;
    return std::to_string(segments.size()) + (segments.size() == 1 ? " segment" : " segments") + where + ", " +
           std::to_string(bytes) + " bytes";
}

}  // namespace

int CliRead(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, CliStop* stop)
{
    std::string outputPath;
    if (const int status = ParseReadArgs(args, outputPath, out, err); status >= 0) {
        return status;
    }
    PropertyBlock block = UnreadPropertyBlock();
    // The read operation's time-outs.
    const int status = WorkOnTheOneUnit(300, 50, err, [&](UnitLink& link, std::string& errorText) {
        return ReadPropertyBlock(link, block, StopFlag(stop), errorText);
    });
    if (status != kCliOk) {
        return status;
    }
    return PutPropertyFile(outputPath, FormatPropertyFile(block), out, err);
}

int CliCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.size() == 1 && args[0] == "--help") {
        out << kCheckUsage;
        return kCliOk;
    }
    for (const std::string& arg : args) {
        if (arg.size() > 1 && arg[0] == '-') {
            err << "unknown option '" << arg << "'\n" << kCheckUsage;
            return kCliUsage;
        }
    }
    if (args.size() != 1 || args[0].empty()) {
        err << (args.empty() ? std::string("missing FILE") : "unexpected argument '" + args.back() + "'") << "\n"
            << kCheckUsage;
        return kCliUsage;
    }
    const std::string& path = args[0];
    std::vector<MemorySegment> segments;
    std::string failure;
    if (!ReadPropertyFile(path, segments, &failure)) {
        err << path << ": " << kPropertyFileReadFailedText << " (" << failure << ")\n";
        return kCliFailed;
    }
    if (!IsPropertyBlockImage(segments)) {
        err << path << ": " << kPropertyFileFormatText << " (" << DescribeSegments(segments) << ")\n";
        return kCliFailed;
    }
    out << path << ": " << DescribeSegments(segments) << ", unit type " << UnitTypeText(ImageUnitType(segments.front()))
        << "\n";
    return kCliOk;
}

int CliReset(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, CliStop* stop)
{
    if (const int status = CheckSubcommandArgs(args, kResetUsage, out, err); status >= 0) {
        return status;
    }
    // The function board reset's time-outs.
    return WorkOnTheOneUnit(50, 500, err, [&](UnitLink& link, std::string& errorText) {
        if (!ResetFunctionBoard(link, StopFlag(stop), errorText)) {
            return false;
        }
        out << kResetDoneText << "\n";
        return true;
    });
}

int CliWatch(const std::string& busDir, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err, CliStop* stop)
{
    if (const int status = CheckSubcommandArgs(args, kWatchUsage, out, err); status >= 0) {
        return status;
    }
    const std::unique_ptr<DeviceWatcher> watcher =
        busDir.empty() ? MakeHidrawWatcher() : MakeVirtualBusWatcher(busDir);
    if (!watcher) {
        err << "cannot watch " << (busDir.empty() ? "the hidraw devices" : busDir) << "\n";
        return kCliFailed;
    }
    while (!stop || stop->flag.load() == 0) {
        pollfd fds[2] = {{watcher->EventFd(), POLLIN, 0}, {stop ? stop->fd : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            continue;  // a signal: the stop flag tells whether to end
        }
        for (const DeviceEvent& event : watcher->TakeEvents()) {
            out << (event.kind == DeviceEventKind::Arrived ? "arrived " : "left ") << TerminalText(event.path)
                << std::endl;
        }
        if (!out) {
            err << kOutputFailedText;  // nobody reads the lines any more
            return kCliFailed;
        }
    }
    return kCliOk;
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, CliStop* stop)
{
    std::string busDir;
    std::string tracePath;
    std::size_t at = 0;
    for (; at < args.size() && args[at].rfind("--", 0) == 0; ++at) {
        if (args[at] == "--help") {
            out << kUsage;
            return kCliOk;
        }
        if (args[at] == "--version") {
            out << "unitsetter-cli " << kProjectVersion << "\n";
            return kCliOk;
        }
        if (args[at] == "--bus" && at + 1 < args.size() && !args[at + 1].empty()) {
            busDir = args[++at];
            continue;
        }
        if (args[at] == "--trace" && at + 1 < args.size() && !args[at + 1].empty()) {
            tracePath = args[++at];
            continue;
        }
        err << "unknown or incomplete option '" << args[at] << "'\n" << kUsage;
        return kCliUsage;
    }
    if (at == args.size()) {
        err << kUsage;
        return kCliUsage;
    }
    const std::string command = args[at];
    const std::vector<std::string> rest(args.begin() + static_cast<long>(at) + 1, args.end());
    const std::vector<std::string> commands = {"list",  "read", "reset", "watch",    "check",
                                               "items", "show", "diff",  "write", "provision", "history", "plan", "support"};
    if (std::find(commands.begin(), commands.end(), command) == commands.end()) {
        err << "unknown command '" << command << "'\n" << kUsage;
        return kCliUsage;
    }
    ScopedFrameTrace trace;
    if (std::string error; !tracePath.empty() && !trace.Start(tracePath, error)) {
        err << "cannot trace to " << tracePath << ": " << error << "; going on without a trace\n";
    }
    // A file check, the item list and the record talk to no unit.
    const bool usesUnits = command != "check" && command != "items" && command != "history" &&
                           command != "plan";
    // A bus that is not there would only look like one without units.
    if (std::error_code error; usesUnits && !busDir.empty() && !std::filesystem::is_directory(busDir, error)) {
        err << "--bus " << busDir << ": no such directory\n" << kUsage;
        return kCliUsage;
    }
    if (usesUnits) {
        InstallHidBackend(busDir.empty() ? MakeHidrawBackend() : MakeVirtualBusBackend(busDir));
    }
    int status = kCliOk;
    if (command == "check") {
        status = CliCheck(rest, out, err);
    } else if (command == "list") {
        status = CliList(rest, out, err);
    } else if (command == "read") {
        status = CliRead(rest, out, err, stop);
    } else if (command == "reset") {
        status = CliReset(rest, out, err, stop);
    } else if (command == "items") {
        status = CliItems(rest, out, err);
    } else if (command == "show") {
        status = CliShow(rest, out, err, stop);
    } else if (command == "diff") {
        status = CliDiff(rest, out, err, stop);
    } else if (command == "write") {
        status = CliWrite(rest, out, err, stop);
    } else if (command == "history") {
        status = CliHistory(rest, out, err);
    } else if (command == "plan") {
        status = CliPlan(rest, out, err);
    } else if (command == "provision") {
        status = CliProvision(busDir, rest, out, err, stop);
    } else if (command == "support") {
        status = CliSupport(busDir, rest, out, err, stop);
    } else {
        status = CliWatch(busDir, rest, out, err, stop);
    }
    // A block that never reached its file is no successful read.
    if (status == kCliOk && !out.flush()) {
        err << kOutputFailedText;
        return kCliFailed;
    }
    return status;
}
