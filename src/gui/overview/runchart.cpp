/*
 * Draws the runs per day as stacked bars, one bar set per result over the same list of days, and
 * turns hovering and clicking back into a day by the bar's index. setDays() replaces the days and
 * their labels, updateDays() overwrites the counts of days already there, and both use showDays()
 * to write the bar values and fit the runs axis. A bar's index is thus its place in m_days, and a
 * set's index in m_sets its place in Stacking.
 */
#include "gui/overview/runchart.h"

#include "gui/overview/overviewmodel.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QCursor>
#include <QGraphicsLayout>
#include <QLegend>
#include <QLocale>
#include <QStackedBarSeries>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
// Bottom to top: the problems sit on top, where they catch the eye.
const Verdict::Kind Stacking[] = {Verdict::Kind::Clean, Verdict::Kind::Influx, Verdict::Kind::Incomplete,
                                  Verdict::Kind::Error, Verdict::Kind::Corrupt};

QString kindWord(Verdict::Kind kind)
{
    return checkStateWord(checkStateOf(kind));
}

// A step of 1, 2 or 5 times a power of ten that divides 0..most into a few rows.
int niceStep(int most)
{
    // A quarter of the peak is rounded up: 130 runs give 32.5, a power of 10 and a step of 50; 30
    // give 7.5 and a step of 10. The floor of 1 keeps the step a whole run and log10 away from
    // zero.
    const double rough = std::max(1.0, most / 4.0);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= rough)
            return int(factor * power);
    }
    return int(10 * power);
}
} // namespace

RunChart::RunChart(QWidget *parent) : QChartView(parent)
{
    setObjectName(QStringLiteral("ChOverviewRuns"));
    setRenderHint(QPainter::Antialiasing);
    setFrameStyle(QFrame::NoFrame);
    setBackgroundBrush(Qt::NoBrush);
    viewport()->setAutoFillBackground(false);

    auto *chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    // The page shows through around the plot.
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundBrush(palette().color(QPalette::Base));
    chart->setPlotAreaBackgroundVisible(true);
    chart->setMargins(QMargins(6, 6, 24, 2));
    chart->layout()->setContentsMargins(0, 0, 0, 0);

    m_series = new QStackedBarSeries(chart);
    m_series->setBarWidth(0.72);
    for (const Verdict::Kind kind : Stacking) {
        auto *set = new QBarSet(kindWord(kind), m_series);
        const QColor color = OverviewModel::stateColor(checkStateOf(kind));
        set->setColor(color);
        set->setBorderColor(color.darker(115));
        m_sets << set;
        m_series->append(set);
    }
    chart->addSeries(m_series);

    // Bars stand at 0, 1, 2, ...; a label a week, ending today, is enough to
    // find a day, where thirty would not fit.
    m_daysAxis = new QCategoryAxis(chart);
    m_daysAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_daysAxis->setGridLineVisible(false);
    m_runsAxis = new QValueAxis(chart);
    m_runsAxis->setLabelFormat(QStringLiteral("%d"));
    // Ticks follow the interval that showDays() sets, counted from the anchor at 0.
    m_runsAxis->setTickType(QValueAxis::TicksDynamic);
    m_runsAxis->setTickAnchor(0);
    m_runsAxis->setMinorTickCount(0);
    m_runsAxis->setGridLineColor(palette().color(QPalette::Midlight));
    // An axis can be attached to a series once both belong to the chart, so addSeries() and
    // addAxis() come first.
    chart->addAxis(m_daysAxis, Qt::AlignBottom);
    chart->addAxis(m_runsAxis, Qt::AlignLeft);
    m_series->attachAxis(m_daysAxis);
    m_series->attachAxis(m_runsAxis);

    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setMarkerShape(QLegend::MarkerShapeRectangle);
    // The view made a chart of its own and lets go of it when given another.
    std::unique_ptr<QChart> made(this->chart());
    setChart(chart);

    connect(m_series, &QAbstractBarSeries::hovered, this,
            [this](bool status, int index, QBarSet *) { hovered(status, index); });
    connect(m_series, &QAbstractBarSeries::clicked, this, [this](int index, QBarSet *) {
        if (index >= 0 && index < m_days.size())
            emit dayClicked(m_days.at(index).day);
    });
    // Gives the empty chart valid ranges: -0.5 to 0.5 for the days, 0 to 1 for the runs.
    setDays({});
}

QBarSet *RunChart::barSet(Verdict::Kind kind) const
{
    const auto *found = std::find(std::begin(Stacking), std::end(Stacking), kind);
    // A kind that is not in Stacking gives an index past the end, for which value() returns null.
    return m_sets.value(int(found - std::begin(Stacking)));
}

void RunChart::setDays(const QList<DayRuns> &days)
{
    // The labels change only when the days move on.
    const bool sameSpan = days.size() == m_days.size() && !days.isEmpty() && days.first().day == m_days.first().day;
    m_days = days;
    if (!sameSpan) {
        for (const QString &label : m_daysAxis->categoriesLabels())
            m_daysAxis->remove(label);
        const int count = int(m_days.size());
        m_daysAxis->setStartValue(-0.5);
        // Counted back from the last day in sevens: with 30 days, 29 % 7 = 1, so the labels stand
        // at 1, 8, 15, 22 and 29.
        for (int i = count > 0 ? (count - 1) % 7 : 0; i < count; i += 7)
            m_daysAxis->append(QLocale::c().toString(m_days.at(i).day, QStringLiteral("d MMM")), i);
        // Half a bar of room on each side: 30 days span -0.5 to 29.5.
        m_daysAxis->setRange(-0.5, std::max(count, 1) - 0.5);
    }
    showDays();
}

void RunChart::updateDays(const QList<DayRuns> &days)
{
    bool changed = false;
    for (const DayRuns &update : days) {
        // Days the chart does not hold are passed over, so an update cannot lengthen it.
        for (DayRuns &day : m_days) {
            if (day.day == update.day) {
                day = update;
                changed = true;
            }
        }
    }
    if (changed)
        showDays();
}

void RunChart::showDays()
{
    int most = 0;
    for (int i = 0; i < m_sets.size(); ++i) {
        QBarSet *set = m_sets.at(i);
        // Bars are changed in place where they can be: each new bar is a new
        // item on the chart's scene.
        if (set->count() != m_days.size()) {
            set->remove(0, set->count());
            // Zeros hold the places; the loop below writes the counts.
            for (int day = 0; day < m_days.size(); ++day)
                set->append(0);
        }
        for (int day = 0; day < m_days.size(); ++day) {
            const int count = m_days.at(day).count(Stacking[i]);
            if (set->at(day) != count)
                set->replace(day, count);
        }
    }
    for (const DayRuns &day : std::as_const(m_days))
        most = std::max(most, day.total());
    const int step = niceStep(most);
    m_runsAxis->setTickInterval(step);
    // Rounded up to a full step: a peak of 130 with a step of 50 ends at 150. With no runs it is
    // one step, as a range of 0 to 0 would be empty.
    m_runsAxis->setRange(0, std::max(step, int(std::ceil(double(most) / step)) * step));
}

QString RunChart::dayText(const DayRuns &day)
{
    const QString date = QLocale().toString(day.day, QStringLiteral("ddd d MMM"));
    const int total = day.total();
    if (total == 0)
        return date + QStringLiteral(": no runs");
    QStringList counts;
    // From the top of the bar down, so the worst result comes first.
    for (auto kind = std::rbegin(Stacking); kind != std::rend(Stacking); ++kind) {
        if (const int n = day.count(*kind); n > 0)
            counts << QStringLiteral("%1 %2").arg(n).arg(kindWord(*kind).toLower());
    }
    return QStringLiteral("%1: %2 %3: %4")
        .arg(date)
        .arg(total)
        .arg(total == 1 ? QStringLiteral("run") : QStringLiteral("runs"), counts.join(QStringLiteral(", ")));
}

void RunChart::hovered(bool status, int index)
{
    if (!status || index < 0 || index >= m_days.size()) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(QCursor::pos(), dayText(m_days.at(index)) + QStringLiteral("\nClick to show these runs"), this);
}
