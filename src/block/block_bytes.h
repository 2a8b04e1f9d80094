/*
 * Reads and writes 16-bit and 32-bit numbers byte by byte, low byte first, so neither the host's
 * byte order nor the offset's alignment matters.
 */
#pragma once
// Little-endian numbers inside the property block; several are unaligned.

#include <cstddef>
#include <cstdint>

#include "block/property_block.h"

// Bytes 34 12 (hex) give 0x1234. The byte at offset + 1 must lie in the block too.
inline std::uint16_t ReadLe16(const PropertyBlock& block, std::size_t offset)
{
    return static_cast<std::uint16_t>(block[offset] | (block[offset + 1] << 8));
}

inline void WriteLe16(PropertyBlock& block, std::size_t offset, std::uint16_t value)
{
    block[offset] = static_cast<std::uint8_t>(value);
    block[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::uint32_t ReadLe32(const PropertyBlock& block, std::size_t offset)
{
    // Widened before the shift, since a 16-bit value would promote to int and could overflow into
    // its sign bit.
    return static_cast<std::uint32_t>(ReadLe16(block, offset)) |
           (static_cast<std::uint32_t>(ReadLe16(block, offset + 2)) << 16);
}

inline void WriteLe32(PropertyBlock& block, std::size_t offset, std::uint32_t value)
{
    WriteLe16(block, offset, static_cast<std::uint16_t>(value));
    WriteLe16(block, offset + 2, static_cast<std::uint16_t>(value >> 16));
}
