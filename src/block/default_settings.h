#pragma once
// The initial settings per unit type that the defaults command puts into the
// block: byte patches, each for every unit type or for one.

#include <array>
#include <cstddef>
#include <cstdint>

#include "block/property_block.h"

inline constexpr std::int32_t ANY_UNIT_TYPE = -1;

struct DefaultSetting {
    std::int32_t offset;  // below 0 ends the table
    std::uint8_t value;   // bits to set
    std::uint8_t mask;    // bits to clear first
    std::int32_t unitType;  // block byte 16 the entry is for, or ANY_UNIT_TYPE
};

inline constexpr std::size_t kDefaultSettingCount = 36;

// kDefaultSettingCount entries, then the end entry.
extern const std::array<DefaultSetting, kDefaultSettingCount + 1> g_defaultSettings;

// Patches the block with every entry for all unit types or for the block's
// own unit type (byte 16).
void ApplyDefaultSettings(PropertyBlock& block);
