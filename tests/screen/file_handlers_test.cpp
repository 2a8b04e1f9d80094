// The dialog's property file commands: save and load through the file
// dialogs, the checks a load makes, and saves that fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "block/data_exchange.h"
#include "block/sync_block_and_screen.h"
#include "block/valid_block.h"
#include "files/property_file_reader.h"
#include "files/property_file_texts.h"
#include "form/control_ids.h"
#include "form/dialog_template.h"
#include "form/item_enabling.h"
#include "form/unit_layout.h"
#include "screen/qvl_dlg.h"
#include "screen/recording_prompter.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace {

constexpr std::uint8_t kCurrentSensorType = 18;
constexpr int kGroupIdItem = 1008;
constexpr int kGroupIdEdit = 1106;
constexpr int kIntervalItem = 1021;  // byte 17 through combo 1074

// What every named control shows, but the status line and the version.
using ScreenState = std::vector<std::tuple<int, bool, std::string, int, std::uint32_t>>;

// TI-TXT of bytes at address, sixteen to a line.
std::string TiTxt(std::uint32_t address, const std::vector<std::uint8_t>& bytes)
{
    // Eight chars hold '@', at most five hex digits, the newline and the null. "@1800" with its
    // newline and null takes seven; a longer address would be cut and lose its newline.
    char text[8];
    std::snprintf(text, sizeof text, "@%X\n", static_cast<unsigned>(address));
    std::string file = text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(text, sizeof text, "%02X", bytes[i]);
        file += text;
        // A line ends after its sixteenth byte and after the last byte. Where both fall together,
        // as at byte 256, there is still one newline; 255 bytes leave a last line of fifteen.
        file += i % 16 == 15 || i + 1 == bytes.size() ? "\n" : " ";
    }
    return file + "q\n";
}

std::vector<std::uint8_t> BytesOf(const PropertyBlock& block) { return {block.begin(), block.end()}; }

// Runs the dialog's save and load handlers without a user. A test shows a block with ShowBlock,
// queues the answer to the next file dialog in prompter, calls the handler, and then compares
// m_block, Screen, the status line and the file. gtest builds a new fixture for each test.
class FileHandlersTest : public ::testing::Test {
protected:
    // The lists get their entries here because ShowBlock selects among them. ops may be bound to
    // dlg's controls because dlg is declared, and so constructed, before it.
    FileHandlersTest() : ops(dlg.Controls()) { dlg.FillOptionLists(); }

    // Lays out the block's unit type and shows every item of the block.
    void ShowBlock(const PropertyBlock& block)
    {
        // The steps depend on each other: enabling, channel list and exchange all read m_block, so
        // it is set first, and the channel list must hold the entries for this block before the
        // exchange selects one.
        dlg.m_block = block;
        ApplyUnitLayout(ops, block[kUnitTypeOffset]);
        UpdateItemEnabling(ops, dlg.m_block);
        RebuildChannelList(ops, dlg.m_block);
        DataExchange exchange(ops, false, dlg.m_bUnitBlockRead != 0);
        ASSERT_TRUE(SyncBlockAndScreen(exchange, dlg.m_block, true));
    }

    ScreenState Screen() const
    {
        ScreenState state;
        // Unnamed controls share one id and cannot be asked for singly. The status line is left
        // out because the handlers rewrite it, the version because a load keeps the unit's own.
        for (const ControlTemplate& control : kDialogTemplate) {
            if (control.id == kUnnamedControl || control.id == kStatusLineId || control.id == kVersionFieldId)
                continue;
            state.emplace_back(control.id, ops.IsChecked(control.id), ops.GetText(control.id),
                                        ops.ComboCurrent(control.id), ops.GetIpAddress(control.id));
        }
        return state;
    }

    std::string Status() const { return ops.GetText(kStatusLineId); }

    // The file's bytes as the reader sees them; empty unless it holds the block.
    std::vector<std::uint8_t> BlockInFile(const std::string& path) const
    {
        std::vector<MemorySegment> segments;
        // Empty stands for an unreadable file as well as for none or several segments, and cannot
        // equal a block's 256 bytes, so a comparison with it fails. The start address is not
        // compared.
        if (!ReadPropertyFile(path, segments) || segments.size() != 1) return {};
        return segments[0].bytes;
    }

    // The text in the status line and in one warning box since the last call.
    void ExpectOneWarning(const std::string& text)
    {
        EXPECT_EQ(Status(), text);
        const auto boxes = prompter.Boxes();
        // The prompter keeps the boxes of the earlier calls, so one more than at the last check is
        // expected. The ASSERT also stops before back() is used on an empty list.
        ASSERT_EQ(boxes.size(), m_boxesSeen + 1);
        EXPECT_EQ(boxes.back().text, text);
        EXPECT_EQ(boxes.back().icon, MessageIcon::Warning);
        m_boxesSeen = boxes.size();
    }

    std::size_t m_boxesSeen = 0;
    // The fixed seed gives a test the same blocks on each run, whichever tests ran before it.
    std::mt19937 random{1234};
    TempDir dir;
    RecordingPrompter prompter;
    CQVLDlg dlg;
    ControlOps& ops;
};

TEST_F(FileHandlersTest, SavedFileLoadsBackTheSameScreen)
{
    dlg.m_bUnitBlockRead = 1;
    const PropertyBlock saved = MakeValidBlock(random, kCurrentSensorType);
    ShowBlock(saved);
    const ScreenState savedScreen = Screen();
    const std::string path = dir.File("property.txt");

    prompter.SetNextFileName(path);
    dlg.OnSavePropertyFile();
    EXPECT_EQ(Status(), kPropertyFileSavedText);
    // With no item checked the file holds the block as it was.
    EXPECT_EQ(BlockInFile(path), BytesOf(saved));

    // Another unit of the same type, with its own version number.
    const PropertyBlock other = MakeValidBlock(random, kCurrentSensorType);
    ShowBlock(other);
    const std::string otherVersion = ops.GetText(kVersionFieldId);
    // Were the two screens alike, a load that did nothing would pass the comparison below.
    ASSERT_NE(Screen(), savedScreen);

    prompter.SetNextFileName(path);
    dlg.OnLoadPropertyFile();
    EXPECT_EQ(Status(), kPropertyFileLoadedText);
    EXPECT_TRUE(prompter.Boxes().empty());
    for (std::size_t offset = 0; offset < kPropertyBlockSize; ++offset) {
        // The load takes each byte from the file except the version's, from kUnitVersionOffset up
        // to but not including kUnitVersionOffset + kUnitVersionSize, which stay those of the unit
        // on the screen.
        const bool version = offset >= kUnitVersionOffset && offset < kUnitVersionOffset + kUnitVersionSize;
        EXPECT_EQ(dlg.m_block[offset], version ? other[offset] : saved[offset]) << offset;
    }
    EXPECT_EQ(Screen(), savedScreen);
    EXPECT_EQ(ops.GetText(kVersionFieldId), otherVersion);

    const auto requests = prompter.FileRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].filter,
              "All Property Files (*.txt)|*.txt|MSP430-txt Files (*.txt)|*.txt|All Files (*.*)|*.*||");
    EXPECT_EQ(requests[0].defaultExtension, "txt");
    EXPECT_EQ(requests[0].initialName, "property");
    EXPECT_EQ(requests[1].filter,
              "All Property Files (*.txt;*.srec)|*.txt; *.srec|MSP430-txt Files (*.txt)|*.txt|"
              "Motorola S-files (*.srec)|*.srec|All Files (*.*)|*.*||");
    EXPECT_EQ(requests[1].defaultExtension, "txt");
    EXPECT_EQ(requests[1].initialName, "");
}

TEST_F(FileHandlersTest, SaveTakesTheCheckedItemsFromTheScreen)
{
    const PropertyBlock shown = MakeValidBlock(random, kCurrentSensorType);
    ShowBlock(shown);
    int changed = -1;
    for (int i = 0; i < ops.ComboCount(kTransmitIntervalComboId) && changed < 0; ++i) {
        const std::int32_t data = ops.ComboGetItemData(kTransmitIntervalComboId, i);
        // Picks the first entry whose value differs from the byte in the block, so that the save
        // has something to change; negative data cannot be a byte value and is passed over.
        if (data >= 0 && data != shown[17]) changed = i;
    }
    ASSERT_GE(changed, 0);
    ops.ComboSelect(kTransmitIntervalComboId, changed);
    ops.SetCheck(kIntervalItem, true);
    ops.SetText(kStatusLineId, "an earlier text");

    const std::string path = dir.File("property.txt");
    prompter.SetNextFileName(path);
    dlg.OnSavePropertyFile();
    std::vector<std::uint8_t> expected = BytesOf(shown);
    // One item is ticked, so byte 17 alone may differ from the shown block. The save also writes
    // it to m_block, not just to the file.
    expected[17] = static_cast<std::uint8_t>(ops.ComboGetItemData(kTransmitIntervalComboId, changed));
    EXPECT_EQ(BlockInFile(path), expected);
    EXPECT_EQ(dlg.m_block[17], expected[17]);
    EXPECT_EQ(Status(), kPropertyFileSavedText);
}

TEST_F(FileHandlersTest, FailedLoadsChangeNothing)
{
    const PropertyBlock shown = MakeValidBlock(random, kCurrentSensorType);
    ShowBlock(shown);
    const ScreenState screen = Screen();
    std::vector<std::uint8_t> otherType = BytesOf(shown);
    otherType[kUnitTypeOffset] = 16;
    const std::vector<std::uint8_t> bytes = BytesOf(shown);
    std::vector<std::uint8_t> longer = bytes;
    longer.push_back(0);
    // The texts tell three refusals apart: a file that cannot be read, one that reads but is not
    // exactly 256 bytes starting at 0x1800, and one that is but belongs to another unit type.
    const struct {
        const char* name;
        std::string path;
        const char* text;
    } cases[] = {
        {"missing", dir.File("missing.txt"), kPropertyFileReadFailedText},
        {"broken pair", dir.Write("broken.txt", "@1800\n00  01\n"), kPropertyFileReadFailedText},
        {"255 bytes", dir.Write("255.txt", TiTxt(0x1800, {bytes.begin(), bytes.end() - 1})), kPropertyFileFormatText},
        {"257 bytes", dir.Write("257.txt", TiTxt(0x1800, longer)), kPropertyFileFormatText},
        {"address 0x1000", dir.Write("1000.txt", TiTxt(0x1000, bytes)), kPropertyFileFormatText},
        {"split at 0x1810", dir.Write("split.txt", TiTxt(0x1800, {bytes.begin(), bytes.begin() + 16}) +
                                                       TiTxt(0x1810, {bytes.begin() + 16, bytes.end()})),
         kPropertyFileFormatText},
        {"other unit type", dir.Write("type.txt", TiTxt(0x1800, otherType)), kPropertyFileModelText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.SetNextFileName(c.path);
        dlg.OnLoadPropertyFile();
        ExpectOneWarning(c.text);
        EXPECT_EQ(dlg.m_block, shown);
        EXPECT_EQ(Screen(), screen);
    }
}

// Before any unit has been read the block is all 0xFF, and so is its type.
TEST_F(FileHandlersTest, UnreadBlockTakesOnlyFilesOfTypeFF)
{
    ShowBlock(UnreadPropertyBlock());
    PropertyBlock file = MakeValidBlock(random, kCurrentSensorType);
    prompter.SetNextFileName(dir.Write("typed.txt", TiTxt(0x1800, BytesOf(file))));
    dlg.OnLoadPropertyFile();
    ExpectOneWarning(kPropertyFileModelText);
    EXPECT_EQ(dlg.m_block, UnreadPropertyBlock());

    file[kUnitTypeOffset] = 0xFF;
    prompter.SetNextFileName(dir.Write("untyped.txt", TiTxt(0x1800, BytesOf(file))));
    dlg.OnLoadPropertyFile();
    EXPECT_EQ(Status(), kPropertyFileLoadedText);
    EXPECT_EQ(dlg.m_block[0], file[0]);
    EXPECT_EQ(dlg.m_block[kUnitVersionOffset], 0xFF);
}

TEST_F(FileHandlersTest, CancelledDialogsChangeNothing)
{
    const PropertyBlock shown = MakeValidBlock(random, kCurrentSensorType);
    ShowBlock(shown);
    const ScreenState screen = Screen();
    ops.SetText(kStatusLineId, "an earlier text");
    prompter.SetNextFileName(std::nullopt);
    dlg.OnLoadPropertyFile();
    // The handler clears the earlier text even though nothing was loaded.
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(dlg.m_block, shown);
    EXPECT_EQ(Screen(), screen);

    ops.SetText(kStatusLineId, "an earlier text");
    prompter.SetNextFileName(std::nullopt);
    dlg.OnSavePropertyFile();
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(prompter.FileRequests().size(), 2u);
    EXPECT_TRUE(prompter.Boxes().empty());
}

// Both file dialogs start in the folder of the property file last chosen in
// either, for as long as the program runs; a cancelled one changes nothing.
TEST_F(FileHandlersTest, FileDialogsStartInTheFolderLastUsed)
{
    const PropertyBlock shown = MakeValidBlock(random, kCurrentSensorType);
    ShowBlock(shown);
    std::filesystem::create_directories(dir.File("saves"));
    std::filesystem::create_directories(dir.File("loads"));
    const std::string loaded = dir.File("loads/unit.txt");
    prompter.SetNextFileName(dir.File("saves/unit.txt"));
    dlg.OnSavePropertyFile();
    // Loading needs a valid file in the second folder, and the save just made is one. Copying it
    // does not go through a file dialog, so it leaves the remembered folder alone.
    std::filesystem::copy_file(dir.File("saves/unit.txt"), loaded);
    prompter.SetNextFileName(loaded);
    dlg.OnLoadPropertyFile();
    prompter.SetNextFileName(std::nullopt);
    dlg.OnSavePropertyFile();
    prompter.SetNextFileName(std::nullopt);
    dlg.OnLoadPropertyFile();
    ASSERT_EQ(Status(), "");

    std::vector<std::string> folders;
    for (const FileDialogRequest& request : prompter.FileRequests()) folders.push_back(request.folder);
    // One folder per request: none yet for the save, then that save's folder for the load, then
    // the load's for the next save. The fourth is still the load's because the save before it was
    // cancelled.
    EXPECT_EQ(folders, (std::vector<std::string>{"", dir.File("saves"), dir.File("loads"), dir.File("loads")}));
    EXPECT_EQ(prompter.FileRequests()[1].initialName, "");
    EXPECT_EQ(prompter.FileRequests()[2].initialName, "property");
}

TEST_F(FileHandlersTest, RejectedEntryShowsNoFileDialog)
{
    ShowBlock(MakeValidBlock(random, kCurrentSensorType));
    ops.SetCheck(kGroupIdItem, true);
    // 300 is above 255, the most a byte holds. It is typed after ShowBlock, which would overwrite
    // it, and the save has to refuse it before asking for a file name.
    ops.SetText(kGroupIdEdit, "300");
    dlg.OnSavePropertyFile();
    EXPECT_TRUE(prompter.FileRequests().empty());
    ASSERT_EQ(prompter.Boxes().size(), 1u);
    EXPECT_EQ(prompter.Boxes()[0].text, kParseByteMessage);
    EXPECT_EQ(Status(), "");
}

TEST_F(FileHandlersTest, FailedSavesAreReportedAndLoseNothing)
{
    ShowBlock(MakeValidBlock(random, kCurrentSensorType));
    const std::string oldText = "the file that was there\r\n";
    const std::string old = dir.Write("old.txt", oldText);

    // The data write fails once the new file exists.
    prompter.SetNextFileName(old);
    {
        // The block's 256 bytes take at least 512 hex digits as text, so a limit of 100 bytes
        // stops the write part way. The braces end the limit before the file is read back and the
        // next save runs.
        FileSizeLimit limit(100);
        dlg.OnSavePropertyFile();
    }
    ExpectOneWarning(kPropertyFileSaveFailedText);
    EXPECT_EQ(ReadWholeFile(old), oldText);

    // No file can be created inside a file.
    prompter.SetNextFileName(old + "/property.txt");
    dlg.OnSavePropertyFile();
    ExpectOneWarning(kPropertyFileSaveFailedText);
    EXPECT_EQ(ReadWholeFile(old), oldText);
}

}  // namespace
