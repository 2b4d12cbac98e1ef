#include "tasklogs/tasklogstore.h"

#include "common/datetimetext.h"
#include "store/store.h"

#include <QVariant>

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

void emptyTaskLogs(const Store &store)
{
    QSqlQuery query = store.prepare(QStringLiteral("DELETE FROM tasklog"));
    Store::exec(query);
}

QString taskLogText(const QByteArray &content)
{
    QByteArray bytes = content;
    bytes.removeIf([](char c) { return c == '\0'; });
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

qint64 durationSeconds(qint64 milliseconds)
{
    return milliseconds / 1000;
}

QString beginTimeText(const QString &stored)
{
    const QDateTime time = fromStoreTime(stored);
    return time.isValid() ? dateTimeText(time) : stored;
}
