// Property files come from anywhere: any text must read or be refused
// without a fault, never yield more bytes than it has characters, and a
// block it yields must survive the program's own write and read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "files/property_file_reader.h"
#include "files/property_file_writer.h"
#include "files/property_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<MemorySegment> segments;
    if (!ReadPropertyText(text, segments)) return 0;
    std::size_t bytes = 0;
    for (const MemorySegment& segment : segments) bytes += segment.bytes.size();
    if (bytes == 0 || bytes > size) __builtin_trap();
    if (!IsPropertyBlockImage(segments)) return 0;

    PropertyBlock block;
    std::copy(segments[0].bytes.begin(), segments[0].bytes.end(), block.begin());
    std::vector<MemorySegment> again;
    if (!ReadPropertyText(FormatPropertyFile(block), again) || again.size() != 1 ||
        again[0].bytes != segments[0].bytes) {
        __builtin_trap();
    }
    return 0;
}
