/*
 * Checks that ApplyDefaultSettings writes the values meant for a block's unit type and leaves the
 * rest alone. Each case pairs a starting block with a map of the bytes to be changed. The test
 * applies the defaults to a copy and goes through every offset, expecting the map's value or else
 * the starting byte, so an unwanted change fails just like a missing one.
 */
#include <gtest/gtest.h>

#include <map>

#include "block/default_settings.h"

namespace {

PropertyBlock Filled(std::uint8_t fill, std::uint8_t unitType)
{
    PropertyBlock block;
    block.fill(fill);
    // The type goes in after the fill, which would overwrite it.
    block[kUnitTypeOffset] = unitType;
    return block;
}

TEST(DefaultSettings, PatchesOnlyTheEntriesOfTheBlocksType)
{
    const std::map<std::size_t, std::uint8_t> common = {{0, 0xFA}, {1, 0x65}, {2, 0x3C}, {3, 0x00}, {6, 0x01}};
    // insert keeps entries that already exist, so a case's own value would win over a common one
    // at the same offset.
    auto with = [&](std::map<std::size_t, std::uint8_t> own) {
        own.insert(common.begin(), common.end());
        return own;
    };
    struct Case {
        const char* name;
        PropertyBlock block;
        std::map<std::size_t, std::uint8_t> changed;
    };
    // The fills make partial writes visible: 0xFF becoming 0xFE and 0x5F becoming 0x5E show that
    // only bit 0 of byte 5 is cleared.
    const Case cases[] = {
        {"Ethernet base", Filled(0x11, 254),
         with({{32, 0x0A}, {33, 0x00}, {34, 0xA8}, {35, 0xC0}, {36, 0xFE}, {37, 0x00}, {38, 0xA8}, {39, 0xC0},
               {40, 0x00}, {41, 0xFF}, {42, 0xFF}, {43, 0xFF}, {47, 0x00}, {48, 0x80}, {49, 0x3E}, {50, 0x50},
               {51, 0x00}})},
        // Relaying off takes bit 0 only.
        {"Modbus RTU node", Filled(0xFF, 35), with({{5, 0xFE}, {20, 0x03}, {22, 0x00}})},
        {"CompoWay/F node", Filled(0x00, 34), with({{20, 0xB3}})},
        {"CO2 node", Filled(0x5F, 32), with({{5, 0x5E}, {17, 0x01}})},
        {"pulse count node", Filled(0x00, 10), with({{17, 0x01}})},
        {"current sensor", Filled(0x5A, 16), common},
        // Never read: type 0xFF takes the RS-232C base's entries.
        {"unread block", UnreadPropertyBlock(), with({{20, 0x07}, {21, 0x00}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertyBlock block = c.block;
        ApplyDefaultSettings(block);
        for (std::size_t offset = 0; offset < kPropertyBlockSize; ++offset) {
            const auto it = c.changed.find(offset);
            const std::uint8_t expected = it != c.changed.end() ? it->second : c.block[offset];
            EXPECT_EQ(block[offset], expected) << "offset " << offset;
        }
    }
}

}  // namespace
