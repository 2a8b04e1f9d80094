// The headless controls keep the contracts of the dialog's own: the same
// calls on both, from the template's start on, answer alike.

#include <gtest/gtest.h>

#include <QWidget>
#include <functional>
#include <limits>
#include <sstream>

#include "form/dialog_template.h"
#include "form/headless_controls.h"
#include "screen/dialog_builder.h"
#include "screen/qt_control_ops.h"
#include "screen/recording_prompter.h"

namespace {

// No control has this id, so each call made with it shows how both sides treat a missing control.
constexpr int kMissing = 1002;
constexpr int kProbed[] = {kMissing, 1006, 1087, 1022, 1228, 1028, 1091, 1004, 1104, 1067, 1092, 1001};

// What the logic can learn about the probed controls.
std::string Observe(const ControlOps& ops)
{
    std::ostringstream seen;
    for (int id : kProbed) {
        seen << id << ": has " << ops.HasControl(id) << " visible " << ops.IsControlVisible(id) << " disabled "
             << ops.IsControlDisabled(id) << " edit " << ops.IsEdit(id) << " checked " << ops.IsChecked(id)
             << " text [" << ops.GetText(id) << "] ip " << ops.GetIpAddress(id) << " count " << ops.ComboCount(id)
             << " current " << ops.ComboCurrent(id) << " data";
        // Asks one index too low and one too high as well: three entries give -1, 0, 1, 2 and 3,
        // so the answers for bad indexes are compared too.
        for (int i = -1; i <= ops.ComboCount(id); ++i) seen << " " << ops.ComboGetItemData(id, i);
        seen << "\n";
    }
    return seen.str();
}

// A run of calls; what they return goes into the record as well.
using Script = std::function<void(ControlOps&, std::ostringstream&)>;

std::string RunScript(ControlOps& ops, const Script& script)
{
    std::ostringstream record;
    script(ops, record);
    // What the calls returned and the state they left form one string, so a single comparison
    // covers both.
    return record.str() + Observe(ops);
}

// 62 ASCII characters, then a character of a surrogate pair straddling the
// 63rd unit, then more.
const std::string kLongText = std::string(62, 'a') + "\xF0\x9F\x98\x80" + "tail";
// Each of these characters is one UTF-16 unit but three UTF-8 bytes, so 70 units against 210 bytes
// tell a limit counted in units from one counted in bytes.
const std::string kJapanese70 = [] {
    std::string text;
    for (int i = 0; i < 70; ++i) text += "値";
    return text;
}();

const std::pair<const char*, Script> kScripts[] = {
    {"start", [](ControlOps&, std::ostringstream&) {}},
    {"check every kind",
     [](ControlOps& ops, std::ostringstream&) {
         for (int id : kProbed) ops.SetCheck(id, true);
     }},
    {"texts",
     [](ControlOps& ops, std::ostringstream&) {
         // Every probed id gets the long text, whatever its kind; three of them are then
         // overwritten with texts of their own.
         for (int id : kProbed) ops.SetText(id, kLongText);
         ops.SetText(1228, kJapanese70);
         // Line ends come as CR LF, a lone CR and a lone LF, so any conversion of them has to
         // match.
         ops.SetText(1091, "two\r\nlines\rand\nmore");
         ops.SetText(1104, "x\ry");
     }},
    {"addresses",
     [](ControlOps& ops, std::ostringstream& record) {
         // Read from the highest byte down, this is 192.168.0.10.
         ops.SetIpAddress(1028, 0xC0A8000Au);
         record << ops.GetText(1028) << "\n";
         // 300 does not fit into one byte of an address; what the control then holds is recorded.
         ops.SetText(1028, "10.0.0.300");
         record << ops.GetIpAddress(1028) << "\n";
         ops.SetText(1028, "1.2.3.4");
         record << ops.GetIpAddress(1028) << "\n";
         ops.SetText(1028, "1.2.3");
         ops.SetIpAddress(1022, 5);
     }},
    {"lists",
     [](ControlOps& ops, std::ostringstream& record) {
         ops.ComboReset(1087);
         record << ops.ComboAdd(1087, "first") << ops.ComboAdd(1087, "second") << ops.ComboAdd(1087, "third")
                << ops.ComboAdd(1022, "no list") << ops.ComboAdd(kMissing, "none") << "\n";
         ops.ComboSetItemData(1087, 0, -5);
         ops.ComboSetItemData(1087, 1, std::numeric_limits<std::int32_t>::min());
         // The list holds entries 0 to 2, so 7 is no entry.
         ops.ComboSetItemData(1087, 7, 9);
         record << ops.ComboCurrent(1087) << "\n";
         ops.ComboSelect(1087, 1);
         record << ops.GetText(1087) << "\n";
         // 3 is one past the last entry; the selection and text this leaves are recorded before
         // entry 2 is selected.
         ops.ComboSelect(1087, 3);
         record << ops.ComboCurrent(1087) << "[" << ops.GetText(1087) << "]\n";
         ops.ComboSelect(1087, 2);
     }},
    {"reset list",
     [](ControlOps& ops, std::ostringstream&) {
         ops.ComboAdd(1087, "x");
         ops.ComboSelect(1087, 0);
         // Emptying the list while entry 0 is selected shows what becomes of the selection.
         ops.ComboReset(1087);
     }},
    {"show and enable",
     [](ControlOps& ops, std::ostringstream&) {
         for (int id : kProbed) {
             // The remainders mix the states: 1104 is shown but disabled, 1087 hidden but enabled,
             // 1006 both shown and enabled.
             ops.ShowControl(id, id % 2 == 0);
             ops.EnableControl(id, id % 3 != 0);
         }
     }},
};

TEST(HeadlessControls, AnswerAsTheDialogsControls)
{
    RecordingPrompter prompter;
    for (const auto& [name, script] : kScripts) {
        SCOPED_TRACE(name);
        // Both sides are built anew for each script, so no script sees what an earlier one
        // changed.
        QWidget dialog;
        QtControlOps qt(dialog, BuildDialogControls(dialog));
        HeadlessControlOps headless;
        EXPECT_EQ(RunScript(headless, script), RunScript(qt, script));
    }
}

TEST(HeadlessControls, StartAsTheTemplateSays)
{
    QWidget dialog;
    QtControlOps qt(dialog, BuildDialogControls(dialog));
    HeadlessControlOps headless;
    for (const ControlTemplate& control : kDialogTemplate) {
        if (control.id == kUnnamedControl) continue;
        SCOPED_TRACE(control.id);
        EXPECT_EQ(headless.IsControlVisible(control.id), qt.IsControlVisible(control.id));
        EXPECT_EQ(headless.GetText(control.id), qt.GetText(control.id));
        EXPECT_EQ(headless.IsEdit(control.id), qt.IsEdit(control.id));
    }
}

}  // namespace
