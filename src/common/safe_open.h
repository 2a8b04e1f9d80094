#pragma once
// Finding the file that a path given by the user names, for writing, without
// being led by a link that another user planted, and without writing into
// anything but a regular file (a device node, a FIFO, a directory).

#include <sys/stat.h>

#include <optional>
#include <string>

// An open file descriptor, closed with its owner.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : m_fd(fd) {}
    ~OwnedFd();
    OwnedFd(OwnedFd&& other) noexcept : m_fd(other.Release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    int Release();

private:
    int m_fd = -1;
};

// Where a file to be written lies: an open directory and a name in it that is
// not a symbolic link. Links on the way have been followed only where the
// kernel's own protection of shared sticky directories would follow them.
struct WriteTarget {
    OwnedFd directory;
    std::string directoryPath;  // for messages
    std::string name;
    // The regular file there now; empty when the name is free.
    std::optional<struct stat> existing;
};

// False with failure set (the reason, without path) when path cannot be
// written safely: a link that may not be followed, a dangling link, a target
// that is not a regular file, or a directory that cannot be opened.
bool ResolveWriteTarget(const std::string& path, WriteTarget& target, std::string& failure);

// Opens path for appending, creating a regular file (mode 0666 less the
// umask) when there is none. The same links are followed as by
// ResolveWriteTarget, and only a regular file is opened. -1 with failure set
// otherwise. The descriptor is non-blocking and close-on-exec.
int OpenForAppending(const std::string& path, std::string& failure);
