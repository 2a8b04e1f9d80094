/*
 * Gives each form test a dialog built from the template, with its option lists already filled, and
 * a fresh unread block. Tests drive the controls through ops and read visibility and list contents
 * back with the helpers. The helpers go through ops as well and leave the selection alone.
 */
#pragma once
// The settings dialog's real controls with their start lists, and helpers
// that read them back.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QWidget>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "block/property_block.h"
#include "screen/dialog_builder.h"
#include "form/option_lists.h"
#include "screen/qt_control_ops.h"
#include "form/dialog_template.h"

using ComboEntries = std::vector<std::pair<std::string, std::int32_t>>;

class DialogControlsFixture : public ::testing::Test {
protected:
    DialogControlsFixture() : ops(dialog, BuildDialogControls(dialog)) { FillOptionLists(ops); }

    // Settings controls (hidden at start) that are visible now.
    std::set<int> VisibleSettings() const
    {
        std::set<int> ids;
        for (const ControlTemplate& control : kDialogTemplate) {
            if (control.id != kUnnamedControl && !control.visibleAtStart && ops.IsControlVisible(control.id))
                ids.insert(control.id);
        }
        return ids;
    }

    ComboEntries Entries(int combo) const
    {
        ComboEntries entries;
        for (int i = 0; i < ops.ComboCount(combo); ++i)
            entries.emplace_back(ComboText(combo, i), ops.ComboGetItemData(combo, i));
        return entries;
    }

    std::string ComboText(int combo, int index) const
    {
        // A control that is no combo box gives a null pointer here and reads as empty text.
        auto* list = qobject_cast<QComboBox*>(ops.Widget(combo));
        return list ? list->itemText(index).toStdString() : std::string();
    }

    std::string SelectedText(int combo) const
    {
        // No selection gets a text of its own, to keep it apart from a selected blank entry, which
        // gives an empty string.
        const int current = ops.ComboCurrent(combo);
        return current < 0 ? std::string("<none>") : ComboText(combo, current);
    }

    // Members are built in this order: ops is made from dialog, so dialog has to stay declared
    // before it.
    QWidget dialog;
    QtControlOps ops;
    PropertyBlock block = UnreadPropertyBlock();
};
