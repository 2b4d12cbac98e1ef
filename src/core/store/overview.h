#pragma once

#include "core/common/verdict.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class Store;

// The state of every datafile at a glance: for each tasklist, how its
// datafiles stand after their latest checks; for each day, how many runs
// ended with each result. Both are read in steps of a size the caller
// chooses, so that a caller on the event loop never pauses long, however
// large the store: the latest check of every task is one index lookup, and a
// store of a hundred thousand tasks takes far longer than a frame to look
// them all up.

// A datafile's state after its latest check, worst first: the order in which
// tiles are shown and a tasklist takes the state of its worst datafile.
enum class CheckState { Corrupt, Error, Incomplete, Influx, Clean, NeverChecked };
constexpr int CheckStateCount = 6;

// The state a check's verdict leaves its datafile in.
CheckState checkStateOf(Verdict::Kind kind);
// "Corrupt", "Error", "Incomplete", "Influx", "Clean", "Never checked".
QString checkStateWord(CheckState state);

struct TasklistSummary {
    int tasklistid = 0;
    QString name;
    // The host whose datafiles these are, for a store that several hosts
    // share; empty where the store belongs to one.
    QString host;
    QString scheduletable;
    std::array<int, CheckStateCount> datafiles{}; // how many in each state
    // The stored begin time of the oldest among the datafiles' latest checks;
    // empty when none was checked.
    QString oldestCheck;
    // The datafiles that another program's claim has kept every check from
    // for longer than a claim lasts, which nobody may be checking:
    // "users01.dbf: skipped for 2 hours, claimed by pid 4711 on host db2".
    QStringList unchecked;
    // Two services of the tasklist's host marking it alive at once (both run
    // its schedules): serviceClashText; empty when there is one or none.
    QString serviceClash;
    // Results of its host wait in the outbox of the host's service, which
    // cannot reach the store, the oldest since then; invalid when none wait.
    QDateTime resultsWaitingSince;
    // Tasks whose files are no longer in the tasklist's database: kept, not
    // checked, and in none of the states above.
    int dropped = 0;
    // The tasklist's database could not be read the last time it was tried:
    // "could not read the datafiles of ORCL: ORA-01034: ...". Empty otherwise.
    QString readProblem;
    // Corrupt blocks of its datafiles that the latest run to check them still found bad.
    qint64 blocksStillBad = 0;
    // The datafile whose latest check is the worst, where that is not Clean
    // (most bad pages first), and what that check found; empty otherwise.
    QString worstFile;
    std::optional<Verdict> worstVerdict;

    int datafileCount() const;
    // The state of the worst datafile; Never checked without any.
    CheckState worst() const;
    // Some datafile was never checked, or its latest check began more than
    // the given days before now.
    bool isOverdue(const QDateTime &now, int days) const;
};

// "1 corrupt, 2 clean", worst first, then "1 no longer in the database";
// "no datafiles" for an empty tasklist.
QString datafileCountsText(const TasklistSummary &summary);
// The worst datafile and what its check found: "users01.dbf: 5 corrupt
// pages"; empty where none is worse than Clean.
QString worstDatafileText(const TasklistSummary &summary);
// "oldest check 3 days ago", "oldest check 5 hours ago", ...; "oldest check:
// never" when a datafile was never checked.
QString oldestCheckText(const TasklistSummary &summary, const QDateTime &now);
// "1 datafile not being checked by anyone", "2 datafiles ..."; empty when
// every datafile is free to be checked.
QString uncheckedText(int datafiles);
// "results waiting since 10:47" (the date too when it was not today); empty
// when none wait.
QString resultsWaitingText(const TasklistSummary &summary, const QDateTime &now);
// "5 blocks still bad", "1 block still bad"; empty for none.
QString blocksStillBadText(qint64 blocks);

// Reads the summaries of every tasklist, or of one, a number of tasks at a time.
class SummaryReader {
public:
    explicit SummaryReader(std::optional<int> onlyTasklist = std::nullopt);

    // Reads the tasklists, then up to `tasks` more tasks with their latest
    // checks. True once everything is read. Throws StoreError.
    bool step(const Store &store, int tasks);
    bool atEnd() const { return m_done; }
    // How many tasks the last step read (none when it read the tasklists).
    int lastStepTasks() const { return m_lastStepTasks; }
    // Ascending tasklist id; complete once atEnd().
    const QList<TasklistSummary> &summaries() const { return m_summaries; }

private:
    // The worst datafile of each tasklist among the tasks after the given
    // one up to the cursor.
    void readWorstFiles(const Store &store, int fromTasklist, qint64 fromTask);

    std::optional<int> m_only;
    bool m_headsRead = false;
    bool m_done = false;
    int m_lastStepTasks = 0;
    int m_cursorTasklist = 0;
    qint64 m_cursorTask = 0;
    QList<TasklistSummary> m_summaries;
};

// Every tasklist's summary at once (for a caller that may take its time).
QList<TasklistSummary> readTasklistSummaries(const Store &store);

// The runs begun on one day, counted by verdict; a log stored without a
// verdict counts as Incomplete, as it is shown.
struct DayRuns {
    QDate day;
    std::array<int, 5> runs{}; // by Verdict::Kind, Clean (1) first

    int count(Verdict::Kind kind) const { return runs[size_t(int(kind) - 1)]; }
    int total() const;
};

// Reads the runs per day of a span of days a number of days at a time.
class DailyRunsReader {
public:
    // first..last, both included.
    DailyRunsReader(const QDate &first, const QDate &last);

    // Reads up to `days` more days; true once every day is read. Throws StoreError.
    bool step(const Store &store, int days);
    bool atEnd() const { return m_next > m_last; }
    // One entry per day of the span, oldest first.
    const QList<DayRuns> &days() const { return m_days; }

private:
    QDate m_first;
    QDate m_last;
    QDate m_next;
    QList<DayRuns> m_days;
};
