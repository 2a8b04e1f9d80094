// The dialog's handlers for the item check boxes, the value controls, the
// all-items box and the defaults command. They run on the dialog's thread.

#include "block/data_exchange.h"
#include "block/default_settings.h"
#include "block/sync_block_and_screen.h"
#include "form/item_enabling.h"
#include "screen/qvl_dlg.h"

void CQVLDlg::OnItemCheckClicked()
{
    UpdateItemEnabling(m_controls, m_block);
}

void CQVLDlg::OnValueChanged()
{
    // While an operation runs its worker's steps set the block; a copy of the
    // whole screen into it now would overwrite what the worker read from the
    // unit (and a write would then send unchecked items). The power/channel
    // interlock still follows the user's choice, worked out on a copy.
    if (m_life.Busy()) {
        PropertyBlock shown = m_block;
        ApplyValueChange(m_controls, shown, m_bUnitBlockRead != 0);
        return;
    }
    ApplyValueChange(m_controls, m_block, m_bUnitBlockRead != 0);
}

void CQVLDlg::OnAllItemsClicked()
{
    ApplyAllItemsSelection(m_controls, m_block);
}

void CQVLDlg::OnComboCloseUp()
{
    // Keeps the mouse wheel from changing a list that has just closed.
    m_controls.SetFocus(kUnitTypeFieldId);
}

void CQVLDlg::OnDefaultsButton()
{
    // Its button is disabled while an operation runs; the block is the
    // operation's then, as for a value change.
    if (!m_life.DefaultsClicked())
        return;
    ApplyDefaultSettings(m_block);
    DataExchange exchange(m_controls, false, m_bUnitBlockRead != 0);
    SyncBlockAndScreen(exchange, m_block, true);
    RebuildChannelList(m_controls, m_block);
    m_controls.SetCheck(kAllItemsCheckId, true);
    OnAllItemsClicked();
}
