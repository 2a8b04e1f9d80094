#pragma once
// The one form in which the program writes a property block: TI-TXT, the
// form both the dialog's save and the command line's read produce.

#include <string>

#include "block/property_block.h"

inline constexpr std::size_t kPropertyFileSize = 794;

// Byte for byte: "@1800", sixteen lines of sixteen upper-case hex pairs
// separated by single spaces, "q"; every line ends with CR LF. Always
// kPropertyFileSize bytes.
std::string FormatPropertyFile(const PropertyBlock& block);
