#pragma once
// The commands of unitsetter-cli as data: each one's name, synopsis, options
// with the kind of value they take, operands, whether it talks to units, and
// the function that runs it. Dispatch, the usage texts, --help, the shell
// completions and the manual's synopses all come from this table, so none of
// them can tell another story than the parser.

#include <atomic>
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli_commands.h"
#include "link/unit_bus.h"

// What an option or an operand takes; the completions offer accordingly.
enum class CliValue {
    None,            // a switch
    File,
    Directory,
    Record,          // an SQLite file or a postgresql:// URI
    ItemKeys,        // KEY,KEY,...
    ItemEntry,       // KEY=VALUE, KEY=START
    PropertySource,  // a property file or the word unit
    Word,            // a name, a number, a serial number
    OptionalCount,   // a whole number that may be left out: taken only when
                     // the next argument is one ("--parallel 8", "--parallel")
};

struct CliOption {
    std::string_view name{};  // "--db", "-o"
    CliValue value = CliValue::None;
    std::string_view valueName{};  // "DB", as the synopsis writes it
    std::string_view about{};      // a few words, for the completions

    bool TakesValue() const { return value != CliValue::None; }
    bool ValueOptional() const { return value == CliValue::OptionalCount; }
};

struct CliOperand {
    std::string_view name{};  // "FILE", as the synopsis writes it
    CliValue value = CliValue::File;
    bool required = true;
};

class CliCall;

struct CliCommand {
    std::string_view name{};
    // Usage lines: each a form "unitsetter-cli ..." or a continuation that
    // starts with blanks.
    std::string_view synopsis{};
    // The list of commands in the program's help: the command as listed
    // ("check FILE") and what it does (more lines after '\n').
    std::string_view listed{};
    std::string_view summary{};
    // --help prints the usage lines, the description and each note; a
    // subcommand without a description prints its group's help.
    std::string_view description{};
    std::span<const char* const> notes{};
    std::span<const CliOption> options{};
    std::span<const CliOperand> operands{};
    bool needsUnits = false;
    int (*run)(CliCall& call) = nullptr;
    // A group (plan) runs one of its subcommands instead.
    std::span<const CliCommand* const> subcommands{};
};

// Options that several commands share.
inline constexpr CliOption kJsonOption{"--json", CliValue::None, "", "print JSON"};
inline constexpr CliOption kDbOption{"--db", CliValue::Record, "DB", "the record: an SQLite file or a PostgreSQL URI"};
inline constexpr CliOption kOutputOption{"-o", CliValue::File, "FILE", "save to FILE"};
inline constexpr CliOption kHelpOption{"--help", CliValue::None, "", "describe the command"};

// The program's own options, before the command.
inline constexpr CliOption kBusOption{"--bus", CliValue::Directory, "DIR", "the units served on a virtual bus"};
inline constexpr CliOption kTraceOption{"--trace", CliValue::File, "FILE", "append every frame to FILE"};
inline constexpr CliOption kVersionOption{"--version", CliValue::None, "", "print the version"};

// The program itself: its synopsis, description and options.
const CliCommand& CliProgram();
// The commands, in the order the program's help lists them.
std::span<const CliCommand* const> CliCommands();
// The command or subcommand of that name in commands; null when none is.
const CliCommand* FindCliCommand(std::span<const CliCommand* const> commands, std::string_view name);
// The group whose subcommand command is; null for a command of its own.
const CliCommand* CliGroupOf(const CliCommand& command);

// Every command that runs, a group's subcommands in its place, with the
// words that name it ("read", "plan load").
struct CliRunnable {
    std::string path;
    const CliCommand* command;
};
std::vector<CliRunnable> RunnableCliCommands();

// An argument in single quotes for a usage error, escaped so that the error
// stays one line a terminal cannot be steered by.
std::string CliQuoted(std::string_view arg);

// The lines of text, without their line ends.
std::vector<std::string_view> TextLines(std::string_view text);

// Whether a line of a synopsis starts a form: a continuation starts with
// blanks.
bool IsSynopsisForm(std::string_view line);

// The commands' names, separator between them and last before the last.
std::string CommandNames(std::span<const CliCommand* const> commands, std::string_view separator,
                         std::string_view last);

// What the command line gave a command.
struct CliGiven {
    std::string_view option;  // the option's name
    std::string value;        // empty for a switch
};

struct CliArgs {
    std::vector<CliGiven> given;  // in the order given
    std::vector<std::string> operands;
    bool help = false;

    bool Has(const CliOption& option) const;
    // The value given last; empty when the option was not given.
    std::string Value(const CliOption& option) const;
    // Every value given, in order.
    std::vector<std::string> Values(const CliOption& option) const;
    // Operand at, or empty.
    std::string Operand(std::size_t at) const;
};

// Parses args by command's options and operands. With stopAtOperand the
// first operand ends the parse (the program's options end at the command)
// and consumed tells how many arguments were taken. --help anywhere sets
// help. False with a one-line reason.
bool ParseCliArgs(const CliCommand& command, std::span<const std::string> args, bool stopAtOperand,
                  CliArgs& parsed, std::size_t& consumed, std::string& why);

// "usage: " and the synopsis lines.
std::string CliUsageLines(const CliCommand& command);
// What --help prints.
std::string CliHelpText(const CliCommand& command);

// One run of a command, with what it was given and where it says things.
class CliCall {
public:
    CliCall(const CliCommand& command, std::string path, const CliArgs& args, std::ostream& out, std::ostream& err,
            CliStop* stop, const UnitBus* bus);

    const CliCommand& command;
    const std::string path;  // "read", "plan load"; empty for a program of its own
    const CliArgs& args;
    std::ostream& out;
    std::ostream& err;
    CliStop* const stop;

    // The reason, the command's synopsis and where its help is, on err;
    // the usage error's exit status.
    int Usage(std::string_view reason) const;
    // A watcher of the units' bus; null, with why on err, when there is none.
    std::unique_ptr<DeviceWatcher> Watcher() const;
    // The columns of the terminal that out is, 0 when out is no terminal
    // (a pipe, a file, a test's stream).
    std::size_t OutTerminalWidth() const;
    const std::atomic<int>& StopFlag() const;
    // The units' bus of a command that needs units; null for any other.
    const UnitBus* Bus() const { return m_bus; }

private:
    const UnitBus* m_bus;  // set for a command that needs units
};
