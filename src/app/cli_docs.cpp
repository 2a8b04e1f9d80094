/*
 * Generates the bash and zsh completion scripts and the manual page from the same table of
 * commands that the command line is parsed by, so that they follow it when it changes. The
 * completions turn options, operands and subcommands into shell text piece by piece and hand the
 * pieces to Fill, which puts them in place of the template's @NAME@ markers. The manual's template
 * is read line by line instead, and its marker lines give way to synopsis forms and command
 * entries. Template and table must agree: a missing or wrong marker makes the writer return false
 * with the reason in why.
 */
#include "cli_docs.h"

#include <cctype>
#include <map>
#include <set>
#include <vector>

#include "cli_table.h"

namespace {

constexpr std::string_view kProgramPrefix = "unitsetter-cli ";
constexpr std::string_view kBusPrefix = "[--bus DIR] ";

// Each form of the synopsis on one line, its continuation lines joined.
std::vector<std::string> Forms(const CliCommand& command)
{
    std::vector<std::string> forms;
    for (const std::string_view line : TextLines(command.synopsis)) {
        // The first line opens a form even when it is indented, since there is no earlier form to
        // add it to.
        if (IsSynopsisForm(line) || forms.empty()) {
            forms.emplace_back(line);
            continue;
        }
        // The indentation shrinks to one blank. A line of blanks only adds nothing more, as substr
        // from its size is empty.
        const std::size_t text = line.find_first_not_of(' ');
        forms.back() += " " + std::string(line.substr(text == std::string_view::npos ? line.size() : text));
    }
    return forms;
}

std::string Join(const std::vector<std::string>& words, std::string_view separator)
{
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : std::string(separator)) + word;
    return text;
}

// Replaces every @NAME@ of values in text; false with why for one left.
bool Fill(std::string_view text, const std::map<std::string, std::string>& values, std::string& filled,
          std::string& why)
{
    filled.clear();
    // at is the start of the text not yet copied. Only the template is searched, never the
    // inserted values, so an "@" inside a value is left alone.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t open = text.find('@', at);
        if (open == std::string_view::npos) {
            filled.append(text.substr(at));
            break;
        }
        const std::size_t close = text.find('@', open + 1);
        const auto value = close == std::string_view::npos
                               ? values.end()
                               : values.find(std::string(text.substr(open + 1, close - open - 1)));
        // An "@" that opens no known name, such as the one in the shell's "$@", is copied, and the
        // search resumes right behind it. The "@" taken for its end can thus still open a marker:
        // in "a@b@COMMANDS@" the name "b" is unknown, yet COMMANDS is replaced.
        if (value == values.end()) {
            filled.append(text.substr(at, open + 1 - at));
            at = open + 1;
            continue;
        }
        filled.append(text.substr(at, open - at)).append(value->second);
        at = close + 1;
    }
    // A value without its marker is an error, so a template cannot drop a part of the completion
    // unnoticed.
    for (const auto& [name, value] : values) {
        if (text.find("@" + name + "@") == std::string_view::npos) {
            why = "the template has no @" + name + "@";
            return false;
        }
    }
    return true;
}

// --help is added by hand because the parser handles it apart from the options that a command
// declares.
std::vector<std::string> OptionNames(const CliCommand& command)
{
    std::vector<std::string> names;
    for (const CliOption& option : command.options) names.emplace_back(option.name);
    names.emplace_back(kHelpOption.name);
    return names;
}

// --- bash ---------------------------------------------------------------

std::string BashPattern(const std::string& path)
{
    // A blank would end the pattern of a case arm, so the path of a subcommand is quoted.
    return path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
}

// Gives the shell call that completes a value of this kind, or null when there is nothing to
// offer. The switch has no default, which lets a compiler warn about a kind added later.
const char* BashValueCompletion(CliValue value)
{
    switch (value) {
    case CliValue::File:
    case CliValue::Record: return "_unitsetter_cli_files \"$cur\"";
    case CliValue::Directory: return "_unitsetter_cli_directories \"$cur\"";
    case CliValue::ItemKeys: return "_unitsetter_cli_key_list \"$cur\"";
    case CliValue::ItemEntry: return "_unitsetter_cli_key_entry \"$cur\"";
    case CliValue::PropertySource:
    case CliValue::Word:
    case CliValue::OptionalCount:
    case CliValue::None: break;
    }
    return nullptr;
}

// Every option that takes a value, by the kind of value; false when a name
// takes two kinds.
bool OptionsByValue(std::map<CliValue, std::vector<std::string>>& byValue, std::string& why)
{
    // The bash case arms made from byValue match an option by its name alone, whatever the
    // command, so a name must mean the same kind of value everywhere.
    std::map<std::string, CliValue> seen;
    const auto add = [&](const CliOption& option) {
        // A value that may be left out is typed, not completed: the word
        // after the option is completed as if the option took none.
        if (!option.TakesValue() || option.ValueOptional()) return true;
        // emplace keeps an entry that is already there, so found holds the kind seen first. An
        // option that several commands share is thus compared each time but listed once, as a
        // repeated name in the arms would be of no use.
        const auto [found, added] = seen.emplace(std::string(option.name), option.value);
        if (!added && found->second != option.value) {
            why = std::string(option.name) + " takes two kinds of value";
            return false;
        }
        if (added) byValue[option.value].emplace_back(option.name);
        return true;
    };
    for (const CliOption& option : CliProgram().options)
        if (!add(option)) return false;
    for (const CliRunnable& named : RunnableCliCommands())
        for (const CliOption& option : named.command->options)
            if (!add(option)) return false;
    return true;
}

// One word stands for all operands of the command, whatever their position. A property source
// outweighs a file, and an empty result means that the command gets no line in the script.
std::string BashOperands(const CliCommand& command)
{
    bool files = false;
    bool sources = false;
    for (const CliOperand& operand : command.operands) {
        files = files || operand.value == CliValue::File;
        sources = sources || operand.value == CliValue::PropertySource;
    }
    return sources ? "sources" : files ? "files" : "";
}

// --- zsh ----------------------------------------------------------------

// Text inside a single-quoted _arguments spec or _describe entry.
std::string ZshText(std::string_view text)
{
    // A quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote and
    // opens them again: it's becomes it'\''s. Brackets, colons and backslashes get a backslash
    // because they divide the parts of a spec.
    std::string quoted;
    for (const char c : text) {
        if (c == '\'') quoted += "'\\''";
        else if (c == ']' || c == '[' || c == ':' || c == '\\') quoted += std::string("\\") + c;
        else quoted += c == '\n' ? ' ' : c;
    }
    return quoted;
}

// Text in single quotes, lines joined.
std::string ZshQuoted(std::string_view text)
{
    // Unlike ZshText it leaves colons and brackets as they are. It serves the description in a
    // _describe entry, where only the first colon divides.
    std::string quoted;
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c == '\n' ? ' ' : c);
    return quoted;
}

const char* ZshAction(CliValue value)
{
    switch (value) {
    case CliValue::File:
    case CliValue::Record: return "_files";
    case CliValue::Directory: return "_files -/";
    case CliValue::ItemKeys: return "_unitsetter_cli_keys";
    case CliValue::ItemEntry: return "_unitsetter_cli_entry";
    case CliValue::PropertySource: return "_unitsetter_cli_source";
    case CliValue::Word:
    case CliValue::OptionalCount:
    case CliValue::None: break;
    }
    // A single blank as the action tells _arguments that a value belongs here but that there are
    // no matches to offer.
    return " ";
}

// For an option --x with a file value named V this gives '--x[about]:V:_files'. A second colon
// before V marks a value that may be left out.
std::string ZshOptionSpec(const CliOption& option, bool exclusive)
{
    std::string spec = "'";
    // KEY=VALUE options are given once per item.
    if (option.value == CliValue::ItemEntry) spec += "*";
    // Excludes the other options and the operands once this one is on the line, as nothing useful
    // can follow --help or --version.
    if (exclusive) spec += "(- *)";
    spec += std::string(option.name) + "[" + ZshText(option.about) + "]";
    if (option.TakesValue())
        spec += (option.ValueOptional() ? "::" : ":") + ZshText(option.valueName) + ":" + ZshAction(option.value);
    return spec + "'";
}

std::string ZshArguments(const CliCommand& command, std::string_view indent)
{
    std::vector<std::string> specs;
    for (const CliOption& option : command.options) specs.push_back(ZshOptionSpec(option, false));
    specs.push_back(ZshOptionSpec(kHelpOption, true));
    // zsh counts operands from 1, and a double colon marks one that may be left out.
    for (std::size_t i = 0; i < command.operands.size(); ++i) {
        const CliOperand& operand = command.operands[i];
        specs.push_back("'" + std::to_string(i + 1) + (operand.required ? ":" : "::") + ZshText(operand.name) + ":" +
                        ZshAction(operand.value) + "'");
    }
    std::string text = std::string(indent) + "_arguments";
    // The backslash goes in front of each spec, not behind it, so the last spec has none and the
    // line can end with the assignment to ret, made only when _arguments succeeds.
    for (const std::string& spec : specs) text += " \\\n" + std::string(indent) + "  " + spec;
    return text + " && ret=0";
}

std::string ZshCommandCase(const CliCommand& command)
{
    const std::string name(command.name);
    // A command without subcommands needs one arm with its own arguments; a group needs the two
    // levels built below.
    if (command.subcommands.empty()) return "        " + name + ")\n" + ZshArguments(command, "          ") + "\n          ;;\n";
    std::string text = "        " + name + ")\n";
    // The first argument completes to a subcommand's name. For the words after it, "->subcommand"
    // sets state, and the double colon after the star narrows words to those that remain, so that
    // $words[1] in the inner case is the subcommand.
    text += "          _arguments -C \\\n            " + ZshOptionSpec(kHelpOption, true) +
            " \\\n            '1:subcommand:(" + CommandNames(command.subcommands, " ", " ") + ")' \\\n            '*::argument:->subcommand' && ret=0\n";
    text += "          [[ $state == subcommand ]] && case $words[1] in\n";
    for (const CliCommand* sub : command.subcommands)
        text += "            " + std::string(sub->name) + ")\n" + ZshArguments(*sub, "              ") + "\n              ;;\n";
    text += "          esac\n          ;;\n";
    return text;
}

// --- roff ---------------------------------------------------------------

std::string RoffWord(std::string_view word, char font)
{
    // Writes the dashes as \- so that they print as the minus signs one types, and returns to the
    // roman font at the end: --db in B becomes \fB\-\-db\fR.
    std::string text = std::string("\\f") + font;
    for (const char c : word) text += c == '-' ? std::string("\\-") : std::string(1, c);
    return text + "\\fR";
}

// A form's tag in the list of commands: without the program and its options.
std::string CommandForm(std::string form)
{
    // The order matters, as the bus option stands behind the program's name: "unitsetter-cli
    // [--bus DIR] plan" is cut twice and leaves "plan". A form that starts otherwise is kept
    // whole.
    if (form.rfind(kProgramPrefix, 0) == 0) form.erase(0, kProgramPrefix.size());
    if (form.rfind(kBusPrefix, 0) == 0) form.erase(0, kBusPrefix.size());
    return form;
}

// The .TP tags of an entry for the forms; several tags with the space
// between them taken away.
std::string EntryTags(const std::vector<std::string>& forms)
{
    // Two forms give .TP, first tag, .PD 0, .TP, second tag, .PD. The last .PD brings back the
    // usual distance, without which the following entries would stick together too.
    std::string tags;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        tags += ".TP\n" + SynopsisRoff(CommandForm(forms[i])) + "\n";
        if (i + 1 < forms.size()) tags += ".PD 0\n";
    }
    return forms.size() > 1 ? tags + ".PD\n" : tags;
}

// Text as a line of roff: an option's dash a minus sign, lines joined.
std::string RoffText(std::string_view text)
{
    std::string roff;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        // Only a dash at the start of a word is an option's; the one in "read-only" stays a
        // hyphen.
        const bool wordStart = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n';
        if (c == '\\') roff += "\\e";
        else if (c == '-' && wordStart) roff += "\\-";
        else roff += c == '\n' ? ' ' : c;
    }
    return roff;
}

// The result points into commands, so it holds only as long as that vector lives unchanged.
const CliRunnable* FindNamed(const std::vector<CliRunnable>& commands, const std::string& path)
{
    for (const CliRunnable& named : commands)
        if (named.path == path) return &named;
    return nullptr;
}

// Whether the word before the blank at is an option.
bool PrecededByOption(std::string_view line, std::size_t at)
{
    // The test for 0 keeps at - 1 from wrapping round. In "[--db DB]" the blank is at 5, the
    // bracket before the word at 0, so the word starts at 1 with a dash and the answer is true.
    const std::size_t before = at == 0 ? std::string_view::npos : line.find_last_of(" [(|", at - 1);
    const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
    return start < at && line[start] == '-';
}

}  // namespace

std::string SynopsisRoff(std::string_view line)
{
    std::string roff;
    for (std::size_t at = 0; at < line.size();) {
        const char c = line[at];
        // Starting one past at makes each round move on by at least one character, so the loop
        // ends.
        std::size_t end = at + 1;
        // A dash counts as an option only before a lower-case letter or another dash; otherwise it
        // is copied as it is. The casts are needed because the character tests are undefined for
        // negative values of char.
        if (c == '-' && at + 1 < line.size() && (std::islower(static_cast<unsigned char>(line[at + 1])) || line[at + 1] == '-')) {
            while (end < line.size() && (std::islower(static_cast<unsigned char>(line[end])) || line[end] == '-')) ++end;
            roff += RoffWord(line.substr(at, end - at), 'B');
        } else if (std::isupper(static_cast<unsigned char>(c))) {
            while (end < line.size() && (std::isupper(static_cast<unsigned char>(line[end])) || line[end] == '_')) ++end;
            roff += RoffWord(line.substr(at, end - at), 'I');
        } else if (std::islower(static_cast<unsigned char>(c))) {
            while (end < line.size() && (std::islower(static_cast<unsigned char>(line[end])) || line[end] == '-')) ++end;
            roff += RoffWord(line.substr(at, end - at), 'B');
        } else if (c == ' ' && at + 1 < line.size() && std::isupper(static_cast<unsigned char>(line[at + 1])) && PrecededByOption(line, at)) {
            roff += "\\ ";  // an option and its value stay on one line
        } else {
            roff += c == '\\' ? std::string("\\e") : std::string(1, c);
        }
        at = end;
    }
    return roff;
}

bool WriteBashCompletion(std::string_view templateText, std::string& script, std::string& why)
{
    std::map<CliValue, std::vector<std::string>> byValue;
    // Checked before anything is built, so script is left untouched when two options clash.
    if (!OptionsByValue(byValue, why)) return false;
    std::string options, subcommands, operands, valueCases;
    for (const CliRunnable& named : RunnableCliCommands()) {
        options += "        " + BashPattern(named.path) + ") echo \"" + Join(OptionNames(*named.command), " ") + "\" ;;\n";
        // Commands whose operands cannot be completed are left out of this list altogether.
        if (const std::string kind = BashOperands(*named.command); !kind.empty())
            operands += "        " + BashPattern(named.path) + ") echo " + kind + " ;;\n";
    }
    for (const CliCommand* command : CliCommands())
        if (!command->subcommands.empty())
            subcommands += "        " + std::string(command->name) + ") echo \"" +
                           CommandNames(command->subcommands, " ", " ") + "\" ;;\n";
    // Options with the same kind of value share one arm. The map orders the kinds, so the same
    // table gives the same script.
    for (const auto& [value, optionNames] : byValue) {
        const char* completion = BashValueCompletion(value);
        valueCases += "        " + Join(optionNames, " | ") + ")\n";
        // An arm without a completion call still returns, so after such an option the script does
        // not go on to offer other words in the place of its value.
        if (completion) valueCases += "            " + std::string(completion) + "\n";
        valueCases += "            return\n            ;;\n";
    }
    std::vector<std::string> programValueOptions;
    for (const CliOption& option : CliProgram().options)
        if (option.TakesValue()) programValueOptions.emplace_back(option.name);
    // Each entry ends with a newline; the last is taken off so that the marker's line ends as the
    // template has it. An empty list, as with no groups at all, is left alone.
    const auto chomp = [](std::string text) {
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    };
    return Fill(templateText,
                {{"COMMANDS", CommandNames(CliCommands(), " ", " ")},
                 {"COMMAND_OPTIONS", chomp(options)},
                 {"SUBCOMMANDS", chomp(subcommands)},
                 {"OPERANDS", chomp(operands)},
                 {"VALUE_CASES", chomp(valueCases)},
                 {"PROGRAM_VALUE_OPTIONS", Join(programValueOptions, " | ")},
                 {"PROGRAM_OPTIONS", Join(OptionNames(CliProgram()), " ")}},
                script, why);
}

bool WriteZshCompletion(std::string_view templateText, std::string& script, std::string& why)
{
    std::string programArguments;
    for (const CliOption& option : CliProgram().options)
        programArguments += "    " + ZshOptionSpec(option, option.name == kVersionOption.name) + " \\\n";
    // The text ends with a backslash, so the template must go on with the same shell command on
    // the line after the marker.
    programArguments += "    " + ZshOptionSpec(kHelpOption, true) + " \\";
    std::string commands, cases;
    for (const CliCommand* command : CliCommands()) {
        commands += "        '" + ZshText(command->name) + ":" + ZshQuoted(command->summary) + "'\n";
        cases += ZshCommandCase(*command);
    }
    // Drops the last newline here and below. Both strings need at least one command in the table,
    // since pop_back on an empty string is undefined.
    commands.pop_back();
    cases.pop_back();
    return Fill(templateText, {{"PROGRAM_ARGUMENTS", programArguments}, {"COMMANDS", commands}, {"COMMAND_CASES", cases}},
                script, why);
}

namespace {

// What a manual's "@command PATH [N]" marker names: the command's words and
// which of its forms alone (1 for the first), 0 for all of them.
struct CommandMarker {
    std::string path;
    std::size_t only = 0;
};
// A last word that starts with a digit is the form's number: "history 2" gives the path "history"
// and 2, while "history" alone gives 0. The words of a subcommand's path stay together. A blank at
// the very end is no number, because the character behind a std::string's last is the null
// character.
CommandMarker ParseCommandMarker(std::string_view words)
{
    CommandMarker marker{std::string(words)};
    if (const std::size_t space = marker.path.rfind(' ');
        space != std::string::npos && std::isdigit(static_cast<unsigned char>(marker.path[space + 1]))) {
        marker.only = static_cast<std::size_t>(std::stoul(marker.path.substr(space + 1)));
        marker.path.erase(space);
    }
    return marker;
}

}  // namespace

bool WriteManPage(std::string_view templateText, std::string& page, std::string& why)
{
    const std::vector<CliRunnable> commands = RunnableCliCommands();
    // The markers are roff comments, so the template is itself a manual page that can be
    // formatted. This one and the one for the other commands must fill the whole line; the command
    // marker ends with a blank and is followed by its words.
    constexpr std::string_view kSynopsisMarker = ".\\\" @synopsis";
    constexpr std::string_view kCommandMarker = ".\\\" @command ";
    constexpr std::string_view kOtherCommandsMarker = ".\\\" @other commands";
    const std::vector<std::string_view> lines = TextLines(templateText);
    // The commands that the manual describes in its own words.
    std::set<std::string> described;
    // A pass of its own, because the marker for the other commands may stand above some of the
    // command markers. A marker for a single form also counts, so the command's remaining forms
    // are not listed among the others.
    for (const std::string_view line : lines) {
        if (line.rfind(kCommandMarker, 0) != 0) continue;
        described.insert(ParseCommandMarker(line.substr(kCommandMarker.size())).path);
    }
    page.clear();
    for (const std::string_view line : lines) {
        if (line == kSynopsisMarker) {
            // One hanging paragraph per form, unhyphenated so that every
            // option reads as typed.
            page += ".nh\n.ad l\n";
            std::vector<std::string> forms = Forms(CliProgram());
            for (const CliRunnable& named : commands)
                for (const std::string& form : Forms(*named.command)) forms.push_back(form);
            // Indents by four, pulls the first line back out by four and then returns to the
            // former indentation, so that the indents do not add up from form to form.
            for (const std::string& form : forms) page += ".in +4n\n.ti -4n\n" + SynopsisRoff(form) + "\n.in\n";
            page += ".ad\n.hy\n";
            continue;
        }
        if (line == kOtherCommandsMarker) {
            // Until the manual describes a new command, its summary does.
            for (const CliRunnable& named : commands) {
                if (described.count(named.path)) continue;
                page += EntryTags(Forms(*named.command));
                // A subcommand without a summary borrows its group's; with neither, the command's
                // name stands in. The full stop is added here, so a summary in the table should
                // not end with one.
                const CliCommand* shown = named.command->summary.empty() ? CliGroupOf(*named.command) : named.command;
                page += RoffText(shown ? shown->summary : named.command->name) + ".\n";
            }
            continue;
        }
        if (line.rfind(kCommandMarker, 0) != 0) {
            page += std::string(line) + "\n";
            continue;
        }
        const auto [path, only] = ParseCommandMarker(line.substr(kCommandMarker.size()));
        const CliRunnable* named = FindNamed(commands, path);
        std::vector<std::string> forms = named ? Forms(*named->command) : std::vector<std::string>{};
        // Numbers count from 1, so one equal to the number of forms is still right. A command
        // renamed or removed in the table fails here until the manual follows. page then holds the
        // part written so far, so the caller must heed the result.
        if (!named || only > forms.size()) {
            why = "the manual's marker '" + std::string(line) + "' names no command or form";
            return false;
        }
        // The braces copy the chosen form before the vector is overwritten, so taking it from
        // forms itself works.
        if (only != 0) forms = {forms[only - 1]};
        page += EntryTags(forms);
    }
    return true;
}
