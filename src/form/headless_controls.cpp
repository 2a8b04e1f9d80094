/*
 * Keeps the dialog's controls as plain data in memory, so that their state can be set and queried
 * without a window. The constructor builds the records from the named template entries, and later
 * calls find a record by its id. An unknown id makes a setter do nothing and a getter return an
 * empty, zero, false or -1 result, as does a wrong kind where an operation needs a certain one.
 * Focus, the selected edit and the messages shown are kept beside the records.
 */
#include "form/headless_controls.h"

#include <algorithm>
#include <cstdio>

#include "block/data_exchange.h"
#include "block/text_util.h"
#include "form/dialog_template.h"

namespace {

// An edit holds at most this many UTF-16 units, as a line edit does.
constexpr std::size_t kEditMaxLength = 32767;

// The dialog's widgets give every line break of a caption, a bare CR among
// them, back as CR LF; an edit holds its line breaks as LF.
constexpr std::string_view kCaptionLineBreak = "\r\n";
constexpr std::string_view kEditLineBreak = "\n";

std::string IpText(std::uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu,
                  (address >> 8) & 0xFFu, address & 0xFFu);
    return text;
}

}  // namespace

std::optional<std::uint32_t> ParseDottedAddress(std::string_view text)
{
    std::uint32_t address = 0;
    std::size_t at = 0;
    for (int field = 0; field < 4; ++field) {
        if (field > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        const std::size_t start = at;
        unsigned part = 0;
        // Stopping after three digits keeps part at 999 or below; in "1234.0.0.1" the 4 is left
        // over and fails as a missing dot.
        while (at < text.size() && IsAsciiDigit(text[at]) && at - start < 3) {
            part = part * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
        }
        if (at == start || part > 255) return std::nullopt;
        address = (address << 8) | part;
    }
    if (at != text.size()) return std::nullopt;
    return address;
}

HeadlessControlOps::HeadlessControlOps()
{
    // The template's order values have to be a permutation of 0 to size - 1: they index this
    // vector, and a gap would leave a null pointer that the next loop dereferences.
    std::vector<const ControlTemplate*> byOrder(kDialogTemplate.size());
    for (const ControlTemplate& tmpl : kDialogTemplate) byOrder[static_cast<std::size_t>(tmpl.order)] = &tmpl;
    for (const ControlTemplate* tmpl : byOrder) {
        // Unnamed controls share one id, so they could not be told apart and get no record.
        if (tmpl->id == kUnnamedControl) continue;
        Control control;
        control.tmpl = tmpl;
        control.visible = tmpl->visibleAtStart;
        // Lists and address fields take no caption: GetText derives their text from the selected
        // entry or the address.
        if (tmpl->kind == ControlKind::Edit) {
            control.text = ReplaceLineBreaks(tmpl->caption, kEditLineBreak);
        } else if (tmpl->kind != ControlKind::List && tmpl->kind != ControlKind::IpAddress) {
            control.text = ReplaceLineBreaks(tmpl->caption, kCaptionLineBreak);
        }
        m_controls.emplace(tmpl->id, std::move(control));
        // Ids are added in template order, and each has a record, so FocusPreviousControl can
        // dereference Find without a null check.
        m_tabOrder.push_back(tmpl->id);
    }
}

HeadlessControlOps::Control* HeadlessControlOps::Find(int id)
{
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : &found->second;
}

const HeadlessControlOps::Control* HeadlessControlOps::Find(int id) const
{
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : &found->second;
}

HeadlessControlOps::Control* HeadlessControlOps::FindOfKind(int id, ControlKind kind)
{
    Control* control = Find(id);
    return control != nullptr && control->tmpl->kind == kind ? control : nullptr;
}

const HeadlessControlOps::Control* HeadlessControlOps::FindOfKind(int id, ControlKind kind) const
{
    const Control* control = Find(id);
    return control != nullptr && control->tmpl->kind == kind ? control : nullptr;
}

const ControlTemplate* HeadlessControlOps::Template(int id) const
{
    const Control* control = Find(id);
    return control ? control->tmpl : nullptr;
}

bool HeadlessControlOps::HasControl(int id) const { return Find(id) != nullptr; }

void HeadlessControlOps::ShowControl(int id, bool show)
{
    if (Control* control = Find(id)) control->visible = show;
}

void HeadlessControlOps::EnableControl(int id, bool enable)
{
    if (Control* control = Find(id)) control->enabled = enable;
}

bool HeadlessControlOps::IsControlVisible(int id) const
{
    const Control* control = Find(id);
    return control != nullptr && control->visible;
}

bool HeadlessControlOps::IsControlDisabled(int id) const
{
    const Control* control = Find(id);
    return control != nullptr && !control->enabled;
}

bool HeadlessControlOps::IsEdit(int id) const { return FindOfKind(id, ControlKind::Edit) != nullptr; }

bool HeadlessControlOps::IsChecked(int id) const
{
    const Control* box = FindOfKind(id, ControlKind::CheckBox);
    return box != nullptr && box->checked;
}

void HeadlessControlOps::SetCheck(int id, bool checked)
{
    if (Control* box = FindOfKind(id, ControlKind::CheckBox)) box->checked = checked;
}

std::string HeadlessControlOps::GetText(int id) const
{
    const Control* control = Find(id);
    if (control == nullptr) return {};
    std::string text;
    switch (control->tmpl->kind) {
    case ControlKind::List:
        // current is -1 or a valid index; ComboReset and ComboSelect keep it so, and that is why
        // the entry is read without an upper bound check.
        text = control->current >= 0 ? control->entries[static_cast<std::size_t>(control->current)].text : "";
        break;
    case ControlKind::IpAddress:
        text = IpText(control->address);
        break;
    case ControlKind::HLine:
    case ControlKind::VLine:
        break;
    default:
        text = control->text;
        break;
    }
    return LimitUtf16Units(text, kEditTextLimit);
}

void HeadlessControlOps::SetText(int id, const std::string& text)
{
    Control* control = Find(id);
    if (control == nullptr) return;
    switch (control->tmpl->kind) {
    case ControlKind::Edit:
        control->text = LimitUtf16Units(text, kEditMaxLength);
        break;
    case ControlKind::IpAddress:
        // Anything but an address blanks every field.
        control->address = ParseDottedAddress(text).value_or(0);
        break;
    // A list's text follows its selection, and separator lines have none, so text set on them is
    // dropped.
    case ControlKind::List:
    case ControlKind::HLine:
    case ControlKind::VLine:
        break;
    default:
        control->text = ReplaceLineBreaks(text, kCaptionLineBreak);
        break;
    }
}

void HeadlessControlOps::SetFocus(int id)
{
    if (HasControl(id)) m_focus = id;
}

void HeadlessControlOps::SelectAllText(int id)
{
    if (IsEdit(id)) m_selectedEdit = id;
}

// Walks the tab order backwards with wrap-round and stops at the first visible, enabled tab stop.
// When m_focus is not in the list the walk starts from index 0, so the last control is tried
// first.
void HeadlessControlOps::FocusPreviousControl()
{
    if (m_tabOrder.empty()) return;
    const auto current = std::find(m_tabOrder.begin(), m_tabOrder.end(), m_focus);
    const std::size_t count = m_tabOrder.size();
    const std::size_t start = current == m_tabOrder.end() ? 0 : static_cast<std::size_t>(current - m_tabOrder.begin());
    for (std::size_t step = 1; step <= count; ++step) {
        // Adding count keeps the unsigned sum from dropping below zero: with start 0, count 5 and
        // step 1 it gives index 4. The last step, equal to count, comes back to start itself, so a
        // lone tab stop keeps the focus.
        const int candidate = m_tabOrder[(start + count - step) % count];
        const Control& control = *Find(candidate);
        if (control.tmpl->IsTabStop() && control.visible && control.enabled) {
            m_focus = candidate;
            return;
        }
    }
}

void HeadlessControlOps::ComboReset(int id)
{
    if (Control* list = FindOfKind(id, ControlKind::List)) {
        list->entries.clear();
        list->current = -1;
    }
}

// The entry goes to the end with item data 0 and is not selected; the returned index is what
// ComboSetItemData expects.
int HeadlessControlOps::ComboAdd(int id, const std::string& text)
{
    Control* list = FindOfKind(id, ControlKind::List);
    if (list == nullptr) return -1;
    list->entries.push_back({text, 0});
    return static_cast<int>(list->entries.size()) - 1;
}

void HeadlessControlOps::ComboSetItemData(int id, int index, std::int32_t data)
{
    Control* list = FindOfKind(id, ControlKind::List);
    if (list != nullptr && index >= 0 && index < static_cast<int>(list->entries.size()))
        list->entries[static_cast<std::size_t>(index)].data = data;
}

std::int32_t HeadlessControlOps::ComboGetItemData(int id, int index) const
{
    const Control* list = FindOfKind(id, ControlKind::List);
    // Stored data may itself be -1, so that result alone does not prove a missing entry.
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->entries.size())) return -1;
    return list->entries[static_cast<std::size_t>(index)].data;
}

int HeadlessControlOps::ComboCount(int id) const
{
    const Control* list = FindOfKind(id, ControlKind::List);
    return list ? static_cast<int>(list->entries.size()) : 0;
}

void HeadlessControlOps::ComboSelect(int id, int index)
{
    // An index outside the entries, -1 included, clears the selection.
    if (Control* list = FindOfKind(id, ControlKind::List))
        list->current = index >= 0 && index < static_cast<int>(list->entries.size()) ? index : -1;
}

int HeadlessControlOps::ComboCurrent(int id) const
{
    const Control* list = FindOfKind(id, ControlKind::List);
    return list ? list->current : -1;
}

std::string HeadlessControlOps::ComboText(int id, int index) const
{
    const Control* list = FindOfKind(id, ControlKind::List);
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->entries.size())) return {};
    return list->entries[static_cast<std::size_t>(index)].text;
}

std::uint32_t HeadlessControlOps::GetIpAddress(int id) const
{
    const Control* ip = FindOfKind(id, ControlKind::IpAddress);
    return ip ? ip->address : 0;
}

void HeadlessControlOps::SetIpAddress(int id, std::uint32_t address)
{
    if (Control* ip = FindOfKind(id, ControlKind::IpAddress)) ip->address = address;
}

void HeadlessControlOps::ShowMessage(const std::string& text, MessageIcon icon)
{
    // Nothing waits for an answer; messages are kept in call order.
    m_messages.push_back({text, icon});
}
