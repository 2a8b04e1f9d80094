#pragma once
// A property block whose byte n holds n, so that every byte tells where it
// came from; the golden property files hold this block.

#include <array>
#include <cstddef>
#include <cstdint>

inline std::array<std::uint8_t, 256> CountingBlock()
{
    std::array<std::uint8_t, 256> block{};
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
    return block;
}
