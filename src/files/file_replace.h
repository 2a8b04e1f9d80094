#pragma once
// Saving a file without ever leaving a half-written one in its place.

#include <string>
#include <string_view>

// Writes contents to a new file beside path, flushes it to the disk and
// only then renames it over path, so that path holds either its old
// contents or the new ones whole. An existing file's permission bits (0777)
// carry over, another user's only as far as the usual ones (0666 less the
// umask) allow; a new file gets the usual ones. A write beyond the file
// size limit fails (EFBIG) rather than ending the process. A
// symbolic link at path stays and the file it points to is replaced, unless
// it may not be followed (see ResolveWriteTarget) or leads nowhere; anything
// but a regular file is refused. On false nothing at path has changed and
// failure, when given, says why.
bool ReplaceFileContents(const std::string& path, std::string_view contents, std::string* failure = nullptr);
