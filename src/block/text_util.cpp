#include "block/text_util.h"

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

}  // namespace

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

std::string TrimAsciiSpace(const std::string& text)
{
    std::size_t end = text.size();
    while (end > 0 && IsAsciiSpace(text[end - 1])) {
        --end;
    }
    std::size_t begin = 0;
    while (begin < end && IsAsciiSpace(text[begin])) {
        ++begin;
    }
    return text.substr(begin, end - begin);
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
