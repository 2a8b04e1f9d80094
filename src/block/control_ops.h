#pragma once
// The operations through which all settings logic reaches the dialog's
// controls, named by control identifier. The screen implements them on real
// widgets; nothing outside the screen knows which toolkit that is.
//
// Every operation on an identifier the dialog does not have does nothing,
// and every query on one answers as for an empty control (false, 0, "", -1):
// callers skip a missing control without asking first.
//
// Texts are UTF-8. Changes made through these operations never raise a
// change notification of their own.

#include <cstdint>
#include <string>

enum class MessageIcon {
    None,  // shown with the warning icon, as the platform does
    Warning,
    Error,
    Information,
};

class ControlOps {
public:
    virtual ~ControlOps() = default;

    virtual bool HasControl(int id) const = 0;

    virtual void ShowControl(int id, bool show) = 0;
    virtual void EnableControl(int id, bool enable) = 0;
    // The control's own visible and disabled styles, whatever its parent's.
    virtual bool IsControlVisible(int id) const = 0;
    virtual bool IsControlDisabled(int id) const = 0;
    virtual bool IsEdit(int id) const = 0;

    // Check boxes; SetCheck on anything else has no effect.
    virtual bool IsChecked(int id) const = 0;
    virtual void SetCheck(int id, bool checked) = 0;

    // Only the first 63 characters of a text count.
    virtual std::string GetText(int id) const = 0;
    virtual void SetText(int id, const std::string& text) = 0;

    virtual void SetFocus(int id) = 0;
    virtual void SelectAllText(int id) = 0;
    // Moves the keyboard focus to the previous control in tab order.
    virtual void FocusPreviousControl() = 0;

    // Drop-down lists (unsorted).
    virtual void ComboReset(int id) = 0;
    virtual int ComboAdd(int id, const std::string& text) = 0;  // the new index
    virtual void ComboSetItemData(int id, int index, std::int32_t data) = 0;
    virtual std::int32_t ComboGetItemData(int id, int index) const = 0;
    virtual int ComboCount(int id) const = 0;
    virtual void ComboSelect(int id, int index) = 0;  // -1 clears the selection
    virtual int ComboCurrent(int id) const = 0;       // -1 for none
    // The first entry holding data, or -1: the entries' data one by one,
    // unless the control finds it more directly.
    virtual int ComboFind(int id, std::int32_t data) const
    {
        const int count = ComboCount(id);
        for (int i = 0; i < count; ++i) {
            if (ComboGetItemData(id, i) == data) return i;
        }
        return -1;
    }

    // IPv4 address controls: first field in bits 24-31, blank fields as 0.
    virtual std::uint32_t GetIpAddress(int id) const = 0;
    virtual void SetIpAddress(int id, std::uint32_t address) = 0;

    // A modal box with an OK button and the application name as caption.
    virtual void ShowMessage(const std::string& text, MessageIcon icon = MessageIcon::None) = 0;
};
