#pragma once
// The shell completions and the manual's synopses, written from the table of
// commands at build time (cli_docs_main.cpp), so they say what the parser
// takes. Each fills a template of its own kept under packaging/.

#include <string>
#include <string_view>

// The template with @COMMANDS@, @PROGRAM_VALUE_OPTIONS@, @COMMAND_OPTIONS@,
// @SUBCOMMANDS@, @OPERANDS@ and @VALUE_CASES@ filled in. False with why when
// an option name takes two kinds of value (a completion keyed on the word
// before could not tell them apart).
bool WriteBashCompletion(std::string_view templateText, std::string& script, std::string& why);

// The template with @PROGRAM_ARGUMENTS@, @COMMANDS@ and @COMMAND_CASES@
// filled in.
bool WriteZshCompletion(std::string_view templateText, std::string& script, std::string& why);

// The manual page with its marker lines replaced: '.\" @synopsis' by every
// command's forms, '.\" @command NAME [N]' by the tag of a .TP entry that
// shows the command's forms (only the N-th with N), without the program's
// options, and '.\" @other commands' by an entry with its summary for each
// command that no marker names. False with why for a marker naming no
// command or form.
bool WriteManPage(std::string_view templateText, std::string& page, std::string& why);

// A synopsis line in roff: options bold, placeholders italic.
std::string SynopsisRoff(std::string_view line);
