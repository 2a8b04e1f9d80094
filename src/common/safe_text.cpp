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

bool IsHiddenControl(char32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string Excerpt(std::string_view text, std::size_t maxChars)
{
    std::size_t at = 0;
    for (std::size_t chars = 0; at < text.size(); ++chars) {
        if (chars == maxChars) return std::string(text.substr(0, at)) + "... (" + std::to_string(text.size()) + " bytes)";
        const Utf8Char c = DecodeUtf8At(text, at);
        at += c.length ? c.length : 1;
    }
    return std::string(text);
}

std::string TerminalText(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = DecodeUtf8At(text, at);
        if (c.length == 0) {
            shown += Escape("\\x%02X", static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        if (c.value < 0x80 && IsHiddenControl(c.value)) {
            shown += Escape("\\x%02X", static_cast<unsigned>(c.value));
        } else if (IsHiddenControl(c.value)) {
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
    const std::string shown = TerminalText(text);
    const bool formula = !shown.empty() && std::string_view("=+-@").find(shown.front()) != std::string_view::npos;
    if (!formula && shown.find_first_of(",\"") == std::string::npos) return shown;
    std::string quoted = formula ? "\"'" : "\"";
    for (const char c : shown) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}
