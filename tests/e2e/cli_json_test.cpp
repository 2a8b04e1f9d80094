// --json of every command that prints data: each top object carries the
// version of the shapes, is valid JSON whatever a unit or a file holds, and
// streams (watch, provision) print one object a line.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "cli_screen.h"
#include "e2e/cli_items_fixture.h"
#include "files/property_file_texts.h"

namespace {

using namespace std::chrono_literals;
using e2e::CliRun;

// The one JSON object of text, or a failure naming what broke it.
::testing::AssertionResult ParseObject(const std::string& text, QJsonObject& object)
{
    // Qt's parser must consume the whole text, so a second object or stray words after the first
    // fail here, while a closing newline is allowed. An array at the top parses without error,
    // hence the separate isObject test.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return ::testing::AssertionFailure() << error.errorString().toStdString() << " at " << error.offset << " in "
                                             << text;
    object = document.object();
    // Checked on the raw text because QJsonObject keeps its keys sorted and loses the written
    // order. Searching backwards from position 0 can match only at the very start, and the comma
    // demands that another member follows.
    if (text.rfind("{\"version\":" + std::to_string(kJsonVersion) + ",", 0) != 0)
        return ::testing::AssertionFailure() << "no version first in " << text;
    return ::testing::AssertionSuccess();
}

std::vector<std::string> Lines(const std::string& text)
{
    // A closing newline adds no empty line, but text after the last newline counts as a line:
    // "a\nb" gives two. Callers reading a stream that is still being written cut that tail off
    // first.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Takes a C string, so it ends at the first NUL; the case with a NUL inside gives its length to
// fromLatin1 instead.
QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(JsonString, IsValidJsonWhateverTheTextHolds)
{
    // Each byte that is not part of valid UTF-8 comes back as one U+FFFD, so the two bytes of the
    // cut sequence give two and the three of the surrogate give three. The literals are split
    // before "1" because a hex escape would otherwise swallow that digit.
    const struct {
        std::string text;
        QString parsed;
    } cases[] = {
        {"plain", "plain"},
        {"\"quoted\" \\ back", "\"quoted\" \\ back"},
        {"ユニット", Text("ユニット")},
        {std::string("a\0b", 3), QString::fromLatin1("a\0b", 3)},
        {"\x1b[2J\r\n\t\x7f", "\x1b[2J\r\n\t\x7f"},
        // No UTF-8: a lone byte, a cut sequence, an overlong blank, a surrogate.
        {"A\xff" "1", Text("A\xEF\xBF\xBD" "1")},
        {"\xe3\x81", Text("\xEF\xBF\xBD\xEF\xBF\xBD")},
        {"\xc0\xa0", Text("\xEF\xBF\xBD\xEF\xBF\xBD")},
        {"\xed\xa0\x80", Text("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        QJsonParseError error{};
        // JsonString yields a bare string value; the brackets make it an array, which
        // QJsonDocument accepts as a whole document.
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString("[" + JsonString(c.text) + "]"), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        EXPECT_EQ(document.array().at(0).toString(), c.parsed);
    }
}

class CliJson : public CliItems {
protected:
    // A unit whose serial number no entry name could carry.
    std::string AddUnitLabelled(const std::string& label, const std::string& serial, std::uint8_t id, bool plugged)
    {
        // The label tells units apart where the serial number is unfit for it. The returned name
        // is what Plug and Unplug take.
        unitsim::UnitConfig config;
        config.label = label;
        config.serial = serial;
        config.block = unitsim::PlausibleBlock(kTemperatureHumidityNode, id);
        config.plugged = plugged;
        return sim.AddUnit(config);
    }
};

TEST_F(CliJson, ListAndCheckSayWhatAUnitOrAFileHoldsAsValidJson)
{
    AddUnitLabelled("odd", "A\"1\x1b[2J", 1, true);
    CliRun run = Run({"list", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    QJsonObject list;
    ASSERT_TRUE(ParseObject(run.out, list));
    EXPECT_EQ(list.value("units").toInt(), 1);
    EXPECT_EQ(list.value("interfacesPerUnit").toInt(), 1);
    // Compared after parsing, so the quote and the escape character must survive the round trip
    // unchanged, not merely be dropped to keep the JSON valid.
    EXPECT_EQ(list.value("slots").toArray().at(0).toObject().value("serial").toString(), "A\"1\x1b[2J");
    EXPECT_EQ(list.value("inaccessible").toArray().size(), 0);

    // A file name that is no UTF-8, with a control character.
    const std::string odd = BlockFile("site\xff\x01.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 1));
    run = Run({"check", odd, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    QJsonObject check;
    ASSERT_TRUE(ParseObject(run.out, check));
    EXPECT_TRUE(check.value("loadable").toBool());
    // The stray byte 0xff returns as U+FFFD, while the control character 0x01 is valid UTF-8 and
    // returns as itself. Only the end is compared, as the directory before it varies.
    EXPECT_TRUE(check.value("path").toString().endsWith(Text("site\xEF\xBF\xBD\x01.txt")));
    EXPECT_EQ(check.value("unitType").toInt(), kTemperatureHumidityNode);
    // Comparing whole arrays also pins the number of segments to one. JSON has no hexadecimal, so
    // the start is the number 6144.
    EXPECT_EQ(check.value("segments").toArray(),
              QJsonArray({QJsonObject{{"start", 0x1800}, {"bytes", 256}}}));

    // Refused: the object still comes, the reason on standard error as well.
    run = Run({"check", files.Write("short.txt", "@1800\n01 02\nq\n"), "--json"});
    EXPECT_EQ(run.status, 1);
    ASSERT_TRUE(ParseObject(run.out, check));
    EXPECT_FALSE(check.value("loadable").toBool());
    EXPECT_EQ(check.value("failure").toString(), "format");
    // isNull holds only for a key present with the value null; a missing key would be undefined
    // and fail here.
    EXPECT_TRUE(check.value("unitType").isNull());
    // The two bytes read before the file ends are still reported, though the file is refused.
    EXPECT_EQ(check.value("segments").toArray().at(0).toObject().value("bytes").toInt(), 2);
    EXPECT_NE(run.err.find(kPropertyFileFormatText), std::string::npos) << run.err;
}

TEST_F(CliJson, WatchPrintsOneObjectPerEvent)
{
    const std::string unit = AddUnit("A1", 1);
    e2e::UntilInterrupted watch([&](std::ostream& out, std::ostream& err, CliStop* stop) {
        return RunCli({"--bus", bus.Path(), "watch", "--json"}, out, err, stop);
    });
    // The watch begins some time after its thread starts.
    for (int i = 0; i < 200 && Lines(watch.Out()).size() < 2; ++i) {
        sim.Unplug(unit);
        sim.Plug(unit);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(watch.Finish(), 0);
    const std::string out = watch.Out();
    // Keeps whole lines only. With no newline at all, rfind gives npos, which plus one wraps to 0
    // and leaves an empty text.
    const std::vector<std::string> lines = Lines(out.substr(0, out.rfind('\n') + 1));
    ASSERT_GE(lines.size(), 2u) << out;
    // How often each event came depends on timing, so only the distinct kinds are compared: both
    // must occur, and no other.
    std::set<QString> kinds;
    for (const std::string& line : lines) {
        QJsonObject event;
        ASSERT_TRUE(ParseObject(line, event));
        kinds.insert(event.value("event").toString());
        EXPECT_TRUE(event.value("path").toString().endsWith(".hid")) << line;
    }
    EXPECT_EQ(kinds, (std::set<QString>{"arrived", "left"}));
}

TEST_F(CliJson, ProvisionPrintsOneObjectPerUnitAndTheRecordCommandsTheirShapes)
{
    const std::string record = files.File("record.db");
    // The first row is bound to A1 and the second to no serial number, so the other unit can take
    // it.
    const std::string plan = files.Write("plan.csv", "serial,unit-id\nA1,21\n,22\n");
    const std::string a = AddUnit("A1", 1, false);
    const std::string b = AddUnitLabelled("b", "B\"\x07", 2, false);
    e2e::UntilInterrupted provision([&](std::ostream& out, std::ostream& err, CliStop* stop) {
        return RunCli({"--bus", bus.Path(), "provision",
                       BlockFile("site.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 42)), "--items",
                       "interval", "--plan", plan, "--db", record, "--json"},
                      out, err, stop);
    });
    const auto lines = [&] {
        const std::string out = provision.Out();
        return Lines(out.substr(0, out.rfind('\n') + 1));
    };
    // The count is of all lines so far, not of this unit's. Pulling the unit before the next is
    // plugged in keeps the lines in the order served; a wait that runs out shows in the size check
    // below.
    const auto serve = [&](const std::string& unit, std::size_t count) {
        sim.Plug(unit);
        for (int i = 0; i < 2000 && lines().size() < count; ++i) std::this_thread::sleep_for(5ms);
        sim.Unplug(unit);
    };
    serve(a, 1);
    serve(b, 2);
    provision.Interrupt();
    EXPECT_EQ(provision.Finish(), 0) << provision.Err();
    const std::vector<std::string> units = lines();
    ASSERT_EQ(units.size(), 2u) << provision.Out() << provision.Err();
    QJsonObject first, second;
    ASSERT_TRUE(ParseObject(units[0], first));
    ASSERT_TRUE(ParseObject(units[1], second));
    EXPECT_EQ(first.value("serial").toString(), "A1");
    EXPECT_EQ(first.value("result").toString(), "ok");
    EXPECT_TRUE(first.value("verified").toBool());
    EXPECT_TRUE(first.value("reason").isNull());
    EXPECT_EQ(first.value("unitType").toInt(), kTemperatureHumidityNode);
    // Plan rows count from 1 without the header line.
    EXPECT_EQ(first.value("planRow").toInt(), 1);
    EXPECT_EQ(first.value("values").toObject().value("unit-id").toString(), "21");
    EXPECT_GT(first.value("attempt").toInt(), 0);
    EXPECT_GE(first.value("seconds").toDouble(), 0.0);
    EXPECT_EQ(second.value("serial").toString(), "B\"\x07");
    EXPECT_EQ(second.value("planRow").toInt(), 2);

    CliRun run = e2e::RunCliArgs({"plan", "status", "--db", record, "--json"});
    QJsonObject status;
    ASSERT_TRUE(ParseObject(run.out, status)) << run.err;
    const QJsonObject row = status.value("plans").toArray().at(0).toObject();
    EXPECT_EQ(row.value("rows").toInt(), 2);
    EXPECT_EQ(row.value("used").toInt(), 2);
    EXPECT_EQ(row.value("free").toInt(), 0);

    run = e2e::RunCliArgs({"history", "--db", record, "--json"});
    QJsonObject history;
    ASSERT_TRUE(ParseObject(run.out, history)) << run.err;
    const QJsonArray attempts = history.value("attempts").toArray();
    ASSERT_EQ(attempts.size(), 2);
    // History lists the newest attempt first, so the first unit served is at index 1. The attempt
    // number in its line is the id in the record.
    EXPECT_EQ(attempts.at(1).toObject().value("id").toInt(), first.value("attempt").toInt());
}

TEST_F(CliJson, TheItemCommandsCarryTheVersionToo)
{
    const std::string file = BlockFile("a.txt", unitsim::PlausibleBlock(kTemperatureHumidityNode, 1));
    QJsonObject object;
    ASSERT_TRUE(ParseObject(e2e::RunCliArgs({"items", "--json"}).out, object));
    // Pins the full list: adding or removing an item changes this number.
    EXPECT_EQ(object.value("items").toArray().size(), 57);
    ASSERT_TRUE(ParseObject(e2e::RunCliArgs({"show", file, "--json"}).out, object));
    EXPECT_EQ(object.value("unitType").toInt(), kTemperatureHumidityNode);
    ASSERT_TRUE(ParseObject(e2e::RunCliArgs({"diff", file, file, "--json"}).out, object));
    EXPECT_TRUE(object.value("equal").toBool());
}

}  // namespace
