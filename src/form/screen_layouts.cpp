/*
 * Builds, in the constructor, one bit set per screen with a bit for each template control, and
 * answers later queries from those sets. Control ids are turned into bit positions through
 * m_indexById, so that table must be filled before the first Assign. m_everShown is the union of
 * the sets and singles out the controls that no screen shows.
 */
#include "form/screen_layouts.h"

#include <algorithm>

#include "form/unit_types.h"

ScreenLayouts::ScreenLayouts()
{
    int largestId = 0;
    for (const ControlTemplate& t : kDialogTemplate) largestId = std::max(largestId, t.id);
    m_indexById.assign(static_cast<std::size_t>(largestId) + 1, npos);
    for (std::size_t i = 0; i < kDialogTemplate.size(); ++i)
        if (kDialogTemplate[i].id >= 0) m_indexById[static_cast<std::size_t>(kDialogTemplate[i].id)] = i;

    Shown start;
    for (std::size_t i = 0; i < kDialogTemplate.size(); ++i) start[i] = kDialogTemplate[i].visibleAtStart;
    m_screens.push_back(start);
    Shown base = start;
    Assign(base, BaseShownControls.data(), LayoutIdCount(BaseShownControls), true);
    Assign(base, BaseHiddenControls.data(), LayoutIdCount(BaseHiddenControls), false);
    // The base set is a screen of its own because a unit type without a record gets just the base
    // lists.
    m_screens.push_back(base);
    for (std::size_t r = 0; r < UnitTypeTableSize; ++r) {
        const UnitTypeRecord& record = UnitTypeTable[r];
        // Only the first record of a code is ever found.
        if (record.code == kUnitTypeTableEnd || FindUnitType(record.code) != &record) continue;
        Shown screen = base;
        // Shown goes before hidden, as in ApplyUnitLayout, so an id in both would end hidden.
        Assign(screen, record.shown.data(), LayoutIdCount(record.shown), true);
        Assign(screen, record.hidden.data(), LayoutIdCount(record.hidden), false);
        m_screens.push_back(screen);
    }
    for (const Shown& screen : m_screens) m_everShown |= screen;
}

void ScreenLayouts::Assign(Shown& screen, const int* ids, std::size_t count, bool shown) const
{
    for (std::size_t i = 0; i < count; ++i)
        if (const std::size_t index = IndexOf(ids[i]); index != npos) screen[index] = shown;
}

bool ScreenLayouts::SeenTogether(std::size_t a, std::size_t b) const
{
    if (!m_everShown[a] && !m_everShown[b]) return true;
    for (const Shown& screen : m_screens)
        if (screen[a] && screen[b]) return true;
    return false;
}

std::size_t ScreenLayouts::IndexOf(int id) const
{
    if (id < 0 || static_cast<std::size_t>(id) >= m_indexById.size()) return npos;
    return m_indexById[static_cast<std::size_t>(id)];
}
