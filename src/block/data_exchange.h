#pragma once
// The context of one pass between a property block and the dialog: which way
// values move, the controls they move through, the control handled last (so
// that a rejected entry can be pointed at), and the failure step that ends
// the pass.

#include <cstdint>
#include <exception>
#include <string>

#include "block/control_ops.h"

inline constexpr const char* kParseByteMessage = "0 から 255 までの整数を入力してください。";
inline constexpr const char* kParseUnsignedMessage = "正の整数を入力してください。";

// An edit text counts up to this many UTF-16 units.
inline constexpr std::size_t kEditTextLimit = 63;

class DataExchange {
public:
    // saveAndValidate: true moves screen to block and checks every entry,
    // false shows the block on the screen. unitBlockRead: whether the block
    // came from a unit (the version text is shown only then).
    DataExchange(ControlOps& ops, bool saveAndValidate, bool unitBlockRead = false)
        : m_ops(ops), m_bSaveAndValidate(saveAndValidate), m_bUnitBlockRead(unitBlockRead)
    {
    }

    bool SaveAndValidate() const { return m_bSaveAndValidate; }
    bool UnitBlockRead() const { return m_bUnitBlockRead; }
    ControlOps& Ops() const { return m_ops; }

    // Records the control as the one handled last. A control the dialog does
    // not have ends a screen-to-block pass without a message.
    void PrepareCtrl(int id);
    void PrepareEditCtrl(int id);
    int LastControl() const { return m_idLastControl; }
    bool LastControlIsEdit() const { return m_bEditLastControl; }

    // The edit's text as far as it counts (see kEditTextLimit).
    std::string EditText(int id) const;

    // Focus on the control handled last, its whole text selected when it is
    // an edit, then the pass is abandoned.
    [[noreturn]] void Fail();
    // The message box first, then Fail().
    [[noreturn]] void Fail(const std::string& message, MessageIcon icon = MessageIcon::None);

    // Runs one pass; false when it was abandoned by Fail() or by any other
    // error raised on the way.
    template <class Pass>
    bool Run(Pass&& pass)
    {
        try {
            pass();
            return true;
        } catch (const Abort&) {
            return false;
        } catch (const std::exception&) {
            return false;
        }
    }

private:
    struct Abort {};

    ControlOps& m_ops;
    bool m_bSaveAndValidate;
    bool m_bUnitBlockRead;
    int m_idLastControl = 0;
    bool m_bEditLastControl = false;
};

// Prepares the edit of a decimal conversion. Block to screen it also shows
// value and answers true: the conversion has nothing more to do.
bool PrepareDecimalEdit(DataExchange& dx, int edit, long long value);

// The dialog framework's own conversions of an edit's text.
//
// Screen to block, both read the text as the framework's "%u" scan does: blanks
// and tabs in front are skipped; a minus sign is refused, a plus sign taken;
// decimal digits are read; a result of 0 counts only when the text (after the
// blanks) starts with the digit 0, so "+0" and "" are refused; blanks and tabs
// may follow the digits, anything else is refused. Blanks include the wide
// and no-break spaces that input methods type (SpaceKind::Blanks); line
// breaks stay refused around the number, as they were.
//
// The byte takes 0 to 255 and refuses everything larger. (The framework read
// the number into a 32-bit int first, so a number beyond 2^31 wrapped round
// and could land in range as a different byte; here it is refused.)
// The unsigned 32-bit number saturates at 4294967295 as the framework's
// strtoul does; its callers check the range they want.
//
// Block to screen, both show the decimal number.
void ExchangeTextByte(DataExchange& dx, int edit, std::uint8_t& value);
void ExchangeTextUnsigned32(DataExchange& dx, int edit, std::uint32_t& value);

// An IPv4 address control: first field in bits 24-31, blank fields read as 0.
// No check, no message.
void ExchangeIpAddress(DataExchange& dx, int control, std::uint32_t& address);
