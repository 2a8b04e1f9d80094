// Handlers that are wired to their controls but do nothing yet. Each moves
// to the file of its own feature when that feature is built.

#include "screen/qvl_dlg.h"

void CQVLDlg::OnReadButton() {}
void CQVLDlg::OnWriteButton() {}
void CQVLDlg::OnFunctionResetButton() {}
void CQVLDlg::OnDeviceChange() {}
