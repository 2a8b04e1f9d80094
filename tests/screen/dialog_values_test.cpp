// Every value a control can show is readable in full, on every unit type's
// screen: each entry of a drop-down list shown closed, the longest value an
// edit accepts or shows, "255" in each field of an address. Measured with the
// control's own style (the rectangle it draws text in) and font. The test
// runs again at a scale factor of 2 (tests/CMakeLists.txt).

#include "screen/qvl_dlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QFontMetricsF>
#include <QLineEdit>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "form/control_ids.h"
#include "form/dialog_template.h"
#include "form/unit_layout.h"
#include "form/unit_types.h"
#include "screen/control_widgets.h"
#include "screen/text_fitting.h"

namespace {

int TextWidth(const QWidget& widget, const QString& text)
{
    return static_cast<int>(std::ceil(QFontMetricsF(widget.font()).horizontalAdvance(text)));
}

// Every text of n digits of one kind, optionally after a sign.
std::vector<QString> Numbers(int digits, const QString& sign = {})
{
    std::vector<QString> texts;
    for (char d = '0'; d <= '9'; ++d) texts.push_back(sign + QString(digits, QChar::fromLatin1(d)));
    return texts;
}

// The longest value each edit accepts from the user, or shows.
std::map<int, std::vector<QString>> LongestEditValues()
{
    std::map<int, std::vector<QString>> values;
    auto set = [&](std::initializer_list<int> ids, const std::vector<QString>& texts) {
        for (int id : ids) values[id] = texts;
    };
    set({1045, 1047, 1118, 1211, 1218, 1219, 1220}, Numbers(8));  // counts, totals, integrated power
    set({1117, 1122, 1123}, Numbers(4));                         // pulse pick coefficient and fractions
    set({1036, 1038, 1062}, Numbers(5));                         // port numbers up to 65535
    set({1139, 1141, 1143, 1145, 1203, 1204, 1205, 1206, 1106}, Numbers(3));
    set({1174, 1175, 1176, 1178}, Numbers(2));
    set({1142, 1144, 1146, 1157, 1156, 1158, 1160, 1163, 1179, 1180, 1181, 1182, 1207, 1208, 1209, 1210, 1232},
        Numbers(1));
    set({1228}, Numbers(4, QStringLiteral("-")));  // -1000
    set({1231, 1233}, Numbers(2, QStringLiteral("-")));
    std::vector<QString> hexBytes;
    for (int b = 0; b < 256; ++b) hexBytes.push_back(QStringLiteral("%1").arg(b, 2, 16, QChar(u'0')));
    set({1199, 1200, 1216, 1221}, hexBytes);
    set({1090}, {QStringLiteral("ff.ffffffffff"), QStringLiteral("88.8888888888"), QStringLiteral("00.0000000000")});
    std::vector<QString> typeTexts;
    for (std::uint32_t type = 0; type < 256; ++type) typeTexts.push_back(QString::fromStdString(UnitTypeText(type)));
    set({1092}, typeTexts);
    return values;
}

struct Cut {
    int id;
    QString text;
    int needed;
    int room;
};

// The widest text that each shown control cuts on the screen as it is now.
std::vector<Cut> CutValues(CQVLDlg& dlg, const std::map<int, std::vector<QString>>& editValues)
{
    std::vector<Cut> cuts;
    for (QWidget* widget : dlg.QtControls().Controls().inOrder) {
        const ControlTemplate* tmpl = TemplateOf(widget);
        if (!widget->isVisibleTo(&dlg) || tmpl->id == kUnnamedControl) continue;
        Cut widest{tmpl->id, {}, 0, 0};
        auto check = [&](const QWidget& face, const QString& text, int room) {
            const int needed = TextWidth(face, text);
            if (needed > room && needed - room > widest.needed - widest.room) widest = {tmpl->id, text, needed, room};
        };
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i) check(*combo, combo->itemText(i), DropDownTextRoom(*combo));
        } else if (auto* address = qobject_cast<IpAddressControl*>(widget)) {
            for (int field = 0; field < 4; ++field)
                check(*address->Field(field), QStringLiteral("255"), LineEditTextRoom(*address->Field(field)));
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            const auto found = editValues.find(tmpl->id);
            if (found == editValues.end()) {
                ADD_FAILURE() << "edit " << tmpl->id << " is shown, and the test knows no value for it";
                continue;
            }
            for (const QString& text : found->second) check(*edit, text, LineEditTextRoom(*edit));
        }
        if (widest.needed > 0) cuts.push_back(widest);
    }
    return cuts;
}

// The screens a user can see: each unit type of the table, and a type
// without a record (the base controls alone).
std::vector<std::uint32_t> UnitTypesToShow()
{
    std::vector<std::uint32_t> types;
    for (std::size_t r = 0; r < UnitTypeTableSize; ++r)
        if (UnitTypeTable[r].code != kUnitTypeTableEnd) types.push_back(UnitTypeTable[r].code);
    types.push_back(100);
    return types;
}

// Shows the widest value in each shown control, for a person to look at.
void ShowWidestValues(CQVLDlg& dlg, const std::map<int, std::vector<QString>>& editValues)
{
    for (QWidget* widget : dlg.QtControls().Controls().inOrder) {
        if (!widget->isVisibleTo(&dlg)) continue;
        const int id = TemplateOf(widget)->id;
        auto widestOf = [&](const std::vector<QString>& texts) {
            QString widest;
            for (const QString& text : texts)
                if (TextWidth(*widget, text) > TextWidth(*widget, widest)) widest = text;
            return widest;
        };
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            std::vector<QString> entries;
            for (int i = 0; i < combo->count(); ++i) entries.push_back(combo->itemText(i));
            combo->setCurrentIndex(combo->findText(widestOf(entries)));
        } else if (auto* address = qobject_cast<IpAddressControl*>(widget)) {
            address->SetAddress(0xFFFFFFFFu);
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && editValues.count(id)) {
            edit->setText(widestOf(editValues.at(id)));
        }
    }
}

// With UNITSETTER_SCREENSHOT_DIR set, keeps each unit type's screen there as
// unit_type_XX.png, every control showing its widest value but the unit type
// field, which names the type whose screen it is, as after a read.
void KeepScreenshot(CQVLDlg& dlg, std::uint32_t type, const std::map<int, std::vector<QString>>& editValues)
{
    const char* dir = std::getenv("UNITSETTER_SCREENSHOT_DIR");
    if (!dir) return;
    ShowWidestValues(dlg, editValues);
    dlg.Controls().SetText(kUnitTypeFieldId, UnitTypeText(type));
    // The whole dialog, also where the screen is too small for it.
    QWidget* surface = dlg.QtControls().Controls().inOrder.front()->parentWidget();
    const QString name = QStringLiteral("unit_type_%1.png").arg(type, 2, 16, QChar(u'0'));
    EXPECT_TRUE(surface->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name)));
}

TEST(DialogValues, NoValueIsCutOnAnyUnitTypesScreen)
{
    const auto editValues = LongestEditValues();
    CQVLDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    for (std::uint32_t type : UnitTypesToShow()) {
        ApplyUnitLayout(dlg.Controls(), type);
        for (const Cut& cut : CutValues(dlg, editValues)) {
            ADD_FAILURE() << "unit type " << type << ": control " << cut.id << " cuts \"" << cut.text.toStdString()
                          << "\": needs " << cut.needed << " px, has " << cut.room;
        }
        KeepScreenshot(dlg, type, editValues);
    }
    dlg.hide();
}

// Item check boxes side by side on one row are set in one face, so that a
// row does not mix sizes.
TEST(DialogValues, ItemCaptionsOnARowShareOneFace)
{
    CQVLDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    for (std::uint32_t type : UnitTypesToShow()) {
        ApplyUnitLayout(dlg.Controls(), type);
        std::map<int, std::pair<int, QFont>> faceOfRow;  // template row -> first box and its face
        for (QWidget* widget : dlg.QtControls().Controls().inOrder) {
            const ControlTemplate* tmpl = TemplateOf(widget);
            if (!widget->isVisibleTo(&dlg) || tmpl->kind != ControlKind::CheckBox || tmpl->visibleAtStart) continue;
            const auto [row, added] = faceOfRow.emplace(tmpl->y, std::make_pair(tmpl->id, widget->font()));
            EXPECT_TRUE(added || row->second.second == widget->font())
                << "unit type " << type << ": " << tmpl->id << " and " << row->second.first << " differ in face";
        }
    }
    dlg.hide();
}

}  // namespace
