#pragma once
// The line's state beside the tiles: ok, failed and refused counts, the
// plan's rows used and left, the rate of the last ten minutes and when the
// plan runs out at it, what the other stations of a shared plan used, and
// the last failures with their reasons.

#include <QDateTime>
#include <QWidget>
#include <optional>

#include "record/record_store.h"
#include "station/station_board.h"

class QLabel;
class QListWidget;
class QProgressBar;

struct LineFigures {
    std::optional<PlanStatus> plan;
    std::optional<double> perHour;
    std::optional<QDateTime> planEnds;
    std::optional<long long> othersUsed;  // a shared plan's rows used by others since the start
};

class LinePanel : public QWidget {
public:
    explicit LinePanel(QWidget* parent = nullptr);

    void Show(const StationBoard& board, const LineFigures& figures);

private:
    QLabel* m_ok;
    QLabel* m_failed;
    QLabel* m_refused;
    QLabel* m_rows;
    QProgressBar* m_rowsBar;
    QLabel* m_rate;
    QLabel* m_planEnds;
    QLabel* m_others;
    QListWidget* m_failures;
};
