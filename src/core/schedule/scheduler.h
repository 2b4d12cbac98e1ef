#pragma once

#include "core/schedule/minuteclock.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <functional>

class RunQueue;
class Store;
class Settings;

// What one tick of the minute timer did.
struct ScheduleTick {
    QList<int> tasklists;  // the tasklists found due, in the order they were queued
    QList<int> claimedElsewhere; // due, but another scheduler on the store runs them
    int queuedTasks = 0;   // tasks appended to the queue (queued ones are not again)
    QStringList logFiles;  // periodic log files written
    QStringList errors;    // what failed, for the person at the screen
};

// Runs tasklists by their schedules and writes the periodic log files: each
// tick handles the wall-clock minutes the minute clock gives it, queues the
// tasks of the tasklists due in them and writes the log file when due. A due
// tasklist is claimed in the store first, so that of several schedulers on one
// store (windows, services) only one runs it.
class TasklistScheduler {
public:
    TasklistScheduler(const Store &store, RunQueue &queue, Settings &settings);

    // The minute of `startedAt` counts as handled: a restart within a minute
    // does not run that minute's schedules again.
    void begin(const QDateTime &startedAt);
    ScheduleTick tick(const QDateTime &now);
    // The host whose tasklists it runs (see tasklistRunsOn); this machine's
    // name unless set.
    void setHost(const QString &host) { m_host = host; }
    QString host() const { return m_host; }
    // A due tasklist is offered to takeDue first; one it takes (a tasklist
    // whose datafiles are read before its run) is queued by it, later.
    void setTakeDue(std::function<bool(int tasklistid)> takeDue) { m_takeDue = std::move(takeDue); }

private:
    void queueDue(const QList<WallMinute> &minutes, ScheduleTick &result);
    void writeLogFiles(const QList<WallMinute> &minutes, ScheduleTick &result);

    const Store &m_store;
    RunQueue &m_queue;
    Settings &m_settings;
    MinuteClock m_clock;
    QString m_owner; // this scheduler's name in the claims
    QString m_host;
    std::function<bool(int)> m_takeDue;
};
