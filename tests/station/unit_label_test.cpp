// A unit's label as the line prints it: the text a person reads and the QR
// code a scanner reads hold the same serial number and values, on labels
// of the sizes operators set.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <string>

#include "screen_process/x_session.h"
#include "station/unit_label.h"
#include "support/temp_dir.h"

namespace {

// Fields go in as type, serial number, then values in print order. The Japanese type name makes
// each test carry non-ASCII text through font, PDF and QR code.
LabelContent SampleContent()
{
    return {"TR-865-1000 電流センサーノード (0x12)", "A1-0042", {{"unit-id", "21"}, {"channel", "33"}}};
}

// The text of the PDF, and what a scanner reads off it printed at 300 DPI.
struct ReadBack {
    std::string text;
    std::string code;
};

// Writes the PDF to dir as label.pdf, takes its text, then renders it to an image and decodes
// that. Gives nullopt when a tool yields no result. Each call overwrites the files of the one
// before.
std::optional<ReadBack> ReadLabel(const std::string& pdf, const TempDir& dir)
{
    const std::string path = dir.Write("label.pdf", pdf);
    const auto text = RunTool({"pdftotext", "-layout", path, "-"});
    // With -singlefile pdftoppm adds no page number, so the image is exactly label.png, the name
    // zbarimg is given next.
    const auto rendered = RunTool({"pdftoppm", "-r", "300", "-png", "-singlefile", path, dir.Path() + "/label"});
    const auto code = RunTool({"zbarimg", "--raw", "-q", dir.Path() + "/label.png"});
    if (!text || !rendered || !code) return std::nullopt;
    std::string decoded = *code;
    // zbarimg ends its output with a newline that is not in the code. Only that one goes; those
    // between the fields stay for the comparison.
    if (!decoded.empty() && decoded.back() == '\n') decoded.pop_back();
    return ReadBack{*text, decoded};
}

class UnitLabelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string missing = MissingTool({"pdftotext", "pdftoppm", "zbarimg"}); !missing.empty())
            GTEST_FAIL() << missing << " is missing: scripts/install-deps.sh installs poppler-utils and zbar-tools";
    }
    TempDir dir;
};

TEST_F(UnitLabelTest, TextAndCodeHoldTheSerialAndValuesOnEverySize)
{
    struct Case {
        const char* name;
        QSizeF mm;
        LabelContent content;
    };
    // Two values from the sample and five long ones make seven, to crowd the default size.
    LabelContent many = SampleContent();
    for (const char* key : {"group-id", "power", "interval", "led", "ip-address"})
        many.values.emplace_back(key, "192.168.100.200");
    const Case cases[] = {
        {"default roll", {kDefaultLabelWidthMm, kDefaultLabelHeightMm}, SampleContent()},
        {"portrait", {29, 62}, SampleContent()},
        {"small", {40, 20}, SampleContent()},
        {"many values", {kDefaultLabelWidthMm, kDefaultLabelHeightMm}, many},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        const std::optional<std::string> pdf = LabelPdf(c.content, c.mm, why);
        ASSERT_TRUE(pdf) << why;
        const std::optional<ReadBack> back = ReadLabel(*pdf, dir);
        ASSERT_TRUE(back) << "a tool failed, or no code was found";
        EXPECT_EQ(back->code, LabelCodeText(c.content));
        EXPECT_NE(back->text.find(c.content.serial), std::string::npos) << back->text;
        for (const auto& [key, value] : c.content.values)
            EXPECT_NE(back->text.find(key + " " + value), std::string::npos) << key << " in\n" << back->text;
        // ReadLabel left this case's PDF in the folder, so pdfinfo measures the same file that was
        // read back.
        const auto size = RunTool({"pdfinfo", dir.Path() + "/label.pdf"});
        ASSERT_TRUE(size);
        // pdfinfo gives points: 72 to the inch.
        const std::string expected = QString("%1 x %2 pts")
                                         .arg(c.mm.width() / 25.4 * 72, 0, 'f', 0)
                                         .arg(c.mm.height() / 25.4 * 72, 0, 'f', 0)
                                         .toStdString();
        // For the portrait case 29 mm is 82.2 points and 62 mm is 175.7, so the text sought is "82
        // x 176 pts".
        EXPECT_NE(size->find(expected), std::string::npos) << *size;
    }
}

// Pins the exact text: serial first, then type, then the values in their given order, with no
// newline after the last. It needs none of the external tools.
TEST(UnitLabelCode, NamesEachFieldOnALineOfItsOwn)
{
    EXPECT_EQ(LabelCodeText(SampleContent()),
              "serial=A1-0042\ntype=TR-865-1000 電流センサーノード (0x12)\nunit-id=21\nchannel=33");
}

}  // namespace
