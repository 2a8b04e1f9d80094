/*
 * Walks text one decoded UTF-8 character at a time to copy or escape it for a terminal, and
 * separately builds CSV cells byte by byte, without decoding.
 */
#include "common/safe_text.h"

#include <cstdio>

#include "common/utf8.h"

namespace {

std::string Escape(const char* format, unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string TerminalText(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = DecodeUtf8At(text, at);
        if (c.length == 0) {
            // The cast keeps a byte such as 0xE9 from being sign-extended to FFFFFFE9 where char
            // is signed.
            shown += Escape("\\x%02X", static_cast<unsigned char>(text[at]));
            // Steps over one byte only, so a valid character right after a broken lead byte still
            // shows: C0 41 gives \xC0A.
            ++at;
            continue;
        }
        if (c.value < 0x20 || c.value == 0x7F) {
            shown += Escape("\\x%02X", static_cast<unsigned>(c.value));
        } else if (c.value >= 0x80 && c.value <= 0x9F) {
            shown += Escape("\\u%04X", static_cast<unsigned>(c.value));
        } else if (c.value == '\\') {
            shown += "\\\\";
        } else {
            shown.append(text, at, c.length);
        }
        at += c.length;
    }
    return shown;
}

std::string CsvCell(std::string_view text)
{
    const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    if (!formula && text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = formula ? "\"'" : "\"";
    for (const char c : text) {
        // An inner quote is doubled: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}
