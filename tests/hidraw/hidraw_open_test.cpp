// Opening hidraw nodes: the flock sharing rule, errors, enumeration and the
// strings udev hands over.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "link/hidraw_backend.h"

namespace {

// An empty file under /tmp that lives as long as the object. Path() stays empty when mkstemp
// fails, so a test can check for that before it opens anything. The descriptor from mkstemp is
// closed at once: a flock belongs to one open() of the file, so each test opens the path itself
// for every opener it plays.
class TempFile {
public:
    TempFile()
    {
        // mkstemp replaces the six X's in place, so this has to be a writable array; path_ copies
        // the name only once the file exists.
        char name[] = "/tmp/hidraw_lockXXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) {
            ::close(fd);
            path_ = name;
        }
    }
    ~TempFile()
    {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

struct SharingCase {
    ShareMode held;
    ShareMode wanted;
    OpenError expected;
};

class SharingRule : public testing::TestWithParam<SharingCase> {};

TEST_P(SharingRule, SecondOpenerMeetsTheFirstOnesLock)
{
    const SharingCase& c = GetParam();
    TempFile file;
    ASSERT_FALSE(file.Path().empty());
    // Two separate open() calls make two independent lock owners, even inside one process, so no
    // second process is needed. A dup() of the first descriptor would share its lock and never
    // conflict.
    const int first = ::open(file.Path().c_str(), O_RDWR);
    const int second = ::open(file.Path().c_str(), O_RDWR);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_EQ(LockForSharing(first, c.held), OpenError::None);
    EXPECT_EQ(LockForSharing(second, c.wanted), c.expected);
    // Once the first opener is gone, any open succeeds.
    ::close(first);
    // In the Shared/Shared case the second descriptor already holds a shared lock, and this call
    // turns it into an exclusive one, which can work only because the first lock is gone.
    EXPECT_EQ(LockForSharing(second, ShareMode::Exclusive), OpenError::None);
    ::close(second);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SharingRule,
    testing::Values(
        SharingCase{ShareMode::Exclusive, ShareMode::Exclusive, OpenError::SharingViolation},
        SharingCase{ShareMode::Exclusive, ShareMode::Shared, OpenError::SharingViolation},
        SharingCase{ShareMode::Shared, ShareMode::Exclusive, OpenError::SharingViolation},
        SharingCase{ShareMode::Shared, ShareMode::Shared, OpenError::None}));

TEST(HidrawOpen, NodeHeldByAnotherOpenerIsASharingViolation)
{
    TempFile file;
    const int holder = ::open(file.Path().c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(LockForSharing(holder, ShareMode::Exclusive), OpenError::None);
    const auto backend = MakeHidrawBackend();
    OpenError error = OpenError::None;
    // The file is not a hidraw node, yet the result is SharingViolation and not Failed as in the
    // next test: the lock is tried before the node is examined.
    EXPECT_EQ(backend->Open(file.Path(), ShareMode::Shared, error), nullptr);
    EXPECT_EQ(error, OpenError::SharingViolation);
    ::close(holder);
}

TEST(HidrawOpen, RefusesWhatIsNotAHidrawNode)
{
    TempFile file;
    const auto backend = MakeHidrawBackend();
    OpenError error = OpenError::None;
    // Nobody holds a lock here, so Open gets past the sharing rule and fails on the node itself.
    EXPECT_EQ(backend->Open(file.Path(), ShareMode::Exclusive, error), nullptr);
    EXPECT_EQ(error, OpenError::Failed);
    EXPECT_EQ(backend->Open("/dev/hidraw-none", ShareMode::Exclusive, error), nullptr);
    EXPECT_EQ(error, OpenError::NotFound);
    // The refused node's lock went with it.
    const int fd = ::open(file.Path().c_str(), O_RDWR);
    // An exclusive lock conflicts with any other, so this fails if the refused Open left its
    // descriptor open.
    EXPECT_EQ(LockForSharing(fd, ShareMode::Exclusive), OpenError::None);
    ::close(fd);
}

TEST(HidrawOpen, PermissionErrorsAreAccessDenied)
{
    EXPECT_EQ(OpenErrorFromErrno(EACCES), OpenError::AccessDenied);
    EXPECT_EQ(OpenErrorFromErrno(EPERM), OpenError::AccessDenied);
    EXPECT_EQ(OpenErrorFromErrno(ENOENT), OpenError::NotFound);
    EXPECT_EQ(OpenErrorFromErrno(ENODEV), OpenError::NotFound);
    // EIO stands for the errors that have no value of their own and end up as Failed.
    EXPECT_EQ(OpenErrorFromErrno(EIO), OpenError::Failed);
}

// Each enumerated interface is a hidraw node that sysfs shows; with none
// present (as on a build machine) the list is simply empty.
TEST(HidrawEnumerate, ListsTheNodesThatSysfsShows)
{
    int present = 0;
    if (DIR* dir = ::opendir("/sys/class/hidraw")) {
        while (const dirent* entry = ::readdir(dir)) {
            // rfind with position 0 is a prefix test, which also passes over "." and "..".
            present += std::string(entry->d_name).rfind("hidraw", 0) == 0 ? 1 : 0;
        }
        ::closedir(dir);
    }
    const auto found = MakeHidrawBackend()->Enumerate();
    EXPECT_EQ(static_cast<int>(found.size()), present);
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].path.rfind("/dev/hidraw", 0), 0u) << found[i].path;
        if (i > 0) {
            EXPECT_NE(found[i].path, found[i - 1].path);
        }
    }
}

TEST(HidrawEnumerate, ReadsIdsFromHidId)
{
    struct Case {
        const char* text;
        bool ok;
        std::uint16_t vendor;
        std::uint16_t product;
    };
    // Fields may be short or zero-padded and in either letter case, but the value must fit 16
    // bits: 00010000 is 0x10000, one more than 0xFFFF, and is refused.
    const Case cases[] = {
        {"0003:00001209:00000001", true, 0x1209, 0x0001},
        {"0005:0000046D:0000B01A", true, 0x046D, 0xB01A},
        {"0003:1209:abcd", true, 0x1209, 0xABCD},
        {"", false, 0, 0},
        {"0003:00001209", false, 0, 0},
        {"0003:0000120G:00000001", false, 0, 0},
        {"0003:00010000:00000001", false, 0, 0},
        {"0003::00000001", false, 0, 0},
        {"0003:00001209:00000001:", false, 0, 0},
    };
    for (const Case& c : cases) {
        std::uint16_t vendor = 0;
        std::uint16_t product = 0;
        EXPECT_EQ(ParseHidId(c.text, vendor, product), c.ok) << c.text;
        // On failure the test leaves open what the two outputs hold.
        if (c.ok) {
            EXPECT_EQ(vendor, c.vendor) << c.text;
            EXPECT_EQ(product, c.product) << c.text;
        }
    }
}

TEST(HidrawEnumerate, SerialNumbersBecomeUtf16)
{
    EXPECT_EQ(Utf16FromUtf8("A1"), u"A1");
    EXPECT_EQ(Utf16FromUtf8(""), u"");
    EXPECT_EQ(Utf16FromUtf8("\xE3\x83\xA6\xE3\x83\x8B"), u"ユニ");
    // U+1F600 lies above 0xFFFF, so the four bytes become a surrogate pair, two UTF-16 units.
    EXPECT_EQ(Utf16FromUtf8("\xF0\x9F\x98\x80"), u"\U0001F600");
    // Bad bytes, an overlong form, an encoded surrogate, a cut sequence.
    EXPECT_EQ(Utf16FromUtf8("A\xFF" "B"), u"A\uFFFDB");
    // Each bad byte gives its own U+FFFD, not each bad sequence. C0 AF would decode to "/" if
    // overlong forms were accepted; here it gives two replacements, and the three bytes of an
    // encoded surrogate give three.
    EXPECT_EQ(Utf16FromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");
    EXPECT_EQ(Utf16FromUtf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(Utf16FromUtf8("Z\xE3\x83"), u"Z\uFFFD\uFFFD");
}

}  // namespace
