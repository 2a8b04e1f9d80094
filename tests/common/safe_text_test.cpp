// Serial numbers, device names and what a shared record holds, printed on a
// terminal and written to CSV.
#include <gtest/gtest.h>

#include "common/safe_text.h"

namespace {

TEST(TerminalText, ControlCharactersAreShownEscaped)
{
    struct Case {
        std::string_view raw;
        std::string_view shown;
    };
    const Case cases[] = {
        {"A1-0042", "A1-0042"},
        {"ユニット", "ユニット"},
        {"\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},     // sets the terminal's title
        {"A1\x1B[2K\rB2", "A1\\x1B[2K\\x0DB2"},        // clears the line and writes over it
        {"A1\x7F\n", "A1\\x7F\\x0A"},
        {"\xC2\x9B" "2J", "\\u009B2J"},                // C1 control sequence introducer
        {"\xC2\xA0ok", "\xC2\xA0ok"},                  // U+00A0 is no control
        {"bad\xFF\xC2", "bad\\xFF\\xC2"},               // no UTF-8
        {"a\\x1B", "a\\\\x1B"},                        // a forged escape stays visible
        {std::string_view("\0z", 2), "\\x00z"},
        // Bidirectional controls turn what follows around: "A1\u202Egpj.exe" reads "A1exe.jpg".
        {"A1\u202Egpj.exe", "A1\\u202Egpj.exe"},
        {"\u2066x\u2069\u200F\u061C", "\\u2066x\\u2069\\u200F\\u061C"},
        {"a\u2028b", "a\\u2028b"},                   // a line separator
        {"\u2010\u2030", "\u2010\u2030"},            // their neighbours show as they are
    };
    for (const Case& c : cases) EXPECT_EQ(TerminalText(c.raw), c.shown) << c.shown;
}

TEST(CsvCell, QuotesWhatNeedsItAndDisarmsFormulas)
{
    struct Case {
        std::string_view raw;
        std::string_view cell;
    };
    const Case cases[] = {
        {"A1", "A1"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1", "\"'+1\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"A=1", "A=1"},
        // Controls are escaped as on a terminal: a cell never spans lines.
        {"row\nnext", "row\\x0Anext"},
        {"\x1B[2J,x", "\"\\x1B[2J,x\""},
        {"\t=1", "\\x09=1"},
        {"=\u202E1", "\"'=\\u202E1\""},
    };
    for (const Case& c : cases) EXPECT_EQ(CsvCell(c.raw), c.cell) << c.raw;
}

TEST(Excerpt, QuotesAShortTextWholeAndALongOneByItsStartWithoutCuttingACharacter)
{
    EXPECT_EQ(Excerpt("A1-0042"), "A1-0042");
    EXPECT_EQ(Excerpt(std::string(kExcerptChars, 'x')), std::string(kExcerptChars, 'x'));
    EXPECT_EQ(Excerpt(std::string(1 << 20, 'x')), std::string(kExcerptChars, 'x') + "... (1048576 bytes)");
    // Three characters of three bytes each: the cut falls between them.
    EXPECT_EQ(Excerpt("温度計", 2), "温度... (9 bytes)");
    // A byte that is no UTF-8 counts as one character.
    EXPECT_EQ(Excerpt("\xff\xfe" "ab", 2), "\xff\xfe" "... (4 bytes)");
}

}  // namespace
