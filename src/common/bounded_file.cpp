#include "common/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "common/safe_open.h"

namespace {

std::string ErrnoText() { return std::generic_category().message(errno); }

std::string TooLargeText(std::size_t limit)
{
    constexpr std::size_t kMiB = 1024 * 1024;
    return "larger than " + (limit % kMiB == 0 ? std::to_string(limit / kMiB) + " MiB" : std::to_string(limit) + " bytes");
}

}  // namespace

std::optional<std::string> ReadBoundedFile(const std::string& path, std::size_t limit, std::string& failure)
{
    const OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        failure = "cannot open: " + ErrnoText();
        return std::nullopt;
    }
    std::string content;
    struct stat info {};
    if (::fstat(fd.Get(), &info) == 0 && S_ISREG(info.st_mode)) {
        if (static_cast<std::uint64_t>(info.st_size) > limit) {
            failure = TooLargeText(limit);
            return std::nullopt;
        }
        content.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failure = "cannot read: " + ErrnoText();
            return std::nullopt;
        }
        if (got == 0) break;
        if (content.size() + static_cast<std::size_t>(got) > limit) {
            failure = TooLargeText(limit);
            return std::nullopt;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}
