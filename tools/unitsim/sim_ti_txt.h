#pragma once
// Reads a property block from a TI-TXT memory image (the block at 0x1800).

#include <array>
#include <cstdint>
#include <string>

namespace unitsim {

using Block = std::array<std::uint8_t, 256>;

inline constexpr std::uint32_t kBlockAddress = 0x1800;

// Bytes of the image outside the block are ignored; block bytes the image
// does not give stay 0xFF. False with error set when the text is not TI-TXT
// or gives no block byte.
bool ParseTiTxtBlock(const std::string& text, Block& block, std::string& error);
bool ReadTiTxtBlockFile(const std::string& path, Block& block, std::string& error);

// A plausible block for a unit of the given type: sensible radio settings,
// IDs and version bytes, and the settings that type uses.
Block PlausibleBlock(std::uint8_t unitType, std::uint8_t unitId);

}  // namespace unitsim
