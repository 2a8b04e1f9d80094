// unitsetter-cli against the simulator: output forms, texts and exit codes,
// in-process through its subcommand functions and as a program.

#include <gtest/gtest.h>

#include "support/recording_clock.h"

#include <signal.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "cli_commands.h"
#include "e2e/e2e_support.h"
#include "files/property_file_texts.h"
#include "form/unit_types.h"
#include "protocol/commands.h"
#include "support/fake_hid.h"
#include "support/temp_dir.h"

namespace {

using e2e::CliRun;

// Without a stop the command has to end by itself, which suits everything here but watch.
CliRun RunArgs(std::vector<std::string> args, CliStop* stop = nullptr) { return e2e::RunCliArgs(std::move(args), stop); }

class Cli : public ::testing::Test {
protected:
    TempDir dir;
    unitsim::Simulator sim{dir.Path()};

    // The backend is set for the whole process; without this, one made for this test's directory
    // could carry over to the next test.
    void TearDown() override { InstallHidBackend(nullptr); }
    // Every unit holds the counting block, so what a read must print is known in advance. A unit
    // without a serial needs a label, by which the simulator can tell it from others.
    std::string Add(const std::string& serial, int interfaces = 1, const std::string& label = "")
    {
        unitsim::UnitConfig config;
        config.serial = serial;
        config.label = label;
        config.interfaces = interfaces;
        config.block = e2e::CountingBlock();
        return sim.AddUnit(config);
    }
    // command is passed as a single argument and is not split at spaces; a command with options
    // goes through RunArgs.
    CliRun RunOnBus(const std::string& command) { return RunArgs({"--bus", dir.Path(), command}); }

    // The command line waits as the read operation does; the retry pauses
    // need not be taken here.
    RecordingClock clock;
};

// Interfaces are not counted as units: A1 with two of them fills one slot. Two units without
// serials still get a slot each, and their lines end right after the colon.
TEST_F(Cli, ListForms)
{
    EXPECT_EQ(RunOnBus("list").out, "units: 0\ninterfaces per unit: 0\n");

    Add("A1", 2);
    auto run = RunOnBus("list");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "units: 1\ninterfaces per unit: 2\nslot 0: A1\n");
    EXPECT_EQ(run.err, "");

    // Unplugged, A1 drops out of the listing, so the two units without serials start at slot 0.
    sim.Unplug("A1");
    Add("", 2, "u1");
    Add("", 2, "u2");
    EXPECT_EQ(RunOnBus("list").out, "units: 2\ninterfaces per unit: 2\nslot 0:\nslot 1:\n");
}

TEST_F(Cli, ListShowsSerialsAsUtf8)
{
    unitsim::UnitConfig config;
    config.label = "jp";
    config.serial = "ユニット1";
    // An empty name would mean that no unit was added, and the listing would then fail for the
    // wrong reason.
    ASSERT_FALSE(sim.AddUnit(config).empty());
    EXPECT_EQ(RunOnBus("list").out, "units: 1\ninterfaces per unit: 1\nslot 0: ユニット1\n");
}

// The saved property file of e2e::CountingBlock(), as the dialog writes it.
std::string CountingBlockFile()
{
    // TI-TXT: the start address after an @, the bytes in hexadecimal, and a q as the end mark. The
    // lines end in CR LF on every platform.
    std::string expected = "@1800\r\n";
    const auto block = e2e::CountingBlock();
    char pair[4];
    for (std::size_t i = 0; i < 256; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", block[i]);
        expected += pair;
        // A line ends after bytes 15, 31 and so on, with no space before the line end. Byte 255
        // also ends one, so the q starts a line of its own.
        expected += i % 16 == 15 ? "\r\n" : " ";
    }
    return expected + "q\r\n";
}

TEST_F(Cli, ReadPrintsTheBlockAsTiTxt)
{
    Add("A1");
    const auto run = RunOnBus("read");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, CountingBlockFile());

    // Read as the read operation does: eight requests on one link.
    const auto requests = sim.Requests("A1");
    ASSERT_EQ(requests.size(), 8u);
    // The last of the eight requests starts at 0xE0, which is 224 or 7 times 32: the 256 bytes are
    // read in pieces of 32.
    EXPECT_EQ(requests[7].frame[3], 0xE0);
}

TEST_F(Cli, ReadSavesTheFileTheDialogSaves)
{
    Add("A1");
    TempDir files;
    // The target exists already, so the comparison below also shows that saving replaces the old
    // content entirely.
    const std::string target = files.Write("unit.txt", "an older file");
    auto run = RunArgs({"--bus", dir.Path(), "read", "-o", target});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(kPropertyFileSavedText) + "\n");
    EXPECT_EQ(ReadWholeFile(target), CountingBlockFile());

    // Where nothing can be written, nothing is lost.
    run = RunArgs({"--bus", dir.Path(), "read", "-o", target + "/inner.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(kPropertyFileSaveFailedText, 0), 0u) << run.err;
    EXPECT_EQ(ReadWholeFile(target), CountingBlockFile());
}

TEST_F(Cli, CheckSaysWhatTheFileHolds)
{
    TempDir files;
    const struct {
        std::string path;
        int status;
        std::string line;  // on standard output for 0, standard error for 1
    } cases[] = {
        {files.Write("unit.txt", CountingBlockFile()), 0,
         ": 1 segment at 0x1800, 256 bytes, unit type " + UnitTypeText(e2e::CountingBlock()[16]) + "\n"},
        {files.Write("short.txt", "@1800\n00 01\n@1900\n02\n"), 1,
         std::string(": ") + kPropertyFileFormatText + " (2 segments, the first at 0x1800, 3 bytes)\n"},
        {files.Write("broken.txt", "@1800\n00  01\n"), 1,
         std::string(": ") + kPropertyFileReadFailedText + " (line 2 breaks the format)\n"},
        {files.File("missing.txt"), 1, std::string(": ") + kPropertyFileReadFailedText + " (cannot open: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto run = RunArgs({"check", c.path});
        EXPECT_EQ(run.status, c.status);
        const std::string& said = c.status == 0 ? run.out : run.err;
        EXPECT_EQ(said.rfind(c.path + c.line, 0), 0u) << said;
        // The other stream stays empty, so a script can tell a verdict from an error by the stream
        // alone.
        EXPECT_EQ((c.status == 0 ? run.err : run.out), "");
    }
    EXPECT_EQ(RunArgs({"check"}).status, 2);
    EXPECT_EQ(RunArgs({"check", "a.txt", "b.txt"}).status, 2);
}

// The outcome is the unit's own answer: when it refuses, the text goes to standard error and
// nothing is printed that could pass for success.
TEST_F(Cli, ResetReportsTheUnitsAnswer)
{
    Add("A1");
    auto run = RunOnBus("reset");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "ファンクションボードのリセットが完了しました。\n");

    sim.SetFault("A1", unitsim::Fault::RefuseReset, unitsim::FaultOn());
    run = RunOnBus("reset");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string(kResetRefusedText) + "\n");
}

// With none or with several units there is no single one to act on, so both commands stop with the
// number found.
TEST_F(Cli, ReadAndResetNeedExactlyOneUnit)
{
    for (const char* command : {"read", "reset"}) {
        SCOPED_TRACE(command);
        auto run = RunOnBus(command);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("0 個のユニットが存在します。", 0), 0u) << run.err;
    }
    Add("A1");
    Add("B2");
    for (const char* command : {"read", "reset"}) {
        SCOPED_TRACE(command);
        auto run = RunOnBus(command);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("2 個のユニットが存在します。", 0), 0u) << run.err;
        // Having found two units, the command asks neither the first nor a chosen one; A1 receives
        // no request.
        EXPECT_TRUE(sim.Requests("A1").empty());
    }
}

// Takes no pause and notes every wait for a unit's report that is asked of
// it, as the operations ask for them.
class IoTimeoutClock final : public Clock {
public:
    IoTimeoutClock() { InstallClock(this); }
    ~IoTimeoutClock() override { InstallClock(nullptr); }
    void Sleep(std::chrono::milliseconds) override {}
    std::chrono::milliseconds IoTimeout(std::chrono::milliseconds wanted) override
    {
        std::lock_guard lock(m_mutex);
        m_asked.push_back(wanted.count());
        return wanted;
    }
    std::vector<long> Asked()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_asked, {});
    }

private:
    std::mutex m_mutex;
    std::vector<long> m_asked;
};

// read and reset wait as the dialog's operations do, through the clock that
// tests replace.
TEST(CliTimeouts, ReadAndResetTakeTheOperationsTimeOutsThroughTheClock)
{
    e2e::SimulatedBus bus;
    bus.Add("A1");
    IoTimeoutClock clock;
    EXPECT_EQ(RunArgs({"--bus", bus.dir.Path(), "read"}).status, 0);
    EXPECT_EQ(clock.Asked(), (std::vector<long>{300, 50}));
    EXPECT_EQ(RunArgs({"--bus", bus.dir.Path(), "reset"}).status, 0);
    EXPECT_EQ(clock.Asked(), (std::vector<long>{50, 500}));
}

// A unit plugged in before its access rule stays closed to the user; the
// unit beside it must not be taken for the one connected unit.
TEST(CliAccess, AUnitThatMayNotBeOpenedIsNamedAndRefusesTheOther)
{
    // Stands in for the HID backend within this test, because a denied open is forced here by the
    // fake interface and not by file permissions.
    fakehid::ScopedFakeBackend backend;
    fakehid::FakeInterface denied;
    denied.path = "/dev/hidraw0";
    denied.serial = u"A1";
    denied.forcedOpenError = OpenError::AccessDenied;
    backend->Add(denied);
    fakehid::FakeInterface open;
    open.path = "/dev/hidraw1";
    open.serial = u"B2";
    backend->Add(open);

    UnitDetection detection;
    std::ostringstream err;
    EXPECT_FALSE(DetectTheOneUnit(detection, err));
    // The closed unit counts although it cannot be opened; otherwise B2 would be taken for the
    // only one.
    EXPECT_EQ(err.str().rfind("2 個のユニットが存在します。", 0), 0u) << err.str();
    EXPECT_NE(err.str().find("\n/dev/hidraw0: アクセス権がありません"), std::string::npos) << err.str();
    // Just the unit that needs attention is named by its path; the one that opened is left out.
    EXPECT_EQ(err.str().find("/dev/hidraw1"), std::string::npos) << err.str();
}

TEST_F(Cli, FailuresPrintTheirTextAlone)
{
    Add("A1");
    sim.SetFault("A1", unitsim::Fault::HeldExclusively, unitsim::FaultOn());
    // Held elsewhere, the unit is not listed at all.
    EXPECT_EQ(RunOnBus("read").status, 1);
    // The first fault has to go, or the unit would stay hidden and the next read would fail before
    // it had begun.
    sim.ClearFaults("A1");

    sim.SetFault("A1", unitsim::Fault::UnplugAfter, unitsim::FaultOn(1));
    const auto run = RunOnBus("read");
    EXPECT_EQ(run.status, 1);
    // The unit leaves in the middle of the read. The pieces that had arrived are not printed, so
    // standard output holds a whole block or nothing.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "エラーが発生したか、ユーザー操作によって中断されました\n");
}

TEST_F(Cli, UsageErrorsAndHelp)
{
    const std::vector<std::vector<std::string>> usageErrors = {
        {},
        {"frobnicate"},
        {"--bus"},
        {"--verbose", "list"},
        {"--bus", dir.Path(), "read", "now"},
        {"--bus", dir.Path(), "list", "--all"},
        {"--bus", dir.Path(), "read", "-o"},
        {"--bus", dir.Path(), "read", "-x", "file.txt"},
        {"check", "--json"},
        {"check", "a.txt", "--verbose"},
        {"--bus", dir.Path() + "/missing", "list"},
    };
    for (const auto& args : usageErrors) {
        const auto run = RunArgs(args);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
        EXPECT_NE(run.err.find("usage: unitsetter-cli"), std::string::npos);
        EXPECT_EQ(run.out, "");
    }
    // The error names what is wrong.
    EXPECT_EQ(RunArgs({"check", "a.txt", "--verbose"}).err.rfind("unknown option '--verbose'\n", 0), 0u);
    EXPECT_EQ(RunArgs({"--bus", dir.Path() + "/missing", "list"}).err.rfind("--bus " + dir.Path() + "/missing: no such directory\n", 0), 0u);
    const std::vector<std::vector<std::string>> helps = {
        {"--help"}, {"list", "--help"}, {"read", "--help"}, {"reset", "--help"}, {"watch", "--help"}, {"check", "--help"},
    };
    for (const auto& args : helps) {
        const auto run = RunArgs(args);
        EXPECT_EQ(run.status, 0) << ::testing::PrintToString(args);
        EXPECT_EQ(run.out.rfind("usage: unitsetter-cli", 0), 0u);
        EXPECT_EQ(run.err, "");
    }
    EXPECT_NE(RunArgs({"read", "--help"}).out.find("TI-TXT"), std::string::npos);
}

TEST_F(Cli, WatchReportsArrivalsAndRemovalsUntilStopped)
{
    Add("A1");
    e2e::UntilInterrupted watch(
        [&](std::ostream& out, std::ostream& err, CliStop* stop) { return RunCli({"--bus", dir.Path(), "watch"}, out, err, stop); });
    const std::string name = std::filesystem::path(sim.EntryPaths("A1")[0]).filename().string();
    // The watch begins some time after its thread starts: toggle until both
    // kinds of event have been seen.
    for (int i = 0; i < 200; ++i) {
        sim.Unplug("A1");
        sim.Plug("A1");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string text = watch.Out();
        if (text.find("left " + name + "\n") != std::string::npos &&
            text.find("arrived " + name + "\n") != std::string::npos) {
            break;
        }
    }
    EXPECT_EQ(watch.Finish(), 0);
    const std::string text = watch.Out();
    EXPECT_NE(text.find("left " + name + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("arrived " + name + "\n"), std::string::npos) << text;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line == "left " + name || line == "arrived " + name) << line;
    }
}

// A standard output that takes nothing, as a full disk or a closed pipe.
class RefusingOutput : public std::streambuf {
protected:
    // No buffer is set, so what is written comes straight to these two. The end-of-file value here
    // and the count of 0 below both put the stream into a failed state.
    int overflow(int) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST_F(Cli, OutputThatCannotBeWrittenIsAFailure)
{
    Add("A1");
    RefusingOutput refusing;
    for (const char* command : {"list", "read", "reset"}) {
        SCOPED_TRACE(command);
        std::ostream out(&refusing);
        std::ostringstream err;
        EXPECT_EQ(RunCli({"--bus", dir.Path(), command}, out, err), 1);
        EXPECT_NE(err.str(), "");
    }

    // Watching ends by itself once its lines have nowhere to go.
    e2e::UntilInterrupted watch([&](std::ostream&, std::ostream& err, CliStop* stop) {
        std::ostream out(&refusing);
        return RunCli({"--bus", dir.Path(), "watch"}, out, err, stop);
    });
    for (int i = 0; i < 200 && !watch.Ended(); ++i) {
        sim.Unplug("A1");
        sim.Plug("A1");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(watch.Finish(), 1);
}

// The programs themselves: exit codes and the streams they write to.
TEST_F(Cli, ProgramExitCodesAndStreams)
{
    // Runs the built program as a process, so that the status and both streams are those a shell
    // would see, not values returned by a function.
    auto run = e2e::RunProgram({UNITSETTER_CLI_PATH, "--bus", dir.Path(), "read"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("0 個"), std::string::npos);

    Add("A1");
    run = e2e::RunProgram({UNITSETTER_CLI_PATH, "--bus", dir.Path(), "list"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "units: 1\ninterfaces per unit: 1\nslot 0: A1\n");
    run = e2e::RunProgram({UNITSETTER_CLI_PATH, "--bus", dir.Path(), "read"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, CountingBlockFile());
    EXPECT_EQ(e2e::RunProgram({UNITSETTER_CLI_PATH, "nonsense"}).status, 2);
}

TEST(UnitsimProgram, ServesUntilTerminatedAndLeavesNothingBehind)
{
    TempDir dir;
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        ::execl(UNITSIM_PATH, UNITSIM_PATH, "--bus", dir.Path().c_str(), "--unit",
                "serial=A1,interfaces=2", "--unit", "label=E,type=0xFE", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    FILE* replies = ::fdopen(fromChild[0], "r");
    auto readLine = [&] {
        char line[512] = {};
        return std::fgets(line, sizeof line, replies) ? std::string(line) : std::string("<eof>");
    };
    std::string line;
    do {
        line = readLine();
    } while (line != "ready\n" && line != "<eof>");
    ASSERT_EQ(line, "ready\n");
    auto entries = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    };
    EXPECT_EQ(entries(), (std::set<std::string>{"1209_0001_A1-0.hid", "1209_0001_A1-1.hid",
                                                "1209_0001_E-0.hid"}));

    const std::string command = "unplug A1\n";
    ASSERT_EQ(::write(toChild[1], command.data(), command.size()), static_cast<ssize_t>(command.size()));
    EXPECT_EQ(readLine(), "unplugged A1\n");
    EXPECT_EQ(entries(), std::set<std::string>{"1209_0001_E-0.hid"});

    // The generated block of an Ethernet base, read through the program.
    InstallHidBackend(MakeVirtualBusBackend(dir.Path()));
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunCli({"--bus", dir.Path(), "read"}, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("\r\n01 65 3C 00 00 00 01 00 00 00 00 00 00 00 00 00\r\nFE 01"), std::string::npos)
        << out.str();
    InstallHidBackend(nullptr);

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(entries().empty());
    std::fclose(replies);
    ::close(toChild[1]);
}

}  // namespace
