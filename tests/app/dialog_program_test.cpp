// The dialog program's start, as main runs it: its options, the simulated
// unit that --simulate serves (read back through the program's own link),
// the trace, and the dialog opening on a unit served from a property file.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dialog_program.h"
#include "files/property_file_texts.h"
#include "files/property_file_writer.h"
#include "operations/dialog_on_bus.h"
#include "operations/operation_texts.h"
#include "protocol/commands.h"
#include "support/counting_block.h"
#include "support/temp_dir.h"

namespace {

const std::string kGoldenSrec = std::string(UNITSETTER_TESTS_DIR) + "/files/data/counting_block.srec";

// A block a screen accepts.
PropertyBlock PlausibleBlock(std::uint8_t unitType, std::uint8_t unitId)
{
    // The simulator has a block type of its own, so its bytes are copied over into the program's
    // type, which lets the tests compare whole blocks.
    const unitsim::Block plausible = unitsim::PlausibleBlock(unitType, unitId);
    PropertyBlock block;
    std::copy(plausible.begin(), plausible.end(), block.begin());
    return block;
}

class DialogProgramStart : public ::testing::Test {
protected:
    // The watcher factory and the HID backend are global and would carry over into the next test.
    // This body runs before the members are destroyed, so both are reset while the program they
    // were set up from still exists.
    ~DialogProgramStart() override
    {
        theApp.m_makeDeviceWatcher = MakeHidrawWatcher;
        InstallHidBackend(nullptr);
    }

    // Starts afresh, as a new run of the program.
    int Prepare(const std::vector<std::string>& args)
    {
        // A new program object drops all that an earlier call in the same test had set, and the
        // emptied streams let the tests check how this run's output begins.
        program = std::make_unique<DialogProgram>();
        out.str("");
        err.str("");
        return PrepareDialogProgram(args, *program, out, err);
    }

    // The block the one unit on the program's bus answers with, read through
    // the program's link and protocol.
    std::optional<PropertyBlock> ReadServedBlock()
    {
        // The backend has to be installed before detection, which looks for units through it.
        InstallDialogBackend(*program);
        const UnitDetection detection = DetectConnectedUnits();
        // None or several units both count as a failure, because the caller expects the one
        // simulated unit.
        if (detection.unitCount != 1) return std::nullopt;
        UnitLink link;
        link.readTimeoutMs = 300;
        link.writeTimeoutMs = 50;
        if (OpenUnit(detection.interfacesPerUnit, detection.units.slots[0], link, detection.unitCount) != OPEN_OK) {
            return std::nullopt;
        }
        PropertyBlock block = UnreadPropertyBlock();
        std::atomic<int> stop{0};
        std::string errorText;
        // The result is kept so that the unit is closed whether or not the read worked; the empty
        // optional is returned only after that.
        const bool read = ReadPropertyBlock(link, block, &stop, errorText);
        CloseUnit(link);
        return read ? std::optional(block) : std::nullopt;
    }

    std::unique_ptr<DialogProgram> program;
    std::ostringstream out;
    std::ostringstream err;
    TempDir files;
};

TEST_F(DialogProgramStart, HelpAndUsageErrors)
{
    EXPECT_EQ(Prepare({"--help"}), 0);
    EXPECT_NE(out.str().find("--simulate [FILE | TYPE]"), std::string::npos);
    EXPECT_NE(out.str().find("--trace FILE"), std::string::npos);

    // --bus and --simulate exclude each other in either order, --trace does not take a following
    // option for its file name, and --help is accepted only by itself.
    const std::vector<std::vector<std::string>> wrong = {
        {"--bogus"}, {"--bus"}, {"--bus", "/tmp/b", "--simulate"}, {"--simulate", "--bus", "/tmp/b"},
        {"--trace"}, {"--trace", "--simulate"}, {"--help", "--simulate"},
    };
    for (const auto& args : wrong) {
        SCOPED_TRACE(args.front() + " ... (" + std::to_string(args.size()) + " words)");
        // Wrong usage gives 2 and the usage text, while a word that --simulate cannot serve gives
        // 1 and a message of its own, as a later test checks.
        EXPECT_EQ(Prepare(args), 2);
        EXPECT_EQ(err.str().rfind("usage: unitsetter", 0), 0u);
        EXPECT_FALSE(program->simulator);
    }
}

TEST_F(DialogProgramStart, BusOrUsbWithoutSimulation)
{
    EXPECT_EQ(Prepare({}), kDialogGoOn);
    EXPECT_EQ(program->busDir, "");
    EXPECT_EQ(Prepare({"--bus", "/tmp/some-bus"}), kDialogGoOn);
    EXPECT_EQ(program->busDir, "/tmp/some-bus");
    EXPECT_FALSE(program->simulator);
    // Only a simulated run gives up the single instance; a run on USB or on a given bus keeps it.
    EXPECT_TRUE(program->singleInstance);
}

TEST_F(DialogProgramStart, SimulateServesAPlausibleUnitOfTheDefaultType)
{
    ASSERT_EQ(Prepare({"--simulate"}), kDialogGoOn);
    ASSERT_TRUE(program->simulator);
    EXPECT_NE(program->busDir, "");
    EXPECT_FALSE(program->singleInstance) << "a dialog on a unit of its own opens beside the session's";
    const auto block = ReadServedBlock();
    ASSERT_TRUE(block);
    // Byte 16 holds the unit type, and 0x01 is the type served when --simulate gets no value.
    EXPECT_EQ((*block)[16], 0x01);
}

TEST_F(DialogProgramStart, SimulateFileServesTheFilesBlock)
{
    const PropertyBlock written = PlausibleBlock(0x22, 42);
    const std::string tiTxt = files.Write("site.txt", FormatPropertyFile(written));
    // One file comes from the program's own writer and one is a stored S-record, so both formats
    // go through the same loading path.
    const std::pair<std::string, PropertyBlock> cases[] = {
        {tiTxt, written},
        {kGoldenSrec, CountingBlock()},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        ASSERT_EQ(Prepare({"--simulate", path}), kDialogGoOn) << err.str();
        // Every byte, the version number too: the unit is the file's.
        EXPECT_EQ(ReadServedBlock(), expected);
    }
}

TEST_F(DialogProgramStart, SimulateTypeServesAFreshBlockOfThatType)
{
    // Decimal and hexadecimal are both read, with the prefix and digits in either case, and 0 and
    // 255 are the ends of the range. 34 and 0x22 are the same type.
    const std::pair<std::string, int> cases[] = {{"34", 34}, {"0x22", 0x22}, {"0XfE", 0xFE}, {"0", 0}, {"255", 255}};
    for (const auto& [word, type] : cases) {
        SCOPED_TRACE(word);
        ASSERT_EQ(Prepare({"--simulate", word}), kDialogGoOn) << err.str();
        const auto block = ReadServedBlock();
        ASSERT_TRUE(block);
        EXPECT_EQ((*block)[16], type);
        // The whole block is compared: a type alone serves a plausible block with unit ID 1.
        EXPECT_EQ(*block, PlausibleBlock(static_cast<std::uint8_t>(type), 1));
    }
}

TEST_F(DialogProgramStart, SimulateRefusesWhatIsNeitherALoadableFileNorAType)
{
    PropertyBlock block = CountingBlock();
    std::string shortImage = FormatPropertyFile(block);
    // The counting block ends in FF, just before the line with q that closes the file. Removing
    // those two digits leaves the file well formed but one byte short.
    shortImage.replace(shortImage.find("FF\r\nq"), 2, "");  // 255 bytes
    struct Case {
        std::string word;
        std::string message;
    };
    // What exists is treated as a file and fails with a file message; a name that does not exist
    // is tried as a type. 256 and 0x100 do not fit in a byte, and 0x has no digits.
    const Case cases[] = {
        {files.Write("short.txt", shortImage), kPropertyFileFormatText},
        {files.Write("words.txt", "@1800\nhello\n"), kPropertyFileReadFailedText},
        {files.Path(), kPropertyFileReadFailedText},
        {files.File("missing.txt"), "neither an existing property file nor a unit type"},
        {"256", "neither"}, {"0x100", "neither"}, {"-1", "neither"}, {"0x", "neither"}, {"", "neither"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.word + "'");
        EXPECT_EQ(Prepare({"--simulate", c.word}), 1);
        EXPECT_EQ(err.str().rfind("--simulate: ", 0), 0u) << err.str();
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_FALSE(program->simulator);
    }
}

TEST_F(DialogProgramStart, TraceRecordsTheFramesOfARead)
{
    const std::string trace = files.File("trace.txt");
    // --simulate may stand without a value, so the --trace after it must be read as the next
    // option and not as the file to serve.
    ASSERT_EQ(Prepare({"--simulate", "--trace", trace}), kDialogGoOn);
    ASSERT_TRUE(ReadServedBlock());
    // The trace is stopped before its file is opened for counting, so that the counts are taken
    // from a finished trace.
    StopFrameTrace();
    std::ifstream in(trace);
    int sent = 0;
    int received = 0;
    for (std::string line; std::getline(in, line);) {
        sent += line.find(" send seq=") != std::string::npos ? 1 : 0;
        received += line.find(" recv seq=") != std::string::npos ? 1 : 0;
    }
    // Reading the block takes eight exchanges, each with one frame sent and one received; a frame
    // sent again would raise the count.
    EXPECT_EQ(sent, 8);
    EXPECT_EQ(received, 8);
}

class DialogOnSimulatedFile : public ops_test::DialogOnBus {
protected:
    // The dialog goes before the unit it works with.
    ~DialogOnSimulatedFile() override
    {
        // The dialog is held by the base class, whose members are destroyed after this class's
        // own. Without these resets it would outlive program, and with that the simulated unit.
        status.reset();
        dlg.reset();
    }
    DialogProgram program;
    TempDir files;
};

TEST_F(DialogOnSimulatedFile, OpensWithTheFilesValues)
{
    const PropertyBlock written = PlausibleBlock(0x01, 42);
    const std::string path = files.Write("site.txt", FormatPropertyFile(written));
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(PrepareDialogProgram({"--simulate", path}, program, out, err), kDialogGoOn) << err.str();
    InstallDialogBackend(program);
    OpenDialog();
    // The dialog starts reading the unit when it opens, so the checks have to wait until that read
    // is over.
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Text(kStatusLineId), kReadSucceededText);
    EXPECT_EQ(dlg->m_block, written);
    EXPECT_EQ(Text(1087), "42");  // the unit ID
}

}  // namespace
