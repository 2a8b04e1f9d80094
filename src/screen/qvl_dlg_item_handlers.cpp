// The dialog's handlers for the item check boxes, the value controls, the
// all-items box and the defaults command.

#include "screen/qvl_dlg.h"

void CQVLDlg::OnItemCheckClicked() {}
void CQVLDlg::OnValueChanged() {}
void CQVLDlg::OnAllItemsClicked() {}
void CQVLDlg::OnDefaultsButton() {}
void CQVLDlg::OnComboCloseUp() {}
