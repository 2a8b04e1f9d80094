/*
 * Turns the constant list table into combo box entries: number ranges are expanded into owned
 * strings first, then each list whose control exists gets its entries appended with their data.
 */
#include "form/option_lists.h"

#include "block/control_ops.h"

std::vector<std::pair<std::string, std::int32_t>> ExpandOptionList(const OptionListSpec& list)
{
    std::vector<std::pair<std::string, std::int32_t>> items;
    // The text is copied because a number's view points into a buffer that the next number
    // overwrites.
    ForEachOption(list, [&](std::string_view text, std::int32_t data) { items.emplace_back(std::string(text), data); });
    return items;
}

const OptionListSpec* FindOptionList(int id)
{
    for (const OptionListSpec& list : kOptionLists)
        if (list.id == id) return &list;
    return nullptr;
}

void AddOption(ControlOps& controls, int list, const std::string& text, std::int32_t data)
{
    controls.ComboSetItemData(list, controls.ComboAdd(list, text), data);
}

void FillOptionLists(ControlOps& controls)
{
    for (const OptionListSpec& list : kOptionLists) {
        if (!controls.HasControl(list.id)) continue;
        for (const auto& [text, data] : ExpandOptionList(list)) AddOption(controls, list.id, text, data);
    }
}
