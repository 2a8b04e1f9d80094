// The property file reader: both formats, the shapes of real files and the
// lines that break them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "files/property_file_reader.h"
#include "files/property_image.h"
#include "support/temp_dir.h"

namespace {

// (start address, byte count) of each segment.
using Shape = std::vector<std::pair<std::uint32_t, std::size_t>>;

Shape ShapeOf(const std::vector<MemorySegment>& segments)
{
    Shape shape;
    for (const MemorySegment& segment : segments) shape.emplace_back(segment.startAddress, segment.bytes.size());
    return shape;
}

// The value wraps after 255, so CountingBytes(256) holds each byte value once, in order.
// CountingBytes(240, 16) runs from 0x10 to 0xFF, which is what is left of the block after its
// first 16 bytes.
std::vector<std::uint8_t> CountingBytes(std::size_t count, std::uint8_t first = 0)
{
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// Hex pairs of bytes, perLine to a line, joined by separator.
std::string HexLines(const std::vector<std::uint8_t>& bytes, std::size_t perLine, const std::string& separator = " ")
{
    std::string text;
    char pair[3];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
        // The separator goes between two bytes of one line, never at a line's end. The last byte
        // gets a line break even when its line is not full: 256 bytes at 7 to a line give 36 full
        // lines and one of 4.
        text += (i % perLine == perLine - 1 || i + 1 == bytes.size()) ? "\n" : separator;
    }
    return text;
}

std::string Lower(std::string text)
{
    // The inner cast matters because std::tolower is undefined for negative values, which a plain
    // char can hold.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An S1 record with a correct checksum.
std::string S1(std::uint16_t address, const std::vector<std::uint8_t>& data)
{
    // The count byte covers the two address bytes, the data and the checksum, hence the 3 added to
    // the data size. S1(0x1800, {7}) has the body 04 18 00 07.
    std::vector<std::uint8_t> body = {static_cast<std::uint8_t>(data.size() + 3), static_cast<std::uint8_t>(address >> 8),
                                      static_cast<std::uint8_t>(address)};
    body.insert(body.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string text = "S1";
    char pair[3];
    for (std::uint8_t byte : body) {
        sum += byte;
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += pair;
    }
    // The checksum is the low byte of the sum's complement. For the body 04 18 00 07 the sum is
    // 0x23, so the record ends in DC. The mask also keeps the output to two digits, which is what
    // pair has room for.
    std::snprintf(pair, sizeof pair, "%02X", ~sum & 0xFF);
    return text + pair + "\n";
}

// Cuts the counting block into records of consecutive addresses from 0x1800 on. perRecord has to
// divide 256: the last slice would otherwise reach beyond the end of the block.
std::string S1Block(std::size_t perRecord)
{
    const std::vector<std::uint8_t> block = CountingBytes(256);
    std::string text;
    for (std::size_t at = 0; at < 256; at += perRecord) {
        text += S1(static_cast<std::uint16_t>(0x1800 + at),
                   std::vector<std::uint8_t>(block.begin() + static_cast<long>(at),
                                             block.begin() + static_cast<long>(at + perRecord)));
    }
    return text;
}

const std::string kBlockLines = HexLines(CountingBytes(256), 16);

// One row of the table below. The shape serves as the expected verdict too, so a row cannot
// express a text that is accepted but gives no segments.
struct ReadCase {
    const char* name;
    std::string text;
    Shape shape;  // empty: the reader refuses the text
};

// Compares addresses and sizes only; the tests after this one check the byte values. A new rule of
// either format can be covered by adding a row.
TEST(PropertyFileReader, TextsAndTheSegmentsTheyGive)
{
    const std::vector<ReadCase> cases = {
        {"saved layout", "@1800\n" + kBlockLines + "q\n", {{0x1800, 256}}},
        {"32 a line", "@1800\n" + HexLines(CountingBytes(256), 32), {{0x1800, 256}}},
        {"one long line", "@1800\n" + HexLines(CountingBytes(256), 256), {{0x1800, 256}}},
        {"tabs", "@1800\n" + HexLines(CountingBytes(256), 16, "\t"), {{0x1800, 256}}},
        {"lower case", Lower("@18aB\n" + kBlockLines + "Q\n"), {{0x18AB, 256}}},
        {"CR LF, blanks around, blank lines", "\r\n  \r\n@1800 \r\n\r\n 00 01\t\r\n\r\n02\r\n", {{0x1800, 3}}},
        {"text before the first address", "MSP430 image\n12 34\n@1800\n00 01\n", {{0x1800, 2}}},
        {"q ends the reading", "@1800\n00\nq\nnot hex at all\n@2000\n11\n", {{0x1800, 1}}},
        {"second address line", "@1800\n" + HexLines(CountingBytes(16), 16) + "@1810\n" +
                                    HexLines(CountingBytes(240, 16), 16),
         {{0x1800, 16}, {0x1810, 240}}},
        {"repeated address", "@1800\n00\n@1800\n01\n", {{0x1800, 1}, {0x1800, 1}}},
        {"blank before the address", "@  1800\n00\n", {{0x1800, 1}}},
        {"digits after the address", "@1800ZZ9\n00\n", {{0x1800, 1}}},
        {"address starting beyond F is ignored", "@1800\n00\n@G1900\n01\n", {{0x1800, 2}}},
        {"ignored address before any segment", "@G1900\n01\n@1800\n02\n", {{0x1800, 1}}},
        {"over-long address saturates", "@123456789\n00\n", {{0xFFFFFFFF, 1}}},
        {"lone final digit", "@1800\n00 1\n", {{0x1800, 2}}},
        {"@ without a hex digit", "@1800\n00\n@XYZ\n01\n", {}},
        {"two blanks", "@1800\n00  01\n", {}},
        {"four digits", "@1800\n0001\n", {}},
        {"three digits", "@1800\n000 01\n", {}},
        {"other separator", "@1800\n00,01\n", {}},
        {"no data byte", "@1800\nq\n", {}},
        {"only text", "one\ntwo\n", {}},
        {"empty", "", {}},
        {"first line starting with S is S-records", "Start of image\n@1800\n00\n", {}},

        {"S-records of 16", "S00600004844521B\n" + S1Block(16) + "S9031800E4\n", {{0x1800, 256}}},
        {"S-records of 32, lower case", Lower(S1Block(32)), {{0x1800, 256}}},
        {"wrong checksum", "S1041800AB00\n", {{0x1800, 1}}},
        {"no checksum", "S1041800AB\n", {{0x1800, 1}}},
        {"S2, S3 and S5 ignored", "S2050018000000\nS30600001800AA00\nS5030001FB\n" + S1(0x1800, {7}),
         {{0x1800, 1}}},
        {"unreadable count ignored", "S1ZZ1800AB\n" + S1(0x1800, {7}), {{0x1800, 1}}},
        {"record too short for its count", "S1051800AB\n", {}},
        {"count of 3", "S1031800FF\n", {}},
        {"unreadable data pair", "S1051800ABZZ00\n", {}},
        {"only S0 and S9", "S00600004844521B\nS9031800E4\n", {}},
        {"out of order", S1(0x1820, CountingBytes(32, 0x20)) + S1(0x1800, CountingBytes(32)),
         {{0x1820, 32}, {0x1800, 32}}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The list starts with a leftover segment at 0x42. A reader that appended to the caller's
        // list instead of replacing it would give one segment too many and fail the shape
        // comparison.
        std::vector<MemorySegment> segments = {MemorySegment{0x42, {1, 2, 3}}};
        const bool ok = ReadPropertyText(c.text, segments);
        EXPECT_EQ(ok, !c.shape.empty());
        // After a refusal the test makes no demand on what the list holds.
        if (ok) {
            EXPECT_EQ(ShapeOf(segments), c.shape);
        }
    }
}

TEST(PropertyFileReader, BytesLandInOrder)
{
    std::vector<MemorySegment> segments;
    // A single digit at the end of a line is taken as the high half of its byte, so "1" gives 0x10
    // and not 0x01.
    ASSERT_TRUE(ReadPropertyText("@1800\n00 1\n", segments));
    EXPECT_EQ(segments[0].bytes, (std::vector<std::uint8_t>{0x00, 0x10}));

    // Seven bytes to a line keep the line breaks out of step with any 16-byte grouping, and the
    // tabs and lower case go through the same conversion. The list is reused from the call before.
    ASSERT_TRUE(ReadPropertyText(Lower("@1800\n" + HexLines(CountingBytes(256), 7, "\t")), segments));
    EXPECT_EQ(segments[0].bytes, CountingBytes(256));

    ASSERT_TRUE(ReadPropertyText(S1Block(32), segments));
    EXPECT_EQ(segments[0].bytes, CountingBytes(256));
}

// A record continues the first segment, in the order they were started,
// that ends where the record begins.
TEST(PropertyFileReader, RecordJoinsTheFirstSegmentEndingAtItsAddress)
{
    const std::string text = S1(0x1800, CountingBytes(16)) + S1(0x1808, CountingBytes(8, 0x80)) +
                             S1(0x1810, CountingBytes(16, 0x10)) + S1(0x1810, CountingBytes(4, 0xA0)) +
                             S1(0x1820, CountingBytes(2, 0x20));
    std::vector<MemorySegment> segments;
    // The first two records both end at 0x1810. The third begins there and joins the first
    // segment, which then ends at 0x1820. The fourth begins at 0x1810 too, where now only the
    // second segment ends, so that one grows to 12 bytes. The fifth continues the first segment to
    // 16 + 16 + 2 = 34 bytes.
    ASSERT_TRUE(ReadPropertyText(text, segments));
    EXPECT_EQ(ShapeOf(segments), (Shape{{0x1800, 34}, {0x1808, 12}}));
    EXPECT_EQ(segments[0].bytes[32], 0x20);
    EXPECT_EQ(segments[1].bytes[8], 0xA0);

    // The first segment grows onto the end of a later one and goes first.
    const std::string later = S1(0x1800, {1}) + S1(0x1802, {2}) + S1(0x1801, {3, 4}) + S1(0x1803, {5}) +
                              S1(0x1803, {6});
    // The segments begin at 0x1800 and 0x1802. The record {3, 4} at 0x1801 extends the first to
    // 0x1803, where the second already ends. Of the two records at 0x1803, {5} therefore goes to
    // the first segment and {6} to the second, which is by then the only one ending there.
    ASSERT_TRUE(ReadPropertyText(later, segments));
    ASSERT_EQ(ShapeOf(segments), (Shape{{0x1800, 4}, {0x1802, 2}}));
    EXPECT_EQ(segments[0].bytes, (std::vector<std::uint8_t>{1, 3, 4, 5}));
    EXPECT_EQ(segments[1].bytes, (std::vector<std::uint8_t>{2, 6}));
}

// Many records crowding a few addresses, so that several segments end at
// one address and their bookkeeping grows, against the rule taken
// literally: a scan of the list for the first segment ending there.
TEST(PropertyFileReader, CrowdedRecordsJoinAsAScanWouldChoose)
{
    for (const std::uint32_t seed : {1u, 7u, 42u, 1234u, 99999u}) {
        SCOPED_TRACE(seed);
        // A small generator of its own makes the records the same in each run and on each
        // platform, as unsigned 32-bit arithmetic wraps by definition. A failure can thus be
        // repeated from the seed in the trace.
        std::uint32_t state = seed;
        const auto next = [&state](std::uint32_t below) {
            state = state * 1103515245u + 12345u;
            // The upper half is used because the low bits of such a generator repeat after a short
            // period; the lowest one merely alternates.
            return (state >> 16) % below;
        };
        std::string text;
        std::vector<MemorySegment> expected;
        for (int r = 0; r < 400; ++r) {
            // Near the end of the address space too, where segments grow
            // past 0xFFFF and no record can continue them.
            const std::uint32_t address = next(2) ? 0x1800 + next(12) : 0xFFF8 + next(8);
            // One to three bytes a record, over 12 start addresses in the low range and 8 in the
            // high one, so 400 records are bound to meet at the same ends again and again. Three
            // bytes at 0xFFFE, for example, reach 0x10001, an address that no S1 record can name.
            std::vector<std::uint8_t> data(1 + next(3));
            for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(next(256));
            text += S1(static_cast<std::uint16_t>(address), data);
            // This is the plain form of the rule: the list is in the order the segments were
            // started, and find_if stops at the first match.
            auto joined = std::find_if(expected.begin(), expected.end(),
                                       [&](const MemorySegment& s) { return s.EndAddress() == address; });
            // insert returns an iterator to the new element, so joined stays usable even when the
            // vector has moved its storage.
            if (joined == expected.end()) joined = expected.insert(expected.end(), MemorySegment{address, {}});
            joined->bytes.insert(joined->bytes.end(), data.begin(), data.end());
        }
        std::vector<MemorySegment> segments;
        ASSERT_TRUE(ReadPropertyText(text, segments));
        // The shapes must agree before the loop below, which indexes segments by the size of
        // expected.
        ASSERT_EQ(ShapeOf(segments), ShapeOf(expected));
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(segments[i].bytes, expected[i].bytes) << i;
    }
}

// The line parser appends to the caller's bytes: the 0x99 stays in front. The second blank before
// "11" is the fault, and the two bytes read before it remain, so a caller has to look at the
// result and not at whether bytes came out.
TEST(PropertyFileReader, ParseHexByteLineKeepsWhatCameBeforeTheFault)
{
    std::vector<std::uint8_t> bytes = {0x99};
    EXPECT_FALSE(ParseHexByteLine("0A bC  11", bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x99, 0x0A, 0xBC}));
    // An empty line is good and adds nothing, and a carriage return left at the end of a line does
    // no harm.
    EXPECT_TRUE(ParseHexByteLine("", bytes));
    EXPECT_TRUE(ParseHexByteLine("ff\r", bytes));
    EXPECT_EQ(bytes.back(), 0xFF);
}

TEST(PropertyFileReader, GoldenFilesGiveTheBlock)
{
    for (const char* name : {"counting_block_saved.txt", "counting_block_loose.txt", "counting_block.srec"}) {
        SCOPED_TRACE(name);
        std::vector<MemorySegment> segments;
        ASSERT_TRUE(ReadPropertyFile(std::string(UNITSETTER_TESTS_DIR) + "/files/data/" + name, segments));
        // Has to hold before segments[0] is touched, since it rules out an empty list.
        ASSERT_TRUE(IsPropertyBlockImage(segments));
        EXPECT_EQ(segments[0].bytes, CountingBytes(256));
    }
}

TEST(PropertyFileReader, FileFailuresSayWhy)
{
    TempDir dir;
    const std::string tooLarge = dir.File("too-large.txt");
    // truncate lengthens the short file to one byte over the limit without the test having to
    // write that much data. The start of the file is well formed, so size is its sole reason for
    // refusal.
    ASSERT_EQ(::truncate(dir.Write("too-large.txt", "@1800\n00\n").c_str(), kMaxPropertyFileBytes + 1), 0);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir.File("missing.txt"), "cannot open"},
        // Opens, then fails on the first read.
        {dir.Path(), "cannot read"},
        {tooLarge, "larger than 16 MiB"},
        {dir.Write("bad.txt", "@1800\n00\n00  01\n"), "line 3 breaks the format"},
        {dir.Write("empty.txt", "@1800\nq\n"), "no data byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<MemorySegment> segments;
        std::string failure;
        EXPECT_FALSE(ReadPropertyFile(c.path, segments, &failure));
        // rfind with position 0 finds a match at the very start or none, so the message has to
        // begin with the reason; what follows it is free. The bad file has its double blank on the
        // third line, which is the number the message must give.
        EXPECT_EQ(failure.rfind(c.reason, 0), 0u) << failure;
    }
}

// The counterpart of the oversized file above: exactly kMaxPropertyFileBytes must still pass. The
// filling is blanks behind the one data byte, with no line break at the end, so the reader has to
// accept a very long run of trailing blanks on an unfinished last line.
TEST(PropertyFileReader, LargestAcceptedFileIsRead)
{
    TempDir dir;
    std::string text = "@1800\n00";
    text.resize(kMaxPropertyFileBytes, ' ');
    std::vector<MemorySegment> segments;
    EXPECT_TRUE(ReadPropertyFile(dir.Write("large.txt", text), segments));
    EXPECT_EQ(ShapeOf(segments), (Shape{{0x1800, 1}}));
}

}  // namespace
