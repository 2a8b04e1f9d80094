// The real message box, shown and answered in-process.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "screen/prompter.h"
#include "screen/qvl_app.h"

namespace {

TEST(QtPrompter, MessageBoxCaptionIsTheApplicationName)
{
    QString caption;
    QString text;
    // Starts at a value other than the expected Warning, so a box the timer never saw fails the
    // check.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer answer;
    // ShowMessage returns only once its box is answered, so the reading and clicking are done from
    // a timer that fires inside the box's own event loop.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible()) {
                caption = box->windowTitle();
                text = box->text();
                icon = box->icon();
                // A box without an OK button is rejected instead, so the test fails on its checks
                // rather than hanging.
                if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    ok->click();
                else
                    box->reject();
            }
        }
    });
    answer.start(10);
    QtPrompter().ShowMessage("0～9の値を指定してください。", MessageIcon::None);
    answer.stop();

    EXPECT_EQ(caption.toStdString(), "無線ユニットパラメータ設定ソフト");
    EXPECT_EQ(text.toStdString(), "0～9の値を指定してください。");
    // The caller passed MessageIcon::None, and the box still shows the warning icon.
    EXPECT_EQ(icon, QMessageBox::Warning);
}

}  // namespace

namespace {

// Qt's own texts speak Japanese, as the program does: the buttons of a box,
// and the file dialog with its overwrite question.
TEST(QtTranslations, StandardButtonsAndTheFileDialogAreJapanese)
{
    // Its destructor takes it out of the application again, so later tests see untranslated texts.
    QTranslator translator;
    ASSERT_TRUE(InstallQtTranslations(translator)) << "Qt's Japanese translations (qt6-translations-l10n) are missing";

    // Built after the translator is installed, so its buttons get Japanese texts from the start.
    // It is never shown, so nothing waits for an answer.
    QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));

    QFileDialog files;
    // A native dialog would have no Qt child widgets for findChild to find.
    files.setOption(QFileDialog::DontUseNativeDialog);
    // Set before the lookup: the accept button is Save only in this mode, and Open by default.
    files.setAcceptMode(QFileDialog::AcceptSave);
    auto* buttons = files.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
    EXPECT_EQ(buttons->button(QDialogButtonBox::Save)->text(), QStringLiteral("保存(&S)"));
    auto* lookIn = files.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_EQ(lookIn->text(), QStringLiteral("アドレス:"));
    // The file dialog asks this before it replaces a file.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?"),
              QStringLiteral("%1 は既に存在します。\n置き換えますか?"));
}

}  // namespace
