#pragma once

#include "core/schedule/schedulewindow.h"
#include "core/store/rowid.h"

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <optional>

class Store;

// Every statement on the tasklist table.

struct TasklistRow {
    int id = 0;
    QString name;
    QString scheduletable;
    QString description;
    // The host whose service runs it; empty for this machine (every tasklist
    // of a store of one machine).
    QString host;
    // The database whose datafiles it checks (oracledatabase.id); 0 for none.
    int databaseid = 0;
    // The days and window of its schedule; every block is to be checked
    // within coveragedays.
    ScheduleWindow window;
    int coveragedays = DefaultCoverageDays;
};

// "0000" is a tasklist without a schedule.
inline const QString NoSchedule = QStringLiteral("0000");

// This machine's name, as tasklists and run requests name hosts.
QString thisHostName();
// The host a new tasklist gets: this machine's on a shared store, where
// every tasklist must name the host that holds its datafiles; none on a
// store of one machine.
QString defaultTasklistHost(const Store &store);
// Whether a program on host runs a tasklist of tasklistHost: its own, and
// one without a host only on a store of one machine (a shared store cannot
// tell where its files are).
bool tasklistRunsOn(const Store &store, const QString &tasklistHost, const QString &host);
// Whether the window shows a tasklist's host: one that is not this machine.
bool isRemoteHost(const QString &tasklistHost);

// A free id for a new tasklist.
int newTasklistId(const Store &store);

// Every tasklist, ascending id.
QList<TasklistRow> loadTasklists(const Store &store);
std::optional<TasklistRow> findTasklist(const Store &store, int id);
// Adds a tasklist without a schedule; returns its row.
TasklistRow addTasklist(const Store &store, const QString &name, const QString &description,
                        const QString &host = QString());

// Adds tasklists with new ids, one prepared statement for all of them (inside
// the caller's transaction, if any).
class TasklistWriter {
public:
    explicit TasklistWriter(const Store &store);
    TasklistWriter(const TasklistWriter &) = delete;
    TasklistWriter &operator=(const TasklistWriter &) = delete;
    TasklistRow add(const QString &name, const QString &scheduletable, const QString &description,
                    const QString &host = QString());

private:
    const Store &m_store;
    QSqlQuery m_taken;
    QSqlQuery m_insert;
    RowIdSequence m_ids;
};

// Deletes the tasklists with their tasks (inside the caller's transaction);
// for taking back tasklists that were just added, so their tasks have no logs.
void removeNewTasklists(const Store &store, const QList<int> &ids);
void updateTasklist(const Store &store, int id, const QString &name, const QString &description, const QString &host);
// The database a tasklist is bound to; 0 for none (or no such tasklist).
int tasklistDatabaseId(const Store &store, int id);
// Stores a tasklist's `scheduletable` text; false when there is no such tasklist.
bool setTasklistSchedule(const Store &store, int id, const QString &scheduletable);
// The same with the schedule's days and window, and the time it was set
// (from which on a run that did not happen counts as missed).
bool setTasklistSchedule(const Store &store, int id, const QString &scheduletable, const ScheduleWindow &window,
                         const QDateTime &setAt);
// Every block of the tasklist is to be checked within this many days.
bool setTasklistCoverageDays(const Store &store, int id, int days);

// A tasklist that may run by itself: its id and stored schedule text.
struct ScheduledTasklist {
    int id = 0;
    QString scheduletable;
    QString name;
    ScheduleWindow window;
    QString schedulesince; // stored time the schedule was set; empty when not known
};
// The tasklists whose schedule is not "0000" nor null and that run on host
// (see tasklistRunsOn), highest id first: when several fall due in one
// minute, the higher id is queued first.
QList<ScheduledTasklist> loadScheduledTasklists(const Store &store, const QString &host);
// The hosts the tasklists name, sorted; "" stands for this machine.
QStringList loadTasklistHosts(const Store &store);
// Deletes the tasklist with its tasks and their logs in one transaction, and
// its database when no other tasklist is bound to it. Returns false, changing
// nothing, when there is no such tasklist.
bool deleteTasklist(Store &store, int id);
// Deletes every tasklist, every task and every database in one transaction;
// logs stay.
void emptyTasklists(Store &store);

// Store upgrade step: the host of each tasklist, empty for every existing one.
void addTasklistHost(const Store &store);
// Store upgrade step: the days, window and coverage of each tasklist's schedule.
void addTasklistWindows(const Store &store);
