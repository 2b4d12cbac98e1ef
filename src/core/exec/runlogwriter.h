#pragma once

#include "core/common/verdict.h"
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
class RunLogWriter : public QObject {
    Q_OBJECT

public:
    struct Job {
        enum class Kind { StoreLog, Claim, Release };
        Kind kind = Kind::StoreLog;
        quint64 id = 0;
        QString address; // the store's, as Store::path() gives it
        int busyTimeoutMs = 0;
        TaskLogRecord log; // StoreLog
        // StoreLog: released once the log is in, so that whoever takes the
        // task next sees this result.
        bool releaseClaim = false;
        QString claimOwner;
        QList<QPair<int, int>> tasks; // Claim, Release: (taskid, tasklistid)
        qint64 nowMs = 0;             // Claim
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
    static Result store(const Job &job, Store &own);
    static Result failed(const Job &job, Store &own, const std::exception &error);
    static Result resultOf(const Job &job);
    static void openFor(const Job &job, Store &own);
    // Throws when the job fails.
    static void doJob(const Job &job, Store &own, Result &result);
    void deliver();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;    // the first are those being done
    std::deque<Result> m_done; // not yet told
    bool m_quit = false;
    std::unique_ptr<QThread> m_thread;
    int m_pending = 0; // owner's thread only
};
