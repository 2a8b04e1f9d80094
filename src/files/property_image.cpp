/*
 * Checks that parsed memory segments are exactly one property block and moves the bytes into a
 * PropertyBlock. IsPropertyBlockImage has to accept the segments first, because the functions that
 * index the image do no bounds check of their own.
 */
#include "files/property_image.h"

#include <algorithm>

#include "files/property_file_texts.h"

bool IsPropertyBlockImage(const std::vector<MemorySegment>& segments)
{
    return segments.size() == 1 && segments[0].startAddress == kPropertyBlockAddress &&
           segments[0].bytes.size() == kPropertyBlockSize;
}

std::uint8_t ImageUnitType(const MemorySegment& image) { return image.bytes[kUnitTypeOffset]; }

void CopyImageIntoBlock(const MemorySegment& image, PropertyBlock& block)
{
    for (std::size_t offset = 0; offset < kPropertyBlockSize; ++offset) {
        // The range is half open; skipped offsets keep what block already held.
        const bool isVersion = offset >= kUnitVersionOffset && offset < kUnitVersionOffset + kUnitVersionSize;
        if (!isVersion) block[offset] = image.bytes[offset];
    }
}

bool ReadPropertyBlockFile(const std::string& path, PropertyBlock& block, std::string& failure)
{
    std::vector<MemorySegment> segments;
    std::string detail;
    if (!ReadPropertyFile(path, segments, &detail)) {
        failure = path + ": " + kPropertyFileReadFailedText + " (" + detail + ")";
        return false;
    }
    if (!IsPropertyBlockImage(segments)) {
        failure = path + ": " + kPropertyFileFormatText + " (it holds no single whole block at 0x1800)";
        return false;
    }
    // Unlike CopyImageIntoBlock this takes every byte, the version number too; block stays
    // untouched on both failure paths above.
    std::copy(segments.front().bytes.begin(), segments.front().bytes.end(), block.begin());
    return true;
}
