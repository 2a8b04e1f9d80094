#pragma once
// Small text helpers of the codecs. Texts are UTF-8; only ASCII digits and
// ASCII white space have a meaning to the codecs.

#include <cstddef>
#include <string>

inline bool IsAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The leading part of text that fits in limit UTF-16 units; a character that
// needs a surrogate pair counts as two and is dropped whole when it would be
// cut in half.
std::string LimitUtf16Units(const std::string& text, std::size_t limit);

// White space removed at the right end, then at the left end.
std::string TrimAsciiSpace(const std::string& text);

// The length of a UTF-8 text in UTF-16 units, the way an edit counts it: a
// character that needs a surrogate pair counts as two.
std::size_t CountUtf16Units(const std::string& text);
