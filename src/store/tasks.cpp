#include "tasks.h"

#include "store/rowid.h"
#include "store/store.h"

#include <QFileInfo>
#include <QVariant>

#include <algorithm>

namespace {
const QString taskColumns =
    QStringLiteral("SELECT id, tasklistid, filename, startblock, endblock, blocksize, filesize FROM task ");

TaskRow readTask(const QSqlQuery &query)
{
    TaskRow row;
    row.id = query.value(0).toInt();
    row.tasklistid = query.value(1).toInt();
    row.filename = query.value(2).toString();
    row.startblock = query.value(3).toInt();
    row.endblock = query.value(4).toInt();
    row.blocksize = query.value(5).toInt();
    row.filesize = query.value(6).toLongLong();
    return row;
}
} // namespace

QList<TaskRow> loadTasks(const Store &store, int tasklistid, TaskOrder order)
{
    QSqlQuery query = store.prepare(taskColumns + (order == TaskOrder::Ascending
                                                       ? QStringLiteral("WHERE tasklistid=? ORDER BY id")
                                                       : QStringLiteral("WHERE tasklistid=? ORDER BY id DESC")));
    query.addBindValue(tasklistid);
    Store::exec(query);
    QList<TaskRow> rows;
    while (query.next())
        rows << readTask(query);
    return rows;
}

std::optional<TaskRow> findTask(const Store &store, int id, int tasklistid)
{
    QSqlQuery query = store.prepare(taskColumns + QStringLiteral("WHERE id=? AND tasklistid=?"));
    query.addBindValue(id);
    query.addBindValue(tasklistid);
    Store::exec(query);
    if (!query.next())
        return std::nullopt;
    return readTask(query);
}

void DeleteTasklistTasks(const Store &store, int tasklistid)
{
    // The logs of a tasklist's tasks all carry its id, so one statement each.
    QSqlQuery logs = store.prepare(QStringLiteral(
        "DELETE FROM tasklog WHERE tasklistid=? AND taskid IN (SELECT id FROM task WHERE tasklistid=?)"));
    logs.addBindValue(tasklistid);
    logs.addBindValue(tasklistid);
    Store::exec(logs);
    QSqlQuery tasks = store.prepare(QStringLiteral("DELETE FROM task WHERE tasklistid=?"));
    tasks.addBindValue(tasklistid);
    Store::exec(tasks);
}

void DeleteTaskLogs(const Store &store, int taskid, int tasklistid)
{
    QSqlQuery query = store.prepare(QStringLiteral("DELETE FROM tasklog WHERE taskid=? AND tasklistid=?"));
    query.addBindValue(taskid);
    query.addBindValue(tasklistid);
    Store::exec(query);
}

TaskRow addTask(const Store &store, int tasklistid, const QString &filename, int startblock, int endblock,
                int blocksize, qint64 filesize)
{
    TaskRow row{NewRowId(store, RowTable::Task), tasklistid, filename, startblock, endblock, blocksize, filesize};
    QSqlQuery query = store.prepare(QStringLiteral(
        "INSERT INTO task (id, tasklistid, filename, startblock, endblock, blocksize, filesize) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(row.id);
    query.addBindValue(row.tasklistid);
    query.addBindValue(row.filename);
    query.addBindValue(row.startblock);
    query.addBindValue(row.endblock);
    query.addBindValue(row.blocksize);
    query.addBindValue(row.filesize);
    Store::exec(query);
    return row;
}

bool updateTaskBlocks(const Store &store, int id, int tasklistid, int startblock, int endblock, int blocksize)
{
    QSqlQuery query = store.prepare(
        QStringLiteral("UPDATE task SET startblock=?, endblock=?, blocksize=? WHERE id=? AND tasklistid=?"));
    query.addBindValue(startblock);
    query.addBindValue(endblock);
    query.addBindValue(blocksize);
    query.addBindValue(id);
    query.addBindValue(tasklistid);
    Store::exec(query);
    return query.numRowsAffected() > 0;
}

QList<bool> deleteTasks(Store &store, const QList<TaskKey> &keys)
{
    QList<bool> deleted;
    deleted.reserve(keys.size());
    store.transaction([&] {
        QSqlQuery task = store.prepare(QStringLiteral("DELETE FROM task WHERE id=? AND tasklistid=?"));
        QSqlQuery logs = store.prepare(QStringLiteral("DELETE FROM tasklog WHERE taskid=? AND tasklistid=?"));
        for (const TaskKey &key : keys) {
            task.bindValue(0, key.id);
            task.bindValue(1, key.tasklistid);
            Store::exec(task);
            const bool found = task.numRowsAffected() > 0;
            if (found) {
                logs.bindValue(0, key.id);
                logs.bindValue(1, key.tasklistid);
                Store::exec(logs);
            }
            deleted << found;
        }
    });
    return deleted;
}

int clampedEndBlock(int startblock, int endblock)
{
    return endblock != 0 && endblock < startblock ? startblock : endblock;
}

qint64 datafileSize(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}
