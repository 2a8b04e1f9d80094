#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// The 256-byte settings image of one unit; byte 16 is the unit type and
// 0xFF in every byte means nothing has been read.
inline constexpr std::size_t kPropertyBlockSize = 256;
inline constexpr std::size_t kUnitTypeOffset = 16;
// The unit's version number, offsets 74 to 79.
inline constexpr std::size_t kUnitVersionOffset = 74;
inline constexpr std::size_t kUnitVersionSize = 6;
using PropertyBlock = std::array<std::uint8_t, kPropertyBlockSize>;

inline PropertyBlock UnreadPropertyBlock()
{
    PropertyBlock block;
    block.fill(0xFF);
    return block;
}
