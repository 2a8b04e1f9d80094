// What a screen reader user meets: every control a user reaches speaks a
// name, no two controls on one screen speak the same one, and Tab walks the
// controls in the template's order.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "block/property_block.h"
#include "form/dialog_template.h"
#include "form/item_enabling.h"
#include "form/option_lists.h"
#include "form/unit_layout.h"
#include "form/unit_types.h"
#include "screen/control_widgets.h"
#include "screen/dialog_builder.h"
#include "screen/qt_control_ops.h"

namespace {

QString SpokenName(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
}

class AccessibilityTest : public ::testing::Test {
protected:
    AccessibilityTest() : ops(dialog, BuildDialogControls(dialog))
    {
        FillOptionLists(ops);
        // As a screen reader turning up does.
        QAccessible::setActive(true);
    }

    // The screen of a unit type with every item checked, so that every value
    // control the type shows is enabled.
    void ShowUnitType(std::uint32_t type)
    {
        ApplyUnitLayout(ops, type);
        for (const ItemEnablingRow& row : kItemEnablingTable)
            if (ops.IsControlVisible(row.item)) ops.SetCheck(row.item, true);
        PropertyBlock block = UnreadPropertyBlock();
        block[kUnitTypeOffset] = static_cast<std::uint8_t>(type);
        UpdateItemEnabling(ops, block);
    }

    // The controls a user can reach on the screen now, with the lines that
    // speak a label (connection, status), and an address control's fields.
    std::vector<QWidget*> ReachableControls() const
    {
        std::vector<QWidget*> reachable;
        for (QWidget* widget : ops.Controls().inOrder) {
            const ControlTemplate* tmpl = TemplateOf(widget);
            const bool namedLine = tmpl->kind == ControlKind::Text && tmpl->Has(kEdge);
            if (widget->isHidden() || !widget->isEnabled() || !(tmpl->IsTabStop() || namedLine)) continue;
            reachable.push_back(widget);
            if (auto* address = qobject_cast<IpAddressControl*>(widget))
                for (int i = 0; i < 4; ++i) reachable.push_back(address->Field(i));
        }
        return reachable;
    }

    void ExpectDistinctNames(const std::string& screen) const
    {
        SCOPED_TRACE(screen);
        std::map<QString, QString> owners;
        for (QWidget* widget : ReachableControls()) {
            const QString name = SpokenName(widget);
            const QString who = widget->objectName().isEmpty() ? widget->parentWidget()->objectName()
                                                                : widget->objectName();
            EXPECT_FALSE(name.isEmpty()) << "control " << who.toStdString() << " has no name";
            const auto [at, added] = owners.emplace(name, who);
            EXPECT_TRUE(added || name.isEmpty()) << "controls " << at->second.toStdString() << " and "
                                                 << who.toStdString() << " are both \"" << name.toStdString() << "\"";
        }
    }

    QWidget dialog;
    QtControlOps ops;
};

TEST_F(AccessibilityTest, EveryReachableControlHasItsOwnName)
{
    ExpectDistinctNames("the fixed frame");
    for (std::size_t r = 0; r + 1 < UnitTypeTableSize; ++r) {
        ShowUnitType(UnitTypeTable[r].code);
        ExpectDistinctNames("unit type " + std::to_string(UnitTypeTable[r].code));
    }
}

// The names are built from the items and labels, as a person reads the screen.
TEST_F(AccessibilityTest, ValueControlsAreNamedByTheirItemAndField)
{
    const std::map<int, std::string> expected = {
        {1000, "接続状態"},                           // a line by its label
        {1092, "ユニット種別"},                       // a read-only field by its label
        {1087, "無線ユニットID 値"},                  // a list by its item, told from its check box
        {1075, "外部シリアル ﾎﾞｰﾚｰﾄ"},                // item and the field's label
        {1139, "電流センサー 電圧設定 Ch1"},
        {1179, "電流センサー 電圧設定 Ch1 小数部"},   // right of a "." label
        {1231, "温度オフセット値 整数部"},
        {1232, "温度オフセット値 小数部"},
        {1257, "流量ノード定期送信設定 ステータス定期送信"},  // not 1091 of another layout
        {1199, "電流センサー 回路設定 0x"},           // a hex echo by its item
        {1028, "IPアドレス 値"},
    };
    for (const auto& [id, name] : expected)
        EXPECT_EQ(SpokenName(ops.Widget(id)).toStdString(), name) << id;
    auto* address = qobject_cast<IpAddressControl*>(ops.Widget(1028));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(SpokenName(address->Field(2)).toStdString(), "IPアドレス 値 3/4");
}

// Naming waits for a screen reader; the status line then speaks the text it
// was given before.
TEST_F(AccessibilityTest, NamesWaitForAScreenReader)
{
    QWidget later;
    QtControlOps laterOps(later, BuildDialogControls(later));
    FillOptionLists(laterOps);
    laterOps.SetText(kStatusLineId, "読込み中");
    EXPECT_TRUE(laterOps.Widget(1087)->accessibleName().isEmpty());
    EXPECT_TRUE(laterOps.Widget(kStatusLineId)->accessibleDescription().isEmpty());

    QAccessible::setActive(true);
    EXPECT_EQ(SpokenName(laterOps.Widget(1087)).toStdString(), "無線ユニットID 値");
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(laterOps.Widget(kStatusLineId));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(QAccessible::Name).toStdString(), "処理状態");
    EXPECT_EQ(line->text(QAccessible::Description).toStdString(), "読込み中");
}

TEST_F(AccessibilityTest, StatusLineSpeaksItsLabelAndItsText)
{
    ops.SetText(kStatusLineId, "読込み中");
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(ops.Widget(kStatusLineId));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(QAccessible::Name).toStdString(), "処理状態");
    EXPECT_EQ(line->text(QAccessible::Description).toStdString(), "読込み中");
}

// Tab from the first control visits the shown, enabled ones in template order.
TEST_F(AccessibilityTest, TabFollowsTheTemplateOrder)
{
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    for (std::uint32_t type : {0u, 18u, 254u}) {
        SCOPED_TRACE(type);
        ShowUnitType(type);

        std::vector<QWidget*> expected;
        for (QWidget* widget : ops.Controls().inOrder)
            if (TemplateOf(widget)->IsTabStop() && !widget->isHidden() && widget->isEnabled())
                expected.push_back(widget);
        ASSERT_FALSE(expected.empty());
        expected.front()->setFocus(Qt::TabFocusReason);

        std::vector<QWidget*> visited;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr) << "after " << (visited.empty() ? std::string("none") : visited.back()->objectName().toStdString());
            // An address control takes the focus in its first field.
            if (!TemplateOf(focus) && focus->parentWidget()) focus = focus->parentWidget();
            visited.push_back(focus);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        std::vector<std::string> want, got;
        for (QWidget* w : expected) want.push_back(w->objectName().toStdString());
        for (QWidget* w : visited) got.push_back(w->objectName().toStdString());
        EXPECT_EQ(got, want);
    }
    dialog.hide();
}

}  // namespace
