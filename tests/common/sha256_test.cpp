// The order file's hash: the published test vectors, and lengths on both
// sides of the padding's bounds checked against the system's sha256sum.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/sha256.h"

namespace {

TEST(Sha256, MatchesThePublishedVectors)
{
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [text, digest] : cases) EXPECT_EQ(Sha256Hex(text), digest) << text.size() << " bytes";
}

// 55, 56, 63, 64 and 65 bytes: the length just fits, just does not, and
// whole chunks.
TEST(Sha256, AgreesWithSha256sumAroundTheChunkBounds)
{
    for (const std::size_t size : {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1025}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
        char path[] = "/tmp/unitsetter-sha.XXXXXX";
        const int fd = ::mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        FILE* sum = ::popen(("sha256sum " + std::string(path)).c_str(), "r");
        ASSERT_NE(sum, nullptr);
        char expected[65] = {};
        ASSERT_EQ(std::fread(expected, 1, 64, sum), 64u);
        ::pclose(sum);
        ::unlink(path);
        EXPECT_EQ(Sha256Hex(bytes), expected) << size << " bytes";
    }
}

}  // namespace
