#pragma once
// Reading UTF-8 text one character at a time, and UTF-16 text as UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

struct Utf8Char {
    char32_t value = 0;
    std::size_t length = 0;  // in bytes; 0 when no well-formed character starts there
};

// The character that starts at pos (pos < text.size()). Strict: an overlong
// form, a surrogate, anything above U+10FFFF or a sequence cut short is no
// character, so that, say, C0 A0 never passes for a blank.
Utf8Char DecodeUtf8At(std::string_view text, std::size_t pos);

// UTF-16 text (a serial number string) as UTF-8; lone surrogates become
// U+FFFD.
std::string Utf8FromUtf16(const std::u16string& text);
