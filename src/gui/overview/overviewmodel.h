#pragma once

#include "core/schedule/schedulewindow.h"
#include "core/store/overview.h"
#include "core/windows/coverage.h"

#include <QAbstractListModel>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>

#include <optional>

// One tile per tasklist, grouped by host, the worst first within a host:
// Corrupt, Error, Incomplete, Influx, Clean, Never checked, then by name.
// The texts that depend on the time are made when they are shown, so the
// clock moving on needs no read of the store.
class OverviewModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        TasklistIdRole = Qt::UserRole,
        StateRole,   // CheckState as int
        WordRole,    // "Corrupt"
        CountsRole,  // "1 corrupt, 2 clean"
        AgeRole,     // "oldest check 3 days ago"; "1 datafile not being checked by anyone" first
        OverdueRole, // bool
        NextRunRole, // "next run 15 Dec 09:15"
        HostRole,
        UncheckedRole,       // how many datafiles nobody may be checking (TasklistSummary::unchecked)
        ServiceClashRole,    // TasklistSummary::serviceClash
        WaitingRole,         // bool: results of its host wait for the store
        ReadProblemRole,     // why the tasklist's database could not be read; empty when it could
        WorstFileRole,       // the worst datafile's name ("users01.dbf"); empty when none is worse than Clean
        WorstResultRole,     // what its latest check found ("5 corrupt pages")
        BlocksRole,          // "5 blocks still bad"; empty for none
        CoverageRole,        // "Covered 64%, all by 9 Jan"; empty until read
        CoverageOverdueRole, // bool: a datafile or section not checked completely within its days
        MissedRole,          // "missed 02:15 on 3 Jan", "missed 2 runs, last 02:15 on 3 Jan"; empty for none
    };

    explicit OverviewModel(QObject *parent = nullptr);

    // Every tile anew.
    void setSummaries(QList<TasklistSummary> summaries);
    // One tasklist's tile; none removes it.
    void setSummary(int tasklistid, const std::optional<TasklistSummary> &summary);
    // A tasklist's schedule changed: its next run follows without a read.
    void setSchedule(int tasklistid, const QString &scheduletable, const ScheduleWindow &window = {});
    // The coverage of the tasklists read; with all, those not in it have none.
    void setCoverage(const QHash<int, TasklistCoverage> &coverage, bool all);
    void setOverdueDays(int days);
    // The clock moved on: ages, overdue marks and next runs are shown anew.
    void timeChanged();

    const TasklistSummary &summary(int row) const { return m_rows.at(row); }
    int rowOfTasklist(int tasklistid) const;
    // Whether rows belong to more than one host, so that the view shows the hosts.
    bool hasHosts() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // "Covered 64%, all by 9 Jan", "Covered 100% within 7 days", "Covered 20%, pace reaches 35%".
    static QString tileCoverageText(const TasklistCoverage &coverage, const QDateTime &now);
    // The colour that stands for a state, on tiles and in the chart.
    static QColor stateColor(CheckState state);

private:
    static bool before(const TasklistSummary &a, const TasklistSummary &b);

    QList<TasklistSummary> m_rows;
    QHash<int, ScheduleWindow> m_windows;
    QHash<int, TasklistCoverage> m_coverage;
    int m_overdueDays = 2;
};
