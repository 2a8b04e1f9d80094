#include "common/safe_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>
#include <utility>

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

std::string ErrnoText(int error) { return std::generic_category().message(error); }

std::string DirectoryPart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NamePart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

OwnedFd OpenDirectory(int at, const std::string& path)
{
    return OwnedFd(::openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The kernel's rule for links in shared sticky directories (such as /tmp),
// applied whether or not the system enforces it: such a link is followed only
// when it belongs to the follower or to the directory's owner.
bool MayFollow(const struct stat& directory, const struct stat& link)
{
    const bool sharedSticky = (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
    return !sharedSticky || link.st_uid == ::geteuid() || link.st_uid == directory.st_uid;
}

// The directory the link text leads into, and the name it ends with.
bool FollowLink(WriteTarget& target, std::string& failure)
{
    char text[PATH_MAX];
    const ssize_t length = ::readlinkat(target.directory.Get(), target.name.c_str(), text, sizeof text - 1);
    if (length < 0) {
        failure = ErrnoText(errno);
        return false;
    }
    const std::string linkText(text, static_cast<std::size_t>(length));
    const std::string directory = DirectoryPart(linkText);
    const bool absolute = !linkText.empty() && linkText[0] == '/';
    OwnedFd next = OpenDirectory(target.directory.Get(), directory);
    if (!next.Valid()) {
        failure = "the link's folder " + linkText + ": " + ErrnoText(errno);
        return false;
    }
    target.directoryPath = absolute ? directory : target.directoryPath + "/" + directory;
    target.directory = std::move(next);
    target.name = NamePart(linkText);
    return true;
}

}  // namespace

OwnedFd::~OwnedFd()
{
    if (m_fd >= 0) ::close(m_fd);
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.Release();
    }
    return *this;
}

int OwnedFd::Release() { return std::exchange(m_fd, -1); }

bool ResolveWriteTarget(const std::string& path, WriteTarget& target, std::string& failure)
{
    target.directoryPath = DirectoryPart(path);
    target.name = NamePart(path);
    target.existing.reset();
    target.directory = OpenDirectory(AT_FDCWD, target.directoryPath);
    if (!target.directory.Valid()) {
        failure = ErrnoText(errno);
        return false;
    }
    bool throughLink = false;
    for (int links = 0;; ++links) {
        if (target.name.empty() || target.name == "." || target.name == "..") {
            failure = "not a regular file";
            return false;
        }
        struct stat entry {};
        if (::fstatat(target.directory.Get(), target.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                failure = ErrnoText(errno);
                return false;
            }
            // A link to nothing would be replaced by a file of its own name
            // rather than make the file it names.
            if (throughLink) {
                failure = "a link to a file that does not exist";
                return false;
            }
            return true;
        }
        if (S_ISREG(entry.st_mode)) {
            target.existing = entry;
            return true;
        }
        if (!S_ISLNK(entry.st_mode)) {
            failure = "not a regular file";
            return false;
        }
        struct stat directory {};
        if (::fstat(target.directory.Get(), &directory) != 0 || !MayFollow(directory, entry)) {
            failure = "a link in a shared folder that belongs to another user";
            return false;
        }
        if (links == kMaxLinks) {
            failure = ErrnoText(ELOOP);
            return false;
        }
        if (!FollowLink(target, failure)) return false;
        throughLink = true;
    }
}

int OpenForAppending(const std::string& path, std::string& failure)
{
    WriteTarget target;
    if (!ResolveWriteTarget(path, target, failure)) return -1;
    // Non-blocking and no link: whatever was put in the name's place since it
    // was looked at is refused below rather than followed or waited on.
    OwnedFd fd(::openat(target.directory.Get(), target.name.c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!fd.Valid()) {
        failure = ErrnoText(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        failure = "not a regular file";
        return -1;
    }
    return fd.Release();
}
