#pragma once

#include "core/exec/taskrec.h"
#include "core/store/tasklogs.h"
#include "core/tasklogs/verdict.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class Store;
class TLaunchTask;

enum class RunState { Waiting, Starting, Running, Finished };
enum class RunOutcome { None, Completed, Terminated, Failed };

// One row of the queue.
struct QueuedRun {
    TTaskRec task;
    RunState state = RunState::Waiting;
    RunOutcome outcome = RunOutcome::None;
    int progress = 0;             // progress steps seen in this run
    bool progressUnknown = false; // output without progress marks so far
    QString failure;              // why a failed run failed
};

// How a run ended, told once its log was handled.
struct RunReport {
    TTaskRec task;
    RunOutcome outcome = RunOutcome::None;
    QString message;      // for a failure: "<file name>: <reason>"
    TaskLogRecord log;    // what was (or would have been) stored
    bool logStored = false;
    TaskLogKey logKey;    // the stored log, when logStored
    Verdict verdict;      // what the run found, read from its log
};

// The queue of runs: tasks wait in it and run strictly one at a time, each on
// a worker thread. It keeps the rows, their state and progress, and tells its
// views through signals; it never shows anything itself.
class RunQueue : public QObject {
    Q_OBJECT

public:
    explicit RunQueue(Store &store, QObject *parent = nullptr);
    ~RunQueue() override;

    // Appends a waiting row unless the task has a row already, whatever its
    // state. Returns whether a row was appended.
    bool enqueue(const TTaskRec &task);
    // The row of a task, or -1.
    int FindRunningTask(int taskid, int tasklistid) const;
    int count() const { return int(m_rows.size()); }
    const QueuedRun &at(int row) const { return m_rows.at(row); }
    bool hasWaiting() const;

    // Removes the row when it is still waiting; returns whether it did.
    bool removeWaiting(int row);
    // Ends the current run (also one still starting). False when none runs.
    bool terminate();
    // One step of the dispatcher: removes a finished row and starts the first
    // waiting row when nothing runs. A row that cannot even be prepared ends
    // as failed at once and the next waiting row is started in the same step.
    // Never re-enters itself.
    void dispatch();

    // A worker has not yet handed over its last steps.
    bool isBusy() const;
    // Ends the current run and serves its worker's last steps; starts nothing
    // more. Used when the program closes.
    void stop(int timeoutMs = 15000);

    // The parameter file of the runs; tmp.par in Paths::parFileDir()
    // unless set. With removeAfterRun, it is deleted when each run has ended.
    void setParFile(const QString &path, bool removeAfterRun = false);
    // A check running longer than this is ended and stored as timed out; 0: no limit.
    void setTimeLimit(qint64 seconds) { m_timeLimitSeconds = seconds; }

    // What the worker reported; normally reached through posted events.
    void WMTaskNotify(int code, int taskid, int tasklistid, int steps = 1, const QString &text = {});

signals:
    void rowInserted(int row);
    void rowChanged(int row);
    void rowRemoved(int row);
    // The logs of a task have changed (a run's log was stored or skipped).
    void logsChanged(int taskid, int tasklistid);
    // Also for a run that could not even be prepared: its outcome is Failed
    // and its message says why; that report comes after the dispatcher has
    // returned, with the next run already started.
    void runEnded(const RunReport &report);
    // Storing a run's log failed; message is the store's. May come from
    // inside the dispatcher: a view that shows it in a modal loop defers that.
    void storeFailed(const QString &message);

protected:
    void customEvent(QEvent *event) override;

private:
    // False when the row could not be prepared and has ended as failed.
    bool startRow(int row);
    void failPreparedRow(int row, const QString &reason);
    void endRow(int row, RunOutcome outcome, const QString &reason = {});
    void removeRow(int row);
    void storeRunLog(const TaskLogRecord &log);
    void runHandedOver(int taskid, int tasklistid);
    QString parFilePathInUse() const;

    Store &m_store;
    QList<QueuedRun> m_rows;
    QList<QPointer<TLaunchTask>> m_workers;
    QHash<QPair<int, int>, RunReport> m_reports;
    std::optional<QPair<int, int>> m_dispatched; // until its worker reports the end
    QString m_parFile;
    bool m_removeParFile = false;
    qint64 m_timeLimitSeconds = 0;
    bool m_dispatching = false;
    bool m_stopping = false;
};
