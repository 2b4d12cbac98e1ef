#pragma once

// How much of a tasklist was checked completely within its days, and when the rest will be.

#include "core/schedule/schedulewindow.h"
#include "core/store/missedruns.h"
#include "core/windows/pieces.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class Store;

// A tasklist's coverage: the share of its blocks whose latest complete check
// lies within its days ("every block checked within N days"), the pieces
// (datafiles or sections) that do not (overdue), and at the pace of the
// last days when all will have been.
struct TasklistCoverage {
    int tasklistid = 0;
    int days = 7;
    qint64 blocks = 0;
    qint64 coveredBlocks = 0;
    int pieces = 0;
    int datafiles = 0;
    int overduePieces = 0;    // not checked completely within days (or never)
    int overdueDatafiles = 0; // with an overdue piece
    // Blocks checked completely per day over the last days (at most 7),
    // counted by their latest check.
    double blocksPerDay = 0;
    // Not all covered: when all will have been at that pace; invalid when
    // there is no pace, or when it is too slow ever to get there.
    QDateTime coveredBy;
    // The pace checks less than all within days: the share it reaches.
    std::optional<double> paceReaches;
    // Scheduled runs missed since the tasklist's latest log began.
    MissedRuns missed;
    // Its schedule's days and window, as read with it.
    ScheduleWindow window;

    // 1 for a tasklist without blocks.
    double ratio() const;
    bool isCovered() const { return coveredBlocks >= blocks; }
    bool hasWarning() const { return overduePieces > 0 || missed.count > 0; }
};

// The coverage of pieces read with their checks, at now.
TasklistCoverage coverageOf(int tasklistid, int days, const QList<CheckPiece> &pieces, const QDateTime &now);

// A tasklist's coverage read from the store at now, with the section size of
// the settings: what the metrics of a tasklist read (coverage ratio, overdue
// datafiles and pieces, missed runs since the last run). Throws StoreError.
TasklistCoverage tasklistCoverage(const Store &store, int tasklistid, qint64 sectionBytes, const QDateTime &now);

// Reads the coverage of every tasklist (or of one) a number of tasks at a
// time, for a caller on the event loop.
class CoverageReader {
public:
    explicit CoverageReader(qint64 sectionBytes, std::optional<int> onlyTasklist = std::nullopt);

    // True once everything is read. Throws StoreError.
    bool step(const Store &store, const QDateTime &now, int tasks);
    bool atEnd() const { return m_done; }
    int lastStepTasks() const { return m_lastStepTasks; }
    const QHash<int, TasklistCoverage> &coverage() const { return m_coverage; }

private:
    qint64 m_sectionBytes;
    std::optional<int> m_only;
    bool m_started = false;
    bool m_done = false;
    int m_lastStepTasks = 0;
    struct Tasklist {
        int id = 0;
        int days = DefaultCoverageDays;
        ScheduleWindow window;
    };
    QList<Tasklist> m_tasklists;
    qsizetype m_next = 0;
    std::optional<PieceReader> m_reader;
    QHash<int, MissedRuns> m_missed;
    QHash<int, TasklistCoverage> m_coverage;
};

// A share as "64%": never 100% while a block is not covered, nor 0% once one is.
QString coveredPercent(double share);
// "Coverage 64% within 7 days; all by 9 Jan at this pace", "Coverage 100%
// within 7 days", "Coverage 20% within 7 days; this pace covers 35% at most".
QString coverageText(const TasklistCoverage &coverage, const QDateTime &now);
// "3 sections overdue: not checked within 7 days", "1 datafile overdue: ...";
// empty when none is.
QString overdueText(const TasklistCoverage &coverage);
// "Nightly: missed 02:15 on 3 Jan: Kestrix was not running", or with more
// than one "missed 4 runs, the last 02:15 on 3 Jan"; empty without any.
QString missedRunsText(const QString &tasklistName, const MissedRuns &missed);
