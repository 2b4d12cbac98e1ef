#pragma once

#include "core/common/verdict.h"
#include "core/exec/run.h"
#include "core/exec/runlogwriter.h"
#include "core/exec/taskrec.h"
#include "core/outbox/outbox.h"
#include "core/store/tasklogs.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;
class Settings;
class Store;
class TLaunchTask;

// One row of the queue, as its views show it.
struct QueuedRun {
    TTaskRec task;
    RunState state = RunState::Waiting;
    RunOutcome outcome = RunOutcome::None;
    int progress = 0;             // progress steps seen in this run, all its sections together
    bool progressUnknown = false; // output without progress marks so far
    QString failure;              // why a failed run failed, or why a skipped one was not run
    int sections = 0;             // the sections it is checked in; 0 for the whole file at once
    int sectionsEnded = 0;
    WindowShare window;       // its window's share of the task, if it runs in one
    QList<BlockRange> blocks; // the bad blocks alone checked again, each range a section; empty: the task's own
};

// How a run ended, told once its log was handled.
struct RunReport {
    TTaskRec task;
    RunOutcome outcome = RunOutcome::None;
    QString message;      // for a failure: "<file name>: <reason>"; for a skip: who checks the file
    TaskLogRecord log;    // what was (or would have been) stored
    bool logStored = false;
    // Not stored, the log waits in the outbox for the store to take it.
    bool logWaiting = false;
    TaskLogKey logKey;    // the stored log, when logStored
    Verdict verdict;      // what the run found, read from its log
    // For a skip: the claim has kept every program from the file for longer
    // than a claim lasts, so that nobody may be checking it.
    bool heldTooLong = false;
};

// The login dbverify needs for a task whose datafile is in ASM ("+DATA/..."),
// asked for on the queue's thread as the task's run is made, so it should
// answer at once. nullopt: the task has none, and it is not started; a
// KestrixError thrown says why there is none.
using DbvLoginResolver = std::function<std::optional<DbvLogin>(const TTaskRec &task)>;

// The queue of runs: tasks wait in it and run in queue order, up to the
// setting parallelchecks of dbverify processes at once (the sections of a big
// file count one each), each run a Run object of its own. It keeps the rows,
// their state and progress, ticks its own dispatcher and tells its views
// through signals; it never shows anything itself.
//
// Each task is claimed in the store before its run starts and released when
// the run has ended, so that programs sharing the store never check one file
// at once: a task another program is checking ends as Skipped, not run. With
// several checks at once, the writer thread claims as many waiting rows ahead
// as there are places, so that a place that comes free is filled at once.
//
// An ended run's log is stored, and its claim released, by a writer thread
// with a connection of its own; the run is told (runEnded, logsChanged) once
// its log is in, and its row stays until then.
//
// A log the store does not take waits in the outbox (see Outbox), and is
// delivered as soon as the store takes writes again; so are the claims whose
// release failed. Each check is written to the outbox as running before it
// starts (a service's waiting rows too), so that the next start after a kill
// stores it as Incomplete and queues the waiting rows again.
class RunQueue : public QObject {
    Q_OBJECT

public:
    RunQueue(Store &store, const Settings &settings, QObject *parent = nullptr);
    ~RunQueue() override;

    // Appends a waiting row unless the task has a row already, whatever its
    // state. Returns whether a row was appended. With blocks, the run checks
    // those ranges alone, as sections of one run: the bad blocks again.
    bool enqueue(const TTaskRec &task, const QList<BlockRange> &blocks = {});
    // A row of a window checks the window's share of the task.
    bool enqueue(const TTaskRec &task, const WindowShare &window);
    // The row of a task, or -1.
    int FindRunningTask(int taskid, int tasklistid) const;
    int count() const { return int(m_rows.size()); }
    const QueuedRun &at(int row) const { return m_rows.at(row); }
    bool hasWaiting() const;
    // Whether the row's run is under way (dispatched, not yet ended).
    bool isDispatched(int row) const;
    // Rows whose run is under way, and the dbverify processes they run.
    int runningCount() const { return int(m_runs.size()); }
    int processCount() const;
    // Ended runs whose logs are still being stored.
    int storingCount() const { return int(m_storing.size()); }

    // Removes the row when it is still waiting; returns whether it did.
    bool removeWaiting(int row);
    // Ends the run of a row with all its processes (also one still starting).
    // False when the row has no run under way.
    bool terminate(int row);
    // Ends every run under way, each log ending in the line note when one
    // is given. False when none was.
    bool terminate(const QString &note = QString());
    // The window of a row's run has closed: nothing more of it starts, and
    // with stopRunning its processes are ended, stored as "Window closed".
    // False when the row has no run under way. A row whose window (its
    // share's startBy) has passed starts nothing anyway: the dispatcher
    // removes it while it waits, or closes its run's window. dropped as
    // Run::closeWindow's.
    bool closeWindow(int row, bool stopRunning, int *dropped = nullptr);
    // One step of the dispatcher: removes the finished rows and starts
    // processes, in queue order, while fewer than the limit run. A row that
    // cannot even be prepared ends as failed at once and the next one is
    // started in the same step. Never re-enters itself.
    void dispatch();
    // The dispatcher's one-second tick; a safety net, as the queue starts
    // the next process as soon as one ends.
    void TimerTaskSchedulerTimer();
    void startTimer();
    void stopTimer();

    // A worker has not yet ended, or a log is still being stored.
    bool isBusy() const;
    // Ends every run, serves its workers' last steps and waits until every
    // log is stored; starts nothing more. Used when the program closes; the
    // logs of the runs it ends close with the line note when one is given.
    void stop(int timeoutMs = 15000, const QString &note = QString());

    // The parameter file of the runs; tmp.par in Paths::parFileDir() unless
    // set. With removeAfterRun it is deleted when each run has ended. With
    // more than one check at once, each process has a file of its own beside
    // it, removed after it.
    void setParFile(const QString &path, bool removeAfterRun = false);
    // A check running longer than this is ended and stored as timed out; 0:
    // no limit. Unset, the setting checklimitminutes holds.
    void setTimeLimit(std::optional<qint64> seconds) { m_timeLimitOverride = seconds; }
    qint64 timeLimitSeconds() const;
    // Where the logins of tasks in ASM come from; unset, such tasks are not started.
    void setDbvLoginResolver(DbvLoginResolver resolver) { m_dbvLogin = std::move(resolver); }
    // How long a minute of the setting lasts; tests shorten it.
    void setSecondsPerLimitMinute(qint64 seconds) { m_secondsPerLimitMinute = seconds; }
    // Takes every claim on the writer's thread, also with one check at a
    // time, so that a store that does not answer never holds this thread.
    void setClaimsOnWriter(bool onWriter) { m_claimsOnWriter = onWriter; }
    // How often the claims of the checks under way are renewed (TaskClaimRenewMs); tests shorten it.
    void setClaimRenewMs(qint64 ms) { m_claimRenewMs = ms; }

    // The outbox's file: Outbox::defaultPath() unless set; empty: none.
    void setOutboxPath(const QString &path);
    // The file in use; empty, with the reason in problem, when there is none.
    QString outboxPath(QString *problem = nullptr);
    // The queue of the service of host: its waiting rows are kept in the
    // outbox too, to be queued again by its next start after a kill.
    void setServiceHost(const QString &host) { m_serviceHost = host; }
    // Takes over the rows of queues of the open store whose programs are
    // gone (see Outbox::recover()) and delivers their traces; returns what
    // it found. Done by itself before the first dispatch.
    OutboxRecovery recoverAbandoned();
    // Delivers what waits in the outbox for the store now, unless a delivery
    // is under way; the result is told by delivered().
    void deliverWaiting();
    bool isDelivering() const { return m_delivering; }
    // What waits in the outbox for the open store, as last seen.
    OutboxWaiting waiting() const { return m_waiting; }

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
    // Storing a run's log failed; message is the store's, and says whether
    // the log waits in the outbox. May come from inside the dispatcher: a
    // view that shows it in a modal loop defers that.
    void storeFailed(const QString &message);
    // What waits in the outbox for the store has changed.
    void waitingChanged(const OutboxWaiting &waiting);
    // A delivery from the outbox has ended: count logs reached the store;
    // failure is the store's message when it stopped short.
    void delivered(int count, const QString &failure);

private:
    using Key = QPair<int, int>;

    bool enqueue(const QueuedRun &run);

    int limit() const;
    int nextRowToStart() const;
    Run *runOf(int row) const;
    Run *createRun(int row);
    // Gives the run of a task in ASM its login, or why it has none.
    void giveDbvLogin(Run *run) const;
    void startProcess(Run *run);
    void runChanged(Run *run);
    void runFinished(Run *run);
    RunLogWriter::Job writerJob(RunLogWriter::Job::Kind kind);
    // Hands a job to the writer, or holds it back to go with others.
    void submit(RunLogWriter::Job job);
    void writerDone(const RunLogWriter::Result &result);
    void logStored(const RunLogWriter::Result &result);
    void claimsAnswered(const RunLogWriter::Result &result);
    // The waiting rows to claim, in queue order, up to wanted of them claimed
    // or being claimed. Each task is claimed before its run starts, so that
    // programs sharing the store never check one file at once; a row whose
    // task another program holds ends as skipped.
    QList<Key> rowsToClaim(int wanted) const;
    // Claims them here, in one commit; false when there were none.
    bool claimNow(int wanted);
    // With several checks at once: claims as many rows ahead as there are
    // places, in the writer.
    void claimAhead();
    // Notes what the store answered (no holders: it failed); the rows
    // skipped, to be told.
    QList<RunReport> applyClaims(const QList<Key> &keys, const QList<std::optional<TaskClaimHolder>> &holders);
    void noteClaimed(const Key &key);
    void releaseLater(const QList<Key> &keys);
    bool storing(const TTaskRec &task) const;
    // A finished row whose log is in: it may go.
    bool removable(int row) const;
    void removeRow(int row);
    // Removes the finished rows whose logs are in.
    void removeEndedRows();
    QString parFilePathInUse() const;
    // Ends a waiting row as skipped: holder checks its task.
    RunReport skip(int row, const TaskClaimHolder &holder);
    void renewClaims();
    void closePassedWindows();
    void tell(const RunReport &report);
    // The outbox of this thread's rows, opened on first use; none when it cannot be.
    Outbox *rowsOutbox();
    QString storeKey() const;
    void markRunning(const TTaskRec &task);
    void markWaitingRows();
    void forgetRow(const Key &key);
    void deliveryEnded(const RunLogWriter::Result &result);
    void setWaiting(const OutboxWaiting &waiting);
    // Delivers when something waits and the last try is long enough ago, or
    // at once when the store has just taken a write.
    void deliverIfDue(bool storeAnswered = false);
    void releaseAllClaims();

    Store &m_store;
    const Settings &m_settings;
    QList<QueuedRun> m_rows;
    QHash<Key, Run *> m_runs;
    QList<QPointer<TLaunchTask>> m_workers;
    QTimer *TimerTaskScheduler = nullptr;
    QString m_parFile;
    bool m_removeParFile = false;
    std::optional<qint64> m_timeLimitOverride;
    DbvLoginResolver m_dbvLogin;
    qint64 m_secondsPerLimitMinute = 60;
    QString m_claimOwner;
    QSet<Key> m_claimed;    // claims held, of rows running or claimed ahead
    QSet<Key> m_claimAsked; // claims the writer is taking
    QSet<Key> m_unclaimed;  // claims the store could not take: run without
    QElapsedTimer m_claimsRenewed;
    qint64 m_claimRenewMs = TaskClaimRenewMs;
    quint64 m_parFileSerial = 0;
    bool m_dispatching = false;
    bool m_stopping = false;
    bool m_claimsOnWriter = false;
    // The reports of runs whose logs the writer holds, by job.
    QHash<quint64, RunReport> m_storing;
    quint64 m_lastJob = 0;
    std::vector<RunLogWriter::Job> *m_heldJobs = nullptr;
    // The outbox.
    std::optional<QString> m_outboxPath; // unset: not yet resolved
    QString m_outboxProblem;
    std::unique_ptr<Outbox> m_outbox; // this thread's connection
    bool m_outboxTried = false;
    bool m_ownerRegistered = false;
    bool m_recovered = false;
    QString m_serviceHost;
    QList<AbandonedRow> m_unmarked; // a service's rows queued and not yet marked waiting
    bool m_everClaimed = false;
    QSet<Key> m_releasePending; // claims whose release failed
    QSet<Key> m_releasing;      // those a delivery is releasing
    bool m_delivering = false;
    bool m_deliveryDue = false; // something waits: logs, or claims to release
    QElapsedTimer m_deliveryTried;
    OutboxWaiting m_waiting;
    RunLogWriter m_writer;
};
