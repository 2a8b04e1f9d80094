#pragma once
// One control of the settings dialog as the template describes it: what it
// is, its caption, whether it starts visible, and its place in dialog units.

#include <cstdint>
#include <string_view>

#include "form/control_ids.h"

enum class ControlKind : std::uint8_t {
    CheckBox,   // automatic check box, tab stop
    Button,     // push button, tab stop
    List,       // drop-down list, no typing, unsorted, tab stop
    Edit,       // single-line edit, tab stop
    IpAddress,  // four number fields, tab stop
    Text,       // static text
    HLine,      // etched separators
    VLine,
    GroupBox,
};

// Style flags; which ones apply depends on the kind.
inline constexpr unsigned kMultiLine = 1u << 0;  // the caption may wrap
inline constexpr unsigned kVCentred = 1u << 1;   // caption centred vertically
inline constexpr unsigned kDigits = 1u << 2;     // only digits can be typed
inline constexpr unsigned kReadOnly = 1u << 3;
inline constexpr unsigned kRight = 1u << 4;      // text aligned right
inline constexpr unsigned kEdge = 1u << 5;       // thin sunken edge

// Identifier of the labels and lines that nothing refers to.
inline constexpr int kUnnamedControl = -1;

struct ControlTemplate {
    int id;
    ControlKind kind;
    unsigned styles;
    std::string_view caption;  // UTF-8; line breaks as "\r\n"
    bool visibleAtStart;
    int x, y, w, h;  // dialog units
    int order;       // tab and drawing order, from 0

    constexpr bool Has(unsigned style) const { return (styles & style) != 0; }
    constexpr bool IsTabStop() const
    {
        return kind == ControlKind::CheckBox || kind == ControlKind::Button ||
               kind == ControlKind::List || kind == ControlKind::Edit ||
               kind == ControlKind::IpAddress;
    }
};

// Dialog size in dialog units.
inline constexpr int kDialogWidthDu = 583;
inline constexpr int kDialogHeightDu = 463;
