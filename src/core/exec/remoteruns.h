#pragma once

#include "core/exec/taskrec.h"
#include "core/store/runrequests.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

class QTimer;
class Store;

// One run asked of another host's service, as the window shows it.
struct RemoteRun {
    RunRequest request;
    TTaskRec task;       // the task's values when it was first seen; its ids only when it is gone
    bool stale = false;  // no sign of the host's service for ServiceGoneAfterMs
    qint64 silentMs = 0; // how long the host's service has given no sign
};

// The window's view of the runs asked of other hosts' services: requestRuns
// writes them into the store, and a poll every PollEveryMs reads them back
// with their progress. A request ends when its log is stored: it is then
// removed from the store and logsChanged tells the window to show the log.
// The window only adapts this object: it owns the rows and the timer.
class RemoteRuns : public QObject {
    Q_OBJECT

public:
    static constexpr int PollEveryMs = 2000;

    explicit RemoteRuns(const Store &store, QObject *parent = nullptr);

    // Asks host's service to run the tasks; throws StoreError. The rows
    // appear at once.
    void request(const QList<TTaskRec> &tasks, const QString &host);
    int count() const { return int(m_rows.size()); }
    const RemoteRun &at(int row) const { return m_rows.at(row); }
    // Whether a person may take the request back: not yet claimed, or its
    // host's service is gone.
    bool canRemove(int row) const;
    // Removes the row's request from the store; throws StoreError.
    void remove(int row);

    void start();
    void stop();
    // Reads the requests from the store; a failure is told by pollFailed once.
    void poll();

    // "waiting on db01", "running on db01", "no service on db01 for 7 minutes".
    static QString statusText(const RemoteRun &run);
    // The percentage while it runs.
    static QString percentText(const RemoteRun &run);

signals:
    // The rows were read anew.
    void changed();
    // A request ended: the task's log is in the store.
    void logsChanged(int taskid, int tasklistid);
    void pollFailed(const QString &message);
    // A poll read the store again after one that failed: the store is back.
    void answersAgain();

private:
    void read();

    const Store &m_store;
    QTimer *m_timer = nullptr;
    QList<RemoteRun> m_rows;
    QHash<qint64, TTaskRec> m_tasks; // by request id, read once
    QSet<qint64> m_ended;            // told, and left in a read-only store
    bool m_failing = false;
};
