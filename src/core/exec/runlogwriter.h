#pragma once

#include "core/common/verdict.h"
#include "core/store/tasklogs.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

class QThread;
class Store;

// Stores the logs of ended runs and releases their tasks' claims on a thread
// of its own, with a store connection of its own. Each is a durable commit
// (several syncs of the disk), which on the window's thread paused it at the
// end of every run. Jobs are done one at a time, in the order handed over;
// each result is told by done() on the thread that owns the writer.
class RunLogWriter : public QObject {
    Q_OBJECT

public:
    struct Job {
        quint64 id = 0;
        QString address; // the store's, as Store::path() gives it
        int busyTimeoutMs = 0;
        TaskLogRecord log;
        // Released once the log is in: whoever takes the task next sees this result.
        bool releaseClaim = false;
        QString claimOwner;
    };
    struct Result {
        quint64 id = 0;
        TaskLogRecord log;             // with the end time it was stored with
        std::optional<TaskLogKey> key; // none: the task was gone, or storing failed
        Verdict verdict;
        QString failure; // the store's message when storing failed
    };

    explicit RunLogWriter(QObject *parent = nullptr);
    // Waits for the jobs handed over to be done; their results are not told.
    ~RunLogWriter() override;

    void submit(Job job);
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
    Result store(const Job &job, Store &own);
    void deliver();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;    // the first is the one being done
    std::deque<Result> m_done; // not yet told
    bool m_quit = false;
    std::unique_ptr<QThread> m_thread;
    int m_pending = 0; // owner's thread only
};
