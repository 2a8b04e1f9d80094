#pragma once
// Reading a whole file that the user names, in memory no larger than a
// bound, whatever the file turns out to be (a huge file, a device that never
// ends, a pipe).

#include <cstddef>
#include <optional>
#include <string>

// The whole file when it holds at most maxBytes; else nothing, with a short
// English reason in failure ("cannot open: ...", "cannot read: ...",
// "larger than N MiB").
std::optional<std::string> ReadBoundedFile(const std::string& path, std::size_t maxBytes, std::string& failure);
