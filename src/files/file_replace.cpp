#include "files/file_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <system_error>

#include "common/safe_open.h"

namespace {

constexpr int kNameAttempts = 100;

std::string ErrnoText() { return std::generic_category().message(errno); }

// A new, empty file beside the target that nobody else has opened; -1 if
// none could be made.
int CreateTempBeside(const WriteTarget& target, std::string& tempName)
{
    static std::atomic<unsigned> counter{0};
    const std::string stem = "." + target.name + ".tmp" + std::to_string(::getpid()) + ".";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        tempName = stem + std::to_string(counter++);
        // O_EXCL with mode 0666 lets the kernel apply the umask, as for any new file.
        const int fd = ::openat(target.directory.Get(), tempName.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteAll(int fd, std::string_view contents)
{
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Holds back SIGXFSZ while alive: a write beyond the file size limit then
// fails with EFBIG instead of ending the process at once, so the temporary
// file can be removed and the failure said. A signal so held is taken
// before the mask is restored: the failed write has told it already.
class FileSizeSignalHeld {
public:
    FileSizeSignalHeld()
    {
        ::sigemptyset(&m_held);
        ::sigaddset(&m_held, SIGXFSZ);
        ::pthread_sigmask(SIG_BLOCK, &m_held, &m_saved);
    }
    ~FileSizeSignalHeld()
    {
        sigset_t pending;
        if (!::sigismember(&m_saved, SIGXFSZ) && ::sigpending(&pending) == 0 && ::sigismember(&pending, SIGXFSZ)) {
            const timespec now{};
            ::sigtimedwait(&m_held, nullptr, &now);
        }
        ::pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
    }
    FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
    FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

private:
    sigset_t m_held{};
    sigset_t m_saved{};
};

// The new file (made with the usual mode) takes the permission bits of
// the one it replaces; set-user-ID and its kin stay with the old file.
// Another user's file, such as one planted in a shared folder, lends no
// more than the usual mode would give: its owner's rights to change it
// must not pass to the replacing user's file.
bool KeepPermissions(int fd, const std::optional<struct stat>& existing)
{
    if (!existing) return true;
    mode_t mode = existing->st_mode & 0777;
    if (existing->st_uid != ::geteuid()) {
        struct stat made {};
        if (::fstat(fd, &made) != 0) return false;
        mode &= made.st_mode;
    }
    return ::fchmod(fd, mode) == 0;
}

}  // namespace

bool ReplaceFileContents(const std::string& path, std::string_view contents, std::string* failure)
{
    WriteTarget target;
    std::string refusal;
    if (!ResolveWriteTarget(path, target, refusal)) {
        if (failure) *failure = "cannot write " + path + ": " + refusal;
        return false;
    }
    const std::string shown = target.directoryPath + "/" + target.name;

    const FileSizeSignalHeld held;
    std::string tempName;
    const int fd = CreateTempBeside(target, tempName);
    if (fd < 0) {
        if (failure) *failure = "cannot create a file beside " + shown + ": " + ErrnoText();
        return false;
    }
    bool ok = KeepPermissions(fd, target.existing) && WriteAll(fd, contents) && ::fsync(fd) == 0;
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    // A rename never follows a link, so whatever took the name's place since
    // it was looked at is replaced, not what it points to.
    if (ok && ::renameat(target.directory.Get(), tempName.c_str(), target.directory.Get(), target.name.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlinkat(target.directory.Get(), tempName.c_str(), 0);
        errno = savedErrno;
        if (failure) *failure = "cannot write " + shown + ": " + ErrnoText();
        return false;
    }
    // Makes the rename itself survive a power cut; the file is whole either way.
    ::fsync(target.directory.Get());
    return true;
}
