/*
 * Turns the dialog's command line into a DialogProgram and connects the dialog to the chosen bus
 * of units. PrepareDialogProgram either answers at once with an exit status or fills the program
 * and returns kDialogGoOn; InstallDialogBackend then relies on the busDir it left there. With
 * --simulate, that directory is a private temporary one on which a simulator serves one unit. The
 * program object owns the directory, the simulator and the trace, so it has to outlive their use.
 */
#include "dialog_program.h"

#include <charconv>
#include <filesystem>
#include <optional>
#include <ostream>
#include <utility>

#include "files/property_image.h"
#include "link/hid_device.h"
#include "link/unit_bus.h"
#include "screen/qvl_app.h"
#include "version.h"

namespace {

constexpr char kUsage[] =
    "usage: unitsetter [--bus DIR | --simulate [FILE | TYPE]] [--trace FILE]\n"
    "       unitsetter --help | --version\n"
    "The settings dialog. Without options it works with the units plugged into\n"
    "this PC by USB.\n"
    "  --bus DIR       work with the units served on the virtual HID bus in DIR\n"
    "  --simulate      also serve one simulated unit on a private bus for the\n"
    "                  whole run. With FILE its block is that property file\n"
    "                  (TI-TXT or S-records, as the dialog loads them); with TYPE\n"
    "                  it is a fresh block of that unit type (0 to 255, or 0x00\n"
    "                  to 0xFF). A word naming an existing file is FILE. Such a\n"
    "                  dialog opens beside one already running.\n"
    "  --trace FILE    append every frame sent to and received from a unit to\n"
    "                  FILE, one line each: date, time, kind (send, recv, drop\n"
    "                  for an answer to another request, fail with its reason),\n"
    "                  seq=SS cmd=CC, then '|' and the bytes in hex\n"
    "  --help          this text\n"
    "  --version       the program's name and version\n";

struct DialogOptions {
    std::string busDir;
    bool simulate = false;
    // Stays empty when --simulate comes without a source, which ServeSimulatedUnit takes as a unit
    // with the default configuration.
    std::optional<std::string> simulateSource;  // FILE or TYPE
    std::string tracePath;
};

bool TakesValue(const std::vector<std::string>& args, std::size_t at)
{
    // rfind with position 0 tests only the start, so an argument that begins with "--" counts as
    // the next option and not as a value. A single dash is accepted.
    return at + 1 < args.size() && !args[at + 1].empty() && args[at + 1].rfind("--", 0) != 0;
}

// False on a usage error.
bool ParseDialogOptions(std::vector<std::string> args, DialogOptions& options)
{
    // Takes --simulate and its source out first, so the loop below knows only --bus and --trace.
    // args is a copy, which keeps the removal from the caller; a second --simulate stays in it and
    // ends as a usage error.
    const SimulateOption simulate = TakeSimulateOption(args);
    options.simulate = simulate.given;
    options.simulateSource = simulate.source;
    for (std::size_t at = 0; at < args.size(); ++at) {
        if (args[at] == "--bus" && TakesValue(args, at)) {
            options.busDir = args[++at];
        } else if (args[at] == "--trace" && TakesValue(args, at)) {
            options.tracePath = args[++at];
        } else {
            return false;
        }
    }
    // --bus and --simulate exclude each other, since the simulated unit is served on a bus
    // directory of its own.
    return options.busDir.empty() || !options.simulate;
}

// Decimal, or hexadecimal after 0x.
std::optional<std::uint8_t> ParseUnitType(const std::string& text)
{
    // The length test keeps a bare "0x" out of the hexadecimal branch; read as decimal it stops at
    // the x and is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    unsigned value = 0;
    // from_chars takes no prefix, blank or plus sign, so begin already skips the 0x: "0x1F" is
    // read from "1F" and gives 31. The stop != end test refuses trailing characters as in "12a",
    // and the range test refuses 256.
    const auto [stop, failure] = std::from_chars(begin, end, value, hex ? 16 : 10);
    if (begin == end || failure != std::errc{} || stop != end || value > 0xFF) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// The unit that --simulate SOURCE serves: a file's block when SOURCE names
// an existing file, else a fresh block of the unit type SOURCE.
bool SimulatedUnitConfig(const std::string& source, unitsim::UnitConfig& config, std::string& error)
{
    std::error_code ignored;
    // The file is tried first, so an existing file called 16 wins over unit type 16. With the
    // error_code overload a failing lookup counts as no file instead of throwing.
    if (std::filesystem::exists(source, ignored)) {
        PropertyBlock block;
        // An existing file that cannot be read is an error; its name is not tried as a unit type
        // afterwards.
        if (!ReadPropertyBlockFile(source, block, error)) {
            return false;
        }
        config.block = block;
        return true;
    }
    if (const auto type = ParseUnitType(source)) {
        config.unitType = *type;
        return true;
    }
    error = "'" + source + "' is neither an existing property file nor a unit type (0 to 255, or 0x00 to 0xFF)";
    return false;
}

}  // namespace

int PrepareDialogProgram(const std::vector<std::string>& args, DialogProgram& program, std::ostream& out,
                         std::ostream& err)
{
    // Answered before Qt starts, so they work without a display.
    if (args.size() == 1 && args[0] == "--help") {
        out << kUsage;
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        out << "unitsetter " << kProjectVersion << "\n";
        return 0;
    }
    DialogOptions options;
    if (!ParseDialogOptions(args, options)) {
        err << kUsage;
        return 2;
    }
    if (options.simulate) {
        std::string error;
        if (!ServeSimulatedUnit(options.simulateSource, program, error)) {
            err << "--simulate: " << error << "\n";
            return 1;
        }
        // The private bus is this run's own, so the dialog may open beside another one.
        program.singleInstance = false;
    } else {
        program.busDir = options.busDir;
    }
    StartTrace(options.tracePath, program, err);
    return kDialogGoOn;
}

bool ServeSimulatedUnit(const std::optional<std::string>& source, UnitsProgram& program, std::string& error)
{
    unitsim::UnitConfig config;
    if (source && !SimulatedUnitConfig(*source, config, error)) {
        return false;
    }
    // Kept in program because QTemporaryDir removes its directory when destroyed, and the
    // simulator needs it for the whole run. It must exist before the simulator is given its path.
    program.privateBus = std::make_unique<QTemporaryDir>();
    if (!program.privateBus->isValid()) {
        error = "cannot create a bus directory for the simulated unit";
        return false;
    }
    program.busDir = program.privateBus->path().toStdString();
    program.simulator = std::make_unique<unitsim::Simulator>(program.busDir);
    // AddUnit signals failure by an empty result and leaves the reason in error, which the next
    // line extends.
    if (program.simulator->AddUnit(config, &error).empty()) {
        error = "cannot serve a simulated unit: " + error;
        return false;
    }
    return true;
}

SimulateOption TakeSimulateOption(std::vector<std::string>& args)
{
    SimulateOption option;
    for (std::size_t at = 0; at < args.size(); ++at) {
        if (args[at] != "--simulate") continue;
        option.given = true;
        const bool sourceFollows = at + 1 < args.size() && args[at + 1].rfind("--", 0) != 0;
        if (sourceFollows) option.source = args[at + 1];
        // Erases the switch, and its source if one follows: "--simulate 16 --trace F" leaves
        // "--trace F". The source was copied above, before the erase shifts the arguments.
        args.erase(args.begin() + static_cast<long>(at), args.begin() + static_cast<long>(at + (sourceFollows ? 2 : 1)));
        break;
    }
    return option;
}

void StartTrace(const std::string& path, UnitsProgram& program, std::ostream& err)
{
    // An empty path means no trace was asked for. A trace that cannot start gives only a message,
    // and the dialog still opens.
    if (std::string error; !path.empty() && !program.trace.Start(path, error)) {
        err << "cannot trace to " << path << ": " << error << "; going on without a trace\n";
    }
}

void InstallDialogBackend(const DialogProgram& program)
{
    // Backend and watcher are moved out of the same UnitBus, so the dialog watches the bus it also
    // talks to.
    UnitBus bus = ChooseUnitBus(program.busDir);
    InstallHidBackend(std::move(bus.backend));
    theApp.m_makeDeviceWatcher = std::move(bus.makeWatcher);
}
