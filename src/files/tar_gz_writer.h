#pragma once
// A gzip-compressed tar archive put together in memory, member by member,
// through libarchive, so that it can be saved as a whole (ReplaceFileContents)
// or not at all.

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

struct archive;

class TarGzWriter {
public:
    TarGzWriter();
    ~TarGzWriter();
    TarGzWriter(const TarGzWriter&) = delete;
    TarGzWriter& operator=(const TarGzWriter&) = delete;

    // A regular file of mode 0644 modified at mtime. False with Error() set;
    // the archive is then of no use.
    bool Add(const std::string& name, std::string_view contents, std::time_t mtime);
    // Ends the archive; its bytes, or nothing with Error() set.
    bool Finish(std::string& bytes);
    const std::string& Error() const { return error_; }

private:
    bool Failed(const std::string& step);

    archive* archive_ = nullptr;
    std::string bytes_;
    std::string error_;
    bool finished_ = false;
};

// libarchive's version and those of the compression libraries it uses.
std::string ArchiveLibraryVersion();
