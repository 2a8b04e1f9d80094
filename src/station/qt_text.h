#pragma once
// Text between the engine (UTF-8 std::string) and the window (QString).

#include <QString>
#include <string>

#include "common/safe_text.h"

inline QString Utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Text from a unit or from the record, which another station may have
// written: no control character in it may act on how the window reads (a
// U+202E turning the line around), so each shows escaped.
inline QString OutsideText(const std::string& text) { return Utf8(TerminalText(text)); }
