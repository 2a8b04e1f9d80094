// Which control notifications reach which handler of the dialog. Only user
// actions notify: a click, a list choice made by the user, a list closing up.
// Changes made by code raise nothing.

#include <QAbstractButton>
#include <span>

#include "form/value_notifications.h"
#include "screen/control_widgets.h"
#include "screen/qvl_dlg.h"

namespace {

enum class Notification {
    Clicked,    // a button or check box was clicked
    SelChange,  // the user chose an item of a list
    CloseUp,    // a list's dropped-down part closed
};

constexpr int kExitIds[] = {kExitButtonId};
constexpr int kReadIds[] = {kReadButtonId};
constexpr int kWriteIds[] = {kWriteButtonId};
constexpr int kFileToScreenIds[] = {kFileToScreenButtonId};
constexpr int kScreenToFileIds[] = {kScreenToFileButtonId};
constexpr int kAllItemsIds[] = {kAllItemsCheckId};
constexpr int kDefaultsIds[] = {kDefaultsButtonId};
constexpr int kFunctionResetIds[] = {kFunctionResetButtonId};

constexpr int kItemCheckBoxes[] = {
    1006, 1008, 1010, 1012, 1014, 1016, 1057, 1021, 1023, 1025, 1027, 1059, 1029, 1031, 1033,
    1035, 1037, 1039, 1061, 1043, 1044, 1046, 1034, 1114, 1113, 1119, 1120, 1121, 1138, 1155,
    1183, 1189, 1190, 1191, 1192, 1140, 1225, 1193, 1227, 1229, 1230, 1238, 1243, 1250, 1247,
    1052, 1048, 1049, 1050, 1051, 1024, 1026, 1275, 1277, 1279, 1282, 1007,
};
static_assert(std::size(kItemCheckBoxes) == 57);

// The lists whose closing moves the focus away from them.
constexpr int kCloseUpCombos[] = {1065, 1066, 1072, 1073, 1074, 1075, 1076, 1077, 1078, 1079,
                                  1080, 1081, 1082, 1083, 1084, 1085, 1087, 1088, 1089, 1105};
static_assert(std::size(kCloseUpCombos) == 20);

struct MessageMapEntry {
    Notification notification;
    std::span<const int> controls;
    void (CQVLDlg::*handler)();
};

// The static texts 1107 and 1249 have entries that do nothing, so they need none here.
const MessageMapEntry kMessageMap[] = {
    {Notification::Clicked, kExitIds, &CQVLDlg::OnExitButton},
    {Notification::Clicked, kReadIds, &CQVLDlg::OnReadButton},
    {Notification::Clicked, kWriteIds, &CQVLDlg::OnWriteButton},
    {Notification::Clicked, kItemCheckBoxes, &CQVLDlg::OnItemCheckClicked},
    {Notification::SelChange, kValueCombos, &CQVLDlg::OnValueChanged},
    {Notification::Clicked, kValueCheckBoxes, &CQVLDlg::OnValueChanged},
    {Notification::Clicked, kFileToScreenIds, &CQVLDlg::OnLoadPropertyFile},
    {Notification::Clicked, kScreenToFileIds, &CQVLDlg::OnSavePropertyFile},
    {Notification::Clicked, kAllItemsIds, &CQVLDlg::OnAllItemsClicked},
    {Notification::Clicked, kDefaultsIds, &CQVLDlg::OnDefaultsButton},
    {Notification::CloseUp, kCloseUpCombos, &CQVLDlg::OnComboCloseUp},
    {Notification::Clicked, kFunctionResetIds, &CQVLDlg::OnFunctionResetButton},
};

}  // namespace

void CQVLDlg::WireMessageMap()
{
    for (const MessageMapEntry& entry : kMessageMap) {
        const auto handler = entry.handler;
        for (int id : entry.controls) {
            QWidget* widget = m_controls.Widget(id);
            switch (entry.notification) {
            case Notification::Clicked:
                if (auto* button = qobject_cast<QAbstractButton*>(widget))
                    connect(button, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
                break;
            case Notification::SelChange:
                if (auto* list = qobject_cast<DropDownList*>(widget))
                    connect(list, &QComboBox::activated, this, [this, handler] { (this->*handler)(); });
                break;
            case Notification::CloseUp:
                if (auto* list = qobject_cast<DropDownList*>(widget))
                    connect(list, &DropDownList::closedUp, this, [this, handler] { (this->*handler)(); });
                break;
            }
        }
    }
}
