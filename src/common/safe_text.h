#pragma once
// Text that comes from outside (a unit's serial number, a device name, what
// another station put into a shared record) made harmless where it is
// shown: on a terminal, and in a CSV file that a spreadsheet opens.

#include <cstddef>
#include <string>
#include <string_view>

// How much of an outside text a message quotes.
inline constexpr std::size_t kExcerptChars = 80;

// Characters that act on a terminal or on how the text around them reads
// rather than showing: C0 controls, DEL, C1 controls, the bidirectional
// controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069)
// and the line and paragraph separators U+2028 and U+2029.
bool IsHiddenControl(char32_t c);

// text with every such character shown escaped, so that none can move the
// cursor, clear lines, set the terminal's title or turn the line around:
// C0 controls and DEL as \xNN, the others as \uNNNN, and bytes that are no
// UTF-8 as \xNN. A backslash is doubled, so the escapes cannot be forged.
std::string TerminalText(std::string_view text);

// text as a message quotes it: whole up to maxChars characters, else its
// first maxChars and "... (N bytes)", so that a cell of megabytes is not
// echoed whole. Never cuts a UTF-8 character.
std::string Excerpt(std::string_view text, std::size_t maxChars = kExcerptChars);

// One cell of a CSV line, escaped as TerminalText escapes (so that a cell
// never spans lines) and quoted when it holds a comma or a quote. A cell
// that starts with = + - or @ would be taken for a formula by a
// spreadsheet; it is led by an apostrophe and quoted.
std::string CsvCell(std::string_view text);
