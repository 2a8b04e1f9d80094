#include "files/property_image.h"

bool IsPropertyBlockImage(const std::vector<MemorySegment>& segments)
{
    return segments.size() == 1 && segments[0].startAddress == kPropertyBlockAddress &&
           segments[0].bytes.size() == kPropertyBlockSize;
}

std::uint8_t ImageUnitType(const MemorySegment& image) { return image.bytes[kUnitTypeOffset]; }

void CopyImageIntoBlock(const MemorySegment& image, PropertyBlock& block)
{
    for (std::size_t offset = 0; offset < kPropertyBlockSize; ++offset) {
        const bool isVersion = offset >= kUnitVersionOffset && offset < kUnitVersionOffset + kUnitVersionSize;
        if (!isVersion) block[offset] = image.bytes[offset];
    }
}
