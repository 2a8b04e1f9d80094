#include "screen/qvl_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>
#include <cstdlib>
#include <set>

#include "form/dialog_template.h"

namespace {

int WidestLine(const QWidget& widget, const QString& text)
{
    const QFontMetrics metrics(widget.font());
    int widest = 0;
    for (const QString& line : text.split(u'\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// Every caption is readable in full once its control is shown (a control
// hidden at start is fitted when first shown): single lines fit their
// width, wrapped texts fit their height.
TEST(DialogRender, CaptionsFitTheirControls)
{
    CQVLDlg dlg;
    for (QWidget* widget : dlg.QtControls().Controls().inOrder) widget->show();
    for (QWidget* widget : dlg.QtControls().Controls().inOrder) {
        const ControlTemplate* tmpl = TemplateOf(widget);
        ASSERT_NE(tmpl, nullptr);
        const QString caption = CaptionForDisplay(tmpl->caption);
        if (caption.isEmpty()) continue;
        SCOPED_TRACE(testing::Message() << tmpl->id << " " << caption.toStdString());
        switch (tmpl->kind) {
        case ControlKind::CheckBox: {
            QStyleOptionButton option;
            option.initFrom(widget);
            const int indicator = widget->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, widget) +
                                  widget->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, widget);
            EXPECT_LE(WidestLine(*widget, caption) + indicator, widget->width());
            EXPECT_LE(QFontMetrics(widget->font()).height() * caption.count(u'\n') + QFontMetrics(widget->font()).ascent(),
                      widget->height() + 2);
            break;
        }
        case ControlKind::Button:
        case ControlKind::GroupBox:
            EXPECT_LE(WidestLine(*widget, caption), widget->width());
            break;
        case ControlKind::Text: {
            auto* label = qobject_cast<QLabel*>(widget);
            ASSERT_NE(label, nullptr);
            if (label->wordWrap()) {
                EXPECT_LE(label->heightForWidth(label->width()), widget->height() + 2);
            } else {
                EXPECT_LE(WidestLine(*widget, caption), widget->width());
            }
            break;
        }
        default:
            break;
        }
    }
}

// The captions a user always sees (notes, line labels, buttons) stay at the
// dialog font's size; their controls grow or the captions are set narrower.
TEST(DialogRender, FixedFrameCaptionsKeepTheDialogFontSize)
{
    CQVLDlg dlg;
    const int dialogPixels = QFontInfo(dlg.font()).pixelSize();
    for (QWidget* widget : dlg.QtControls().Controls().inOrder) {
        const ControlTemplate* tmpl = TemplateOf(widget);
        if (!tmpl->visibleAtStart || tmpl->caption.empty()) continue;
        EXPECT_GE(QFontInfo(widget->font()).pixelSize(), dialogPixels) << tmpl->id << " " << tmpl->caption;
    }
}

// Renders the dialog; with UNITSETTER_SCREENSHOT_DIR set, keeps the images
// there for a person to look at. Run with QT_SCALE_FACTOR=2 too.
TEST(DialogRender, RendersTheDialogWithJapaneseText)
{
    CQVLDlg dlg;
    dlg.OnInitDialog();
    dlg.ShowStatus("処理状態の表示");
    dlg.show();
    const QImage frame = dlg.grab().toImage();
    ASSERT_FALSE(frame.isNull());
    // Scaled, the dialog keeps its layout and draws it with more pixels.
    EXPECT_EQ(frame.deviceIndependentSize().toSize(), dlg.size());
    const qreal ratio = frame.devicePixelRatio();
    EXPECT_EQ(frame.size(), dlg.size() * ratio);

    // The note 1109 must draw glyphs, not nothing: its area holds more than
    // the background colour.
    const QRect shownNote = dlg.QtControls().Widget(1109)->geometry();
    const QRect note(shownNote.topLeft() * ratio, shownNote.size() * ratio);
    std::set<QRgb> colours;
    for (int y = note.top(); y <= note.bottom(); ++y)
        for (int x = note.left(); x <= note.right(); ++x) colours.insert(frame.pixel(x, y));
    EXPECT_GT(colours.size(), 2u);

    for (QWidget* widget : dlg.QtControls().Controls().inOrder) widget->show();
    const QImage everything = dlg.grab().toImage();
    ASSERT_FALSE(everything.isNull());

    if (const char* dir = std::getenv("UNITSETTER_SCREENSHOT_DIR")) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        EXPECT_TRUE(frame.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("dialog.png"))));
        EXPECT_TRUE(everything.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("dialog_all_controls.png"))));
    }
    dlg.hide();
}

}  // namespace
