#pragma once
// The items an operator ticks on the first page: each key with its caption
// as the dialog shows it, and which of them a unit type's screen shows.

#include <string>
#include <vector>

#include "block/property_block.h"

struct ItemEntry {
    std::string key;
    std::string caption;  // the dialog's, on one line
};

// Every item, in the dialog's order.
const std::vector<ItemEntry>& ItemCatalogue();

// The keys of the items the screen shows for block, as the dialog shows it
// after reading it.
std::vector<std::string> ItemsShownFor(const PropertyBlock& block);

// "KEY (CAPTION)", or the key alone for none of the items.
std::string ItemLabel(const std::string& key);
