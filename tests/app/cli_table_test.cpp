// The command line's table: what each command declares agrees with what it
// says, the parser reads arguments as the declarations have them, and every
// usage error is short and points to the command's help.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "cli_table.h"

namespace {

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the command line inside the test process, with both output streams caught apart. The
// arguments start after the program's name: the first one is already the command or a program
// option.
CliResult RunArgs(const std::vector<std::string>& args)
{
    std::ostringstream out;
    std::ostringstream err;
    CliResult run;
    run.status = RunCli(args, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// getline drops the line ends and adds no empty line for a final one, so "a\nb\n" gives two lines.
// The limits of 3 to 5 lines below count on that. An empty text gives no lines at all, so front()
// needs a text that has some.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A command's path can be two words, such as "plan load", while the parser expects each word as an
// argument of its own.
std::vector<std::string> Words(const std::string& path)
{
    std::vector<std::string> words;
    std::istringstream in(path);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

TEST(CliTable, EachSynopsisNamesExactlyTheDeclaredOptionsAndOperands)
{
    std::set<std::string> paths;
    for (const auto& [path, command] : RunnableCliCommands()) {
        SCOPED_TRACE(path);
        EXPECT_NE(command->run, nullptr);
        EXPECT_TRUE(paths.insert(path).second) << "named twice";
        const std::string synopsis(command->synopsis);
        std::set<std::string> said;
        // An option counts only at the start or after a space, bracket or bar, so the hyphen
        // inside "unitsetter-cli" is not taken for one. Group 2 is the name without the character
        // before it.
        const std::regex optionToken("(^|[ \\[(|])(--?[a-z][a-z-]*)");
        // The iterator refers to the string and the regex without copying them, so both must be
        // named objects that outlive the loop.
        for (auto m = std::sregex_iterator(synopsis.begin(), synopsis.end(), optionToken); m != std::sregex_iterator();
             ++m)
            said.insert((*m)[2]);
        said.erase(std::string(kBusOption.name));  // the program's, before the command
        std::set<std::string> declared;
        for (const CliOption& option : command->options) {
            declared.insert(std::string(option.name));
            if (option.TakesValue()) {
                const std::string value(option.valueName);
                // A value must directly follow its option in the synopsis, in brackets if it may
                // be left out: "-o FILE" but "--count [N]".
                EXPECT_NE(synopsis.find(std::string(option.name) + " " +
                                        (option.ValueOptional() ? "[" + value + "]" : value)),
                          std::string::npos)
                    << option.name;
            }
        }
        // Comparing whole sets catches both mistakes: an option that is declared but not in the
        // synopsis, and one the synopsis names but the parser would reject.
        EXPECT_EQ(said, declared);
        EXPECT_EQ(command->needsUnits, synopsis.find("[--bus DIR]") != std::string::npos);
        for (const CliOperand& operand : command->operands) {
            // An optional one in brackets, or in one form and not in another.
            const std::string name(operand.name);
            // The spaces around the name make it match as a whole word, so FILE is not found
            // inside FILES. The space added to the synopsis lets its last word match too.
            const bool bare = (synopsis + " ").find(" " + name + " ") != std::string::npos;
            const bool bracketed = synopsis.find("[" + name + "]") != std::string::npos;
            EXPECT_TRUE(operand.required ? bare : bracketed || (bare && LinesOf(synopsis).size() > 1)) << name;
        }
        // A synopsis line either starts a form of the command with its full path, or continues the
        // line above and then begins with a space.
        for (const std::string& line : LinesOf(synopsis))
            EXPECT_TRUE(line.rfind("unitsetter-cli " + path, 0) == 0 ||
                        line.rfind("unitsetter-cli [--bus DIR] " + path, 0) == 0 || line.rfind(" ", 0) == 0)
                << line;
    }
}

TEST(CliTable, EveryUsageErrorIsItsReasonTheSynopsisAndWhereTheHelpIs)
{
    for (const auto& [path, command] : RunnableCliCommands()) {
        SCOPED_TRACE(path);
        std::vector<std::string> args = Words(path);
        args.push_back("--no-such-option");
        const CliResult run = RunArgs(args);
        EXPECT_EQ(run.status, kCliUsage);
        EXPECT_EQ(run.out, "");
        const std::vector<std::string> lines = LinesOf(run.err);
        ASSERT_GE(lines.size(), 3u) << run.err;
        EXPECT_LE(lines.size(), 5u) << run.err;
        EXPECT_EQ(lines.front(), "unknown option '--no-such-option'");
        // Everything after the first line is compared exactly, so nothing may be added between the
        // reason and the pointer to the help. The line count asserted above ensures that there is
        // a line end to find; without one, npos + 1 would wrap to 0.
        EXPECT_EQ(run.err.substr(run.err.find('\n') + 1, std::string::npos),
                  CliUsageLines(*command) + "see 'unitsetter-cli " + path + " --help'\n");

        // --help among other arguments still answers with the help.
        args.back() = "--help";
        const CliResult help = RunArgs(args);
        EXPECT_EQ(help.status, kCliOk);
        // Help is an answer, not an error: it goes to out with kCliOk and leaves err empty, the
        // reverse of a usage error.
        EXPECT_EQ(help.out.rfind("usage: unitsetter-cli ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find(LinesOf(std::string(command->synopsis)).front()), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
    }
}

TEST(CliTable, WhatIsNoCommandIsAUsageErrorNeverAnotherCommand)
{
    // In turn: no arguments, an unknown word, a real command with a letter too many, an unknown
    // program option, an option without its value, and a command group with no subcommand or an
    // unknown one.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"wat"}, {"watchh"}, {"--verbose", "list"}, {"--bus"}, {"plan"}, {"plan", "unload"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const CliResult run = RunArgs(args);
        EXPECT_EQ(run.status, kCliUsage);
        EXPECT_EQ(run.out, "");
        const std::vector<std::string> lines = LinesOf(run.err);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_LE(lines.size(), 5u) << run.err;
        EXPECT_EQ(lines[1].rfind("usage: unitsetter-cli", 0), 0u) << run.err;
        EXPECT_EQ(lines.back().rfind("see 'unitsetter-cli ", 0), 0u) << run.err;
    }
    EXPECT_EQ(LinesOf(RunArgs({"wat"}).err).front(), "unknown command 'wat'");
    EXPECT_EQ(LinesOf(RunArgs({"plan", "unload"}).err).front(), "plan takes load or status");
    // A name that a terminal would act on is shown escaped.
    EXPECT_EQ(LinesOf(RunArgs({"\x1b[2J"}).err).front(), "unknown command '\\x1B[2J'");
}

// A command of every kind of argument, for the parser alone.
constexpr CliOption kSample[] = {{"--flag"},
                                 {"--set", CliValue::ItemEntry, "KEY=VALUE"},
                                 {"-o", CliValue::File, "FILE"},
                                 {"--count", CliValue::OptionalCount, "N"}};
constexpr CliOperand kSampleOperands[] = {{"A"}, {"B", CliValue::File, false}};
// B is the only operand that may be missing, so with this command no operand at all gives "missing
// A" and a third one is unexpected.
constexpr CliCommand kSampleCommand{.name = "sample", .options = kSample, .operands = kSampleOperands};

TEST(CliParser, ReadsArgumentsAsDeclared)
{
    const struct {
        std::vector<std::string> args;
        std::string why;  // empty: parsed
        std::vector<std::string> sets;
        std::vector<std::string> operands;
        // Values expected for --count, one entry for each time it is given; an empty string stands
        // for a use without a number.
        std::vector<std::string> counts = {};
    } cases[] = {
        {{"a", "--set", "x=1", "--flag", "--set", "y=2"}, "", {"x=1", "y=2"}, {"a"}},
        // An option's value is the next argument, whatever it looks like.
        {{"--set", "--flag", "a"}, "", {"--flag"}, {"a"}},
        {{"a", "-"}, "", {}, {"a", "-"}},
        {{"--", "--flag", "-o"}, "", {}, {"--flag", "-o"}},
        {{}, "missing A", {}, {}},
        {{"a", "b", "c"}, "unexpected argument 'c'", {}, {"a", "b", "c"}},
        {{""}, "unexpected argument ''", {}, {""}},
        {{"a", "--set"}, "option '--set' needs KEY=VALUE", {}, {"a"}},
        {{"a", "-o", "", "b"}, "option '-o' needs FILE", {}, {"a", "b"}},
        {{"a", "--flagg", "b", "c"}, "unknown option '--flagg'", {}, {"a", "b", "c"}},
        // A value that may be left out is taken only when it is a number.
        {{"--count", "8", "a"}, "", {}, {"a"}, {"8"}},
        {{"--count", "a", "--count"}, "", {}, {"a"}, {"", ""}},
        {{"--count", "-1", "a"}, "unknown option '-1'", {}, {"a"}, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        CliArgs parsed;
        std::size_t consumed = 0;
        std::string why;
        // An empty why doubles as the expected success, so a case cannot expect failure without
        // also stating its message.
        EXPECT_EQ(ParseCliArgs(kSampleCommand, c.args, false, parsed, consumed, why), c.why.empty());
        // The first fault is the one reported: for a --flagg b c it is the unknown option,
        // although c is one operand too many as well.
        EXPECT_EQ(why, c.why);
        // Options are looked up by their place in kSample, 1 for --set and 3 for --count, so a new
        // sample option belongs at the end.
        EXPECT_EQ(parsed.Values(kSample[1]), c.sets);
        // Operands are collected even when the parse fails: the words after the unknown --flagg
        // still arrive, and so does the surplus c.
        EXPECT_EQ(parsed.operands, c.operands);
        EXPECT_EQ(parsed.Values(kSample[3]), c.counts);
        EXPECT_FALSE(parsed.help);
    }
    CliArgs parsed;
    std::size_t consumed = 0;
    std::string why;
    const std::vector<std::string> program = {"--bus", "d", "read", "-o", "f"};
    // With true the parser stops at the first word that is no option. It takes --bus and d, two
    // words, and leaves "read -o f" for the command; otherwise -o would be an unknown option of
    // the program.
    EXPECT_TRUE(ParseCliArgs(CliProgram(), program, true, parsed, consumed, why)) << why;
    EXPECT_EQ(consumed, 2u);
    EXPECT_EQ(parsed.Value(kBusOption), "d");
}

}  // namespace
