// Opening a file for appending (the frame trace, the provisioning log)
// without following a planted link or writing into anything but a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/safe_open.h"
#include "support/temp_dir.h"

namespace {

// Opens path through OpenForAppending and writes text, so false means either a refusal or a short
// write. The reason is copied out before the descriptor is tested, which lets a caller read it
// after a refusal.
bool Append(const std::string& path, std::string_view text, std::string* failure = nullptr)
{
    std::string reason;
    const int fd = OpenForAppending(path, reason);
    if (failure) *failure = reason;
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

TEST(OpenForAppending, CreatesOrAppendsToAFileAlsoThroughItsUsersLink)
{
    TempDir dir;
    const std::string file = dir.File("trace.txt");
    ASSERT_TRUE(Append(file, "one\n"));
    ASSERT_TRUE(Append(file, "two\n"));
    const std::string link = dir.File("link.txt");
    // The link belongs to the user running the test, so it is followed, and the third line must
    // land behind the first two.
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    ASSERT_TRUE(Append(link, "three\n"));
    EXPECT_EQ(ReadWholeFile(file), "one\ntwo\nthree\n");
}

TEST(OpenForAppending, RefusesWhatIsNoRegularFile)
{
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader, so that the FIFO would open if it were not refused.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const std::string toFifo = dir.File("to-fifo");
    ASSERT_EQ(::symlink(fifo.c_str(), toFifo.c_str()), 0);
    const std::string dangling = dir.File("dangling");
    // A plain creating open would follow this link and make its target; the check after the loop
    // proves that did not happen.
    ASSERT_EQ(::symlink(dir.File("missing").c_str(), dangling.c_str()), 0);
    for (const std::string& path : {fifo, toFifo, dangling, dir.Path(), std::string("/dev/null")}) {
        std::string failure;
        EXPECT_FALSE(Append(path, "x", &failure)) << path;
        EXPECT_FALSE(failure.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
    ::close(reader);
}

TEST(OpenForAppending, RefusesAnotherUsersLinkInASharedFolder)
{
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    TempDir shared;
    TempDir own;
    // World-writable with the sticky bit, like /tmp, where any user can place a link.
    ASSERT_EQ(::chmod(shared.Path().c_str(), 01777), 0);
    const std::string target = own.Write("root-only", "kept\n");
    const std::string link = shared.File("trace.txt");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // lchown changes the owner of the link itself; chown would follow it and give away the target.
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    std::string failure;
    EXPECT_FALSE(Append(link, "appended\n", &failure));
    EXPECT_NE(failure.find("another user"), std::string::npos) << failure;
    // The refusal must also leave the target as it was, not merely be reported.
    EXPECT_EQ(ReadWholeFile(target), "kept\n");
}

}  // namespace
