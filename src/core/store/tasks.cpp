#include "tasks.h"

#include "core/store/rowid.h"
#include "core/store/sqliterows.h"
#include "core/store/store.h"
#include "core/store/tasklogs.h"

#include <QFileInfo>
#include <QVariant>

#include <algorithm>

namespace {
const QString taskColumns =
    QStringLiteral("SELECT id, tasklistid, filename, startblock, endblock, blocksize, filesize, filenumber, dbstate "
                   "FROM task ");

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
    row.filenumber = query.value(7).toInt();
    row.dropped = query.value(8).toInt() != 0;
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

void forEachTask(const Store &store, int tasklistid, const std::function<void(TaskRow &&)> &visit)
{
    // The window reads a tasklist of ten thousand tasks in one turn: past
    // Qt's SQL layer it takes a third of the time.
    static const char *const Statement =
        "SELECT id, tasklistid, filename, startblock, endblock, blocksize, filesize, filenumber, dbstate FROM task "
        "WHERE tasklistid=CAST(? AS INTEGER) ORDER BY id";
    if (const std::unique_ptr<SqliteRows> direct = SqliteRows::prepare(store, Statement)) {
        direct->addBindValue(QString::number(tasklistid));
        while (direct->next())
            visit(TaskRow{direct->toInt(0), direct->toInt(1), direct->toString(2), direct->toInt(3), direct->toInt(4),
                          direct->toInt(5), direct->toLongLong(6), direct->toInt(7), direct->toInt(8) != 0});
        return;
    }
    QSqlQuery query = store.prepare(taskColumns + QStringLiteral("WHERE tasklistid=? ORDER BY id"));
    query.addBindValue(tasklistid);
    Store::exec(query);
    while (query.next())
        visit(readTask(query));
}

std::optional<TaskRow> findTask(const Store &store, int id, int tasklistid)
{
    QSqlQuery query = store.prepareKept(taskColumns + QStringLiteral("WHERE id=? AND tasklistid=?"));
    query.addBindValue(id);
    query.addBindValue(tasklistid);
    Store::exec(query);
    if (!query.next())
        return std::nullopt;
    return readTask(query);
}

QList<TaskRow> loadAllTasks(const Store &store)
{
    QSqlQuery query = store.prepare(taskColumns + QStringLiteral("ORDER BY tasklistid, id"));
    Store::exec(query);
    QList<TaskRow> rows;
    while (query.next())
        rows << readTask(query);
    return rows;
}

QList<TaskRow> loadTasksToRun(const Store &store, int tasklistid)
{
    QSqlQuery query = store.prepare(taskColumns + QStringLiteral("WHERE tasklistid=? AND dbstate=0 ORDER BY id DESC"));
    query.addBindValue(tasklistid);
    Store::exec(query);
    QList<TaskRow> rows;
    while (query.next())
        rows << readTask(query);
    return rows;
}

int newTaskId(const Store &store)
{
    QSqlQuery query = store.prepare(QStringLiteral("SELECT 1 FROM task WHERE id=? LIMIT 1"));
    return newRowIdFrom(query);
}

void DeleteTasklistTasks(const Store &store, int tasklistid)
{
    deleteTasklistTaskLogs(store, tasklistid);
    QSqlQuery tasks = store.prepare(QStringLiteral("DELETE FROM task WHERE tasklistid=?"));
    tasks.addBindValue(tasklistid);
    Store::exec(tasks);
}

void deleteAllTasks(const Store &store)
{
    QSqlQuery query = store.prepare(QStringLiteral("DELETE FROM task"));
    Store::exec(query);
}

void removeTasklistTaskRows(const Store &store, const QList<int> &tasklistids)
{
    QSqlQuery query = store.prepare(QStringLiteral("DELETE FROM task WHERE tasklistid=?"));
    for (const int id : tasklistids) {
        query.bindValue(0, id);
        Store::exec(query);
    }
}

TaskRow addTask(const Store &store, int tasklistid, const QString &filename, int startblock, int endblock,
                int blocksize, qint64 filesize)
{
    return TaskWriter(store).add(tasklistid, filename, startblock, endblock, blocksize, filesize);
}

TaskWriter::TaskWriter(const Store &store)
    : m_store(store), m_taken(store.prepare(QStringLiteral("SELECT id FROM task WHERE id >= ? AND id < ?"))),
      m_insert(store.prepare(
          QStringLiteral("INSERT INTO task (id, tasklistid, filename, startblock, endblock, blocksize, filesize, "
                         "filenumber, dbstate) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"))),
      m_ids(store, m_taken)
{
}

TaskRow TaskWriter::add(int tasklistid, const QString &filename, int startblock, int endblock, int blocksize,
                        qint64 filesize)
{
    return add(TaskRow{0, tasklistid, filename, startblock, endblock, blocksize, filesize});
}

TaskRow TaskWriter::add(TaskRow row)
{
    // The id is chosen and taken in one transaction (the caller's, if any).
    m_store.transaction([&] {
        row.id = m_ids.next();
        m_insert.bindValue(0, row.id);
        m_insert.bindValue(1, row.tasklistid);
        m_insert.bindValue(2, row.filename);
        m_insert.bindValue(3, row.startblock);
        m_insert.bindValue(4, row.endblock);
        m_insert.bindValue(5, row.blocksize);
        m_insert.bindValue(6, row.filesize);
        m_insert.bindValue(7, row.filenumber > 0 ? QVariant(row.filenumber) : QVariant(QMetaType(QMetaType::Int)));
        m_insert.bindValue(8, row.dropped ? 1 : 0);
        Store::exec(m_insert);
    });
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
        for (const TaskKey &key : keys) {
            task.bindValue(0, key.id);
            task.bindValue(1, key.tasklistid);
            Store::exec(task);
            const bool found = task.numRowsAffected() > 0;
            if (found)
                DeleteTaskLogs(store, key.id, key.tasklistid);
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
