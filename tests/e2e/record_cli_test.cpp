// The record through the command line: what names one, what reading it
// leaves behind (nothing), another user's links and journals beside it,
// passwords in messages, and text from a shared record on the terminal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "common/utf8.h"
#include "e2e/cli_items_fixture.h"
#include "record/record_store.h"
#include "record/sql_connection.h"
#include "support/postgres_cluster.h"

namespace {

using e2e::CliRun;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

class RecordCli : public CliItems {
protected:
    // Makes an SQLite record at path with one ok attempt of serial A1.
    static std::int64_t MakeRecord(const std::string& path, ProvisionAttempt attempt = {})
    {
        std::string error;
        const std::unique_ptr<RecordStore> store = OpenRecordStore(path, error);
        EXPECT_TRUE(store) << error;
        if (!store) return 0;
        if (attempt.serial.empty()) attempt.serial = "A1";
        if (attempt.time.empty()) attempt.time = "2026-12-15T18:00:00Z";
        if (attempt.outcome.empty()) attempt.outcome = "ok";
        if (!attempt.unitType) attempt.unitType = kTemperatureHumidityNode;
        attempt.blockAfter = unitsim::PlausibleBlock(kTemperatureHumidityNode, 7);
        EXPECT_TRUE(store->AddAttempt(attempt, error)) << error;
        return attempt.id;
    }

    // The names in a folder.
    static std::set<std::string> Entries(const std::string& folder)
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
        return names;
    }

    static mode_t Mode(const std::string& path)
    {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
};

// Runs work in the working folder folder and comes back.
void InFolder(const std::string& folder, const std::function<void()>& work)
{
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    work();
    std::filesystem::current_path(before);
}

// A mistyped scheme must not become an SQLite file named after the URI.
TEST_F(RecordCli, AUriOfAnyOtherSchemeIsAUsageErrorEverywhereADbIsTaken)
{
    const std::string site = BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 1));
    const std::string plan = files.Write("plan.csv", "unit-id\n11\n");
    TempDir work;
    for (const std::string uri : {"postgressql://provision:s3cret@dbhost/units", "mysql://dbhost/units",
                                  "sqlite://record.db"}) {
        const std::vector<std::vector<std::string>> commands = {
            {"history", "--db", uri},
            {"history", "A1", "--db", uri},
            {"plan", "status", "--db", uri},
            {"plan", "load", plan, "--db", uri},
            {"provision", site, "--items", "channel", "--db", uri},
        };
        for (const std::vector<std::string>& command : commands) {
            SCOPED_TRACE(command[0] + " " + uri);
            CliRun run;
            InFolder(work.Path(), [&] { run = Run(command); });
            EXPECT_EQ(run.status, kCliUsage) << run.err;
            EXPECT_NE(run.err.find("a shared record is named by a postgresql:// or postgres:// URI"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(run.err.find("s3cret"), std::string::npos) << run.err;
        }
    }
    EXPECT_TRUE(Entries(work.Path()).empty());
}

TEST_F(RecordCli, ReadingCommandsCreateNoRecordAndSaySoWhenThereIsNone)
{
    const std::string absent = files.File("nosuch.db");
    const std::string absentFolder = files.File("no/such/folder/record.db");
    for (const std::string& db : {absent, absentFolder}) {
        for (const std::vector<std::string>& command :
             std::vector<std::vector<std::string>>{{"history", "--db", db},
                                                   {"history", "A1", "--db", db},
                                                   {"history", "--block", "1", "--db", db},
                                                   {"plan", "status", "--db", db}}) {
            SCOPED_TRACE(command[0] + " " + db);
            const CliRun run = e2e::RunCliArgs(command);
            EXPECT_EQ(run.status, kCliFailed);
            EXPECT_NE(run.err.find("no record to read: " + db + ": there is no record there"), std::string::npos)
                << run.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(absent));
    EXPECT_FALSE(std::filesystem::exists(files.File("no")));

    // Writing commands create it, and say so; the next one finds it.
    const std::string plan = files.Write("plan.csv", "unit-id\n11\n");
    const CliRun load = e2e::RunCliArgs({"plan", "load", plan, "--db", absentFolder});
    EXPECT_EQ(load.status, kCliOk) << load.err;
    EXPECT_EQ(load.err, "a new record was created: " + absentFolder + "\n");
    const CliRun again = e2e::RunCliArgs({"plan", "load", plan, "--name", "second", "--db", absentFolder});
    EXPECT_EQ(again.status, kCliOk) << again.err;
    EXPECT_EQ(again.err, "");
    // The record holds what every unit was given: for its owner only.
    EXPECT_EQ(Mode(absentFolder), 0600u);
    for (const char* folder : {"no", "no/such", "no/such/folder"}) EXPECT_EQ(Mode(files.File(folder)), 0700u) << folder;
}

TEST_F(RecordCli, ReadingARecordChangesNotOneByteOfIt)
{
    const std::string db = files.File("record.db");
    const std::int64_t id = MakeRecord(db);
    const std::string before = ReadWholeFile(db);
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"history", "--db", db},
             {"history", "A1", "--json", "--db", db},
             {"history", "--block", std::to_string(id), "--db", db},
             {"plan", "status", "--db", db}}) {
        const CliRun run = e2e::RunCliArgs(command);
        EXPECT_EQ(run.status, kCliOk) << command[0] << ": " << run.err;
    }
    EXPECT_EQ(ReadWholeFile(db), before);
    EXPECT_EQ(Entries(files.Path()), (std::set<std::string>{"record.db"}));
}

// Runs work as user nobody in a child process (root can write any file):
// its exit status.
int AsNobody(const std::function<int()>& work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) ::_exit(99);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RecordCli, AReadOnlyRecordIsRead)
{
    if (::geteuid() != 0) GTEST_SKIP() << "a file that even its reader cannot write needs another user: root";
    TempDir folder;
    const std::string db = folder.File("record.db");
    MakeRecord(db);
    ASSERT_EQ(::chown(db.c_str(), kNobody, kNoGroup), 0);
    ASSERT_EQ(::chmod(db.c_str(), 0400), 0);
    ASSERT_EQ(::chown(folder.Path().c_str(), kNobody, kNoGroup), 0);
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0500), 0);
    const int status = AsNobody([&] {
        const CliRun history = e2e::RunCliArgs({"history", "A1", "--db", db});
        const CliRun plans = e2e::RunCliArgs({"plan", "status", "--db", db});
        const bool shown = history.out.find("\tA1\t0x01\tok") != std::string::npos;
        return history.status == kCliOk && plans.status == kCliOk && shown ? 0 : 10 + history.status;
    });
    ::chmod(folder.Path().c_str(), 0700);
    EXPECT_EQ(status, 0);
}

// In a shared sticky folder such as /tmp anyone may put a link, a journal
// or a database of their own where root's record is looked for.
class PlantedRecord : public RecordCli {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) GTEST_SKIP() << "planting another user's files needs root";
        ASSERT_EQ(::chmod(shared.Path().c_str(), 01777), 0);
    }

    // name in the shared folder, made another user's.
    std::string Plant(const std::string& name, const std::string& contents)
    {
        const std::string path = shared.Write(name, contents);
        EXPECT_EQ(::lchown(path.c_str(), kNobody, kNoGroup), 0);
        return path;
    }

    static void ExpectRefused(const CliRun& run, const std::string& says)
    {
        EXPECT_NE(run.status, kCliOk);
        EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
    }

    TempDir shared;
    TempDir own;
};

TEST_F(PlantedRecord, AnotherUsersLinkIsNotFollowed)
{
    const std::string target = own.Write("root-only", "kept\n");
    const std::string link = shared.File("x.db");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), kNobody, kNoGroup), 0);
    const std::string plan = files.Write("plan.csv", "unit-id\n11\n");
    ExpectRefused(e2e::RunCliArgs({"history", "--db", link}), "a link in a shared folder that belongs to another user");
    ExpectRefused(e2e::RunCliArgs({"plan", "load", plan, "--db", link}),
                  "a link in a shared folder that belongs to another user");
    EXPECT_EQ(ReadWholeFile(target), "kept\n");
    EXPECT_EQ(Entries(own.Path()), (std::set<std::string>{"root-only"}));
}

TEST_F(PlantedRecord, AnotherUsersRecordJournalOrWalIsRefused)
{
    const std::string db = shared.File("r.db");
    MakeRecord(db);
    const std::string kept = ReadWholeFile(db);
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        const std::string planted = Plant(std::string("r.db") + suffix, std::string(4096, '\x5A'));
        ExpectRefused(e2e::RunCliArgs({"history", "--db", db}), planted + ": belongs to another user");
        ExpectRefused(e2e::RunCliArgs({"plan", "load", files.Write("p.csv", "unit-id\n11\n"), "--db", db}),
                      planted + ": belongs to another user");
        ASSERT_EQ(::unlink(planted.c_str()), 0);
    }
    EXPECT_EQ(ReadWholeFile(db), kept);

    const std::string theirs = shared.File("theirs.db");
    MakeRecord(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNoGroup), 0);
    ExpectRefused(e2e::RunCliArgs({"history", "--db", theirs}), theirs + ": belongs to another user");
}

// A journal planted while a station has the record open would be played
// back into it at its next transaction.
TEST_F(PlantedRecord, AJournalPlantedWhileTheRecordIsOpenStopsItsUse)
{
    const std::string db = shared.File("r.db");
    std::string error;
    const std::unique_ptr<RecordStore> store = OpenRecordStore(db, error);
    ASSERT_TRUE(store) << error;
    std::vector<ProvisionAttempt> attempts;
    ASSERT_TRUE(store->History("", attempts, error)) << error;
    const std::string planted = Plant("r.db-journal", std::string(512, '\0'));
    EXPECT_FALSE(store->History("", attempts, error));
    EXPECT_NE(error.find(planted + ": belongs to another user"), std::string::npos) << error;
}

// What libpq would take for the password, or for a host or path that holds
// part of it, is in no message.
TEST_F(RecordCli, APasswordWithSlashQuestionMarkOrAtIsInNoMessage)
{
    const std::string socket = "host=" + files.File("no-server") + "&connect_timeout=2";
    const struct {
        std::string uri;
        std::vector<std::string> secrets;  // the password and what libpq would take of it
    } cases[] = {
        {"postgresql://provision:p@ss@nohost.invalid/units?connect_timeout=2", {"p@ss", "ss@nohost"}},
        {"postgresql://provision:pa/ss@nohost.invalid/units?connect_timeout=2", {"pa/ss", "\"pa\"", "ss@"}},
        {"postgresql://provision:pa?ss@/units?" + socket, {"pa?ss"}},
        {"postgres://provision:p%40ss%2Fw@/units?" + socket, {"p%40ss%2Fw", "p@ss/w"}},
        {"postgresql://provision@/units?password=a@b/c?d&" + socket, {"a@b/c?d"}},
    };
    for (const auto& c : cases) {
        for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
                 {"history", "--db", c.uri}, {"plan", "status", "--db", c.uri}}) {
            SCOPED_TRACE(c.uri);
            const CliRun run = e2e::RunCliArgs(command);
            EXPECT_EQ(run.status, kCliUsage) << run.err;
            EXPECT_NE(run.err.find("postgres"), std::string::npos) << run.err;  // the record is named
            for (const std::string& secret : c.secrets) EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
        }
    }
}

TEST_F(PlantedRecord, SavingOverAnotherUsersFileKeepsNoneOfItsRights)
{
    const std::string db = own.File("record.db");
    const std::int64_t id = MakeRecord(db);
    const std::string out = Plant("block.txt", "theirs\n");
    ASSERT_EQ(::chmod(out.c_str(), 0666), 0);
    const CliRun run = e2e::RunCliArgs({"history", "--block", std::to_string(id), "-o", out, "--db", db});
    ASSERT_EQ(run.status, kCliOk) << run.err;
    struct stat info {};
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 0022, 0u) << std::oct << (info.st_mode & 0777);  // nobody else may change root's file
    EXPECT_EQ(ReadWholeFile(out).rfind("@1800", 0), 0u);
}

// A run into the file size limit fails with a message instead of being
// killed by SIGXFSZ, as a full disk would.
TEST_F(RecordCli, AFileAtTheSizeLimitIsAFailureNotADeath)
{
    const std::string db = files.File("record.db");
    const std::int64_t id = MakeRecord(db);
    const std::string out = files.File("block.txt");
    const e2e::ProcessResult run = e2e::RunProgram({"/usr/bin/prlimit", "--fsize=100", UNITSETTER_CLI_PATH, "history",
                                                    "--block", std::to_string(id), "-o", out, "--db", db});
    EXPECT_EQ(run.status, kCliFailed) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(RecordCli, APlanFileIsReadUpToItsBound)
{
    const std::string huge = files.File("huge.csv");
    {
        std::ofstream(huge) << "unit-id\n11\n";
    }
    std::filesystem::resize_file(huge, 16 * 1024 * 1024 + 1);
    const std::string site = BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 1));
    for (const std::string& plan : {std::string("/dev/zero"), huge}) {
        for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
                 {"plan", "load", plan, "--db", files.File("r.db")},
                 {"provision", site, "--items", "channel", "--plan", plan, "--db", files.File("r.db")}}) {
            SCOPED_TRACE(command[0] + " " + plan);
            const CliRun run = Run(command);
            EXPECT_EQ(run.status, kCliFailed);
            EXPECT_NE(run.err.find(plan + ": the plan cannot be read (larger than 16 MiB)"), std::string::npos)
                << run.err;
        }
    }
}

// A unit took row 1; the same plan entered again must not give its values
// to a second unit.
TEST_F(RecordCli, APlanReplacedByItselfKeepsTheRowsUnitsTook)
{
    const std::string db = files.File("record.db");
    const std::string plan = files.Write("plan.csv", "unit-id\n11\n12\n13\n");
    ASSERT_EQ(e2e::RunCliArgs({"plan", "load", plan, "--name", "lot", "--db", db}).status, kCliOk);
    std::string error;
    {
        const std::unique_ptr<RecordStore> station = OpenRecordStore(db, error);
        ASSERT_TRUE(station) << error;
        ClaimedRow claimed;
        ASSERT_EQ(station->Claim("lot", "A1", 60s, claimed, error), ClaimResult::Claimed) << error;
        ProvisionAttempt attempt;
        attempt.time = "2026-12-15T18:00:00Z";
        attempt.serial = "A1";
        attempt.outcome = "ok";
        attempt.plan = "lot";
        attempt.planRow = claimed.row;
        ASSERT_TRUE(station->AddAttempt(attempt, error)) << error;
    }
    const CliRun replaced = e2e::RunCliArgs({"plan", "load", plan, "--name", "lot", "--replace", "--db", db});
    EXPECT_EQ(replaced.status, kCliOk) << replaced.err;
    EXPECT_EQ(e2e::RunCliArgs({"plan", "status", "lot", "--db", db}).out, "lot\t3 rows\t1 used\t0 claimed\t2 free\n");
    // Rows in another order: 11 stays used wherever it stands.
    const std::string reordered = files.Write("reordered.csv", "unit-id\n13\n12\n11\n14\n");
    ASSERT_EQ(e2e::RunCliArgs({"plan", "load", reordered, "--name", "lot", "--replace", "--db", db}).status, kCliOk);
    const std::unique_ptr<RecordStore> station = OpenRecordStore(db, error);
    ASSERT_TRUE(station) << error;
    std::set<int> given;
    for (const char* serial : {"B1", "B2", "B3", "B4"}) {
        ClaimedRow claimed;
        if (station->Claim("lot", serial, 60s, claimed, error) == ClaimResult::Claimed) given.insert(claimed.row);
    }
    EXPECT_EQ(given, (std::set<int>{1, 2, 4}));
}

}  // namespace

namespace {

// What a terminal acts on rather than shows: controls but line ends and
// tabs, C1 controls, and the bidirectional controls.
bool ActsOnTerminal(char32_t c)
{
    return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x061C ||
           c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Where text could act on a terminal, or holds bytes that are no UTF-8.
std::string FirstHarmful(const std::string& text)
{
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = DecodeUtf8At(text, at);
        if (c.length == 0) return "a byte that is no UTF-8 at " + std::to_string(at);
        const bool harmless = !ActsOnTerminal(c.value);
        if (!harmless) return "U+" + std::to_string(static_cast<unsigned>(c.value)) + " at " + std::to_string(at);
        at += c.length;
    }
    return {};
}

// Another station's name, a unit's serial and what a shared record says of
// them is anyone's to choose.
TEST_F(RecordCli, TextFromTheRecordReachesTheTerminalEscapedAndJsonStaysValid)
{
    const std::string db = files.File("record.db");
    ProvisionAttempt attempt;
    attempt.station = "bench\x1b]0;owned\x07";
    attempt.serial = "A1\u202Egpj.exe";
    attempt.outcome = "ok\x1b[2J";
    attempt.verification = "as\x07written";
    attempt.detail = "bad\xff\xfe\xc2\x9b" "2J";
    attempt.values = {{"unit-id", "1\x1b[31m"}};
    attempt.plan = "lot\x1b[2J";
    MakeRecord(db, attempt);
    {
        std::string error;
        const std::unique_ptr<RecordStore> store = OpenRecordStore(db, error);
        ASSERT_TRUE(store->EnterPlan({"lot\x1b[2J", "unit-id", {{1, "", "11"}}}, PlanEntry::Refuse, error)) << error;
    }
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"history", "--db", db},
             {"history", "A1\u202Egpj.exe", "--db", db},
             {"history", "--json", "--db", db},
             {"history", "--csv", "--db", db},
             {"plan", "status", "--db", db}}) {
        SCOPED_TRACE(command[1]);
        const CliRun run = e2e::RunCliArgs(command);
        EXPECT_EQ(run.status, kCliOk) << run.err;
        EXPECT_EQ(FirstHarmful(run.out), "") << run.out;
        EXPECT_GT(run.out.size(), 1u);
    }
    const std::string text = e2e::RunCliArgs({"history", "--db", db}).out;
    EXPECT_NE(text.find("\tbench\\x1B]0;owned\\x07\tA1\\u202Egpj.exe\t0x01\tok\\x1B[2J\t"), std::string::npos) << text;
    EXPECT_NE(text.find("\tunit-id=1\\x1B[31m\tbad\\xFF\\xFE\\u009B2J"), std::string::npos) << text;
    const std::string json = e2e::RunCliArgs({"history", "--json", "--db", db}).out;
    EXPECT_NE(json.find(R"("serial":"A1\u202egpj.exe")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("detail":"bad\ufffd\ufffd\u009b2J")"), std::string::npos) << json;
    EXPECT_EQ(e2e::RunCliArgs({"plan", "status", "--db", db}).out, "lot\\x1B[2J\t1 rows\t0 used\t0 claimed\t1 free\n");
}

}  // namespace
