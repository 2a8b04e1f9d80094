// Saving replaces a file whole or not at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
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

    // A file where the target's directory should be: nothing can be created.
    EXPECT_FALSE(ReplaceFileContents(target + "/inner.txt", "text", &failure));
    EXPECT_EQ(failure.rfind("cannot create", 0), 0u) << failure;

    EXPECT_EQ(ReadWholeFile(target), oldText);
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);
}

}  // namespace
