/*
 * Turns UTF-8 into UTF-16 one character at a time, and either refuses malformed text or marks the
 * bad bytes and goes on.
 */
#include "link/utf8_decode.h"

#include "common/utf8.h"

std::optional<std::u16string> DecodeUtf8(std::string_view text, InvalidUtf8 invalid)
{
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Char c = DecodeUtf8At(text, i);
        if (c.length == 0) {
            if (invalid == InvalidUtf8::Reject) {
                return std::nullopt;
            }
            out.push_back(u'\uFFFD');
            // A malformed sequence has length 0, so the step must come from here or the loop would
            // stand still.
            ++i;
            continue;
        }
        if (c.value >= 0x10000) {
            // Surrogate pair: U+1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
            const char32_t above = c.value - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (above >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (above & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c.value));
        }
        i += c.length;
    }
    return out;
}
