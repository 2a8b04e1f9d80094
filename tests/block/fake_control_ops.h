/*
 * Replaces a real dialog by a map from control ID to a plain record. A test declares controls with
 * the Add methods, the code under test reads and changes them through the ControlOps overrides,
 * and the test then looks at the records with At and at the recorded lists. Overrides that work on
 * a record accept an unknown ID: writing does nothing, reading gives false, an empty text, 0 or
 * -1. Messages and focus steps are appended without a lookup, each to its own list, so the order
 * between a message and a step is not kept.
 */
#pragma once
// A small model of dialog controls for codec tests: edits, combos, check
// boxes and IP address controls declared by the test, messages and focus
// steps recorded.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "block/control_ops.h"

class FakeControlOps : public ControlOps {
public:
    enum class Kind { Edit, Combo, CheckBox, IpAddress, Other };

    // One record serves all kinds; the fields a kind does not use keep their defaults. current is
    // an index into entries, or -1 for no selection.
    struct Control {
        Kind kind = Kind::Other;
        bool visible = true;
        bool enabled = true;
        bool checked = false;
        std::string text;
        std::vector<std::pair<std::string, std::int32_t>> entries;
        int current = -1;
        std::uint32_t address = 0;
    };

    void AddEdit(int id, std::string text = {})
    {
        Control& c = Add(id, Kind::Edit);
        c.text = std::move(text);
    }
    void AddCheckBox(int id) { Add(id, Kind::CheckBox); }
    void AddIpAddress(int id) { Add(id, Kind::IpAddress); }
    void AddCombo(int id, std::vector<std::int32_t> values)
    {
        Control& c = Add(id, Kind::Combo);
        for (std::int32_t v : values) {
            // The value -1 makes the blank entry: its text is empty but its data stays -1. A new
            // list has nothing selected.
            c.entries.emplace_back(v == -1 ? std::string() : std::to_string(v), v);
        }
    }
    // Throws std::out_of_range for an ID that was never added, unlike the overrides, so a wrong ID
    // in a test shows up.
    Control& At(int id) { return m_controls.at(id); }

    std::vector<std::pair<std::string, MessageIcon>> messages;
    std::vector<std::string> steps;  // "focus <id>", "select <id>"

    bool HasControl(int id) const override { return m_controls.count(id) != 0; }
    void ShowControl(int id, bool show) override { if (auto* c = Find(id)) c->visible = show; }
    void EnableControl(int id, bool enable) override { if (auto* c = Find(id)) c->enabled = enable; }
    bool IsControlVisible(int id) const override { auto* c = Find(id); return c && c->visible; }
    // A missing control counts as neither visible nor disabled.
    bool IsControlDisabled(int id) const override { auto* c = Find(id); return c && !c->enabled; }
    bool IsEdit(int id) const override { auto* c = Find(id); return c && c->kind == Kind::Edit; }
    bool IsChecked(int id) const override { auto* c = Find(id); return c && c->checked; }
    void SetCheck(int id, bool checked) override
    {
        // Controls of other kinds ignore the call, so setting a whole range of IDs cannot mark an
        // edit as checked.
        if (auto* c = Find(id); c && c->kind == Kind::CheckBox) c->checked = checked;
    }
    std::string GetText(int id) const override { auto* c = Find(id); return c ? c->text : std::string(); }
    void SetText(int id, const std::string& text) override { if (auto* c = Find(id)) c->text = text; }
    void SetFocus(int id) override { steps.push_back("focus " + std::to_string(id)); }
    void SelectAllText(int id) override { steps.push_back("select " + std::to_string(id)); }
    void FocusPreviousControl() override { steps.push_back("previous"); }
    void ComboReset(int id) override { if (auto* c = Find(id)) { c->entries.clear(); c->current = -1; } }
    int ComboAdd(int id, const std::string& text) override
    {
        auto* c = Find(id);
        if (!c) return -1;
        // The data is 0 until ComboSetItemData is called with the index returned here.
        c->entries.emplace_back(text, 0);
        return int(c->entries.size()) - 1;
    }
    void ComboSetItemData(int id, int index, std::int32_t data) override
    {
        if (auto* c = Find(id); c && index >= 0 && index < int(c->entries.size())) c->entries[index].second = data;
    }
    std::int32_t ComboGetItemData(int id, int index) const override
    {
        auto* c = Find(id);
        // -1 is also the data of a blank entry, so a caller cannot tell the two apart by it.
        return c && index >= 0 && index < int(c->entries.size()) ? c->entries[index].second : -1;
    }
    int ComboCount(int id) const override { auto* c = Find(id); return c ? int(c->entries.size()) : 0; }
    void ComboSelect(int id, int index) override
    {
        // An index outside the list clears the selection instead of keeping the old one.
        if (auto* c = Find(id)) c->current = index >= 0 && index < int(c->entries.size()) ? index : -1;
    }
    int ComboCurrent(int id) const override { auto* c = Find(id); return c ? c->current : -1; }
    std::uint32_t GetIpAddress(int id) const override { auto* c = Find(id); return c ? c->address : 0; }
    void SetIpAddress(int id, std::uint32_t address) override { if (auto* c = Find(id)) c->address = address; }
    void ShowMessage(const std::string& text, MessageIcon icon) override { messages.emplace_back(text, icon); }

private:
    Control& Add(int id, Kind kind)
    {
        // Adding an ID again starts it afresh. The reference stays valid while others are added,
        // because a std::map does not move its elements.
        Control& c = m_controls[id] = Control();
        c.kind = kind;
        return c;
    }
    Control* Find(int id) { auto it = m_controls.find(id); return it == m_controls.end() ? nullptr : &it->second; }
    const Control* Find(int id) const { auto it = m_controls.find(id); return it == m_controls.end() ? nullptr : &it->second; }

    std::map<int, Control> m_controls;
};
