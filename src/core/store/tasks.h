#pragma once

#include "core/store/rowid.h"

#include <QList>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <optional>

class Store;

// Every statement on the task table.

struct TaskRow {
    int id = 0;
    int tasklistid = 0;
    QString filename;
    int startblock = 0;
    int endblock = 0;
    int blocksize = 0;
    qint64 filesize = 0;
    // A task of a tasklist bound to a database: its file's number there (0
    // for a task added by hand), and whether the file is no longer in the
    // database, which keeps the task and its logs but no longer checks it.
    int filenumber = 0;
    bool dropped = false;

    bool isChecked() const { return !dropped; }
};

// The tasks of one tasklist by id: ascending is store order, descending the
// order in which a run of the whole tasklist queues them.
enum class TaskOrder { Ascending, Descending };
QList<TaskRow> loadTasks(const Store &store, int tasklistid, TaskOrder order = TaskOrder::Ascending);
// The same rows in ascending order handed over one at a time as they are
// read, for a caller that keeps them in a form of its own.
void forEachTask(const Store &store, int tasklistid, const std::function<void(TaskRow &&)> &visit);
std::optional<TaskRow> findTask(const Store &store, int id, int tasklistid);
// Every task, ascending (tasklistid, id).
QList<TaskRow> loadAllTasks(const Store &store);
// The tasks a run of the whole tasklist queues, in its order (descending id):
// all but those no longer in their database.
QList<TaskRow> loadTasksToRun(const Store &store, int tasklistid);

// A free id for a new task.
int newTaskId(const Store &store);

// Deletes the tasks of one tasklist and their logs (inside the caller's
// transaction, if any).
void DeleteTasklistTasks(const Store &store, int tasklistid);
// Deletes every task; their logs stay.
void deleteAllTasks(const Store &store);
// Deletes the task rows of the tasklists, and nothing else (inside the
// caller's transaction).
void removeTasklistTaskRows(const Store &store, const QList<int> &tasklistids);

// The key of a task row: ids alone repeat across tasklists.
struct TaskKey {
    int id = 0;
    int tasklistid = 0;
};

// Adds a task with a new id; returns its row. Throws when the store refuses it.
TaskRow addTask(const Store &store, int tasklistid, const QString &filename, int startblock, int endblock,
                int blocksize, qint64 filesize);

// Adds tasks with new ids, one prepared statement for all of them (inside
// the caller's transaction, if any). Throws when the store refuses a task.
class TaskWriter {
public:
    explicit TaskWriter(const Store &store);
    TaskWriter(const TaskWriter &) = delete;
    TaskWriter &operator=(const TaskWriter &) = delete;
    TaskRow add(int tasklistid, const QString &filename, int startblock, int endblock, int blocksize,
                qint64 filesize);
    // The same with the row's file number and state; its id is ignored.
    TaskRow add(TaskRow row);

private:
    const Store &m_store;
    QSqlQuery m_taken;
    QSqlQuery m_insert;
    RowIdSequence m_ids;
};
// Writes a task's block values; false when the task is gone.
bool updateTaskBlocks(const Store &store, int id, int tasklistid, int startblock, int endblock, int blocksize);
// Deletes the tasks with their logs in one transaction. The result tells for
// each key, in order, whether its task was there (and is now deleted).
QList<bool> deleteTasks(Store &store, const QList<TaskKey> &keys);

// An end block short of the start block becomes the start block; 0 (to the
// end of the file) stays 0.
int clampedEndBlock(int startblock, int endblock);
// The size in bytes of the file at path; 0 when there is no such file.
qint64 datafileSize(const QString &path);
