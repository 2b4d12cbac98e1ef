#pragma once

#include "core/common/verdict.h"
#include "core/outbox/outbox.h"
#include "core/store/claims.h"
#include "core/store/tasklogs.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;
class Store;

// Does the store work of the run queue on a thread of its own, with a store
// connection of its own: stores the logs of ended runs, and claims and
// releases their tasks. Each is a durable commit (several syncs of the disk),
// which on the window's thread paused it at the end of every run, and which
// need not hold up the next check. Jobs are done in the order handed over,
// those waiting together in one commit; each result is told by done() on the
// thread that owns the writer.
//
// A log the store does not take goes to the outbox, in a commit of its own
// synced to the disk, before its result is told; a Deliver job stores the
// logs waiting there, oldest first, and releases the claims left behind.
class RunLogWriter : public QObject {
    Q_OBJECT

public:
    struct Job {
        enum class Kind { StoreLog, Claim, Release, Deliver };
        Kind kind = Kind::StoreLog;
        quint64 id = 0;
        QString address; // the store's, as Store::path() gives it
        int busyTimeoutMs = 0;
        QString outbox;    // the outbox's file; empty: there is none
        QString storeKey;  // Outbox::storeKey() of address
        TaskLogRecord log; // StoreLog
        QString filename;  // StoreLog: the task's datafile
        QString deliveryId; // StoreLog: kept with the log wherever it goes
        // StoreLog: released once the log is in, so that whoever takes the
        // task next sees this result.
        bool releaseClaim = false;
        QString claimOwner;
        // Claim, Release: (taskid, tasklistid); Deliver: the claims of
        // claimOwner whose release failed before.
        QList<QPair<int, int>> tasks;
        qint64 nowMs = 0; // Claim
        int maxLogs = 0;  // Deliver: the logs it takes at most; 0: all
    };
    struct Result {
        Job::Kind kind = Job::Kind::StoreLog;
        quint64 id = 0;
        TaskLogRecord log;             // with the end time it was stored with
        std::optional<TaskLogKey> key; // none: the task was gone, or storing failed
        Verdict verdict;
        QString failure; // the store's message when the job failed
        QList<QPair<int, int>> tasks;
        // Claim: who keeps each task (none: the owner has it now); empty
        // when the claims failed.
        QList<std::optional<TaskClaimHolder>> holders;
        // StoreLog: the log waits in the outbox; else, with a failure, it is
        // lost and outboxFailure says why the outbox did not take it.
        bool waiting = false;
        QString outboxFailure;
        // StoreLog, Release, Deliver: claims whose release failed, still held.
        bool claimKept = false;
        // Deliver: how many logs reached the store, and of which tasks.
        int delivered = 0;
        QList<QPair<int, int>> deliveredTasks;
        // StoreLog, Deliver: what waits in the outbox for the store now.
        OutboxWaiting left;
    };

    explicit RunLogWriter(QObject *parent = nullptr);
    // Waits for the jobs handed over to be done; their results are not told.
    ~RunLogWriter() override;

    // Jobs handed over together are found together: in one commit.
    void submit(std::vector<Job> jobs);
    // Jobs handed over whose result has not been told yet.
    int pending() const { return m_pending; }
    // Blocks until every job handed over is done and tells their results.
    void finish();

signals:
    void done(const RunLogWriter::Result &result);

protected:
    void customEvent(QEvent *event) override;

private:
    void work();
    // Does the jobs in one commit, joined by those that come meanwhile, or
    // each on its own when that fails.
    std::vector<Result> doBatch(std::vector<Job> &batch, Store &own);
    bool joinLate(std::vector<Job> &batch);
    // One job in a commit of its own; a failure is told in its result.
    Result store(const Job &job, Store &own);
    Result failed(const Job &job, Store &own, const std::exception &error);
    static Result resultOf(const Job &job);
    static void openFor(const Job &job, Store &own);
    // Throws when the job fails.
    static void doJob(const Job &job, Store &own, Result &result);
    Result deliverWaiting(const Job &job, Store &own);
    // The outbox of a job, open on the writer's thread; throws when it cannot be opened.
    Outbox &outboxFor(const Job &job);
    void deliver();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;    // the first are those being done
    std::deque<Result> m_done; // not yet told
    bool m_quit = false;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<Outbox> m_outbox; // the writer's thread only
    int m_pending = 0;                // owner's thread only
};
