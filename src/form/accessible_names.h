#pragma once
// The names a screen reader speaks for the dialog's controls that have no
// caption of their own, derived from the template: a value control is named
// by its item check box and the label beside it ("値", value, where it has no
// label, to tell it from the check box), the two halves of a number split by
// a "." label as "整数部" and "小数部", a hex echo field by its item and
// "0x", and the fixed frame's fields and lines by their labels.

#include <string>
#include <vector>

class ScreenLayouts;

// A label names a control only where some screen shows the two together,
// so that a label of another layout at the same place does not.
//
// One name per template entry, in template order: "" where the control
// speaks its own caption (check boxes, buttons) or is not a control a user
// reaches (labels, lines, group boxes).
std::vector<std::string> AccessibleNames(const ScreenLayouts& layouts);
