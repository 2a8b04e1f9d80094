// Which characters count as white space, how trimming treats them, and line
// breaks replaced.
#include <gtest/gtest.h>

#include <string>

#include "block/text_util.h"

namespace {

std::string Utf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Every White_Space character, and whether a blanks-only scan takes it.
const struct {
    char32_t c;
    bool blank;
} kWhiteSpace[] = {
    {0x0009, true},  {0x000A, false}, {0x000B, false}, {0x000C, false}, {0x000D, false},
    {0x0020, true},  {0x0085, false}, {0x00A0, true},  {0x1680, true},  {0x2000, true},
    {0x2005, true},  {0x200A, true},  {0x2028, false}, {0x2029, false}, {0x202F, true},
    {0x205F, true},  {0x3000, true},
};

// Neighbours of the ranges and look-alikes that are not White_Space.
const char32_t kNotWhiteSpace[] = {0x0008, 0x000E, 0x001F, 0x0021, 0x0084, 0x0086, 0x009F,
                                   0x00A1, 0x167F, 0x1681, 0x180E, 0x1FFF, 0x200B, 0x2027,
                                   0x202A, 0x202E, 0x2030, 0x205E, 0x2060, 0x2FFF, 0x3001,
                                   0xFEFF, 0xFF10};

TEST(TextUtil, WhiteSpaceIsTheUnicodeProperty)
{
    for (const auto& w : kWhiteSpace) {
        SCOPED_TRACE(static_cast<unsigned>(w.c));
        const std::string s = "1" + Utf8(w.c) + "2";
        EXPECT_EQ(WhiteSpaceLength(s, 1), s.size() - 2);
        EXPECT_EQ(WhiteSpaceLength(s, 1, SpaceKind::Blanks), w.blank ? s.size() - 2 : 0u);
        EXPECT_EQ(TrimWhiteSpace(Utf8(w.c) + "12" + Utf8(w.c)), "12");
    }
    for (const char32_t c : kNotWhiteSpace) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        const std::string s = Utf8(c) + "1" + Utf8(c);
        EXPECT_EQ(WhiteSpaceLength(s, 0), 0u);
        EXPECT_EQ(TrimWhiteSpace(s), s);
    }
}

TEST(TextUtil, MalformedSequencesAreNotWhiteSpace)
{
    const std::string cases[] = {
        "\xC0\xA0",          // overlong form of a blank
        "\xE0\x80\xA0",      // the same, three bytes long
        "\xE3\x80",          // ideographic space cut short
        "\x80\x80",          // continuation bytes alone
        "\xE3\x20\x80",      // broken by a blank in the middle
    };
    for (const std::string& bad : cases) {
        SCOPED_TRACE(testing::PrintToString(bad));
        EXPECT_EQ(WhiteSpaceLength(bad, 0), 0u);
        EXPECT_EQ(TrimWhiteSpace("1" + bad), "1" + bad);
        EXPECT_EQ(TrimWhiteSpace(bad + "1"), bad + "1");
    }
    EXPECT_EQ(WhiteSpaceLength("\xE3\x80\x80", 3), 0u);  // at the end
}

TEST(TextUtil, TrimKeepsInnerSpaceAndEmptiesBlankTexts)
{
    const std::string ideographic = Utf8(0x3000);
    const std::string nbsp = Utf8(0x00A0);
    EXPECT_EQ(TrimWhiteSpace(" " + ideographic + "\t1" + ideographic + "2" + nbsp + " \n"),
              "1" + ideographic + "2");
    EXPECT_EQ(TrimWhiteSpace(ideographic + nbsp + " "), "");
    EXPECT_EQ(TrimWhiteSpace(""), "");
    // Shares its first and last byte with U+3000 but is a letter.
    EXPECT_EQ(TrimWhiteSpace("1" + Utf8(0x3080)), "1" + Utf8(0x3080));
    EXPECT_EQ(SkipWhiteSpace(nbsp + ideographic + "\n5", 0), nbsp.size() + ideographic.size() + 1);
    EXPECT_EQ(SkipWhiteSpace(nbsp + "\n5", 0, SpaceKind::Blanks), nbsp.size());
}

TEST(TextUtil, EachLineBreakIsReplacedOnce)
{
    // CR LF is one break, not two; a bare CR or LF is one too.
    EXPECT_EQ(ReplaceLineBreaks("a\r\nb\rc\nd\n\re", " "), "a b c d  e");
    EXPECT_EQ(ReplaceLineBreaks("\r\n\r", "\r\n"), "\r\n\r\n");
    EXPECT_EQ(ReplaceLineBreaks("no break", "\n"), "no break");
}

}  // namespace
