/*
 * Compares two screens in two passes: item by item over what each screen shows and the bytes the
 * item holds, then byte by byte over the whole block for differences no shown item accounts for.
 * Ignored offsets are skipped in both passes, though an item whose shown values differ is still
 * reported.
 */
#include "operations/block_comparison.h"

#include <algorithm>

#include "block/block_items.h"
#include "form/item_input.h"
#include "protocol/commands.h"

namespace {

// The end is exclusive: an item at offset 10 with width 2 holds 10 and 11, not 12. Null when no
// item covers the byte.
const BlockItem* ItemHolding(std::size_t offset)
{
    for (const BlockItem& item : kBlockItems)
        if (offset >= item.offset && offset < std::size_t{item.offset} + item.width) return &item;
    return nullptr;
}

}  // namespace

std::vector<std::size_t> DateStampOffsets()
{
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < kDateStampSize; ++i) offsets.push_back(kDateStampOffset + i);
    return offsets;
}

BlockComparison CompareScreens(OperationScreen& a, OperationScreen& b, std::span<const std::size_t> ignored)
{
    const PropertyBlock& blockA = a.Block();
    const PropertyBlock& blockB = b.Block();
    BlockComparison comparison;
    // One index serves both tables, so kItemKeys and kBlockItems must keep their items in the same
    // order.
    for (std::size_t i = 0; i < kItemKeys.size(); ++i) {
        const ItemKey& key = kItemKeys[i];
        const BlockItem& item = kBlockItems[i];
        ItemDifference difference;
        difference.key = &key;
        difference.shownA = IsItemShown(a.Controls(), key);
        difference.shownB = IsItemShown(b.Controls(), key);
        // Differing bytes of an item shown on neither screen are left to the second pass.
        if (!difference.shownA && !difference.shownB) continue;
        if (difference.shownA) difference.valuesA = ShownItemValues(a.Controls(), key);
        if (difference.shownB) difference.valuesB = ShownItemValues(b.Controls(), key);
        for (std::size_t offset = item.offset; offset < std::size_t{item.offset} + item.width; ++offset) {
            if (blockA[offset] != blockB[offset] && std::find(ignored.begin(), ignored.end(), offset) == ignored.end())
                difference.bytes.push_back({offset, blockA[offset], blockB[offset]});
        }
        if (difference.shownA == difference.shownB && difference.valuesA == difference.valuesB &&
            difference.bytes.empty())
            continue;
        difference.caption = ItemCaption(difference.shownA ? a.Controls() : b.Controls(), key);
        comparison.items.push_back(std::move(difference));
    }
    for (std::size_t offset = 0; offset < kPropertyBlockSize; ++offset) {
        if (blockA[offset] == blockB[offset] || std::find(ignored.begin(), ignored.end(), offset) != ignored.end())
            continue;
        const BlockItem* item = ItemHolding(offset);
        // A shown item with a counted byte difference is already in comparison.items, so its byte
        // is not reported twice.
        const bool shown = item != nullptr && std::any_of(comparison.items.begin(), comparison.items.end(),
                                                          [&](const ItemDifference& d) {
                                                              return d.key->checkBox == item->checkBox;
                                                          });
        if (!shown) comparison.bytes.push_back({offset, blockA[offset], blockB[offset]});
    }
    return comparison;
}
