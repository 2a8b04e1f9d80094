/*
 * Moves plain numbers, IPv4 addresses and edit texts between the dialog and the caller's
 * variables, in the direction the pass fixes. Each conversion first registers its control, so that
 * a later failure knows where to put the focus. Showing writes the value out and ends there;
 * saving scans the text, checks it and assigns the variable last, so a refused entry leaves it
 * unchanged. Failures travel as an exception that Run turns into false.
 */
#include "block/data_exchange.h"

#include <optional>

#include "block/text_util.h"

void DataExchange::PrepareCtrl(int id)
{
    m_idLastControl = id;
    m_bEditLastControl = false;
    // Showing goes on without the control, because operations on a missing one do nothing.
    if (m_bSaveAndValidate && !m_ops.HasControl(id)) {
        throw Abort{};
    }
}

void DataExchange::PrepareEditCtrl(int id)
{
    PrepareCtrl(id);
    // Must follow PrepareCtrl, which resets the flag.
    m_bEditLastControl = true;
}

std::string DataExchange::EditText(int id) const
{
    return LimitUtf16Units(m_ops.GetText(id), kEditTextLimit);
}

void DataExchange::Fail()
{
    // An id of 0 means no control has been prepared yet, so there is nothing to focus.
    if (m_bSaveAndValidate && m_idLastControl != 0) {
        m_ops.SetFocus(m_idLastControl);
        if (m_bEditLastControl) {
            m_ops.SelectAllText(m_idLastControl);
        }
    }
    throw Abort{};
}

void DataExchange::Fail(const std::string& message, MessageIcon icon)
{
    m_ops.ShowMessage(message, icon);
    Fail();
}

bool PrepareDecimalEdit(DataExchange& dx, int edit, long long value)
{
    dx.PrepareEditCtrl(edit);
    if (dx.SaveAndValidate()) {
        return false;
    }
    dx.Ops().SetText(edit, std::to_string(value));
    return true;
}

namespace {

// The framework's unsigned scan; nullopt where it refuses the text.
std::optional<std::uint64_t> ScanFrameworkUnsigned(const std::string& text)
{
    const std::size_t i = SkipWhiteSpace(text, 0, SpaceKind::Blanks);
    const char first = i < text.size() ? text[i] : '\0';
    if (first == '-') {
        return std::nullopt;
    }
    // strtoul skips any further white space and takes one plus sign.
    std::size_t p = SkipWhiteSpace(text, i);
    if (p < text.size() && text[p] == '+') {
        ++p;
    }
    std::uint64_t value = 0;
    const std::size_t digitsStart = p;
    while (p < text.size() && IsAsciiDigit(text[p])) {
        value = value * 10 + static_cast<std::uint64_t>(text[p] - '0');
        // Clamping after every digit keeps the 64-bit product from overflowing however long the
        // text is.
        if (value > 0xFFFFFFFFull) {
            value = 0x100000000ull;  // beyond every range; kept from growing
        }
        ++p;
    }
    if (p == digitsStart) {
        p = i;  // no conversion: the scan stays where it started
    }
    // "007" passes as 7 and "0" as 0, while "+0" and "abc" stop here.
    if (value == 0 && first != '0') {
        return std::nullopt;
    }
    p = SkipWhiteSpace(text, p, SpaceKind::Blanks);
    if (p != text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

void ExchangeTextByte(DataExchange& dx, int edit, std::uint8_t& value)
{
    if (PrepareDecimalEdit(dx, edit, value)) {
        return;
    }
    const auto scanned = ScanFrameworkUnsigned(dx.EditText(edit));
    if (!scanned || *scanned > 255) {
        dx.Fail(kParseByteMessage);
    }
    value = static_cast<std::uint8_t>(*scanned);
}

void ExchangeTextUnsigned32(DataExchange& dx, int edit, std::uint32_t& value)
{
    if (PrepareDecimalEdit(dx, edit, value)) {
        return;
    }
    const auto scanned = ScanFrameworkUnsigned(dx.EditText(edit));
    if (!scanned) {
        dx.Fail(kParseUnsignedMessage);
    }
    // The scan returns 0x100000000 for anything too large, which becomes 4294967295 here.
    value = *scanned > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(*scanned);
}

void ExchangeIpAddress(DataExchange& dx, int control, std::uint32_t& address)
{
    dx.PrepareCtrl(control);
    if (dx.SaveAndValidate()) {
        address = dx.Ops().GetIpAddress(control);
    } else {
        dx.Ops().SetIpAddress(control, address);
    }
}
