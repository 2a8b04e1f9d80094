// Files that another tool writes, srec_cat of the SRecord package, from a
// binary block: TI-TXT and S-records with S1 records, in several record
// sizes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files/property_file_reader.h"
#include "files/property_image.h"
#include "support/temp_dir.h"

namespace {

// The factor 13 is odd, so the 256 bytes take each value once, zero and line breaks included.
// Neighbours differ by 13, which makes a shifted or swapped record visible.
std::string BlockBinary()
{
    std::string bytes(256, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + 7);
    return bytes;
}

TEST(SrecCatFiles, Load)
{
    const std::string srecCat = SREC_CAT_PATH;
    // CMake sets the path to a value ending in NOTFOUND when its search fails. Stopping here names
    // the cause, where the shell would just report a failed command.
    ASSERT_EQ(srecCat.find("NOTFOUND"), std::string::npos) << "srec_cat is missing: run scripts/install-deps.sh";
    TempDir dir;
    const std::string block = BlockBinary();
    const std::string binary = dir.Write("block.bin", block);
    const struct {
        const char* name;
        const char* format;
    } outputs[] = {
        {"block.txt", "-ti-txt"},
        {"block.srec", "-motorola -address-length=2"},
        {"block-32.srec", "-motorola -address-length=2 -output-block-size=32"},
        {"block-8.srec", "-motorola -address-length=2 -output-block-size=8"},
    };
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.name);
        const std::string file = dir.File(output.name);
        // The offset moves the binary's first byte from address 0 to 0x1800, where the block has
        // to begin. The quotes keep the file paths whole in the shell.
        const std::string command =
            srecCat + " '" + binary + "' -binary -offset 0x1800 -o '" + file + "' " + output.format;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<MemorySegment> segments;
        ASSERT_TRUE(ReadPropertyFile(file, segments)) << ReadWholeFile(file);
        ASSERT_TRUE(IsPropertyBlockImage(segments)) << ReadWholeFile(file);
        // Built from a range and not from a C string, so the zero byte within the block does not
        // cut the comparison short.
        EXPECT_EQ(std::string(segments[0].bytes.begin(), segments[0].bytes.end()), block);
    }
}

}  // namespace
