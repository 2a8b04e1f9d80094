#pragma once
// Reading a whole file that the user names, up to a bound: a device such as
// /dev/zero or a huge file must not take all memory.

#include <cstddef>
#include <optional>
#include <string>

// The file's bytes; none with failure set (a short English reason: cannot
// open, cannot read, or larger than the bound) when it cannot be read or
// holds more than limit bytes.
std::optional<std::string> ReadBoundedFile(const std::string& path, std::size_t limit, std::string& failure);
