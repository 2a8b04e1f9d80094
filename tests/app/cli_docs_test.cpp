// The completions and the manual page the build wrote from the table of
// commands: bash completes what the parser takes, zsh reads its script, and
// the manual shows every form of every command.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "cli_docs.h"
#include "cli_table.h"
#include "support/temp_dir.h"

namespace {

// What a shell command prints on standard output.
std::string Output(const std::string& command)
{
    std::string text;
    // A command that cannot be started gives the same empty text as one that prints nothing, and
    // the exit status is dropped: callers judge by the text alone.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
    ::pclose(pipe);
    return text;
}

std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped one and
    // opens them again: it's becomes 'it'\''s'. This also holds when quoted text is quoted once
    // more, as Complete does with its script.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::set<std::string> Words(const std::string& text)
{
    // A set, so comparisons depend neither on the order of the offers nor on repeats.
    std::set<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.insert(word);
    return words;
}

// What bash offers for the line, the cursor at its end.
class BashCompletion : public ::testing::Test {
protected:
    // Calls the completion function as bash would, with COMP_WORDS and COMP_CWORD filled by hand.
    // The word at the cursor is the last one: "pro" gives two words and index 1, while "plan "
    // ends in a blank, so an empty word is added and the index is 2.
    std::set<std::string> Complete(const std::string& line)
    {
        std::string words = "unitsetter-cli";
        std::istringstream in(line);
        int count = 1;
        for (std::string word; in >> word; ++count) words += " " + ShellQuoted(word);
        if (line.empty() || line.back() == ' ') {
            words += " ''";
            ++count;
        }
        // Runs in the test's folder, so the file names offered are those the test wrote there, and
        // puts the built program's folder first in PATH.
        const std::string script = "cd " + ShellQuoted(folder.Path()) + " && PATH=" +
                                   ShellQuoted(UNITSETTER_CLI_DIR) + ":$PATH && source " +
                                   ShellQuoted(UNITSETTER_BASH_COMPLETION) + " && COMP_WORDS=(" + words +
                                   ") && COMP_CWORD=" + std::to_string(count - 1) +
                                   "; _unitsetter_cli; printf '%s\\n' \"${COMPREPLY[@]}\"";
        // With no offers printf still prints one empty line, which Words drops, so the result
        // equals an empty set.
        return Words(Output("bash -c " + ShellQuoted(script) + " 2>/dev/null"));
    }

    TempDir folder;
};

TEST_F(BashCompletion, OffersCommandsOptionsAndValuesAsTheTableHasThem)
{
    // Only the names matter. unit-b.txt begins like the word "unit", so "diff un" must offer both
    // a file and a word, while "history --block " must offer nothing, not even these files.
    folder.Write("site.txt", "");
    folder.Write("unit-b.txt", "");
    const struct {
        std::string line;
        std::set<std::string> offered;
    } cases[] = {
        {"pro", {"provision"}},
        {"--bus bus w", {"watch", "write"}},
        {"--", {"--bus", "--trace", "--version", "--help"}},
        {"plan ", {"load", "status", "--help"}},
        {"plan status --", {"--db", "--json", "--help"}},
        {"write --set unit-i", {"unit-id="}},
        {"write --items unit-id,chan", {"unit-id,channel"}},
        {"diff un", {"unit", "unit-b.txt"}},
        {"check s", {"site.txt"}},
        {"history --block ", {}},
        {"--trace s", {"site.txt"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Complete(c.line), c.offered) << "unitsetter-cli " << c.line;
    }
}

TEST_F(BashCompletion, OffersEachCommandItsOwnOptions)
{
    for (const auto& [path, command] : RunnableCliCommands()) {
        // The help option is not in a command's own list, so it is added for each. The sets must
        // be equal: an option too many fails as well as one missing.
        std::set<std::string> options = {std::string(kHelpOption.name)};
        for (const CliOption& option : command->options) options.emplace(option.name);
        EXPECT_EQ(Complete(path + " -"), options) << path;
    }
}

TEST(ZshCompletion, IsAScriptZshReads)
{
    // Prints the path of zsh, or nothing where it is not installed.
    const std::string zsh = Output("command -v zsh");
    if (zsh.empty()) GTEST_SKIP() << "no zsh here (scripts/install-deps.sh installs it)";
    // With -n zsh parses the script without running it.
    EXPECT_EQ(std::system(("zsh -n " + ShellQuoted(UNITSETTER_ZSH_COMPLETION)).c_str()), 0);
    const std::string script = Output("cat " + ShellQuoted(UNITSETTER_ZSH_COMPLETION));
    // Looks for each command's case branch by its exact text, eight blanks of indent included, so
    // a change of the script's layout has to be made here too.
    for (const CliCommand* command : CliCommands())
        EXPECT_NE(script.find("        " + std::string(command->name) + ")\n"), std::string::npos) << command->name;
}

// The text with every run of blanks and line ends made one blank.
std::string Flowed(const std::string& text)
{
    // The table and the page break their lines at different places; flowed, both "a  b" and "a"
    // above "b" become "a b" and can be compared.
    std::string flowed;
    std::istringstream in(text);
    for (std::string word; in >> word;) flowed += (flowed.empty() ? "" : " ") + word;
    return flowed;
}

TEST(ManualPage, ShowsEveryFormOfEveryCommandAsTheTableHasIt)
{
    // The options passed to the output driver turn off colour, bold and underline, which would put
    // control characters between the letters. The line length of 400 keeps long forms on one line.
    // Errors are joined to the page, so that the last check sees groff's warnings.
    const std::string page =
        Output("groff -man -Tascii -P-cbou -rLL=400n " + ShellQuoted(UNITSETTER_CLI_MANUAL) + " 2>&1");
    const std::size_t synopsis = page.find("SYNOPSIS");
    const std::size_t description = page.find("DESCRIPTION");
    // The line end ahead of it finds the heading, not the word within a sentence.
    const std::size_t commands = page.find("\nCOMMANDS");
    // npos is the largest value, so a missing SYNOPSIS fails here too.
    ASSERT_LT(synopsis, description) << page;
    ASSERT_NE(commands, std::string::npos) << page;
    const std::string shown = Flowed(page.substr(synopsis, description - synopsis));
    // Each entry's tag starts a line of its own.
    const std::string listed = page.substr(commands);
    // The program itself is checked with the commands, but only against the synopsis, as it has no
    // entry under COMMANDS.
    std::vector<const CliCommand*> all = {&CliProgram()};
    for (const CliRunnable& runnable : RunnableCliCommands()) all.push_back(runnable.command);
    for (const CliCommand* command : all) {
        // A synopsis may hold several forms, each over several lines. A line that starts with the
        // program's name opens a form and the others continue it, so a form is checked when the
        // next one opens, and the last after the loop. At the first line form is still empty, and
        // check returns at once.
        std::istringstream forms{std::string(command->synopsis)};
        std::string form, line;
        const auto check = [&] {
            if (form.empty()) return;
            EXPECT_NE(shown.find(Flowed(form)), std::string::npos) << form << "\nnot in\n" << shown;
            if (command == &CliProgram()) return;
            // Under COMMANDS, without the program and its options.
            std::string tag = Flowed(form).substr(std::string("unitsetter-cli ").size());
            // What is left is the entry's tag: "unitsetter-cli [--bus DIR] list" becomes "list".
            if (tag.rfind("[--bus DIR] ", 0) == 0) tag.erase(0, std::string("[--bus DIR] ").size());
            // The line end and seven blanks tie the match to the start of an indented line, so a
            // mention within a text does not count.
            EXPECT_NE(listed.find("\n       " + tag), std::string::npos) << tag << " has no entry under COMMANDS";
        };
        while (std::getline(forms, line)) {
            if (line.rfind("unitsetter-cli", 0) == 0) {
                check();
                form = line;
            } else {
                form += " " + line;
            }
        }
        check();
    }
    EXPECT_EQ(page.find("warning"), std::string::npos) << page;
}

TEST(ManualPage, AMarkerNamingNoCommandStopsTheBuild)
{
    std::string page;
    std::string why;
    EXPECT_FALSE(WriteManPage(".TH X 1\n.\\\" @command frobnicate\n", page, why));
    EXPECT_NE(why.find("frobnicate"), std::string::npos) << why;
    // The number picks one of the command's forms, counted from 1: history has a second but no
    // third, and a number beyond the last is refused like an unknown name.
    EXPECT_FALSE(WriteManPage(".\\\" @command history 3\n", page, why));
    EXPECT_TRUE(WriteManPage(".\\\" @command history 2\n", page, why)) << why;
    EXPECT_EQ(page, ".TP\n" + SynopsisRoff("history --block ID [--before] [-o FILE] [--db DB]") + "\n");

    // A command the manual does not describe yet gets its summary.
    ASSERT_TRUE(WriteManPage(".\\\" @other commands\n.\\\" @command list\n", page, why)) << why;
    // The first and the last hit differ if there are two entries. list has a marker of its own, so
    // "@other commands" must leave it out, even though that marker comes later.
    EXPECT_EQ(page.find(".TP\n\\fBlist\\fR"), page.rfind(".TP\n\\fBlist\\fR")) << page;
    EXPECT_NE(page.find(".TP\n\\fBreset\\fR\nreset the function board of the one connected unit.\n"), std::string::npos)
        << page;
    EXPECT_NE(page.find("\\fBplan\\fR \\fBload\\fR"), std::string::npos) << page;
}

}  // namespace
