// The command line read by the table: the program's options, the command,
// its options and operands, --help and the usage errors.

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <ostream>

#include "cli_table.h"
#include "common/safe_text.h"
#include "protocol/frame_trace.h"
#include "version.h"

namespace {

constexpr char kProgramName[] = "unitsetter-cli";
// After this word the rest are operands, even one that starts with a dash, reads --help or is a
// second "--".
constexpr char kEndOfOptions[] = "--";

constexpr char kProgramDescription[] =
    "Talks to the units connected by USB, or with --bus DIR to those served on\n"
    "the virtual HID bus in DIR.\n"
    "--trace FILE appends every frame sent to and received from a unit to FILE,\n"
    "one line each: date, time, kind (send, recv, drop for an answer to another\n"
    "request, fail with its reason), seq=SS cmd=CC, then '|' and the bytes in hex.\n";
constexpr char kCommandHelpHint[] = "'unitsetter-cli COMMAND --help' describes a command.\n";

constexpr CliOption kProgramOptions[] = {kBusOption, kTraceOption, kVersionOption};

// The program is described like a command of its own, so that the same parser and usage printer
// serve it. It declares no operands and no subcommands: RunCli finds the command word itself.
constexpr CliCommand kProgram{
    .name = kProgramName,
    .synopsis = "unitsetter-cli [--bus DIR] [--trace FILE] COMMAND\n"
                "unitsetter-cli --help | --version",
    .description = kProgramDescription,
    .options = kProgramOptions,
};

// The width of the command column in the program's help.
constexpr std::size_t kListedWidth = 12;

// A lone "-" and an empty argument are operands, while "-5" counts as an option.
bool LooksLikeOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

// Names must match in full: neither a shortened name nor the form "--bus=DIR" is found, so both
// end as unknown options.
const CliOption* FindOption(const CliCommand& command, std::string_view name)
{
    for (const CliOption& option : command.options)
        if (option.name == name) return &option;
    return nullptr;
}

// The label stands on the summary's first line and blanks of the same width on the others. A label
// "plan" gets 8 blanks to fill 12, and one of 12 or more characters gets two and pushes its text
// to the right. A command with an empty summary gives no line at all.
std::string CommandList()
{
    std::string list;
    for (const CliCommand* command : CliCommands()) {
        const std::string_view shown = command->listed.empty() ? command->name : command->listed;
        const std::string label = "  " + std::string(shown) +
                                  (shown.size() < kListedWidth ? std::string(kListedWidth - shown.size(), ' ') : "  ");
        bool first = true;
        for (std::string_view line : TextLines(command->summary)) {
            list += (first ? label : std::string(kListedWidth + 2, ' ')) + std::string(line) + "\n";
            first = false;
        }
    }
    return list;
}

std::string ProgramHelp()
{
    return CliUsageLines(kProgram) + kProgramDescription + "commands:\n" + CommandList() + kCommandHelpHint;
}

int ProgramUsage(std::ostream& err, std::string_view reason)
{
    err << reason << "\n"
        << CliUsageLines(kProgram) << "commands: " << CommandNames(CliCommands(), ", ", ", ") << "\n"
        << "see '" << kProgramName << " --help'\n";
    return kCliUsage;
}

// Parses the command's arguments, prints its help or its usage error, and
// then, before the run, what the program's options ask for: the trace and
// the units' bus.
int RunCommand(const CliCommand& command, const std::string& path, const std::vector<std::string>& rest,
               const CliArgs& program, std::ostream& out, std::ostream& err, CliStop* stop)
{
    CliArgs parsed;
    std::size_t consumed = 0;
    std::string why;
    const bool ok = ParseCliArgs(command, rest, false, parsed, consumed, why);
    // Help is looked at ahead of ok, so --help wins over a mistake elsewhere in the same arguments
    // and exits with 0.
    if (parsed.help) {
        out << CliHelpText(command);
        return kCliOk;
    }
    // This call has no bus, which is enough for a usage error and for commands that need no units;
    // its Watcher() gives null.
    CliCall unplaced(command, path, parsed, out, err, stop, nullptr);
    if (!ok) return unplaced.Usage(why);

    // Declared in this scope, not in the if below, so that it lives until the command's run has
    // returned.
    ScopedFrameTrace trace;
    const std::string tracePath = program.Value(kTraceOption);
    // A trace that cannot start is only reported: the command still runs and its exit status stays
    // its own. An empty path means that no --trace was given, as the parser refuses an empty
    // value.
    if (std::string error; !tracePath.empty() && !trace.Start(tracePath, error)) {
        err << "cannot trace to " << tracePath << ": " << error << "; going on without a trace\n";
    }
    const std::string busDir = program.Value(kBusOption);
    // Commands without units leave here, before the bus directory is checked, so a wrong --bus
    // does not stop them.
    if (!command.needsUnits) return command.run(unplaced);
    // A bus that is not there would only look like one without units.
    if (std::error_code error; !busDir.empty() && !std::filesystem::is_directory(busDir, error))
        return unplaced.Usage(std::string(kBusOption.name) + " " + busDir + ": no such directory");
    const UnitBus bus = ChooseUnitBus(busDir);
    InstallHidBackend(bus.backend);
    // The call points to the local bus, so neither it nor anything that uses its bus may outlive
    // this function.
    CliCall call(command, path, parsed, out, err, stop, &bus);
    return command.run(call);
}

}  // namespace

const CliCommand& CliProgram() { return kProgram; }

const CliCommand* FindCliCommand(std::span<const CliCommand* const> commands, std::string_view name)
{
    for (const CliCommand* command : commands)
        if (command->name == name) return command;
    return nullptr;
}

// Compares addresses, not names: command must be the very object the table points to, since a copy
// would be found in no group. Null for a command that is no group's subcommand.
const CliCommand* CliGroupOf(const CliCommand& command)
{
    for (const CliCommand* group : CliCommands())
        if (std::find(group->subcommands.begin(), group->subcommands.end(), &command) != group->subcommands.end())
            return group;
    return nullptr;
}

// A group cannot run by itself, so only its subcommands are listed, each with the path "group
// sub". The order is that of the table, which the generated completions and manual take over.
std::vector<CliRunnable> RunnableCliCommands()
{
    std::vector<CliRunnable> all;
    for (const CliCommand* command : CliCommands()) {
        if (command->subcommands.empty()) all.push_back({std::string(command->name), command});
        for (const CliCommand* sub : command->subcommands)
            all.push_back({std::string(command->name) + " " + std::string(sub->name), sub});
    }
    return all;
}

std::string CliQuoted(std::string_view arg) { return "'" + TerminalText(arg) + "'"; }

// last stands before the final name only and a single name gets neither separator: with ", " and "
// or ", three names read "a, b or c".
std::string CommandNames(std::span<const CliCommand* const> commands, std::string_view separator,
                         std::string_view last)
{
    std::string names;
    for (std::size_t i = 0; i < commands.size(); ++i)
        names += std::string(i == 0 ? "" : i + 1 == commands.size() ? last : separator) + std::string(commands[i]->name);
    return names;
}

// In a synopsis a line that starts at the margin opens a form, and an indented one continues the
// form above it.
bool IsSynopsisForm(std::string_view line) { return !line.empty() && line.front() != ' '; }

// A newline ends a line and does not open another: "a\nb\n" gives two lines, while an empty line
// in between is kept. The views point into text, which must outlive them.
std::vector<std::string_view> TextLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool CliArgs::Has(const CliOption& option) const
{
    return std::any_of(given.begin(), given.end(), [&](const CliGiven& g) { return g.option == option.name; });
}

// Searches from the end, so the last one given wins: "--bus a --bus b" yields b. Empty both for an
// option not given and for an optional value left out; Has tells them apart.
std::string CliArgs::Value(const CliOption& option) const
{
    for (auto g = given.rbegin(); g != given.rend(); ++g)
        if (g->option == option.name) return g->value;
    return {};
}

std::vector<std::string> CliArgs::Values(const CliOption& option) const
{
    std::vector<std::string> values;
    for (const CliGiven& g : given)
        if (g.option == option.name) values.push_back(g.value);
    return values;
}

// Empty when the operand was left out. The parser refuses empty operands, so after a successful
// parse the two cannot be confused.
std::string CliArgs::Operand(std::size_t at) const { return at < operands.size() ? operands[at] : std::string(); }

// Goes on after a mistake, so that a later --help is still seen, and keeps only the first reason
// in why. Options and operands may be mixed in any order. consumed becomes the index of the first
// argument not read, or args.size() when all were. The results are added to parsed, which should
// come in empty.
bool ParseCliArgs(const CliCommand& command, std::span<const std::string> args, bool stopAtOperand,
                  CliArgs& parsed, std::size_t& consumed, std::string& why)
{
    why.clear();
    const auto note = [&](std::string reason) {
        if (why.empty()) why = std::move(reason);
    };
    bool operandsOnly = false;
    std::size_t at = 0;
    for (; at < args.size(); ++at) {
        const std::string& arg = args[at];
        if (!operandsOnly && arg == kEndOfOptions) {
            operandsOnly = true;
            continue;
        }
        if (!operandsOnly && arg == kHelpOption.name) {
            parsed.help = true;
            continue;
        }
        if (operandsOnly || !LooksLikeOption(arg)) {
            // Breaking before the operand is taken leaves at on it, which is how RunCli finds the
            // command word.
            if (stopAtOperand) break;
            parsed.operands.push_back(arg);
            continue;
        }
        const CliOption* option = FindOption(command, arg);
        if (!option) {
            note("unknown option " + CliQuoted(arg));
        } else if (!option->TakesValue()) {
            parsed.given.push_back({option->name, {}});
        } else if (option->ValueOptional()) {
            // The next word is the value only if it is all digits. After such an option "5" is
            // taken, while "5x" or another option stays to be read on its own.
            const bool number = at + 1 < args.size() && !args[at + 1].empty() &&
                                args[at + 1].find_first_not_of("0123456789") == std::string::npos;
            parsed.given.push_back({option->name, number ? args[++at] : std::string()});
        } else if (at + 1 == args.size() || args[at + 1].empty()) {
            note("option " + CliQuoted(arg) + " needs " + std::string(option->valueName));
            // Skips the empty value, which would otherwise be read next as an operand.
            if (at + 1 < args.size()) ++at;
        } else {
            // The word is taken whatever it looks like: in "--trace --help" the trace file is
            // named "--help" and no help is asked for.
            parsed.given.push_back({option->name, args[++at]});
        }
    }
    consumed = at;
    const std::size_t given = parsed.operands.size();
    // Operands are judged after the loop, so a mistake in an option is the one reported first. An
    // empty operand is refused even in a place the command declares.
    for (std::size_t i = 0; i < given; ++i) {
        if (parsed.operands[i].empty() || i >= command.operands.size()) {
            note("unexpected argument " + CliQuoted(parsed.operands[i]));
            break;
        }
    }
    for (std::size_t i = given; i < command.operands.size(); ++i) {
        if (command.operands[i].required) {
            note("missing " + std::string(command.operands[i].name));
            break;
        }
    }
    return why.empty();
}

// The first line follows "usage: " and later forms get seven blanks to line up with it.
// Continuation lines keep the indentation they have in the synopsis.
std::string CliUsageLines(const CliCommand& command)
{
    std::string lines;
    for (std::string_view line : TextLines(command.synopsis)) {
        lines += std::string(lines.empty() ? "usage: " : IsSynopsisForm(line) ? "       " : "") + std::string(line) + "\n";
    }
    return lines;
}

std::string CliHelpText(const CliCommand& command)
{
    // Recognised by its address, because the program's help also holds the list of commands, which
    // its entry does not carry.
    if (&command == &kProgram) return ProgramHelp();
    // A subcommand without a description of its own shows the help of its group. One that is in no
    // group goes on to its usage lines and notes.
    if (command.description.empty())
        if (const CliCommand* group = CliGroupOf(command)) return CliHelpText(*group);
    std::string text = CliUsageLines(command) + std::string(command.description);
    for (const char* note : command.notes) text += note;
    return text;
}

CliCall::CliCall(const CliCommand& command, std::string path, const CliArgs& args, std::ostream& out,
                 std::ostream& err, CliStop* stop, const UnitBus* bus)
    : command(command), path(std::move(path)), args(args), out(out), err(err), stop(stop), m_bus(bus)
{
}

int CliCall::Usage(std::string_view reason) const
{
    // A program of its own (the station) is called without a command.
    const std::string help = path.empty() ? std::string(command.name) : std::string(kProgramName) + " " + path;
    err << reason << "\n" << CliUsageLines(command) << "see '" << help << " --help'\n";
    return kCliUsage;
}

// Null when the call has no bus, the bus has no maker or the maker gives none. The message is
// already on err by then, so a caller need only test for null and end.
std::unique_ptr<DeviceWatcher> CliCall::Watcher() const
{
    std::unique_ptr<DeviceWatcher> watcher = m_bus && m_bus->makeWatcher ? m_bus->makeWatcher() : nullptr;
    if (!watcher) err << "cannot watch " << (m_bus ? m_bus->name : std::string("the units")) << "\n";
    return watcher;
}

// 0 means that out is no terminal: another stream than std::cout, as when run in-process with a
// string stream, or output sent to a file or pipe.
std::size_t CliCall::OutTerminalWidth() const
{
    if (&out != &std::cout || ::isatty(STDOUT_FILENO) != 1) return 0;
    winsize size{};
    // A terminal that tells no size is taken for the common 80 columns.
    return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

// The leading :: is needed, as the bare name would find this member instead of the free function.
// That one gives a flag even for a null stop, so there is always something to refer to.
const std::atomic<int>& CliCall::StopFlag() const { return *::StopFlag(stop); }

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, CliStop* stop)
{
    CliArgs program;
    std::size_t at = 0;
    std::string why;
    const bool parsed = ParseCliArgs(kProgram, args, true, program, at, why);
    if (program.help) {
        out << ProgramHelp();
        return kCliOk;
    }
    // Comes before --version, so a wrong option next to --version is still a usage error.
    if (!parsed) return ProgramUsage(err, why);
    if (program.Has(kVersionOption)) {
        out << kProgramName << " " << kProjectVersion << "\n";
        return kCliOk;
    }
    // The parser stops at the first operand; having read everything, it met no command word.
    if (at == args.size()) return ProgramUsage(err, "missing COMMAND");
    const CliCommand* command = FindCliCommand(CliCommands(), args[at]);
    if (!command) return ProgramUsage(err, "unknown command " + CliQuoted(args[at]));
    std::string path = args[at];
    std::vector<std::string> rest(args.begin() + static_cast<long>(at) + 1, args.end());
    if (!command->subcommands.empty()) {
        // Only the word right after the group can name the subcommand; options of the subcommand
        // must follow it.
        const CliCommand* subcommand = rest.empty() ? nullptr : FindCliCommand(command->subcommands, rest[0]);
        if (!subcommand) {
            // Without a known subcommand, --help in any place after the group's name shows the
            // group's help in place of an error.
            if (std::find(rest.begin(), rest.end(), kHelpOption.name) != rest.end()) {
                out << CliHelpText(*command);
                return kCliOk;
            }
            const CliCall group(*command, path, program, out, err, stop, nullptr);
            return group.Usage(path + " takes " + CommandNames(command->subcommands, ", ", " or "));
        }
        path += " " + rest.front();
        rest.erase(rest.begin());
        command = subcommand;
    }
    // Output may still wait in the stream's buffer, so success is reported only after a flush. A
    // write that failed earlier leaves the stream bad and is caught here too, while a command's
    // own failure status is passed on unchanged.
    const int status = RunCommand(*command, path, rest, program, out, err, stop);
    // A block that never reached its file is no successful read.
    if (status == kCliOk && !out.flush()) {
        err << kOutputFailedText;
        return kCliFailed;
    }
    return status;
}
