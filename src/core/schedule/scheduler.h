#pragma once

#include "core/exec/taskrec.h"
#include "core/schedule/minuteclock.h"
#include "core/schedule/schedulecode.h"
#include "core/schedule/schedulewindow.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class RunQueue;
class Store;
class Settings;
class WindowKeeper;

// What one tick of the minute timer did.
struct ScheduleTick {
    QList<int> tasklists;  // the tasklists found due, in the order they were queued
    // Of tasklists: those whose schedule has a window, handed to the keeper
    // of windows, with each window's end.
    QHash<int, QDateTime> windows;
    QList<int> claimedElsewhere; // due, but another scheduler on the store runs them
    // Of tasklists: those due while the store failed (could not be reached,
    // did not answer, refused the claim), queued now that it takes them.
    QList<int> queuedLate;
    // Of tasklists: those bound to a database, which is read before their
    // tasks are queued (see setTakeDue()).
    QList<int> readFirst;
    QHash<int, QString> names; // of the tasklists above, as the store had them
    int queuedTasks = 0;   // tasks appended to the queue (queued ones are not again)
    QStringList logFiles;  // periodic log files written
    QStringList notes;     // what else it did, a line each (a tasklist queued late)
    QStringList errors;    // what failed, for the person at the screen
};

// Runs tasklists by their schedules and writes the periodic log files: each
// tick handles the wall-clock minutes the minute clock gives it, queues the
// tasks of the tasklists due in them and writes the log file when due. A due
// tasklist is claimed in the store first, so that of several schedulers on one
// store (windows, services) only one runs it.
//
// A due minute whose tasklists the store could not take is kept, and its
// tasklists are queued by the first tick that finds the store working again,
// up to a day after the minute; later than that it is a missed run.
class TasklistScheduler {
public:
    // How long after its minute a tasklist kept for the store is still queued.
    static constexpr qint64 KeptForMs = 24 * 60 * 60 * 1000;

    TasklistScheduler(const Store &store, RunQueue &queue, Settings &settings);

    // The minute of `startedAt` counts as handled: a restart within a minute
    // does not run that minute's schedules again.
    void begin(const QDateTime &startedAt);
    // One tick, its store work done here on the scheduler's store.
    ScheduleTick tick(const QDateTime &now);
    // Runs the tasklists whose schedules have a window in windows of the
    // keeper; unset, they are queued whole as any other.
    void setWindowKeeper(WindowKeeper *keeper) { m_windows = keeper; }
    // The host whose tasklists it runs (see tasklistRunsOn); this machine's
    // name unless set.
    void setHost(const QString &host) { m_host = host; }
    QString host() const { return m_host; }
    // A due tasklist bound to a database is offered to takeDue first, with
    // the tasks it has now; one it takes is queued by it, once the database
    // was read.
    using TakeDue = std::function<bool(int tasklistid, int databaseid, const QList<TTaskRec> &tasks)>;
    void setTakeDue(TakeDue takeDue) { m_takeDue = std::move(takeDue); }

    // The same tick in three steps, for store work done on another thread:
    // prepare() and finish() on the scheduler's thread, doStoreWork() in
    // between on any thread, touching nothing but the work and the store.
    struct Work;
    // Nothing when the tick has nothing to do.
    std::shared_ptr<Work> prepare(const QDateTime &now);
    static void doStoreWork(Work &work, const Store &store);
    ScheduleTick finish(Work &work);
    // A tick while the work of an earlier one is under way: its minutes
    // wait for the next prepare().
    void advance(const QDateTime &now);
    // Due minutes kept for the store, or waiting for the next tick.
    int waitingMinutes() const { return int(m_waiting.size()); }

    // A due minute not yet done.
    struct DueMinute {
        WallMinute minute;
        QSet<int> done;      // its tasklists queued or claimed elsewhere
        bool failed = false; // the store failed it once: told, and late when queued
        bool fresh = true;   // not yet handled: its log file is still to be written
    };
    struct Known {
        QString name;
        Schedule schedule;
        ScheduleWindow window;
    };

private:
    const Store &m_store;
    RunQueue &m_queue;
    Settings &m_settings;
    WindowKeeper *m_windows = nullptr;
    MinuteClock m_clock;
    QString m_owner; // this scheduler's name in the claims
    QString m_host;
    QList<DueMinute> m_waiting; // oldest first
    // The schedules as last read, to name the tasklists due while the store fails.
    QList<std::pair<int, Known>> m_known;
    bool m_failing = false;
    TakeDue m_takeDue;
};
