/*
 * Scans UTF-8 text for white space, line breaks and UTF-16 length, with positions counted in
 * bytes. The white-space functions decode each character and look it up in one table, while the
 * UTF-16 functions judge a character by its first byte alone.
 */
#include "block/text_util.h"

#include <array>

#include "common/utf8.h"

namespace {

// Length in bytes of the UTF-8 sequence that starts with lead; a stray byte
// counts as one character.
std::size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

struct SpaceRange {
    char32_t first;
    char32_t last;
    bool lineBreak;
};

// The Unicode White_Space property.
constexpr std::array<SpaceRange, 11> kWhiteSpace{{
    {0x0009, 0x0009, false},
    {0x000A, 0x000D, true},
    {0x0020, 0x0020, false},
    {0x0085, 0x0085, true},
    {0x00A0, 0x00A0, false},
    {0x1680, 0x1680, false},
    {0x2000, 0x200A, false},
    {0x2028, 0x2029, true},
    {0x202F, 0x202F, false},
    {0x205F, 0x205F, false},
    {0x3000, 0x3000, false},
}};

}  // namespace

std::size_t WhiteSpaceLength(std::string_view text, std::size_t pos, SpaceKind kind)
{
    if (pos >= text.size()) {
        return 0;
    }
    // A zero length means nothing could be decoded, which ends a skip or a trim at that point.
    const Utf8Char c = DecodeUtf8At(text, pos);
    if (c.length == 0) {
        return 0;
    }
    for (const SpaceRange& range : kWhiteSpace) {
        if (c.value >= range.first && c.value <= range.last) {
            return range.lineBreak && kind == SpaceKind::Blanks ? 0 : c.length;
        }
    }
    return 0;
}

std::size_t SkipWhiteSpace(std::string_view text, std::size_t pos, SpaceKind kind)
{
    while (const std::size_t length = WhiteSpaceLength(text, pos, kind)) {
        pos += length;
    }
    return pos;
}

std::string TrimWhiteSpace(const std::string& text)
{
    std::size_t end = text.size();
    while (end > 0) {
        // Steps back from the last byte to the start of its character, over at most three
        // continuation bytes. The ideographic space E3 80 80 is thus found three bytes before end.
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && IsContinuation(static_cast<unsigned char>(text[start]))) {
            --start;
        }
        // The lengths must match exactly, so stray bytes behind a space are kept.
        if (WhiteSpaceLength(text, start) != end - start) {
            break;
        }
        end = start;
    }
    // The view ends at the trimmed end, so text of white space alone gives an empty result.
    const std::size_t begin = SkipWhiteSpace(std::string_view(text).substr(0, end), 0);
    return text.substr(begin, end - begin);
}

std::string ReplaceLineBreaks(std::string_view text, std::string_view replacement)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            out += c;
            continue;
        }
        out += replacement;
        // Skips the LF of a CR LF pair, which would otherwise insert the replacement twice.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
        }
    }
    return out;
}

std::string LimitUtf16Units(const std::string& text, std::size_t limit)
{
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t length = SequenceLength(static_cast<unsigned char>(text[pos]));
        // With limit 3, two letters and an emoji keep just the letters, since 2 + 2 exceeds 3.
        const std::size_t needed = length == 4 ? 2 : 1;
        if (units + needed > limit) {
            break;
        }
        units += needed;
        pos += length;
    }
    // A sequence cut off at the end of the text can carry pos past its size.
    return text.substr(0, pos < text.size() ? pos : text.size());
}

std::size_t CountUtf16Units(const std::string& text)
{
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = SequenceLength(static_cast<unsigned char>(text[pos]));
        units += length == 4 ? 2 : 1;
        pos += length;
    }
    return units;
}
