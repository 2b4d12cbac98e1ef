#pragma once

#include "core/store/overview.h"
#include "core/windows/coverage.h"

#include <QDate>
#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <optional>

class QTimer;
class Store;

// Reads what the Overview shows in steps from the event loop, each sized to
// take a few milliseconds, so that a store of a million logs is read without
// the window pausing. A step's size follows how long the last one took.
class OverviewReader : public QObject {
    Q_OBJECT

public:
    // The chart's span: today and the days before it.
    static constexpr int ChartDays = 30;

    explicit OverviewReader(Store &store, QObject *parent = nullptr);

    // Every tile and the chart anew; whatever was being read is dropped.
    void readAll(const QDate &today);
    // One tasklist's tile and the chart's last two days (a run that began
    // before midnight counts on its day), after what is being read.
    void readTasklist(int tasklistid, const QDate &today);
    void stop();
    bool isBusy() const { return m_job.has_value(); }
    // Coverage is counted in sections of this size (the settings').
    void setSectionBytes(qint64 bytes) { m_sectionBytes = bytes; }

signals:
    // Before allRead or tasklistRead: the coverage of the tasklists read
    // (all of them, or the one).
    void coverageRead(const QHash<int, TasklistCoverage> &coverage, bool all);
    void allRead(const QList<TasklistSummary> &summaries, const QList<DayRuns> &days);
    // summary is none when the tasklist is gone.
    void tasklistRead(int tasklistid, const std::optional<TasklistSummary> &summary, const QList<DayRuns> &days);
    void failed(const QString &message);
    void finished(); // nothing is left to read

private:
    struct Job {
        std::optional<int> tasklist; // none: everything
        SummaryReader tiles;
        DailyRunsReader days;
        CoverageReader coverage;
    };
    Job makeJob(std::optional<int> tasklist, const QDate &today) const;
    void step();
    void schedule();
    void finishJob();

    Store &m_store;
    QTimer *m_timer = nullptr;
    std::optional<Job> m_job;
    QList<std::pair<int, QDate>> m_pending;
    // A frame is 16 ms; the redraw and whatever else the window does in the
    // turn need the rest.
    double m_budgetMs = 4;
    int m_tasksPerStep = 500;
    int m_daysPerStep = 2;
    qint64 m_sectionBytes = 0;
};
