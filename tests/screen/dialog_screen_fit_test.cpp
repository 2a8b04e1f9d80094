// The dialog fits the screen it opens on; where the screen is smaller than
// the dialog its controls scroll, and every one of them can be brought into
// view. Run on the offscreen platform's screen (800 x 800), and again on a
// laptop's screen at a scale factor of 1.25 and a 1280 x 1024 one at 2
// (tests/CMakeLists.txt).

#include "screen/qvl_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <set>
#include <vector>

#include "form/dialog_template.h"
#include "form/unit_layout.h"

namespace {

TEST(DialogScreenFit, EveryControlCanBeReachedOnTheScreen)
{
    CQVLDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    QApplication::processEvents();
    const QRect available = dlg.screen()->availableGeometry();
    EXPECT_TRUE(available.contains(dlg.frameGeometry()))
        << "dialog " << dlg.frameGeometry().width() << "x" << dlg.frameGeometry().height() << " on "
        << available.width() << "x" << available.height();

    const std::vector<QWidget*>& controls = dlg.QtControls().Controls().inOrder;
    // Tab visits the controls in the template's order, also once they were
    // moved into a scroll area.
    std::vector<QWidget*> tabStops;
    for (QWidget* widget : controls)
        if (TemplateOf(widget)->IsTabStop()) tabStops.push_back(widget);
    const std::set<QWidget*> isTabStop(tabStops.begin(), tabStops.end());
    std::vector<QWidget*> chain;
    QWidget* next = tabStops.front();
    do {
        if (isTabStop.count(next)) chain.push_back(next);
        next = next->nextInFocusChain();
    } while (next != tabStops.front() && chain.size() < tabStops.size());
    EXPECT_TRUE(chain == tabStops) << "the tab order changed";

    const QWidget* surface = controls.front()->parentWidget();
    auto* scroll = dlg.findChild<QScrollArea*>();
    // Where the screen holds the whole dialog, nothing scrolls.
    if (available.width() >= surface->width() && available.height() >= surface->height() + 40) {
        EXPECT_EQ(dlg.size(), surface->size());
        EXPECT_EQ(scroll, nullptr);
        return;
    }
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->widget(), surface);
    // The fixed frame, and the controls of a unit type with many of them.
    for (std::uint32_t type : {0xFFu, 0xFEu, 0x12u}) {
        ApplyUnitLayout(dlg.Controls(), type);
        for (QWidget* widget : dlg.QtControls().Controls().inOrder) {
            const ControlTemplate* tmpl = TemplateOf(widget);
            if (!widget->isVisibleTo(&dlg)) continue;
            scroll->ensureWidgetVisible(widget, 0, 0);
            // A control wider or higher than the window shows from its corner.
            if (widget->width() > scroll->viewport()->width()) scroll->horizontalScrollBar()->setValue(widget->x());
            if (widget->height() > scroll->viewport()->height()) scroll->verticalScrollBar()->setValue(widget->y());
            const QRect viewport = scroll->viewport()->geometry();
            const QRect shown(widget->mapTo(&dlg, QPoint(0, 0)), widget->size());
            // A control larger than the window (a group box round a whole
            // column) fills it.
            const QRect seen = shown.intersected(viewport);
            EXPECT_EQ(seen.size(), shown.size().boundedTo(viewport.size()))
                << "unit type " << type << ": control " << tmpl->id << " out of reach";
        }
    }
    dlg.hide();
}

}  // namespace
