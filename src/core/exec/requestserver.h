#pragma once

#include "core/store/runrequests.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QTimer;
class RunQueue;
class Store;
class StoreThread;
struct RunReport;
struct TaskRow;

// The service's side of the runs asked for in a window: every poll marks its
// host alive in the store (every ServiceAliveRenewMs) and claims the requests
// for its host, whose tasks then wait in its run queue under its own limits
// like any other run. A request of a task whose tasklist does not run on its
// host (see tasklistRunsOn) is ended unrun, with the reason. Their progress goes to the store at most every
// ProgressEveryMs, and a request ends when its run's log is stored.
class RunRequestServer : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 ProgressEveryMs = 2000;
    static constexpr int PollEveryMs = 2000;

    RunRequestServer(Store &store, RunQueue &queue, const QString &host, QObject *parent = nullptr);

    QString host() const { return m_host; }
    // Does its store work on thread, so that a store that does not answer
    // holds that thread only: a poll is skipped while the one before is
    // under way, and what a poll found is acted on when it is done.
    void setStoreThread(StoreThread *thread) { m_thread = thread; }
    void start();
    // Stops polling and hands back the requests whose runs have not started,
    // for this host's next service.
    void stop();
    // Marks the host alive when due and claims and queues the waiting requests.
    void poll();
    // The requests claimed and not yet ended.
    int openCount() const;
    // The last poll could not read or write the store.
    bool failing() const { return m_failing; }

signals:
    // A line for the service's log.
    void note(const QString &line);

private:
    using Key = QPair<int, int>;
    struct Poll;
    // The store work of a poll, on any thread.
    static void readRequests(Poll &poll, const Store &store);
    void pollRead(const Poll &poll, const QString &failure);
    // Runs work on the store thread, or here.
    void onStore(std::function<void(const Store &)> work, std::function<void(const QString &failure)> done);
    void rowChanged(int row);
    void runEnded(const RunReport &report);
    // The end of a request, with the log that answers it.
    struct End {
        qint64 id = 0;
        qint64 logid = 0;
        QString message;
        qint64 nowMs = 0;
    };
    // Writes it, or keeps it for the next poll that reaches the store.
    void writeEnd(const End &end);
    qint64 nowMs() const;

    Store &m_store;
    RunQueue &m_queue;
    QString m_host;
    QString m_owner;
    QTimer *m_timer = nullptr;
    QHash<Key, QList<qint64>> m_requests; // the requests a task's run answers
    QHash<qint64, QElapsedTimer> m_progressWritten;
    QHash<qint64, int> m_progress;
    QElapsedTimer m_aliveMarked;
    StoreThread *m_thread = nullptr;
    QSet<qint64> m_progressPending; // progress being written on the thread
    QList<End> m_unwrittenEnds;     // for the next poll that reaches the store
    bool m_polling = false;         // a poll is under way on the thread
    bool m_stopped = false;
    ServiceMark m_mark;
    bool m_clashTold = false;
    std::optional<qint64> m_waitingMarked; // since when results waited, as last written
    bool m_failing = false; // told once until the store answers again
};
