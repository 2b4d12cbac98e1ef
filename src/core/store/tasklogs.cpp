#include "core/store/tasklogs.h"

#include "core/common/datetimetext.h"
#include "core/common/errors.h"
#include "core/store/rowid.h"
#include "core/store/store.h"
#include "core/store/tasks.h"

#include <QSqlError>
#include <QVariant>

int newTaskLogId(const Store &store)
{
    QSqlQuery query = store.prepare(QStringLiteral("SELECT 1 FROM tasklog WHERE id=? LIMIT 1"));
    return newRowIdFrom(query);
}

bool storeTaskLog(const Store &store, const TaskLogRecord &log)
{
    bool stored = false;
    // One transaction: another program storing a log at the same moment
    // cannot take the same id.
    store.transaction([&] {
        if (!findTask(store, log.taskid, log.tasklistid))
            return;
        QSqlQuery insert = store.prepare(QStringLiteral(
            "INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, endtime, duration) VALUES (?,?,?,?,?,?,?)"));
        insert.addBindValue(newTaskLogId(store));
        insert.addBindValue(log.taskid);
        insert.addBindValue(log.tasklistid);
        insert.addBindValue(log.content);
        insert.addBindValue(toStoreTime(log.begintime));
        insert.addBindValue(toStoreTime(log.endtime));
        insert.addBindValue(log.duration);
        Store::exec(insert);
        stored = true;
    });
    return stored;
}

QList<TaskLogEntry> loadTaskLogs(const Store &store, int taskid, int tasklistid)
{
    // Served by the index itasklogtask: no sort and no content read.
    QSqlQuery query = store.prepare(
        QStringLiteral("SELECT id, taskid, tasklistid, begintime, duration FROM tasklog "
                       "WHERE taskid=? AND tasklistid=? ORDER BY begintime DESC"));
    query.addBindValue(taskid);
    query.addBindValue(tasklistid);
    Store::exec(query);
    QList<TaskLogEntry> rows;
    while (query.next()) {
        rows << TaskLogEntry{query.value(0).toInt(), query.value(1).toInt(), query.value(2).toInt(),
                             query.value(3).toString(), query.value(4).toLongLong()};
    }
    return rows;
}

std::optional<TaskLogRecord> latestTaskLog(const Store &store, int taskid, int tasklistid)
{
    QSqlQuery query = store.prepare(
        QStringLiteral("SELECT content, begintime, endtime, duration FROM tasklog "
                       "WHERE taskid=? AND tasklistid=? ORDER BY begintime DESC LIMIT 1"));
    query.addBindValue(taskid);
    query.addBindValue(tasklistid);
    Store::exec(query);
    if (!query.next())
        return std::nullopt;
    return TaskLogRecord{taskid, tasklistid, query.value(0).toByteArray(), fromStoreTime(query.value(1).toString()),
                         fromStoreTime(query.value(2).toString()), query.value(3).toLongLong()};
}

std::optional<QByteArray> readTaskLogContent(const Store &store, const TaskLogKey &key)
{
    QSqlQuery query =
        store.prepare(QStringLiteral("SELECT content FROM tasklog WHERE id=? AND taskid=? AND tasklistid=?"));
    query.addBindValue(key.id);
    query.addBindValue(key.taskid);
    query.addBindValue(key.tasklistid);
    Store::exec(query);
    if (!query.next())
        return std::nullopt;
    return query.value(0).toByteArray();
}

qint64 forEachLogBetween(const Store &store, const QDateTime &from, const QDateTime &to,
                         const std::function<void(const PeriodLog &)> &visit)
{
    // A task is known by its id and its tasklist's id together: ids alone
    // repeat across tasklists.
    QSqlQuery query = store.prepare(QStringLiteral(
        "SELECT l.begintime, l.endtime, l.content, t.id IS NOT NULL, t.filename, t.blocksize "
        "FROM tasklog l LEFT JOIN task t ON t.id=l.taskid AND t.tasklistid=l.tasklistid "
        "WHERE l.begintime>=? AND l.begintime<? ORDER BY l.begintime"));
    query.addBindValue(toStoreTime(from));
    query.addBindValue(toStoreTime(to));
    Store::exec(query);
    qint64 count = 0;
    PeriodLog log;
    while (query.next()) {
        ++count;
        log.begintime = query.value(0).toString();
        log.endtime = query.value(1).toString();
        log.content = query.value(2).toByteArray();
        log.hasTask = query.value(3).toBool();
        log.filename = query.value(4).toString();
        log.blocksize = query.value(5).toInt();
        visit(log);
    }
    // A read that breaks off (a damaged store) must not pass for the end of the period.
    if (query.lastError().isValid())
        throw StoreError(query.lastError().text());
    return count;
}

QList<bool> deleteTaskLogRows(Store &store, const QList<TaskLogKey> &keys)
{
    QList<bool> deleted;
    deleted.reserve(keys.size());
    store.transaction([&] {
        QSqlQuery query =
            store.prepare(QStringLiteral("DELETE FROM tasklog WHERE id=? AND taskid=? AND tasklistid=?"));
        for (const TaskLogKey &key : keys) {
            query.bindValue(0, key.id);
            query.bindValue(1, key.taskid);
            query.bindValue(2, key.tasklistid);
            Store::exec(query);
            deleted << (query.numRowsAffected() > 0);
        }
    });
    return deleted;
}

void DeleteTaskLogs(const Store &store, int taskid, int tasklistid)
{
    QSqlQuery query = store.prepare(QStringLiteral("DELETE FROM tasklog WHERE taskid=? AND tasklistid=?"));
    query.addBindValue(taskid);
    query.addBindValue(tasklistid);
    Store::exec(query);
}

void deleteTasklistTaskLogs(const Store &store, int tasklistid)
{
    // The logs of a tasklist's tasks all carry its id.
    QSqlQuery query = store.prepare(QStringLiteral(
        "DELETE FROM tasklog WHERE tasklistid=? AND taskid IN (SELECT id FROM task WHERE tasklistid=?)"));
    query.addBindValue(tasklistid);
    query.addBindValue(tasklistid);
    Store::exec(query);
}

void emptyTaskLogs(const Store &store)
{
    QSqlQuery query = store.prepare(QStringLiteral("DELETE FROM tasklog"));
    Store::exec(query);
}
