#pragma once

#include <QList>
#include <QString>

#include <optional>

class Store;

struct TaskRow {
    int id = 0;
    int tasklistid = 0;
    QString filename;
    int startblock = 0;
    int endblock = 0;
    int blocksize = 0;
    qint64 filesize = 0;
};

// The tasks of one tasklist, in store order (ascending id).
QList<TaskRow> loadTasks(const Store &store, int tasklistid);
std::optional<TaskRow> findTask(const Store &store, int id, int tasklistid);

// Deletes the tasks of one tasklist and their logs (inside the caller's
// transaction, if any).
void DeleteTasklistTasks(const Store &store, int tasklistid);
// Deletes the logs of one task.
void DeleteTaskLogs(const Store &store, int taskid, int tasklistid);
