#pragma once

// A tasklist bound to a database is read before each scheduled run, by the
// window and the service alike: its tasks are queued once the read has ended,
// on the list it brought, or on the list known when it failed. A failed read
// is a problem of its own: noted on the database (the tree and the Overview
// show it) and raised through the alert program.

#include "core/exec/taskrec.h"
#include "core/oracle/datafilesync.h"

#include <QHash>
#include <QList>
#include <QObject>

class AlertProgram;
class DatafileRefresher;
class RunQueue;
class Settings;
class ScheduleTimer;

// Asks nothing of the store on its own thread: the scheduler tells which
// database a due tasklist follows and which tasks it has, and the refresher
// reads the tasks anew on its thread.
class ReadBeforeRun : public QObject {
    Q_OBJECT

public:
    ReadBeforeRun(RunQueue &queue, AlertProgram &alerts, const Settings &settings, DatafileRefresher &refresher,
                  QObject *parent = nullptr);

    // Offers the due tasklists of timer to takeDue().
    void attach(ScheduleTimer &timer);
    // Takes a due tasklist that follows databaseid: reads the database, then
    // queues its tasks, or known (the tasks it had when it fell due) when
    // the store cannot say them. Always true.
    bool takeDue(int tasklistid, int databaseid, const QList<TTaskRec> &known);
    // Tasklists whose read is under way.
    int waitingCount() const;
    // Queues nothing more, also when the reads under way end: the program is closing.
    void stop() { m_waiting.clear(); }

signals:
    // The tasklist's read has ended and queuedTasks of its tasks are queued.
    void tasklistRead(int tasklistid, const DatabaseRefresh &result, int queuedTasks);

private:
    struct Waiting {
        int tasklistid = 0;
        QList<TTaskRec> known;
    };
    void refreshed(const DatabaseRefresh &result);

    RunQueue &m_queue;
    AlertProgram &m_alerts;
    const Settings &m_settings;
    DatafileRefresher &m_refresher;
    QHash<int, QList<Waiting>> m_waiting; // by database, in the order they fell due
};
