#pragma once
// A property file's memory image and the property block it holds: the block
// lies at kPropertyBlockAddress of the unit's memory, so address
// kPropertyBlockAddress + n is block offset n.

#include <cstdint>
#include <string>
#include <vector>

#include "block/property_block.h"
#include "files/property_file_reader.h"

inline constexpr std::uint32_t kPropertyBlockAddress = 0x1800;

// Exactly one segment, holding the whole block at its address.
bool IsPropertyBlockImage(const std::vector<MemorySegment>& segments);

// The unit type in an image that IsPropertyBlockImage accepted.
std::uint8_t ImageUnitType(const MemorySegment& image);

// Copies an accepted image into block, except the unit version number: that
// belongs to the unit on the screen, not to the file.
void CopyImageIntoBlock(const MemorySegment& image, PropertyBlock& block);

// The whole block that the property file at path holds, read and checked as
// the dialog reads and checks one. False with why: the path, the read or
// format failure text, and what went wrong.
bool ReadPropertyBlockFile(const std::string& path, PropertyBlock& block, std::string& failure);
