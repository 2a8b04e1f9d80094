// unitsetter-cli support: the archive read back member by member, with a
// unit and its record, and with neither.

#include <gtest/gtest.h>

#include <filesystem>

#include "cli_commands.h"
#include "e2e/e2e_support.h"
#include "e2e/trace_file.h"
#include "files/property_file_writer.h"
#include "record/record_store.h"
#include "support/tar_gz_members.h"
#include "support/temp_dir.h"

namespace {

constexpr char kFolder[] = "unitsetter-support/";

class Support : public ::testing::Test {
protected:
    // Runs support with args after -o and returns the archive's members.
    std::vector<ArchiveMember> Bundle(const std::vector<std::string>& args, e2e::CliRun* run = nullptr)
    {
        const std::string path = files.File("bundle.tar.gz");
        std::vector<std::string> full = {"--bus", bus.dir.Path(), "support", "-o", path};
        full.insert(full.end(), args.begin(), args.end());
        const e2e::CliRun done = e2e::RunCliArgs(full);
        if (run) *run = done;
        EXPECT_EQ(done.status, kCliOk) << done.err;
        EXPECT_EQ(done.out.substr(0, done.out.find('\n')), "support bundle saved: " + path);
        std::string why;
        std::vector<ArchiveMember> members = ReadTarGz(path, why);
        EXPECT_FALSE(members.empty()) << why;
        return members;
    }

    static std::string Member(const std::vector<ArchiveMember>& members, const std::string& name)
    {
        for (const ArchiveMember& member : members) {
            if (member.name == kFolder + name) return member.contents;
        }
        ADD_FAILURE() << "no member " << name;
        return "";
    }

    // The members but the udev rules, which only a machine with the package has.
    static std::vector<std::string> Names(const std::vector<ArchiveMember>& members)
    {
        std::vector<std::string> names;
        for (const ArchiveMember& member : members) {
            const std::string name = member.name.substr(std::string(kFolder).size());
            if (name.rfind("udev-rules/", 0) != 0) names.push_back(name);
        }
        return names;
    }

    static bool Says(const std::string& index, const std::string& line)
    {
        return index.find("\n" + line + "\n") != std::string::npos;
    }

    e2e::SimulatedBus bus;
    TempDir files;
};

TEST_F(Support, OneUnitGivesItsBlockWithTheReadsTraceAndItsRecord)
{
    unitsim::UnitConfig config;
    config.serial = "A1";
    config.block = e2e::CountingBlock();
    ASSERT_EQ(bus.sim.AddUnit(config), "A1");
    const std::string db = files.File("record.db");
    {
        std::string error;
        const std::unique_ptr<RecordStore> store = OpenRecordStore(db, error);
        ASSERT_TRUE(store) << error;
        for (const char* serial : {"A1", "B2", "A1"}) {
            ProvisionAttempt attempt;
            attempt.time = "2026-12-15T18:00:00Z";
            attempt.station = "bench-1";
            attempt.serial = serial;
            attempt.outcome = "ok";
            ASSERT_TRUE(store->AddAttempt(attempt, error)) << error;
        }
    }
    const std::string given = files.Write("field.trace", "# 2024-03-09 14:05:07.000112 trace started, pid 4242\n");
    const std::string userTrace = files.File("user.trace");
    const std::string path = files.File("bundle.tar.gz");

    const e2e::CliRun run = e2e::RunCliArgs({"--bus", bus.dir.Path(), "--trace", userTrace, "support", "-o", path,
                                             "--db", db, "--trace-file", given});
    ASSERT_EQ(run.status, kCliOk) << run.err;
    const std::string saved = "support bundle saved: " + path + "\n";
    EXPECT_EQ(run.out.substr(0, saved.size()), saved);
    // Where the package is not installed, the rule is all that is missing.
    const std::string rest = run.out.substr(std::min(saved.size(), run.out.size()));
    EXPECT_TRUE(rest.empty() || (rest.rfind("not included: udev rule: ", 0) == 0 && rest.find('\n') == rest.size() - 1))
        << rest;
    std::string why;
    const std::vector<ArchiveMember> members = ReadTarGz(path, why);
    ASSERT_FALSE(members.empty()) << why;
    EXPECT_EQ(members.front().name, std::string(kFolder) + "index.txt");
    EXPECT_EQ(Names(members), (std::vector<std::string>{"index.txt", "os-release", "interfaces.txt", "list.txt",
                                                        "block.txt", "block-read.trace", "record.json",
                                                        "given-trace.txt"}));

    const std::string index = Member(members, "index.txt");
    EXPECT_TRUE(Says(index, "block: block.txt, read afresh from unit \"A1\"")) << index;
    EXPECT_TRUE(Says(index, "record: record.json: 2 attempts for unit \"A1\" in " + db +
                                " (as 'history SERIAL --json' prints them)"))
        << index;
    EXPECT_TRUE(Says(index, "given trace: given-trace.txt: " + given + " as it is, 53 bytes")) << index;
    EXPECT_NE(index.find("\nprogram: unitsetter-cli "), std::string::npos) << index;
    EXPECT_NE(index.find("\nunit IDs: vendor 0x1209, product 0x0001"), std::string::npos) << index;
    EXPECT_NE(index.find("\nkernel: Linux "), std::string::npos) << index;

    EXPECT_EQ(Member(members, "block.txt"), FormatPropertyFile(e2e::CountingBlock()));
    EXPECT_EQ(Member(members, "list.txt"), "units: 1\ninterfaces per unit: 1\nslot 0: A1\n");
    // The serial number as opening the interface told it, and the bus entry's own mode.
    const std::string interfaces = Member(members, "interfaces.txt");
    EXPECT_EQ(interfaces.rfind("1209_0001_A1-0.hid\n  IDs 0x1209:0x0001 (a unit), serial \"A1\", interface none, "
                               "port 1209_0001_A1-0.hid\n  detection: opened\n  node s",
                               0),
              0u)
        << interfaces;
    EXPECT_EQ(Member(members, "given-trace.txt"), ReadWholeFile(given));
    const std::string record = Member(members, "record.json");
    const auto attemptsOf = [&](const std::string& serial) {
        std::size_t count = 0;
        for (auto at = record.find("\"serial\":\"" + serial + "\""); at != std::string::npos;
             at = record.find("\"serial\":\"" + serial + "\"", at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_EQ(attemptsOf("A1"), 2u) << record;
    EXPECT_EQ(attemptsOf("B2"), 0u) << record;

    const std::string readTrace = files.Write("read.trace", Member(members, "block-read.trace"));
    const e2e::Trace traced = e2e::ReadTrace(readTrace);
    ASSERT_EQ(traced.frames.size(), 16u);
    EXPECT_EQ(traced.frames[0].kind, "send");
    EXPECT_EQ(traced.frames[15].kind, "recv");
    // The user's own trace goes on around the bundle's read.
    const e2e::Trace user = e2e::ReadTrace(userTrace);
    EXPECT_TRUE(user.frames.empty());
    EXPECT_EQ(user.comments.size(), 4u);

    // Reads only.
    const auto requests = bus.sim.Requests("A1");
    EXPECT_EQ(requests.size(), 8u);
    for (const auto& request : requests) EXPECT_EQ(request.frame[0], 0x11);
}

TEST_F(Support, WithoutUnitOrRecordItStillSucceedsAndSaysWhatIsMissing)
{
    e2e::CliRun run;
    const std::vector<ArchiveMember> members = Bundle({}, &run);
    EXPECT_EQ(Names(members), (std::vector<std::string>{"index.txt", "os-release", "interfaces.txt", "list.txt"}));
    const std::string index = Member(members, "index.txt");
    const std::string noUnit = "units connected: 0; one that may be opened is wanted";
    EXPECT_TRUE(Says(index, "block: not included: " + noUnit)) << index;
    EXPECT_TRUE(Says(index, "record: not included: " + noUnit + " to name its serial number")) << index;
    EXPECT_TRUE(Says(index, "given trace: none (--trace-file FILE adds one)")) << index;
    EXPECT_NE(run.out.find("\nnot included: block: " + noUnit + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(Member(members, "interfaces.txt"), "no HID interface\n");

    // Its own file is the one thing it fails for.
    const std::string nowhere = files.File("missing/bundle.tar.gz");
    run = e2e::RunCliArgs({"--bus", bus.dir.Path(), "support", "-o", nowhere});
    EXPECT_EQ(run.status, kCliFailed);
    EXPECT_EQ(run.err.rfind("the support bundle cannot be saved: " + nowhere + " (", 0), 0u) << run.err;
    EXPECT_FALSE(std::filesystem::exists(files.File("missing")));
}

TEST_F(Support, RecordThatIsNotThereOrNotReachableIsNamedButNeverMadeNorItsPasswordShown)
{
    ASSERT_EQ(bus.Add("A1"), "A1");
    const std::string absent = files.File("absent.db");
    struct Case {
        std::string db;
        std::string said;
    };
    const Case cases[] = {
        {absent, "record: not included: no record to read: " + absent + ": "},
        // Nothing listens on port 1: refused at once.
        {"postgresql://provision:sekret@127.0.0.1:1/units",
         "record: not included: the record cannot be opened: postgresql://provision@127.0.0.1:1/units: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db);
        e2e::CliRun run;
        const std::vector<ArchiveMember> members = Bundle({"--db", c.db}, &run);
        const std::string index = Member(members, "index.txt");
        EXPECT_NE(index.find("\n" + c.said), std::string::npos) << index;
        EXPECT_EQ(run.out.find("sekret") + run.err.find("sekret"), 2 * std::string::npos);
        for (const ArchiveMember& member : members) {
            EXPECT_EQ(member.contents.find("sekret"), std::string::npos) << member.name;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(absent));
}

}  // namespace
