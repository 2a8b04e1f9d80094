#pragma once
// Two property blocks compared as the dialog shows them: the items whose
// shown values or bytes differ, and the differing bytes that no shown item
// holds (unused bytes, the unit type, the version, the date stamp, and the
// items the unit types do not show).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "form/item_keys.h"
#include "operations/operation_screen.h"

struct ByteDifference {
    std::size_t offset;
    std::uint8_t a;
    std::uint8_t b;
};

struct ItemDifference {
    const ItemKey* key = nullptr;
    std::string caption;
    bool shownA = false;
    bool shownB = false;
    std::vector<std::string> valuesA;  // empty where the item is not shown
    std::vector<std::string> valuesB;
    std::vector<ByteDifference> bytes;  // the item's own that differ
};

struct BlockComparison {
    std::vector<ItemDifference> items;
    std::vector<ByteDifference> bytes;
    bool Equal() const { return items.empty() && bytes.empty(); }
};

// a and b show their blocks (read, or shown as read). Offsets in ignored
// take no part.
BlockComparison CompareScreens(OperationScreen& a, OperationScreen& b, std::span<const std::size_t> ignored = {});

// The offsets of the write date stamp, which every write changes.
std::vector<std::size_t> DateStampOffsets();
