// The control table: every control once, in one order; what shows at
// start; the kinds of control as the dialog has them.
#include <gtest/gtest.h>

#include <set>
#include <string>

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
        // The set drops repeats, so two controls with the same order show up further down as a
        // size below 277.
        orders.insert(c.order);
        // Unnamed controls share one id, so they are counted instead of put in the set: 267
        // distinct ids and 10 unnamed make 277.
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
    // 277 distinct orders from 0 to 276 leave no gap. The assert also ends the test before begin
    // and rbegin could be dereferenced on an empty set.
    ASSERT_EQ(orders.size(), 277u);
    EXPECT_EQ(*orders.begin(), 0);
    EXPECT_EQ(*orders.rbegin(), 276);
}

TEST(DialogTemplate, FixedFrameIsWhatStartsVisible)
{
    std::set<int> frame;
    for (const FrameControl& f : kFixedFrame) {
        const ControlTemplate* c = FindControlTemplate(f.id);
        // c is dereferenced below, so a missing id has to end the test here.
        ASSERT_NE(c, nullptr) << f.id;
        EXPECT_EQ(c->caption, f.caption) << f.id;
        EXPECT_TRUE(c->visibleAtStart) << f.id;
        frame.insert(f.id);
    }
    for (const ControlTemplate& c : kDialogTemplate) {
        // Checked both ways: unnamed controls and the frame start visible, and every other control
        // must start hidden.
        const bool expected = c.id == kUnnamedControl || frame.count(c.id) != 0;
        EXPECT_EQ(c.visibleAtStart, expected) << c.id;
    }
    // The caption expected for this button is none of the frame's, so with the checks above it
    // must be a control that starts hidden.
    const ControlTemplate* defaults = FindControlTemplate(kDefaultsButtonId);
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->caption, "初期設定値を\r\n画面にセット");
    EXPECT_EQ(FindControlTemplate(1002), nullptr);
    // The shared id finds nothing, rather than the first of the ten unnamed controls.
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

}  // namespace
