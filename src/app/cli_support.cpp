// The subcommand support: one tar.gz that shows support this machine, how
// its units appear, the one unit's block and what the record says of it.
// It writes to no unit and fails for want of nothing but its own file: what
// it could not gather, the index says, with why.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>

#include "cli_commands.h"
#include "cli_table.h"
#include "common/safe_open.h"
#include "common/safe_text.h"
#include "common/time_text.h"
#include "common/utf8.h"
#include "files/file_replace.h"
#include "files/tar_gz_writer.h"
#include "link/access_check.h"
#include "link/hidraw_backend.h"
#include "link/unit_link.h"
#include "protocol/frame_trace.h"
#include "record/record_store.h"
#include "record/record_uri.h"
#include "record/sql_connection.h"
#include "unit_ids.h"
#include "version.h"

// Both are run through RunAlso, so the bundle holds what these commands themselves print.
extern const CliCommand kListCommand;
extern const CliCommand kReadCommand;

namespace {

constexpr char kSupportHelp[] =
    "Writes one archive (tar.gz) for support, index.txt first: the program's\n"
    "version and build settings, the distribution, the kernel, the Qt and library\n"
    "versions, every HID interface (on hidraw with each node's mode, owner, group\n"
    "and udev properties), the installed udev rule and what 'list' prints; with\n"
    "exactly one unit connected, its block read afresh (TI-TXT) with the trace of\n"
    "that read, and the record's attempts for its serial number. --trace-file FILE\n"
    "adds a frame trace written before (--trace), as it is. Nothing is written to\n"
    "a unit, and what is missing is no failure: index.txt says what and why. The\n"
    "archive goes to FILE, by default unitsetter-support-DATE-TIME.tar.gz here,\n"
    "and is saved as 'read -o' saves. A database URI appears without its\n"
    "password; no password file is read. The read's frames go into the archive,\n"
    "not to a --trace file.\n";
constexpr char kSavedText[] = "support bundle saved: ";
constexpr char kSaveFailedText[] = "the support bundle cannot be saved: ";
constexpr char kMissingText[] = "not included: ";

// Ends in a slash because member names are appended to it directly.
constexpr char kFolder[] = "unitsetter-support/";
constexpr char kIndexName[] = "index.txt";
constexpr char kOsReleaseName[] = "os-release";
constexpr char kInterfacesName[] = "interfaces.txt";
constexpr char kListName[] = "list.txt";
constexpr char kBlockName[] = "block.txt";
constexpr char kBlockTraceName[] = "block-read.trace";
constexpr char kRecordName[] = "record.json";
constexpr char kGivenTraceName[] = "given-trace.txt";
constexpr char kUdevRuleFolder[] = "udev-rules";

// A trace beyond this is sent apart: the archive is built in memory.
constexpr std::uintmax_t kMaxGivenTraceBytes = 64u << 20;

// Where udev reads rules, the local ones first.
constexpr const char* kUdevRuleDirs[] = {"/etc/udev/rules.d", "/run/udev/rules.d", "/lib/udev/rules.d",
                                         "/usr/lib/udev/rules.d", "/usr/local/lib/udev/rules.d"};

constexpr CliOption kTraceFileOption{"--trace-file", CliValue::File, "FILE", "add a trace written before"};

// The options' texts as given. An empty outputPath means the dated default name, an empty
// tracePath that no trace is added.
struct SupportOptions {
    std::string outputPath;
    std::string dbPath;
    std::string tracePath;
};

// Another command of the table, without arguments, on the same units.
int RunAlso(const CliCall& call, const CliCommand& command, std::ostream& out, std::ostream& err)
{
    const CliArgs none;
    // Hands on the outer call's stop flag and bus, so the inner command works on the same units
    // and sees the same request to stop; only the streams are its own, which lets the caller catch
    // its output.
    CliCall also(command, std::string(command.name), none, out, err, call.stop, call.Bus());
    return command.run(also);
}

// The index's lines and the members they name, gathered before the index,
// which goes first, can be written.
class Bundle {
public:
    // Each call makes one line of the index. The text is taken as it is, so a caller with text
    // from outside has to clean it first.
    void Say(const std::string& key, const std::string& text) { index_ += key + ": " + text + "\n"; }
    // Records the gap twice: in the index for the reader of the archive, and in the list that
    // CliSupport prints after saving. It does not make the command fail.
    void Missing(const std::string& key, const std::string& why)
    {
        Say(key, kMissingText + why);
        missing_.push_back(key + ": " + why);
    }
    // The name is relative to kFolder. The contents are held in memory until Write.
    void Add(const std::string& name, std::string contents) { members_.push_back({name, std::move(contents)}); }

    const std::vector<std::string>& MissingLines() const { return missing_; }

    // Packs what was gathered so far, so it has to come after the last Say and Add. On failure the
    // archive's own error is handed back.
    bool Write(std::string& bytes, std::string& error) const
    {
        TarGzWriter archive;
        const std::time_t now = std::time(nullptr);
        bool ok = archive.Add(std::string(kFolder) + kIndexName, index_, now);
        // After a failed Add no further member is tried. All members share one time, that of the
        // packing.
        for (const auto& [name, contents] : members_) ok = ok && archive.Add(kFolder + name, contents, now);
        if (!ok || !archive.Finish(bytes)) {
            error = archive.Error();
            return false;
        }
        return true;
    }

private:
    std::string index_ = "UnitSetter support bundle\n";
    std::vector<std::pair<std::string, std::string>> members_;
    std::vector<std::string> missing_;
};

std::string Hex4(std::uint16_t value)
{
    // "0x", four digits and the terminator take seven of the eight bytes; a 16-bit value cannot
    // need more.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// A small file of the system's, whole; nullopt when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path, std::uintmax_t limit, std::string& why)
{
    // Non-blocking, so that a FIFO named as a trace cannot hold the command.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = path + " cannot be opened: " + std::strerror(errno);
        return std::nullopt;
    }
    // Closes the descriptor on every return below.
    const OwnedFd owned(fd);
    struct stat st {};
    // The check is made on the open descriptor, not on the path, so it is about the very file that
    // is read, even if the path is replaced meanwhile. Folders, devices and FIFOs end here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = path + " is no regular file";
        return std::nullopt;
    }
    // A file of exactly the limit is accepted. This spares reading one that is known to be too
    // large; the loop below keeps its own count, as the size may change or be reported as 0, as
    // for files in /proc.
    if (static_cast<std::uintmax_t>(st.st_size) > limit) {
        why = path + " holds " + std::to_string(st.st_size) + " bytes, more than " + std::to_string(limit) +
              ": send it apart";
        return std::nullopt;
    }
    std::string contents;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // A signal that interrupts the read is no failure, so the read is repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = path + " cannot be read: " + std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0) break;
        // Tested before the append, so contents never grows beyond the limit.
        if (contents.size() + static_cast<std::size_t>(got) > limit) {
            why = path + " grew past " + std::to_string(limit) + " bytes while it was read";
            return std::nullopt;
        }
        contents.append(chunk, static_cast<std::size_t>(got));
    }
    return contents;
}

// Uses only values fixed at build time and the clock, so it has no gap to report.
void AddProgram(Bundle& bundle)
{
    bundle.Say("program", std::string("unitsetter-cli ") + kProjectVersion + " (" + kBuildType + " build)");
    bundle.Say("unit IDs", "vendor " + Hex4(kUnitVendorId) + ", product " + Hex4(kUnitProductId) +
                               " (build settings)");
    bundle.Say("made", LocalTimeText(std::chrono::system_clock::now()) + " local time");
}

void AddSystem(Bundle& bundle)
{
    std::string why;
    std::optional<std::string> release = ReadSmallFile("/etc/os-release", 1 << 16, why);
    // Tried only when the file in /etc could not be read. If this fails too, why holds the reason
    // for this second path.
    if (!release) release = ReadSmallFile("/usr/lib/os-release", 1 << 16, why);
    if (release) {
        std::string pretty = "(no PRETTY_NAME)";
        std::istringstream lines(*release);
        // Reads to the end, so the last PRETTY_NAME line counts if there are several, as it would
        // in a shell that sources the file.
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
            // 12 is the length of "PRETTY_NAME=".
            pretty = line.substr(12);
            // Takes off one pair of quotes: "Some Linux" in quotes becomes Some Linux. The size
            // test keeps a lone quote from passing as both ends of a pair, which would make size()
            // - 2 wrap around.
            if (pretty.size() >= 2 && pretty.front() == '"' && pretty.back() == '"') {
                pretty = pretty.substr(1, pretty.size() - 2);
            }
        }
        bundle.Say("distribution", TerminalText(pretty) + " (" + kOsReleaseName + ")");
        // The member holds the file unchanged; only the index line is cleaned for a terminal.
        bundle.Add(kOsReleaseName, *release);
    } else {
        bundle.Missing("distribution", why);
    }
    utsname names {};
    if (::uname(&names) == 0) {
        bundle.Say("kernel", std::string(names.sysname) + " " + names.release + " " + names.version + " " +
                                 names.machine);
    } else {
        bundle.Missing("kernel", std::string("uname failed: ") + std::strerror(errno));
    }
}

void AddLibraries(Bundle& bundle)
{
    bundle.Say("Qt", std::string(kBuildQtVersion) + " (the build's: unitsetter-cli links no Qt, the dialog does)");
    bundle.Say("libraries", std::string("libudev ") + kBuildUdevVersion + " (the build's), SQLite " +
                                SqliteLibraryVersion() + ", libpq " + LibpqLibraryVersion() + ", " +
                                ArchiveLibraryVersion());
}

std::string Properties(const std::vector<std::pair<std::string, std::string>>& properties)
{
    std::string text;
    // Names and values are both cleaned, since the text is meant to be read on a terminal; the
    // indent sets them under their heading.
    for (const auto& [name, value] : properties) text += "    " + TerminalText(name) + "=" + TerminalText(value) + "\n";
    return text;
}

const char* AccessText(InterfaceAccess access)
{
    switch (access) {
    case InterfaceAccess::Opened:
        return "opened";
    case InterfaceAccess::Held:
        return "held by another program";
    case InterfaceAccess::Denied:
        return "may not be opened by this user";
    // Leaves the switch for the return below, which also serves a value outside the enumeration.
    case InterfaceAccess::Unopened:
        break;
    }
    return "not opened";
}

// Every HID interface enumeration finds; a unit's as the detection opened it.
void AddInterfaces(Bundle& bundle, const std::string& busDir, const UnitDetection& detection)
{
    // Enumerated anew after the detection, so an interface plugged in or pulled between the two
    // may be in one list only. They are matched by path, and one that the detection did not have
    // gets no "detection:" line.
    const std::vector<HidInterfaceInfo> interfaces = CurrentHidBackend().Enumerate();
    std::string text;
    int units = 0;
    for (const HidInterfaceInfo& enumerated : interfaces) {
        const auto probed = std::find_if(detection.interfaces.begin(), detection.interfaces.end(),
                                         [&](const UnitInterface& u) { return u.info.path == enumerated.path; });
        const bool probedHere = probed != detection.interfaces.end();
        // The detection's details are preferred, because it may have learned the serial number by
        // opening the interface.
        const HidInterfaceInfo& info = probedHere ? probed->info : enumerated;
        const bool unit = HasUnitIds(info.vendorId, info.productId);
        // Counts interfaces that carry the units' IDs, whether or not they could be opened.
        units += unit ? 1 : 0;
        text += TerminalText(info.path) + "\n  IDs " + Hex4(info.vendorId) + ":" + Hex4(info.productId) +
                (unit ? " (a unit)" : "") + ", serial " +
                (info.serial ? "\"" + TerminalText(Utf8FromUtf16(*info.serial)) + "\""
                             : std::string("not known before opening")) +
                ", interface " + (info.interfaceNumber < 0 ? std::string("none") : std::to_string(info.interfaceNumber)) +
                (info.port.empty() ? "" : ", port " + TerminalText(info.port)) + "\n";
        if (probedHere) text += std::string("  detection: ") + AccessText(probed->access) + "\n";
        // A bus entry's path is its name in the bus folder.
        const std::string permissions = NodePermissionsText(busDir.empty() ? info.path : busDir + "/" + info.path);
        text += "  node " + (permissions.empty() ? "cannot be looked at" : permissions) + "\n";
        // The udev lookups below are for hidraw nodes, so an entry of a virtual bus ends here.
        if (!busDir.empty()) continue;
        if (const auto properties = HidrawNodeProperties(info.path)) {
            text += "  udev properties of the node:\n" + Properties(properties->node);
            text += "  udev properties of its HID device:\n" + Properties(properties->hidDevice);
        } else {
            text += "  udev knows no such node\n";
        }
    }
    bundle.Say("bus", busDir.empty() ? std::string("hidraw") : "the virtual bus in " + busDir);
    bundle.Say("interfaces", std::string(kInterfacesName) + ": HID interfaces " + std::to_string(interfaces.size()) +
                                 ", with the units' IDs " + std::to_string(units));
    // With no interface at all the member still says so, instead of being an empty file.
    bundle.Add(kInterfacesName, text.empty() ? "no HID interface\n" : text);
}

void AddUdevRules(Bundle& bundle)
{
    const std::filesystem::path installed(kInstalledUdevRulePath);
    // The installed path comes first, then the same file name in every folder of kUdevRuleDirs, so
    // that a second copy elsewhere is shown as well.
    std::vector<std::filesystem::path> places = {installed};
    for (const char* dir : kUdevRuleDirs) places.push_back(std::filesystem::path(dir) / installed.filename());
    std::set<std::filesystem::path> seen;  // /lib is /usr/lib on a merged system
    std::string found;
    for (const std::filesystem::path& place : places) {
        std::error_code error;
        const std::filesystem::path real = std::filesystem::canonical(place, error);
        // canonical fails for a path that does not exist, which skips the places without the rule.
        // The set holds resolved paths, so a file reached through two folders is added once, under
        // the place tried first.
        if (error || !seen.insert(real).second) continue;
        std::string why;
        const std::optional<std::string> rule = ReadSmallFile(place.string(), 1 << 16, why);
        if (!rule) continue;
        // The place starts with a slash, so the member becomes udev-rules/etc/udev/rules.d/NAME.
        // Keeping the whole path holds copies from different folders apart.
        const std::string member = std::string(kUdevRuleFolder) + place.string();
        bundle.Add(member, *rule);
        found += (found.empty() ? "" : ", ") + member;
    }
    if (found.empty()) {
        std::string dirs;
        std::set<std::string> named;
        for (const std::filesystem::path& place : places) {
            // The installed rule's folder may also be in kUdevRuleDirs, so each folder is named
            // only once in the message.
            if (named.insert(place.parent_path().string()).second) dirs += (dirs.empty() ? "" : ", ") + place.parent_path().string();
        }
        bundle.Missing("udev rule", "no " + installed.filename().string() + " in " + dirs);
    } else {
        bundle.Say("udev rule", found + " (installed at " + installed.string() + ")");
    }
}

void AddList(Bundle& bundle, const CliCall& call)
{
    std::ostringstream out;
    std::ostringstream err;
    // The exit status is not looked at: output and error text go into the same member, so a failed
    // listing shows its reason there.
    RunAlso(call, kListCommand, out, err);
    bundle.Say("list", kListName);
    bundle.Add(kListName, out.str() + err.str());
}

// A folder of this user's only, for the read's trace, removed with it.
class PrivateFolder {
public:
    PrivateFolder()
    {
        char pattern[] = "/tmp/unitsetter-support.XXXXXX";
        // mkdtemp creates the folder with access for its owner only and writes the final name into
        // pattern. If it fails, path_ stays empty, and AddBlock reads the block without a trace.
        if (::mkdtemp(pattern)) path_ = pattern;
    }
    ~PrivateFolder()
    {
        std::error_code ignored;
        // The overload with an error code is used so that the destructor does not throw; a folder
        // that cannot be removed is left behind silently.
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    // Not copyable, since the first of two copies to go would remove the folder the other still
    // names.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The block read afresh as 'read' prints it, traced into the bundle; a
// --trace of the user's goes on afterwards.
void AddBlock(Bundle& bundle, const std::string& serial, const CliCall& call)
{
    // Has to live until the end of the function: the trace is read back from this folder at the
    // very end.
    PrivateFolder folder;
    // Noted before StartFrameTrace sets another path, as it is needed to take up the user's trace
    // again after the read.
    const std::string userTrace = FrameTracePath();
    // Stands as the reason when the folder could not be made, because StartFrameTrace is then not
    // called at all.
    std::string traceFailure = "no folder for it";
    const std::string tracePath = folder.Path().empty() ? "" : folder.Path() + "/" + kBlockTraceName;
    const bool traced = !tracePath.empty() && StartFrameTrace(tracePath, traceFailure);
    std::ostringstream out;
    std::ostringstream err;
    // The read runs whether or not tracing could be started; block and trace are reported
    // separately.
    const int status = RunAlso(call, kReadCommand, out, err);
    // The trace is stopped before its file is read back below, so that no more frames are added to
    // it.
    if (traced) StopFrameTrace();
    if (std::string ignored; !userTrace.empty()) StartFrameTrace(userTrace, ignored);

    if (status == kCliOk) {
        bundle.Say("block", std::string(kBlockName) + ", read afresh from unit " + serial);
        bundle.Add(kBlockName, out.str());
    } else {
        // The command's error text ends in a line break; it is trimmed because Say adds its own.
        std::string why = err.str();
        while (!why.empty() && why.back() == '\n') why.pop_back();
        bundle.Missing("block", "the read of unit " + serial + " failed: " + why);
    }
    std::string why;
    // Not tied to the read's status: the trace of a failed read is added too, and is what shows
    // how far it came.
    const std::optional<std::string> trace =
        traced ? ReadSmallFile(tracePath, kMaxGivenTraceBytes, why) : std::nullopt;
    if (trace) {
        bundle.Say("trace of the read", kBlockTraceName);
        bundle.Add(kBlockTraceName, *trace);
    } else {
        bundle.Missing("trace of the read", traced ? why : traceFailure);
    }
}

// The record's attempts for serial, read as history reads it: nothing is
// made or changed.
void AddRecord(Bundle& bundle, const std::string& db, const std::string& serial, const std::string& shownSerial)
{
    // Takes its text by value so that it can trim the line breaks at the end. It returns nothing,
    // which lets each failing step below report and leave in one statement.
    const auto missing = [&](std::string why) {
        while (!why.empty() && why.back() == '\n') why.pop_back();
        bundle.Missing("record", why);
    };
    if (std::string why; !CheckRecordName(db, why)) return missing(why);
    std::ostringstream why;
    int status = kCliOk;
    // The record is opened for reading only. The exit status it hands back is not used: a record
    // that cannot be opened is one more gap in the index.
    const std::unique_ptr<RecordStore> store = OpenCliRecord(db, RecordAccess::Read, why, status);
    if (!store) return missing(why.str());
    std::vector<ProvisionAttempt> attempts;
    // The lookup takes the serial as the unit gave it; the quoted and cleaned form is only for the
    // index.
    if (std::string error; !store->History(serial, attempts, error)) {
        return missing(kRecordUnreadableText + TerminalText(error));
    }
    std::ostringstream json;
    PrintAttemptsJson(attempts, json);
    // A unit without attempts is no gap: the index then says 0 attempts and the member is still
    // added.
    bundle.Say("record", std::string(kRecordName) + ": " + std::to_string(attempts.size()) + " attempts for unit " +
                             shownSerial + " in " + TerminalText(store->Name()) +
                             " (as 'history SERIAL --json' prints them)");
    bundle.Add(kRecordName, json.str());
}

void AddUnit(Bundle& bundle, const SupportOptions& options, const UnitDetection& detection, const CliCall& call)
{
    // The slot is looked at only when exactly one unit is connected; the marker in it means there
    // is no usable serial number. Without one, neither the block nor the record can be named, so
    // both are reported missing with the same reason.
    if (detection.unitCount != 1 || detection.units.slots[0] == NoUnitMarker()) {
        const std::string why = "units connected: " + std::to_string(detection.unitCount) +
                                "; one that may be opened is wanted";
        bundle.Missing("block", why);
        bundle.Missing("record", why + " to name its serial number");
        return;
    }
    // Two forms of the serial are kept: this one for the lookup in the record, and the quoted,
    // cleaned one below for the index.
    const std::string serial = Utf8FromUtf16(detection.units.slots[0]);
    const std::string shown = "\"" + TerminalText(serial) + "\"";
    // A failed read of the block does not keep the record from being added.
    AddBlock(bundle, shown, call);
    AddRecord(bundle, options.dbPath, serial, shown);
}

void AddGivenTrace(Bundle& bundle, const std::string& path)
{
    if (path.empty()) {
        // A trace that was not asked for is told with Say, not Missing, so it is not among the
        // gaps printed at the end.
        bundle.Say("given trace", "none (--trace-file FILE adds one)");
        return;
    }
    std::string why;
    const std::optional<std::string> trace = ReadSmallFile(path, kMaxGivenTraceBytes, why);
    if (!trace) {
        bundle.Missing("given trace", TerminalText(why));
        return;
    }
    // The size is taken from what was read, so it agrees with the member even if the file has
    // grown since.
    bundle.Say("given trace", std::string(kGivenTraceName) + ": " + TerminalText(path) + " as it is, " +
                                  std::to_string(trace->size()) + " bytes");
    bundle.Add(kGivenTraceName, *trace);
}

std::string DefaultBundleName()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    // With a four-digit year the name has 41 characters, so the buffer of 64 is enough. Two
    // bundles made within the same second get the same name.
    std::strftime(name, sizeof name, "unitsetter-support-%Y%m%d-%H%M%S.tar.gz", &local);
    return name;
}

int CliSupport(CliCall& call)
{
    // The values are matched by position, so they must follow the order of the members of
    // SupportOptions; all are strings, and the compiler would not notice a swap.
    const SupportOptions options{call.args.Value(kOutputOption), call.args.Value(kDbOption),
                                 call.args.Value(kTraceFileOption)};
    const std::string path = options.outputPath.empty() ? DefaultBundleName() : options.outputPath;

    // Detected once and used for both the interfaces and the unit, so that these parts speak of
    // the same state. It comes before the list and read commands, which are run on their own.
    const UnitDetection detection = DetectConnectedUnits();
    Bundle bundle;
    // The order of these calls is the order of the index's lines and of the members in the
    // archive.
    AddProgram(bundle);
    AddSystem(bundle);
    AddLibraries(bundle);
    AddInterfaces(bundle, call.Bus() ? call.Bus()->directory : std::string(), detection);
    AddUdevRules(bundle);
    AddList(bundle, call);
    AddUnit(bundle, options, detection, call);
    AddGivenTrace(bundle, options.tracePath);

    std::string bytes;
    std::string failure;
    // The file is replaced only once the whole archive was packed in memory, so a failure in
    // packing leaves an existing file alone. Both steps put their reason into failure.
    if (!bundle.Write(bytes, failure) || !ReplaceFileContents(path, bytes, &failure)) {
        call.err << kSaveFailedText << path << " (" << failure << ")\n";
        return kCliFailed;
    }
    call.out << kSavedText << path << "\n";
    // Gaps are listed after the path on the normal output, and the status stays kCliOk: only a
    // bundle that could not be packed or saved fails the command.
    for (const std::string& line : bundle.MissingLines()) call.out << kMissingText << line << "\n";
    return kCliOk;
}

constexpr CliOption kSupportOptions[] = {kOutputOption, kDbOption, kTraceFileOption};
constexpr const char* kSupportNotes[] = {kRecordDbHelp};

}  // namespace

// A const object would be visible in this source alone; extern lets other sources name it, as is
// done above for the list and read commands. constinit demands that it is initialized at compile
// time, so it can be used regardless of the order in which other globals are set up.
extern constinit const CliCommand kSupportCommand{
    .name = "support",
    .synopsis = "unitsetter-cli [--bus DIR] support [-o FILE] [--db DB] [--trace-file FILE]",
    .summary = "an archive for support: this machine, the units, the record",
    .description = kSupportHelp,
    .notes = kSupportNotes,
    .options = kSupportOptions,
    .needsUnits = true,
    .run = CliSupport,
};
