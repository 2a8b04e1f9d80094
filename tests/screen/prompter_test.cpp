// The real message box, shown and answered in-process.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "screen/prompter.h"

namespace {

TEST(QtPrompter, MessageBoxCaptionIsTheApplicationName)
{
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible()) {
                caption = box->windowTitle();
                text = box->text();
                icon = box->icon();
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
    EXPECT_EQ(icon, QMessageBox::Warning);
}

}  // namespace
