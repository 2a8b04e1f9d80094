#pragma once
// The real settings dialog for pass tests: its controls built from the
// control table, the option lists filled, message boxes recorded.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWidget>
#include <string>
#include <vector>

#include "block/data_exchange.h"
#include "block/property_block.h"
#include "block/sync_block_and_screen.h"
#include "screen/dialog_builder.h"
#include "form/option_lists.h"
#include "screen/qt_control_ops.h"
#include "screen/recording_prompter.h"

class DialogFixture : public ::testing::Test {
protected:
    DialogFixture() : ops(dialog, BuildDialogControls(dialog)) { FillOptionLists(ops); }

    bool ToScreen(PropertyBlock& block, bool unitBlockRead = false)
    {
        DataExchange dx(ops, false, unitBlockRead);
        return SyncBlockAndScreen(dx, block, true);
    }
    bool FromScreen(PropertyBlock& block, bool allItems)
    {
        DataExchange dx(ops, true);
        return SyncBlockAndScreen(dx, block, allItems);
    }

    // Selects the entry of combo whose item data is value.
    void SelectValue(int combo, std::int32_t value)
    {
        for (int i = 0; i < ops.ComboCount(combo); ++i) {
            if (ops.ComboGetItemData(combo, i) == value) {
                ops.ComboSelect(combo, i);
                return;
            }
        }
        ADD_FAILURE() << "combo " << combo << " has no entry " << value;
    }
    std::string Text(int id) const { return ops.GetText(id); }
    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : prompter.Boxes()) {
            texts.push_back(box.text);
        }
        return texts;
    }
    // The failure step's mark: the edit has the focus and its whole text
    // is selected.
    bool IsAllSelected(int edit)
    {
        auto* line = qobject_cast<QLineEdit*>(ops.Widget(edit));
        return line && dialog.focusWidget() == line && line->selectedText() == line->text();
    }
    void UncheckAll()
    {
        for (int id = 1000; id < 1300; ++id) {
            ops.SetCheck(id, false);
        }
    }

    RecordingPrompter prompter;
    QWidget dialog;
    QtControlOps ops;
};
