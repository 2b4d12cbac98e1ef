#pragma once

#include "core/common/verdict.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class Store;

// Every statement on the tasklog table.

// The log of one run, as it is stored.
struct TaskLogRecord {
    int taskid = 0;
    int tasklistid = 0;
    QByteArray content;
    QDateTime begintime;
    QDateTime endtime;
    qint64 duration = 0; // milliseconds
    // The size in bytes the run found the datafile to have; 0 where it did
    // not learn it (a file in ASM, a device, a log of an older version).
    qint64 filesize = 0;
};

// One task log as the log list shows it; the content is read on its own.
struct TaskLogEntry {
    int id = 0;
    int taskid = 0;
    int tasklistid = 0;
    QString begintime; // stored form, see core/common/datetimetext.h
    qint64 duration = 0; // milliseconds
    std::optional<Verdict> verdict; // none for a log stored without one
    qint64 filesize = 0;            // as TaskLogRecord::filesize
};

struct TaskLogKey {
    int id = 0;
    int taskid = 0;
    int tasklistid = 0;
};

// The latest run of a task.
struct LastRun {
    QString begintime; // stored form
    std::optional<Verdict> verdict;
    qint64 filesize = 0; // as TaskLogRecord::filesize
};

// A free id for a new log.
int newTaskLogId(const Store &store);

// Stores the log of a run with the verdict read from its output, when its
// task still exists; returns the stored log's key. A task deleted during its
// run leaves no log.
std::optional<TaskLogKey> storeTaskLog(const Store &store, const TaskLogRecord &log);
// The same for a run that has just ended: its end time is read from the clock
// while the store's write lock is held and set in `log`. Periodic log files
// choose logs by that time, and forEachLogBetween() takes the same lock before
// it reads, so a log being stored as a file is written is either in that file
// or has a later end time and goes to the next one. With a claim owner, the
// run's claim on its task is released in the same commit. A delivery id is
// kept with the log (see deliverTaskLog()): should the log reach the store
// although its program was told it did not, it is not stored twice.
std::optional<TaskLogKey> storeEndedRunLog(const Store &store, TaskLogRecord &log,
                                           const QString &releaseClaimOf = QString(),
                                           const QString &deliveryId = QString());
// How the delivery of a log that waited for the store went.
enum class DeliveryOutcome {
    Stored,
    AlreadyStored, // a log of the same delivery id is in: an earlier delivery got through
    Superseded,    // only-if-latest, and a log of the task begun as late or later is in
    TaskGone,      // the task was deleted meanwhile: no log, as for a run
};
// Stores a log that waited for the store, with its own begin and end times,
// unless a log of the same delivery id is in already (checked under the
// write lock, and kept unique by the index itasklogdelivery). With
// onlyIfLatest it is stored only when no log of the task begun at the same
// time or later is in.
DeliveryOutcome deliverTaskLog(const Store &store, const TaskLogRecord &log, const QString &deliveryId,
                               bool onlyIfLatest = false);
// The same for many in one transaction; the outcomes come in their order.
struct LogToDeliver {
    const TaskLogRecord *log = nullptr;
    QString deliveryId;
    bool onlyIfLatest = false;
};
QList<DeliveryOutcome> deliverTaskLogs(const Store &store, const QList<LogToDeliver> &logs);
// Adds bytes to the end of a stored log; false when the log is gone.
bool appendTaskLogContent(const Store &store, const TaskLogKey &key, const QByteArray &bytes);

// The logs of one task, newest first, without their content.
QList<TaskLogEntry> loadTaskLogs(const Store &store, int taskid, int tasklistid);
// The captured bytes of one log; nothing when the log is gone.
std::optional<QByteArray> readTaskLogContent(const Store &store, const TaskLogKey &key);

// One log of a period with its task's file name and block size, as the
// periodic log file shows it, in UTF-8 as the store holds it; the bytes stay
// valid while the visit runs. A log whose task is gone has no task.
struct PeriodLog {
    bool hasTask = false;
    QByteArrayView filename;
    int blocksize = 0;
    QByteArrayView begintime; // stored form
    QByteArrayView endtime;   // stored form
    QByteArrayView content;
    int verdict = 0; // the stored code; 0 for a log stored without one
};
// Visits the logs whose end time, the time they were stored, lies in
// [from, to) (wall-clock times), in that order, one row at a time: the index
// itasklogend serves the range, and nothing holds the whole period. A log still
// being stored is waited for (see storeEndedRunLog()). Returns how many logs
// the range holds. A SQLite store is read past Qt's SQL layer where the build
// allows (see SqliteRows); throughQt reads it through QSqlQuery all the same.
qint64 forEachLogBetween(const Store &store, const QDateTime &from, const QDateTime &to,
                         const std::function<void(const PeriodLog &)> &visit, bool throughQt = false);

// Deletes the logs in one transaction; for each key, in order, whether it was there.
QList<bool> deleteTaskLogRows(Store &store, const QList<TaskLogKey> &keys);
// Deletes the logs of one task (inside the caller's transaction, if any).
void DeleteTaskLogs(const Store &store, int taskid, int tasklistid);
// Deletes the logs of the tasks of one tasklist (inside the caller's transaction).
void deleteTasklistTaskLogs(const Store &store, int tasklistid);
// Deletes every log of every task.
void emptyTaskLogs(const Store &store);
// Deletes, in one transaction, the logs of runs begun before the given time,
// except each task's latest log; with keepCorrupt, logs that found corrupt
// pages (or whose verdict is not known) stay. Returns how many were deleted.
int deleteTaskLogsBefore(Store &store, const QDateTime &before, bool keepCorrupt);

// The latest run of each task of a tasklist that has run, by task id.
QHash<int, LastRun> loadLastRuns(const Store &store, int tasklistid);
// A task with its latest run, if it ever ran.
struct TaskLastResult {
    int tasklistid = 0;
    int taskid = 0;
    QString filename;
    bool checked = false; // false: no log of the task is stored
    QString begintime;    // stored form
    qint64 duration = 0;  // milliseconds
    std::optional<Verdict> verdict;
};
// Every task of the tasklists (of all tasklists without a list) with its
// latest run, in one query: a monitoring system asks for this every few
// minutes, also of a store of millions of logs. Ascending tasklist id, then
// descending task id (the order of a run).
QList<TaskLastResult> loadLastResults(const Store &store, const std::optional<QList<int>> &tasklistids);
// The tasklists whose tasks' latest runs include a problem, with the worst
// verdict among them (Corrupt before Error).
QHash<int, Verdict::Kind> loadProblemTasklists(const Store &store);
// How many datafiles of every tasklist have a problem as their latest result
// (those no longer in their database aside).
int countProblemDatafiles(const Store &store);
// The latest run of one task; none when it never ran.
std::optional<LastRun> loadLastRun(const Store &store, int taskid, int tasklistid);

// The verdict of the stored columns; none when the code is null.
std::optional<Verdict> storedVerdict(const QVariant &code, const QVariant &badPages, const QVariant &detail);

// Store version 2: the verdict columns and history indexes on tasklog, with
// the verdict of every log already stored (read a batch at a time).
void addTaskLogVerdicts(const Store &store);
// Store version 3: the verdicts read again where a later reading can differ
// (clean, influx and incomplete logs): an error inside a complete run, a check
// that examined nothing or never started, output in Chinese.
void rereadTaskLogVerdicts(const Store &store);
// Store version 4: the index by end time through which periodic log files
// find the logs stored in their period.
void addTaskLogEndIndex(const Store &store);
// Store version 6 (with the word index): the table of each task's latest log,
// kept by triggers, from which the last results and the marks are read.
void addTaskLastRuns(const Store &store);
// Store version 9: the delivery id of a log that waited in an outbox.
void addTaskLogDeliveryIds(const Store &store);
// Store version 13: the size each run found its datafile to have.
void addTaskLogFileSizes(const Store &store);
