#pragma once

// A tasklist bound to a database is read before each scheduled run, by the
// window and the service alike: its tasks are queued once the read has ended,
// on the list it brought, or on the list known when it failed. A failed read
// is a problem of its own: noted on the database (the tree and the Overview
// show it) and raised through the alert program.

#include "core/oracle/datafilesync.h"

#include <QHash>
#include <QList>
#include <QObject>

class AlertProgram;
class DatafileRefresher;
class RunQueue;
class Settings;
class ScheduleTimer;
class Store;

class ReadBeforeRun : public QObject {
    Q_OBJECT

public:
    ReadBeforeRun(const Store &store, RunQueue &queue, AlertProgram &alerts, const Settings &settings,
                  DatafileRefresher &refresher, QObject *parent = nullptr);

    // Offers the due tasklists of timer to takeDue().
    void attach(ScheduleTimer &timer);
    // Takes a due tasklist that is bound to a database: reads the database,
    // then queues its tasks. False for any other, which is queued at once.
    bool takeDue(int tasklistid);
    // Tasklists whose read is under way.
    int waitingCount() const;
    // Queues nothing more, also when the reads under way end: the program is closing.
    void stop() { m_waiting.clear(); }
    bool isWaiting(int tasklistid) const;

signals:
    // The tasklist's read has ended and queuedTasks of its tasks are queued.
    void tasklistRead(int tasklistid, const DatabaseRefresh &result, int queuedTasks);
    // Its tasks could not be read from the store to be queued.
    void queueFailed(int tasklistid, const QString &message);

private:
    void refreshed(const DatabaseRefresh &result);

    const Store &m_store;
    RunQueue &m_queue;
    AlertProgram &m_alerts;
    const Settings &m_settings;
    DatafileRefresher &m_refresher;
    QHash<int, QList<int>> m_waiting; // database -> tasklists due, in the order they fell due
};
