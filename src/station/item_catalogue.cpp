#include "station/item_catalogue.h"

#include <algorithm>

#include "form/item_input.h"
#include "operations/headless_screen.h"
#include "operations/unit_operations.h"

const std::vector<ItemEntry>& ItemCatalogue()
{
    static const std::vector<ItemEntry> catalogue = [] {
        HeadlessScreen screen;
        std::vector<ItemEntry> entries;
        for (const ItemKey& key : kItemKeys) entries.push_back({std::string(key.key), ItemCaption(screen.Controls(), key)});
        return entries;
    }();
    return catalogue;
}

std::vector<std::string> ItemsShownFor(const PropertyBlock& block)
{
    HeadlessScreen screen;
    ShowReadBlock(screen, block);
    std::vector<std::string> shown;
    for (const ItemKey& key : kItemKeys)
        if (IsItemShown(screen.Controls(), key)) shown.emplace_back(key.key);
    return shown;
}

std::string ItemLabel(const std::string& key)
{
    const auto& catalogue = ItemCatalogue();
    const auto entry =
        std::find_if(catalogue.begin(), catalogue.end(), [&](const ItemEntry& e) { return e.key == key; });
    return entry == catalogue.end() ? key : key + " (" + entry->caption + ")";
}
