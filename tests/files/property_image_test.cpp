// The block inside a property file: which images are a block, what a load
// copies, and the form the program writes.
#include <gtest/gtest.h>

#include <numeric>

#include "files/property_file_reader.h"
#include "files/property_file_writer.h"
#include "files/property_image.h"
#include "support/counting_block.h"
#include "support/temp_dir.h"

namespace {

MemorySegment Segment(std::uint32_t start, std::size_t size, std::uint8_t fill = 0x5A)
{
    return MemorySegment{start, std::vector<std::uint8_t>(size, fill)};
}

// The refused lists sit right beside the accepted one: a byte too few, a byte too many, another
// address, the same 256 bytes split over two touching segments, and a whole block followed by one
// more byte.
TEST(PropertyImage, OnlyOneWholeBlockAtItsAddressIsAnImage)
{
    EXPECT_TRUE(IsPropertyBlockImage({Segment(0x1800, 256)}));
    const std::vector<std::vector<MemorySegment>> refused = {
        {},
        {Segment(0x1800, 255)},
        {Segment(0x1800, 257)},
        {Segment(0x1000, 256)},
        {Segment(0x1800, 16), Segment(0x1810, 240)},
        {Segment(0x1800, 256), Segment(0x1900, 1)},
    };
    for (const auto& segments : refused) EXPECT_FALSE(IsPropertyBlockImage(segments));
}

TEST(PropertyImage, CopyKeepsTheUnitVersion)
{
    MemorySegment image = Segment(0x1800, 256);
    std::iota(image.bytes.begin(), image.bytes.end(), std::uint8_t{0});
    PropertyBlock block = UnreadPropertyBlock();
    CopyImageIntoBlock(image, block);
    // Image bytes equal their offsets and the block starts out as FF, so each offset shows where
    // its value came from. Offsets 74 to 79 must still be FF.
    for (std::size_t offset = 0; offset < 256; ++offset) {
        const bool version = offset >= 74 && offset <= 79;
        EXPECT_EQ(block[offset], version ? 0xFF : offset) << offset;
    }
    // In this image only offset 16 holds the value 16.
    EXPECT_EQ(ImageUnitType(image), 16);
}

TEST(PropertyFileWriter, MatchesTheGoldenFile)
{
    const std::string text = FormatPropertyFile(CountingBlock());
    EXPECT_EQ(text.size(), 794u);
    EXPECT_EQ(text, ReadWholeFile(std::string(UNITSETTER_TESTS_DIR) + "/files/data/counting_block_saved.txt"));
}

TEST(PropertyFileWriter, UnreadBlockIsSixteenLinesOfFF)
{
    std::string expected = "@1800\r\n";
    for (int line = 0; line < 16; ++line) expected += "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\r\n";
    expected += "q\r\n";
    EXPECT_EQ(FormatPropertyFile(UnreadPropertyBlock()), expected);
}

TEST(PropertyFileWriter, ReaderGivesTheBlockBack)
{
    PropertyBlock block;
    // As 37 is odd, the 256 bytes all differ, so a lost or swapped byte would show.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 37 + 11);
    std::vector<MemorySegment> segments;
    ASSERT_TRUE(ReadPropertyText(FormatPropertyFile(block), segments));
    ASSERT_TRUE(IsPropertyBlockImage(segments));
    // std::equal gets no end for the second range; the image check above guarantees its 256 bytes.
    EXPECT_TRUE(std::equal(block.begin(), block.end(), segments[0].bytes.begin()));
}

}  // namespace
