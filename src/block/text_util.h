#pragma once
// Small text helpers of the codecs. Texts are UTF-8; only ASCII digits and
// Unicode white space have a meaning to the codecs, so a full-width digit is
// just another character.

#include <cstddef>
#include <string>
#include <string_view>

inline bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Which white space a scan accepts. Blanks leaves out the line breaks (LF,
// VT, FF, CR, NEL, U+2028, U+2029) for the framework's scan, which took only
// blanks and tabs; an input method's spaces are blanks.
enum class SpaceKind { Any, Blanks };

// The length in bytes of the white-space character (Unicode White_Space) that
// starts at pos, 0 when none does (also at the end, or for a malformed
// sequence).
std::size_t WhiteSpaceLength(std::string_view text, std::size_t pos, SpaceKind kind = SpaceKind::Any);

// The position after the white space that starts at pos.
std::size_t SkipWhiteSpace(std::string_view text, std::size_t pos, SpaceKind kind = SpaceKind::Any);

// White space removed at the right end, then at the left end.
std::string TrimWhiteSpace(const std::string& text);

// Every line break (CR LF, a bare CR or a bare LF) replaced by replacement.
std::string ReplaceLineBreaks(std::string_view text, std::string_view replacement);

// The leading part of text that fits in limit UTF-16 units; a character that
// needs a surrogate pair counts as two and is dropped whole when it would be
// cut in half.
std::string LimitUtf16Units(const std::string& text, std::size_t limit);

// The length of a UTF-8 text in UTF-16 units, the way an edit counts it: a
// character that needs a surrogate pair counts as two.
std::size_t CountUtf16Units(const std::string& text);
