/*
 * Finds items in kItemKeys by exact, case-sensitive key or by check box; results point into that
 * static table.
 */
#include "form/item_keys.h"

const ItemKey* FindItemKey(std::string_view key)
{
    for (const ItemKey& entry : kItemKeys)
        if (entry.key == key) return &entry;
    return nullptr;
}

const ItemKey* FindItemKeyByCheckBox(int checkBox)
{
    for (const ItemKey& entry : kItemKeys)
        if (entry.checkBox == checkBox) return &entry;
    return nullptr;
}
