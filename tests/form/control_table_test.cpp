#include <gtest/gtest.h>

#include <QWidget>
#include <set>
#include <string>

#include "screen/dialog_builder.h"
#include "form/dialog_template.h"

namespace {

struct FrameControl {
    int id;
    const char* caption;
};

// The fixed frame: the only identified controls shown at start.
const FrameControl kFixedFrame[] = {
    {1000, ""},
    {1001, ""},
    {1003, "設定ソフトの終了"},
    {1004, "再読込み\r\n(全項目)"},
    {1005, "書込み\r\n(指定項目のみ)"},
    {1040, "設定画面からファイルに出力..."},
    {1041, "ファイルから設定画面に入力..."},
    {1086, "全項目一括の\r\n有効/無効"},
    {1090, ""},
    {1092, ""},
    {1107, "・機器は電源OFFでお使い下さい。"},
    {1108, "【注意】"},
    {1109, "・絶対に書込中はUSBケーブルを抜かないでください。"},
    {1110, "・USB切断後、5秒以上待ってから電源を投入して下さい。"},
    {1281, "ファンクションリセット"},
};

TEST(DialogTemplate, HoldsEveryControlOnceInOneOrder)
{
    std::set<int> ids;
    std::set<int> orders;
    int unnamed = 0;
    for (const ControlTemplate& c : kDialogTemplate) {
        orders.insert(c.order);
        if (c.id == kUnnamedControl) ++unnamed;
        else EXPECT_TRUE(ids.insert(c.id).second) << c.id;
        EXPECT_GE(c.x, 0);
        EXPECT_GE(c.y, 0);
        EXPECT_LE(c.x + c.w, kDialogWidthDu) << c.id;
        // A list's height includes its dropped-down part.
        if (c.kind != ControlKind::List) {
            EXPECT_LE(c.y + c.h, kDialogHeightDu) << c.id;
        }
    }
    EXPECT_EQ(kDialogTemplate.size(), 277u);
    EXPECT_EQ(unnamed, 10);
    EXPECT_EQ(ids.size(), 267u);
    ASSERT_EQ(orders.size(), 277u);
    EXPECT_EQ(*orders.begin(), 0);
    EXPECT_EQ(*orders.rbegin(), 276);
}

TEST(DialogTemplate, FixedFrameIsWhatStartsVisible)
{
    std::set<int> frame;
    for (const FrameControl& f : kFixedFrame) {
        const ControlTemplate* c = FindControlTemplate(f.id);
        ASSERT_NE(c, nullptr) << f.id;
        EXPECT_EQ(c->caption, f.caption) << f.id;
        EXPECT_TRUE(c->visibleAtStart) << f.id;
        frame.insert(f.id);
    }
    for (const ControlTemplate& c : kDialogTemplate) {
        const bool expected = c.id == kUnnamedControl || frame.count(c.id) != 0;
        EXPECT_EQ(c.visibleAtStart, expected) << c.id;
    }
    const ControlTemplate* defaults = FindControlTemplate(kDefaultsButtonId);
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->caption, "初期設定値を\r\n画面にセット");
    EXPECT_EQ(FindControlTemplate(1002), nullptr);
    EXPECT_EQ(FindControlTemplate(kUnnamedControl), nullptr);
}

TEST(DialogTemplate, KindsAreCountedAsTheDialogHasThem)
{
    int lists = 0, checks = 0, ips = 0;
    for (const ControlTemplate& c : kDialogTemplate) {
        lists += c.kind == ControlKind::List;
        checks += c.kind == ControlKind::CheckBox;
        ips += c.kind == ControlKind::IpAddress;
    }
    EXPECT_EQ(lists, 54);
    EXPECT_EQ(checks, 74);  // 57 items, 16 values, the all-items box
    EXPECT_EQ(ips, 3);
}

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
