// Saving replaces a file whole or not at all.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "files/file_replace.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace {

mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

std::size_t EntriesIn(const std::string& dir)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                  std::filesystem::directory_iterator()));
}

TEST(FileReplace, NewAndReplacedFilesAndTheirModes)
{
    TempDir dir;
    const mode_t mask = ::umask(0);
    ::umask(mask);

    const std::string fresh = dir.File("fresh.txt");
    ASSERT_TRUE(ReplaceFileContents(fresh, "new"));
    EXPECT_EQ(ReadWholeFile(fresh), "new");
    EXPECT_EQ(ModeOf(fresh), 0666 & ~mask);

    const std::string old = dir.Write("old.txt", "a longer old text");
    ::chmod(old.c_str(), 0640);
    ASSERT_TRUE(ReplaceFileContents(old, "short"));
    EXPECT_EQ(ReadWholeFile(old), "short");
    EXPECT_EQ(ModeOf(old), 0640u);

    // The link stays and leads to the new contents.
    const std::string link = dir.File("link.txt");
    ASSERT_EQ(::symlink(old.c_str(), link.c_str()), 0);
    ASSERT_TRUE(ReplaceFileContents(link, "through the link"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadWholeFile(old), "through the link");

    EXPECT_EQ(EntriesIn(dir.Path()), 3u);  // no temporary file left behind
}

TEST(FileReplace, FailuresLeaveTheOldFileByteForByte)
{
    TempDir dir;
    const std::string oldText = "the old file\r\n";
    const std::string target = dir.Write("property.txt", oldText);
    std::string failure;

    {
        // Fails at the data write, for root as well.
        FileSizeLimit limit(4);
        EXPECT_FALSE(ReplaceFileContents(target, "a new text that is longer than four bytes", &failure));
    }
    EXPECT_EQ(failure.rfind("cannot write", 0), 0u) << failure;
    EXPECT_EQ(ReadWholeFile(target), oldText);

    // A directory in the target's place: the rename fails.
    const std::string directory = dir.File("sub");
    std::filesystem::create_directory(directory);
    EXPECT_FALSE(ReplaceFileContents(directory, "text", &failure));
    EXPECT_TRUE(std::filesystem::is_directory(directory));

    // A file where the target's directory should be.
    EXPECT_FALSE(ReplaceFileContents(target + "/inner.txt", "text", &failure));
    EXPECT_EQ(failure, "cannot write " + target + "/inner.txt: Not a directory");

    EXPECT_EQ(ReadWholeFile(target), oldText);
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);
}

// What is not a regular file, or a link to one, keeps its place.
TEST(FileReplace, RefusesWhatIsNoRegularFile)
{
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string toDevice = dir.File("to-null");
    ASSERT_EQ(::symlink("/dev/null", toDevice.c_str()), 0);
    const std::string dangling = dir.File("dangling");
    ASSERT_EQ(::symlink(dir.File("missing").c_str(), dangling.c_str()), 0);
    const std::string toFolder = dir.File("to-folder");
    ASSERT_EQ(::symlink(dir.Path().c_str(), toFolder.c_str()), 0);

    for (const std::string& path : {fifo, toDevice, dangling, toFolder, dir.Path() + "/."}) {
        std::string failure;
        EXPECT_FALSE(ReplaceFileContents(path, "text", &failure)) << path;
        EXPECT_EQ(failure.rfind("cannot write", 0), 0u) << failure;
    }
    struct stat info {};
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(EntriesIn(dir.Path()), 4u);
}

TEST(FileReplace, CarriesOverOnlyThePermissionBits)
{
    TempDir dir;
    const std::string target = dir.Write("setuid.txt", "old");
    ASSERT_EQ(::chmod(target.c_str(), 06750), 0);
    ASSERT_TRUE(ReplaceFileContents(target, "new"));
    EXPECT_EQ(ModeOf(target), 0750u);
}

// A shared sticky folder such as /tmp, with a link in it that its owner
// planted, leading to a file of the saving user's own.
class SharedFolderLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
        ASSERT_EQ(::chmod(m_dir.Path().c_str(), 01777), 0);
        ::chmod(m_private.Path().c_str(), 0700);
        m_secret = m_private.Write("secret", "root only");
        ::chmod(m_secret.c_str(), 0600);
    }

    std::string PlantLink(uid_t owner)
    {
        const std::string link = m_dir.File("saved.txt");
        std::filesystem::remove(link);
        EXPECT_EQ(::symlink(m_secret.c_str(), link.c_str()), 0);
        EXPECT_EQ(::lchown(link.c_str(), owner, owner), 0);
        return link;
    }

    TempDir m_dir;
    TempDir m_private;
    std::string m_secret;
};

constexpr uid_t kNobody = 65534;

TEST_F(SharedFolderLink, AnotherUsersLinkIsNotFollowed)
{
    const std::string link = PlantLink(kNobody);
    std::string failure;
    EXPECT_FALSE(ReplaceFileContents(link, "overwritten", &failure));
    EXPECT_NE(failure.find("another user"), std::string::npos) << failure;
    EXPECT_EQ(ReadWholeFile(m_secret), "root only");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST_F(SharedFolderLink, OwnLinkAndTheFolderOwnersLinkAreFollowed)
{
    // The folder is root's, so root's link counts both as the user's own and
    // as the owner's; a folder given to nobody separates the two.
    ASSERT_TRUE(ReplaceFileContents(PlantLink(0), "mine"));
    EXPECT_EQ(ReadWholeFile(m_secret), "mine");

    ASSERT_EQ(::chown(m_dir.Path().c_str(), kNobody, kNobody), 0);
    ASSERT_TRUE(ReplaceFileContents(PlantLink(kNobody), "the folder owner's"));
    EXPECT_EQ(ReadWholeFile(m_secret), "the folder owner's");
}

// A save that goes beyond the file size limit fails and says so, as on a
// full disk, instead of ending the process by SIGXFSZ; its temporary file
// has gone, the old file is whole.
TEST(FileReplace, SaveBeyondTheFileSizeLimitFailsAndLeavesNoTemporaryFile)
{
    TempDir dir;
    const std::string target = dir.Write("property.txt", "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string failure;
        const bool saved = ReplaceFileContents(target, std::string(100, 'x'), &failure);
        ::_exit(!saved && failure.find("File too large") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadWholeFile(target), "old");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

}  // namespace
