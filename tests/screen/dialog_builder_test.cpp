// The dialog built from the control table: dialog units mapped to pixels as
// the original's font does, every control placed and in tab order.
#include <gtest/gtest.h>

#include <QRect>
#include <QWidget>

#include "form/dialog_template.h"
#include "screen/dialog_builder.h"

namespace {

TEST(DialogUnits, CornersAreConvertedRoundingToNearest)
{
    const DialogBaseUnits units = BaseUnitsForDpi(96);
    EXPECT_EQ(MapDialogRect(units, 0, 0, 583, 463), QRect(0, 0, 875, 695));
    // x 1..2 maps to 1.5 -> 2 and 3 -> 3: one pixel wide, where scaling the
    // width alone would give two.
    EXPECT_EQ(MapDialogRect(units, 1, 0, 1, 8), QRect(2, 0, 1, 12));
    EXPECT_EQ(MapDialogRect(units, 6, 42, 324, 12), QRect(9, 63, 486, 18));
    const DialogBaseUnits large = BaseUnitsForDpi(144);
    EXPECT_EQ(MapDialogRect(large, 0, 0, 583, 463), QRect(0, 0, 1312, 1042));
}

TEST(DialogBuilder, BuildsEveryControlPlacedAndInTabOrder)
{
    QWidget dialog;
    const DialogControls controls = BuildDialogControls(dialog);
    EXPECT_EQ(controls.byId.size(), 267u);
    ASSERT_EQ(controls.inOrder.size(), 277u);
    for (std::size_t i = 0; i < controls.inOrder.size(); ++i) {
        const ControlTemplate* c = TemplateOf(controls.inOrder[i]);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->order, static_cast<int>(i));
        EXPECT_EQ(controls.inOrder[i]->isVisibleTo(&dialog), c->visibleAtStart) << c->id;
    }
    const DialogBaseUnits units = BaseUnitsForDpi(dialog.logicalDpiY());
    EXPECT_EQ(dialog.size(), MapDialogRect(units, 0, 0, 583, 463).size());
    EXPECT_EQ(controls.byId.at(1003)->geometry(), MapDialogRect(units, 490, 416, 87, 42));
    EXPECT_EQ(controls.byId.at(1004)->objectName(), QStringLiteral("1004"));
}

}  // namespace
