// The first page as an operator fills it: what the command line gave comes
// back whole (the record's password never in the field), what is missing is
// said, and the check refuses what provision's start refuses.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTreeWidget>

#include "files/property_file_writer.h"
#include "screen/recording_prompter.h"
#include "station/setup_page.h"
#include "station/station_texts.h"
#include "support/temp_dir.h"
#include "unitsim/sim_ti_txt.h"

namespace {

constexpr std::uint8_t kTemperatureHumidityNode = 0x01;

class SetupPageTest : public ::testing::Test {
protected:
    StationSettings OrderOf(const std::string& file)
    {
        StationSettings settings;
        settings.order.file = file;
        settings.order.items = {"channel"};
        settings.provision.dbPath = dir.File("record.db");
        return settings;
    }
    std::string SiteFile() { return dir.Write("site.txt", FormatPropertyFile(unitsim::PlausibleBlock(kTemperatureHumidityNode, 1))); }

    // The check's result, once it is shown.
    std::pair<bool, QString> RunCheck(SetupPage& page)
    {
        QSignalSpy checked(&page, &SetupPage::Checked);
        page.Check();
        if (checked.isEmpty() && !checked.wait(10000)) return {false, QStringLiteral("no result")};
        return {checked.front().front().toBool(), Result(page)};
    }
    static QString Result(SetupPage& page)
    {
        // The result is the page's only label that says what the check found.
        for (QLabel* label : page.findChildren<QLabel*>())
            if (label->text().startsWith(QString::fromUtf8(kCheckPassedText)) ||
                label->text().startsWith(QString::fromUtf8(kCheckFailedText)))
                return label->text();
        return {};
    }

    RecordingPrompter prompter;
    TempDir dir;
};

TEST_F(SetupPageTest, GivesBackWhatTheCommandLineGaveAndNeverShowsTheRecordsPassword)
{
    StationSettings given = OrderOf(SiteFile());
    given.order.items = {"channel", "unit-id"};
    given.order.values = {{"power", "1"}};
    given.provision.planName = "line-7";
    given.provision.dbPath = "postgresql://provision:s3cret@db.example/units";
    given.provision.operatorName = "alice";
    given.provision.stationName = "bench-3";
    given.provision.lease = std::chrono::seconds(30);
    given.maxAtOnce = 4;
    given.labels.kind = LabelOutput::Kind::PdfFolder;
    given.labels.folder = dir.Path();
    given.labels.sizeMm = QSizeF(50, 25);
    SetupPage page;
    page.Fill(given);

    for (QLineEdit* edit : page.findChildren<QLineEdit*>())
        EXPECT_FALSE(edit->text().contains(QStringLiteral("s3cret"))) << edit->text().toStdString();
    QString missing;
    const std::optional<StationSettings> back = page.Settings(missing);
    ASSERT_TRUE(back) << missing.toStdString();
    EXPECT_EQ(back->order.file, given.order.file);
    // Ticked in the dialog's order, whatever order they were named in.
    EXPECT_EQ(back->order.items, (std::vector<std::string>{"unit-id", "channel"}));
    EXPECT_EQ(back->order.values, given.order.values);
    EXPECT_EQ(back->provision.planName, "line-7");
    EXPECT_EQ(back->provision.dbPath, given.provision.dbPath);
    EXPECT_EQ(back->provision.operatorName, "alice");
    EXPECT_EQ(back->provision.stationName, "bench-3");
    EXPECT_EQ(back->provision.lease, std::chrono::seconds(30));
    EXPECT_EQ(back->maxAtOnce, 4);
    EXPECT_EQ(back->labels.kind, LabelOutput::Kind::PdfFolder);
    EXPECT_EQ(back->labels.folder, dir.Path());
    EXPECT_EQ(back->labels.sizeMm, QSizeF(50, 25));
}

TEST_F(SetupPageTest, SaysWhatIsMissingBeforeAnythingIsTried)
{
    struct Case {
        const char* name;
        std::function<void(StationSettings&)> change;
        const char* missing;
    };
    const Case cases[] = {
        {"no file", [](StationSettings& s) { s.order.file.clear(); }, kNoOrderFileText},
        {"no items", [](StationSettings& s) { s.order.items.clear(); }, kNoItemsText},
        {"no folder for the labels",
         [](StationSettings& s) { s.labels.kind = LabelOutput::Kind::PdfFolder; }, kNoPdfFolderText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationSettings settings = OrderOf(SiteFile());
        c.change(settings);
        SetupPage page;
        page.Fill(settings);
        QString missing;
        EXPECT_FALSE(page.Settings(missing));
        EXPECT_EQ(missing, QString::fromUtf8(c.missing));
    }
}

TEST_F(SetupPageTest, TheCheckRefusesWhatProvisionRefusesAndCountsThePlansRows)
{
    const std::string site = SiteFile();
    struct Case {
        const char* name;
        std::string plan;
        bool passes;
        const char* says;
    };
    const Case cases[] = {
        {"plan of three rows", "serial,unit-id\nA1,21\n,22\n,23\n", true, "計画の行数: 3"},
        {"a row's value out of range", "serial,unit-id\nA1,21\n,300\n", false, "row 2: "},
        {"an unknown column", "serial,colour\nA1,red\n", false, "colour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationSettings settings = OrderOf(site);
        settings.provision.planPath = dir.Write("plan.csv", c.plan);
        SetupPage page;
        page.Fill(settings);
        const auto [passed, result] = RunCheck(page);
        EXPECT_EQ(passed, c.passes) << result.toStdString();
        EXPECT_TRUE(result.contains(QString::fromUtf8(c.says))) << result.toStdString();
    }
    StationSettings unreadable = OrderOf(dir.File("missing.txt"));
    SetupPage page;
    page.Fill(unreadable);
    const auto [passed, result] = RunCheck(page);
    EXPECT_FALSE(passed);
    EXPECT_TRUE(result.startsWith(QString::fromUtf8(kCheckFailedText))) << result.toStdString();
}

TEST_F(SetupPageTest, ListsOnlyTheItemsTheFilesUnitTypeShows)
{
    SetupPage page;
    page.Fill(OrderOf(SiteFile()));
    auto* items = page.findChild<QTreeWidget*>();
    ASSERT_NE(items, nullptr);
    const auto hidden = [&] {
        int count = 0;
        for (int i = 0; i < items->topLevelItemCount(); ++i) count += items->topLevelItem(i)->isHidden();
        return count;
    };
    // The file is read off the window's thread.
    for (int i = 0; i < 200 && hidden() == 0; ++i) QTest::qWait(20);
    EXPECT_GT(hidden(), 0);
    for (int i = 0; i < items->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = items->topLevelItem(i);
        if (item->text(1) == QStringLiteral("channel")) {
            EXPECT_FALSE(item->isHidden());
        }
        if (item->text(1) == QStringLiteral("ip-address")) {
            EXPECT_TRUE(item->isHidden()) << "a node has no IP address";
        }
    }
}

}  // namespace
