#include "tasks.h"

#include "store/store.h"

#include <QVariant>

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

QList<TaskRow> loadTasks(const Store &store, int tasklistid)
{
    QSqlQuery query = store.prepare(taskColumns + QStringLiteral("WHERE tasklistid=? ORDER BY id"));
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
