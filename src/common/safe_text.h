#pragma once
// Text that comes from outside (a unit's serial number, a device name) made
// harmless where it is shown: on a terminal, and in a CSV file that a
// spreadsheet opens.

#include <string>
#include <string_view>

// text with every control character shown escaped, so that none can move the
// cursor, clear lines or set the terminal's title: C0 controls and DEL as
// \xNN, C1 controls (U+0080 to U+009F) as \u00NN, and bytes that are no
// UTF-8 as \xNN. A backslash is doubled, so the escapes cannot be forged.
std::string TerminalText(std::string_view text);

// One cell of a CSV line: quoted when it holds a comma, quote or line end. A
// cell that starts with = + - @, tab or CR would be taken for a formula by a
// spreadsheet; it is led by an apostrophe and quoted.
std::string CsvCell(std::string_view text);
