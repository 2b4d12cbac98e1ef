#pragma once

#include "core/store/overview.h"

#include <QChartView>
#include <QDate>
#include <QList>

class QCategoryAxis;
class QBarSet;
class QStackedBarSeries;
class QValueAxis;

// Runs per day stacked by result, the problems on top: a night whose checks
// did not run shows as a gap, corruption that keeps coming back as a red top
// night after night. Hovering a bar tells the day's counts; clicking one asks
// for that day's runs.
class RunChart : public QChartView {
    Q_OBJECT

public:
    explicit RunChart(QWidget *parent = nullptr);

    // One entry per day, oldest first.
    void setDays(const QList<DayRuns> &days);
    // Puts the counts of these days in place where the chart shows them.
    void updateDays(const QList<DayRuns> &days);
    const QList<DayRuns> &days() const { return m_days; }

    // The bar set of one result, as drawn.
    QBarSet *barSet(Verdict::Kind kind) const;
    QStackedBarSeries *series() const { return m_series; }
    // "Mon 14 Dec: 3 runs: 1 corrupt, 2 clean".
    static QString dayText(const DayRuns &day);

signals:
    void dayClicked(const QDate &day);

private:
    void showDays();
    void hovered(bool status, int index);

    QStackedBarSeries *m_series = nullptr;
    QCategoryAxis *m_daysAxis = nullptr;
    QValueAxis *m_runsAxis = nullptr;
    QList<QBarSet *> m_sets; // in stacking order, see the constructor
    QList<DayRuns> m_days;
};
