#include "block/text_util.h"

#include <array>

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

struct CodePoint {
    char32_t value;
    std::size_t length;  // 0: no well-formed sequence starts here
};

// Strict, so that an overlong form such as C0 A0 never passes for a blank.
CodePoint DecodeAt(std::string_view text, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    struct Form {
        unsigned char mask;
        unsigned char marker;
        std::size_t length;
        char32_t lowest;
    };
    static constexpr Form kForms[] = {{0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
    const Form* form = nullptr;
    for (const Form& f : kForms) {
        if ((lead & f.mask) == f.marker) {
            form = &f;
        }
    }
    if (form == nullptr) {
        return {0, 0};
    }
    const std::size_t length = form->length;
    const char32_t lowest = form->lowest;
    char32_t value = lead & static_cast<unsigned char>(~form->mask);
    if (text.size() - pos < length) {
        return {0, 0};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (!IsContinuation(byte)) {
            return {0, 0};
        }
        value = (value << 6) | (byte & 0x3Fu);
    }
    return value < lowest ? CodePoint{0, 0} : CodePoint{value, length};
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
    const CodePoint c = DecodeAt(text, pos);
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
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && IsContinuation(static_cast<unsigned char>(text[start]))) {
            --start;
        }
        if (WhiteSpaceLength(text, start) != end - start) {
            break;
        }
        end = start;
    }
    const std::size_t begin = SkipWhiteSpace(std::string_view(text).substr(0, end), 0);
    return text.substr(begin, end - begin);
}

std::string LimitUtf16Units(const std::string& text, std::size_t limit)
{
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t length = SequenceLength(static_cast<unsigned char>(text[pos]));
        const std::size_t needed = length == 4 ? 2 : 1;
        if (units + needed > limit) {
            break;
        }
        units += needed;
        pos += length;
    }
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
