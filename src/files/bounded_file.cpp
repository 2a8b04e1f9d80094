#include "files/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace {

constexpr char kCannotOpen[] = "cannot open: ";
constexpr char kCannotRead[] = "cannot read: ";

std::string ErrnoText() { return std::generic_category().message(errno); }

std::string TooLargeText(std::size_t maxBytes) { return "larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MiB"; }

// Closes the file on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

std::optional<std::string> ReadBoundedFile(const std::string& path, std::size_t maxBytes, std::string& failure)
{
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        failure = kCannotOpen + ErrnoText();
        return std::nullopt;
    }
    std::string content;
    // A regular file's size is known before reading; anything else is cut off
    // once it has sent more than the bound.
    struct stat info {};
    if (::fstat(file.Get(), &info) == 0 && S_ISREG(info.st_mode)) {
        if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
            failure = TooLargeText(maxBytes);
            return std::nullopt;
        }
        content.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failure = kCannotRead + ErrnoText();
            return std::nullopt;
        }
        if (got == 0) return content;
        if (content.size() + static_cast<std::size_t>(got) > maxBytes) {
            failure = TooLargeText(maxBytes);
            return std::nullopt;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}
