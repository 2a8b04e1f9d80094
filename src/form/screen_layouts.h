#pragma once
// Which of the template's controls can be on the screen at the same time:
// the screen before a unit is known, and each unit type's layout as
// ApplyUnitLayout lays it over the base lists.

#include <bitset>
#include <cstddef>
#include <vector>

#include "form/dialog_template.h"

class ScreenLayouts {
public:
    ScreenLayouts();

    // Whether some screen shows the controls at the two template indexes
    // together. Controls that no screen shows (left in the template from
    // unit types that are gone) count as together with each other.
    bool SeenTogether(std::size_t a, std::size_t b) const;

    // The template index of the control with identifier id, or npos.
    std::size_t IndexOf(int id) const;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    using Shown = std::bitset<kDialogTemplate.size()>;
    void Assign(Shown& screen, const int* ids, std::size_t count, bool shown) const;

    std::vector<Shown> m_screens;
    Shown m_everShown;
    std::vector<std::size_t> m_indexById;
};
