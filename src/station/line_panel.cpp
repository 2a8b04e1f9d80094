#include "station/line_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QVBoxLayout>

#include "station/qt_text.h"
#include "station/station_style.h"
#include "station/station_texts.h"

namespace {

QLabel* CountLabel(TileLook look, QWidget* parent)
{
    auto* label = new QLabel(parent);
    QFont font = StationFont(kCountPixels);
    font.setBold(true);
    label->setFont(font);
    label->setAutoFillBackground(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMargin(4);
    const TileColours colours = ColoursOf(look);
    QPalette shown = label->palette();
    shown.setColor(QPalette::Window, colours.background);
    shown.setColor(QPalette::WindowText, colours.text);
    label->setPalette(shown);
    return label;
}

QLabel* BodyLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(StationFont(kBodyPixels));
    label->setWordWrap(true);
    return label;
}

void SetCount(QLabel* label, TileLook look, const char* words, int count)
{
    label->setText(SymbolOf(look) + QStringLiteral(" ") + QString::fromUtf8(words) + QStringLiteral(" ") +
                   QString::number(count));
    label->setAccessibleName(label->text());
}

}  // namespace

LinePanel::LinePanel(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_ok = CountLabel(TileLook::Ok, this);
    m_failed = CountLabel(TileLook::Failed, this);
    m_refused = CountLabel(TileLook::Refused, this);
    for (QLabel* count : {m_ok, m_failed, m_refused}) column->addWidget(count);
    m_rows = BodyLabel(this);
    m_rowsBar = new QProgressBar(this);
    m_rowsBar->setTextVisible(false);
    m_rate = BodyLabel(this);
    m_planEnds = BodyLabel(this);
    m_others = BodyLabel(this);
    for (QWidget* widget : std::initializer_list<QWidget*>{m_rows, m_rowsBar, m_rate, m_planEnds, m_others})
        column->addWidget(widget);
    auto* heading = BodyLabel(this);
    heading->setText(QString::fromUtf8(kRecentFailuresLabel));
    column->addWidget(heading);
    m_failures = new QListWidget(this);
    m_failures->setFont(StationFont(kBodyPixels));
    m_failures->setWordWrap(true);
    m_failures->setAccessibleName(heading->text());
    heading->setBuddy(m_failures);
    column->addWidget(m_failures, 1);
}

void LinePanel::Show(const StationBoard& board, const LineFigures& figures)
{
    SetCount(m_ok, TileLook::Ok, kOkCountText, board.Ok());
    SetCount(m_failed, TileLook::Failed, kFailedCountText, board.FailedCount());
    SetCount(m_refused, TileLook::Refused, kRefusedCountText, board.RefusedCount());
    if (figures.plan) {
        const PlanStatus& plan = *figures.plan;
        m_rows->setText(QString::fromUtf8(kRowsText).arg(plan.used).arg(plan.rows).arg(plan.free));
        m_rowsBar->setRange(0, static_cast<int>(std::max<std::int64_t>(plan.rows, 1)));
        m_rowsBar->setValue(static_cast<int>(plan.used));
    } else {
        m_rows->setText(QString::fromUtf8(kNoPlanRowsText));
    }
    m_rowsBar->setVisible(figures.plan.has_value());
    m_rowsBar->setAccessibleName(m_rows->text());
    m_rate->setText(figures.perHour ? QString::fromUtf8(kRateText).arg(*figures.perHour, 0, 'f', 0)
                                    : QString::fromUtf8(kNoRateText));
    m_planEnds->setText(figures.planEnds ? QString::fromUtf8(kPlanEndsText)
                                               .arg(QLocale(QLocale::Japanese).toString(*figures.planEnds, QStringLiteral("M/d HH:mm")))
                                         : QString());
    m_planEnds->setVisible(figures.planEnds.has_value());
    m_others->setText(figures.othersUsed ? QString::fromUtf8(kOtherStationsText).arg(*figures.othersUsed) : QString());
    m_others->setVisible(figures.othersUsed.has_value());

    m_failures->clear();
    for (const FailureNote& note : board.Failures()) {
        const QString time = QDateTime::fromSecsSinceEpoch(
                                 std::chrono::duration_cast<std::chrono::seconds>(note.time.time_since_epoch()).count())
                                 .toString(QStringLiteral("HH:mm:ss"));
        const QString serial = note.serial.empty() ? QString::fromUtf8(kTileNoSerialText) : OutsideText(note.serial);
        auto* item = new QListWidgetItem(
            QString::fromUtf8(kFailureLineText).arg(time, QString::fromUtf8(kPortText).arg(OutsideText(note.port)), serial,
                                                    OutsideText(note.reason)),
            m_failures);
        item->setData(Qt::UserRole, Utf8(note.serial));
    }
}
