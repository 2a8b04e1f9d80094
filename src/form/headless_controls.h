#pragma once
// The settings dialog's controls held in memory, without widgets: built from
// the same control table as the dialog (kinds, captions, start visibility,
// tab order) and keeping every contract of the control operations as the
// dialog's widgets keep them, so that the item pass, layouts, enabling and
// option lists behave on it exactly as on the dialog. Message boxes are
// recorded instead of shown. For one thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "block/control_ops.h"
#include "form/control_template.h"

// The address an address control takes from "a.b.c.d" (four decimal fields
// of 0 to 255), or nothing for any other text.
std::optional<std::uint32_t> ParseDottedAddress(std::string_view text);

class HeadlessControlOps final : public ControlOps {
public:
    struct Message {
        std::string text;
        MessageIcon icon;
    };

    // Every control of the template, as the dialog starts (lists empty).
    HeadlessControlOps();

    bool HasControl(int id) const override;

    void ShowControl(int id, bool show) override;
    void EnableControl(int id, bool enable) override;
    bool IsControlVisible(int id) const override;
    bool IsControlDisabled(int id) const override;
    bool IsEdit(int id) const override;

    bool IsChecked(int id) const override;
    void SetCheck(int id, bool checked) override;

    std::string GetText(int id) const override;
    void SetText(int id, const std::string& text) override;

    void SetFocus(int id) override;
    void SelectAllText(int id) override;
    void FocusPreviousControl() override;

    void ComboReset(int id) override;
    int ComboAdd(int id, const std::string& text) override;
    void ComboSetItemData(int id, int index, std::int32_t data) override;
    std::int32_t ComboGetItemData(int id, int index) const override;
    int ComboCount(int id) const override;
    void ComboSelect(int id, int index) override;
    int ComboCurrent(int id) const override;

    std::uint32_t GetIpAddress(int id) const override;
    void SetIpAddress(int id, std::uint32_t address) override;

    void ShowMessage(const std::string& text, MessageIcon icon = MessageIcon::None) override;

    // What the control is, or nullptr for an id the dialog does not have.
    const ControlTemplate* Template(int id) const;
    // The text of a list's entry, "" outside the list.
    std::string ComboText(int id, int index) const;
    // The control that has the keyboard focus, 0 for none.
    int FocusedControl() const { return m_focus; }
    // The edit whose whole text was selected last, 0 for none.
    int SelectedEdit() const { return m_selectedEdit; }
    // The boxes shown so far, oldest first.
    const std::vector<Message>& Messages() const { return m_messages; }

private:
    struct Entry {
        std::string text;
        std::int32_t data = 0;  // an entry whose data was never set reads as 0
    };
    struct Control {
        const ControlTemplate* tmpl = nullptr;
        bool visible = false;
        bool enabled = true;
        bool checked = false;
        std::string text;  // an edit's text, or the caption
        std::vector<Entry> entries;
        int current = -1;
        std::uint32_t address = 0;
    };

    Control* Find(int id);
    const Control* Find(int id) const;
    Control* FindOfKind(int id, ControlKind kind);
    const Control* FindOfKind(int id, ControlKind kind) const;

    std::unordered_map<int, Control> m_controls;
    // Named controls in tab order; unnamed ones take no focus.
    std::vector<int> m_tabOrder;
    int m_focus = 0;
    int m_selectedEdit = 0;
    std::vector<Message> m_messages;
};
