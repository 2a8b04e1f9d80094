#pragma once
// What each item may change in the block, written out here independently of
// the item table: item check box, needs its box checked to store (even for
// all items), and the bytes with the bits it owns.

#include <array>
#include <cstdint>
#include <vector>

#include "block/control_ops.h"
#include "block/property_block.h"

struct ItemFootprint {
    int checkBox;
    bool needsCheck;
    std::vector<std::pair<std::size_t, std::uint8_t>> bits;  // offset, mask
};

inline std::vector<std::pair<std::size_t, std::uint8_t>> Bytes(std::size_t first, std::size_t count)
{
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
    for (std::size_t i = 0; i < count; ++i) bytes.emplace_back(first + i, 0xFF);
    return bytes;
}

inline const std::vector<ItemFootprint>& ItemFootprints()
{
    static const std::vector<ItemFootprint> items = {
        {1006, false, Bytes(0, 1)},    {1008, false, Bytes(1, 1)},    {1010, false, Bytes(2, 1)},
        {1012, false, Bytes(3, 1)},    {1014, false, Bytes(4, 1)},    {1016, false, Bytes(5, 1)},
        {1057, false, Bytes(6, 1)},    {1021, false, Bytes(17, 1)},   {1113, false, Bytes(10, 1)},
        {1114, false, {{11, 0x07}}},   {1024, false, Bytes(12, 1)},   {1026, false, Bytes(13, 1)},
        {1023, false, Bytes(19, 1)},   {1025, false, Bytes(20, 1)},   {1027, false, Bytes(21, 1)},
        {1059, false, Bytes(22, 1)},   {1034, false, Bytes(23, 1)},   {1029, false, Bytes(32, 4)},
        {1031, false, Bytes(36, 4)},   {1033, false, Bytes(40, 4)},   {1035, false, Bytes(47, 1)},
        {1037, false, Bytes(48, 2)},   {1039, false, Bytes(50, 2)},   {1061, false, Bytes(52, 2)},
        {1043, false, Bytes(64, 1)},   {1044, true, Bytes(96, 4)},    {1046, true, Bytes(100, 4)},
        {1119, true, Bytes(104, 4)},   {1120, true, Bytes(108, 6)},   {1121, false, Bytes(114, 1)},
        {1140, true, Bytes(160, 8)},   {1138, true, Bytes(54, 8)},    {1155, true, Bytes(65, 8)},
        {1183, false, Bytes(73, 1)},   {1189, true, Bytes(116, 4)},   {1190, true, Bytes(120, 4)},
        {1191, true, Bytes(124, 4)},   {1192, true, Bytes(128, 4)},   {1225, false, {{25, 0x07}}},
        {1193, false, {{115, 0x07}, {16, 0xFF}}},
        {1227, true, Bytes(168, 2)},   {1229, true, Bytes(170, 3)},   {1230, true, Bytes(173, 2)},
        {1238, false, {{63, 0x07}}},   {1243, false, {{184, 0x0F}}},  {1250, false, {{185, 0x03}}},
        {1247, false, {{26, 0x07}}},   {1052, false, Bytes(31, 1)},   {1048, false, Bytes(27, 1)},
        {1049, false, Bytes(28, 1)},   {1050, false, Bytes(29, 1)},   {1051, false, Bytes(30, 1)},
        {1275, false, Bytes(175, 1)},  {1277, false, Bytes(176, 1)},  {1279, false, Bytes(177, 1)},
        {1282, false, Bytes(180, 1)},  {1007, false, Bytes(14, 1)},
    };
    return items;
}

inline std::vector<int> AllItemCheckBoxes()
{
    std::vector<int> boxes;
    for (const auto& item : ItemFootprints()) boxes.push_back(item.checkBox);
    return boxes;
}

// The bits of a byte that some item names; the acoustic item names bytes 115
// and 16 only for the acoustic unit types, and does nothing for the others.
inline std::uint8_t NamedBits(std::size_t offset, std::uint8_t unitType)
{
    const bool acoustic = unitType == 224 || unitType == 225;
    std::uint8_t named = 0;
    for (const auto& item : ItemFootprints()) {
        if (item.checkBox == 1193 && !acoustic) continue;
        for (auto [at, mask] : item.bits) {
            if (at == offset) named |= mask;
        }
    }
    return named;
}

// The bits a screen-to-block pass may change, given the check boxes' states.
inline std::array<std::uint8_t, kPropertyBlockSize> AllowedChanges(const ControlOps& ops, bool allItems)
{
    std::array<std::uint8_t, kPropertyBlockSize> allowed{};
    for (const auto& item : ItemFootprints()) {
        const bool checked = ops.IsChecked(item.checkBox);
        const bool taken = item.needsCheck ? checked : (allItems || checked);
        if (!taken) continue;
        for (auto [at, mask] : item.bits) allowed[at] |= mask;
    }
    return allowed;
}
