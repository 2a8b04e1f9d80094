/*
 * Builds complete TI-TXT text from a property block in one string: address line, hex rows, end
 * mark.
 */
#include "files/property_file_writer.h"

#include <cstdio>

#include "files/property_image.h"

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kBytesPerLine = 16;

}  // namespace

std::string FormatPropertyFile(const PropertyBlock& block)
{
    std::string text;
    text.reserve(kPropertyFileSize);
    char addressLine[16];
    std::snprintf(addressLine, sizeof addressLine, "@%X", static_cast<unsigned>(kPropertyBlockAddress));
    text += addressLine;
    text += kLineEnd;
    for (std::size_t offset = 0; offset < kPropertyBlockSize; ++offset) {
        text += kHexDigits[block[offset] >> 4];
        text += kHexDigits[block[offset] & 0x0F];
        // A row's last byte takes the line end in place of the space, so a row is 32 + 15 + 2 = 49
        // characters and the text 7 + 16 * 49 + 3 = 794.
        text += offset % kBytesPerLine == kBytesPerLine - 1 ? kLineEnd : " ";
    }
    text += "q";
    text += kLineEnd;
    return text;
}
