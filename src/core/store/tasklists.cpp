#include "tasklists.h"

#include "core/common/datetimetext.h"
#include "core/store/rowid.h"
#include "core/store/sqliterows.h"
#include "core/store/store.h"
#include "core/store/tasks.h"

#include <QSysInfo>
#include <QVariant>

#include <memory>

namespace {
const QString TasklistColumns = QStringLiteral(
    "id, name, scheduletable, description, host, databaseid, scheduledays, windowminutes, windowstop, coveragedays");

TasklistRow readTasklist(const QSqlQuery &query)
{
    return TasklistRow{query.value(0).toInt(),
                       query.value(1).toString(),
                       query.value(2).toString(),
                       query.value(3).toString(),
                       query.value(4).toString(),
                       query.value(5).toInt(),
                       scheduleWindowFromColumns(query.value(6), query.value(7), query.value(8)),
                       coverageDaysFromColumn(query.value(9))};
}
} // namespace

QString thisHostName()
{
    return QSysInfo::machineHostName();
}

QString defaultTasklistHost(const Store &store)
{
    return store.isPostgres() ? thisHostName() : QString();
}

bool tasklistRunsOn(const Store &store, const QString &tasklistHost, const QString &host)
{
    return tasklistHost.isEmpty() ? !store.isPostgres() : tasklistHost == host;
}

bool isRemoteHost(const QString &tasklistHost)
{
    return !tasklistHost.isEmpty() && tasklistHost != thisHostName();
}

int newTasklistId(const Store &store)
{
    QSqlQuery query = store.prepare(QStringLiteral("SELECT 1 FROM tasklist WHERE id=?"));
    return newRowIdFrom(query);
}

QList<TasklistRow> loadTasklists(const Store &store)
{
    // The tree and the Overview read every tasklist as the window starts.
    static const char *const Statement = "SELECT id, name, scheduletable, description, host, databaseid, scheduledays, "
                                         "windowminutes, windowstop, coveragedays FROM tasklist ORDER BY id";
    QList<TasklistRow> rows;
    if (const std::unique_ptr<SqliteRows> direct = SqliteRows::prepare(store, Statement)) {
        while (direct->next())
            rows << TasklistRow{
                direct->toInt(0),
                direct->toString(1),
                direct->toString(2),
                direct->toString(3),
                direct->toString(4),
                direct->toInt(5),
                scheduleWindowFromColumns(direct->toString(6), direct->toString(7), direct->toString(8)),
                coverageDaysFromColumn(direct->toString(9))};
        return rows;
    }
    QSqlQuery query = store.prepare(QString::fromLatin1(Statement));
    Store::exec(query);
    while (query.next())
        rows << readTasklist(query);
    return rows;
}

std::optional<TasklistRow> findTasklist(const Store &store, int id)
{
    QSqlQuery query =
        store.prepare(QStringLiteral("SELECT ") + TasklistColumns + QStringLiteral(" FROM tasklist WHERE id=?"));
    query.bindValue(0, id);
    Store::exec(query);
    if (!query.next())
        return std::nullopt;
    return readTasklist(query);
}

TasklistRow addTasklist(const Store &store, const QString &name, const QString &description, const QString &host)
{
    return TasklistWriter(store).add(name, NoSchedule, description, host);
}

TasklistWriter::TasklistWriter(const Store &store)
    : m_store(store), m_taken(store.prepare(QStringLiteral("SELECT id FROM tasklist WHERE id >= ? AND id < ?"))),
      m_insert(store.prepare(QStringLiteral(
          "INSERT INTO tasklist (id, name, scheduletable, description, host) VALUES (?, ?, ?, ?, coalesce(?, ''))"))),
      m_ids(store, m_taken)
{
}

TasklistRow TasklistWriter::add(const QString &name, const QString &scheduletable, const QString &description,
                                const QString &host)
{
    TasklistRow row{0, name, scheduletable, description, host, 0, {}, DefaultCoverageDays};
    // The id is chosen and taken in one transaction (the caller's, if any),
    // so that another program adding a tasklist cannot take it meanwhile.
    m_store.transaction([&] {
        row.id = m_ids.next();
        m_insert.bindValue(0, row.id);
        m_insert.bindValue(1, row.name);
        m_insert.bindValue(2, row.scheduletable);
        m_insert.bindValue(3, row.description);
        m_insert.bindValue(4, row.host);
        Store::exec(m_insert);
    });
    return row;
}

void removeNewTasklists(const Store &store, const QList<int> &ids)
{
    removeTasklistTaskRows(store, ids);
    QSqlQuery tasklist = store.prepare(QStringLiteral("DELETE FROM tasklist WHERE id=?"));
    for (const int id : ids) {
        tasklist.bindValue(0, id);
        Store::exec(tasklist);
    }
}

void updateTasklist(const Store &store, int id, const QString &name, const QString &description, const QString &host)
{
    QSqlQuery query =
        store.prepare(QStringLiteral("UPDATE tasklist SET name=?, description=?, host=coalesce(?, '') WHERE id=?"));
    query.addBindValue(name);
    query.addBindValue(description);
    query.addBindValue(host);
    query.addBindValue(id);
    Store::exec(query);
    // The database moves with the tasklist that checks it. A store without
    // bound tasklists is not asked about databases: a role may have no
    // rights on them.
    if (const int databaseid = tasklistDatabaseId(store, id); databaseid != 0) {
        QSqlQuery database = store.prepare(QStringLiteral("UPDATE oracledatabase SET host=coalesce(?, '') WHERE id=?"));
        database.addBindValue(host);
        database.addBindValue(databaseid);
        Store::exec(database);
    }
}

int tasklistDatabaseId(const Store &store, int id)
{
    QSqlQuery query = store.prepare(QStringLiteral("SELECT databaseid FROM tasklist WHERE id=?"));
    query.addBindValue(id);
    Store::exec(query);
    return query.next() ? query.value(0).toInt() : 0;
}

bool setTasklistSchedule(const Store &store, int id, const QString &scheduletable)
{
    QSqlQuery query = store.prepare(QStringLiteral("UPDATE tasklist SET scheduletable=? WHERE id=?"));
    query.addBindValue(scheduletable);
    query.addBindValue(id);
    Store::exec(query);
    return query.numRowsAffected() > 0;
}

bool setTasklistSchedule(const Store &store, int id, const QString &scheduletable, const ScheduleWindow &window,
                         const QDateTime &setAt)
{
    QSqlQuery query = store.prepare(QStringLiteral("UPDATE tasklist SET scheduletable=?, scheduledays=?, "
                                                   "windowminutes=?, windowstop=?, schedulesince=? WHERE id=?"));
    query.addBindValue(scheduletable);
    query.addBindValue(scheduleDaysColumn(window));
    query.addBindValue(windowMinutesColumn(window));
    query.addBindValue(windowStopColumn(window));
    query.addBindValue(toStoreTime(setAt));
    query.addBindValue(id);
    Store::exec(query);
    return query.numRowsAffected() > 0;
}

bool setTasklistCoverageDays(const Store &store, int id, int days)
{
    QSqlQuery query = store.prepare(QStringLiteral("UPDATE tasklist SET coveragedays=? WHERE id=?"));
    query.addBindValue(days == DefaultCoverageDays ? QVariant(QMetaType::fromType<int>()) : QVariant(days));
    query.addBindValue(id);
    Store::exec(query);
    return query.numRowsAffected() > 0;
}

QList<ScheduledTasklist> loadScheduledTasklists(const Store &store, const QString &host)
{
    QSqlQuery query = store.prepare(
        QStringLiteral("SELECT id, scheduletable, host, name, scheduledays, windowminutes, windowstop, schedulesince "
                       "FROM tasklist WHERE scheduletable<>'0000' AND scheduletable IS NOT NULL ORDER BY id DESC"));
    Store::exec(query);
    QList<ScheduledTasklist> rows;
    while (query.next()) {
        if (tasklistRunsOn(store, query.value(2).toString(), host))
            rows << ScheduledTasklist{query.value(0).toInt(), query.value(1).toString(), query.value(3).toString(),
                                      scheduleWindowFromColumns(query.value(4), query.value(5), query.value(6)),
                                      query.value(7).toString()};
    }
    return rows;
}

QStringList loadTasklistHosts(const Store &store)
{
    QSqlQuery query = store.prepare(QStringLiteral("SELECT DISTINCT host FROM tasklist ORDER BY host"));
    Store::exec(query);
    QStringList hosts;
    while (query.next())
        hosts << query.value(0).toString();
    return hosts;
}

bool deleteTasklist(Store &store, int id)
{
    bool found = false;
    store.transaction([&] {
        const int databaseid = tasklistDatabaseId(store, id);
        QSqlQuery remove = store.prepare(QStringLiteral("DELETE FROM tasklist WHERE id=?"));
        remove.addBindValue(id);
        Store::exec(remove);
        found = remove.numRowsAffected() > 0;
        if (found)
            DeleteTasklistTasks(store, id);
        if (found && databaseid != 0) {
            QSqlQuery unused = store.prepare(QStringLiteral(
                "DELETE FROM oracledatabase WHERE id=? AND NOT EXISTS (SELECT 1 FROM tasklist WHERE databaseid=?)"));
            unused.addBindValue(databaseid);
            unused.addBindValue(databaseid);
            Store::exec(unused);
        }
    });
    return found;
}

void emptyTasklists(Store &store)
{
    store.transaction([&] {
        QSqlQuery bound = store.prepare(QStringLiteral("SELECT 1 FROM tasklist WHERE databaseid IS NOT NULL LIMIT 1"));
        Store::exec(bound);
        const bool databases = bound.next();
        bound.finish();
        QSqlQuery query = store.prepare(QStringLiteral("DELETE FROM tasklist"));
        Store::exec(query);
        deleteAllTasks(store);
        if (databases) {
            QSqlQuery remove = store.prepare(QStringLiteral("DELETE FROM oracledatabase"));
            Store::exec(remove);
        }
    });
}

void addTasklistHost(const Store &store)
{
    if (store.isPostgres()) {
        store.execute(QStringLiteral(
            "ALTER TABLE tasklist ADD COLUMN IF NOT EXISTS host text COLLATE \"C\" NOT NULL DEFAULT ''"));
        return;
    }
    QSqlQuery has = store.prepare(QStringLiteral("SELECT 1 FROM pragma_table_info('tasklist') WHERE name='host'"));
    Store::exec(has);
    if (!has.next())
        store.execute(QStringLiteral("ALTER TABLE tasklist ADD COLUMN host TEXT NOT NULL DEFAULT ''"));
}

void addTasklistWindows(const Store &store)
{
    const QList<std::pair<const char *, const char *>> columns{{"scheduledays", "integer"},
                                                               {"windowminutes", "integer"},
                                                               {"windowstop", "integer"},
                                                               {"coveragedays", "integer"},
                                                               {"schedulesince", "text"}};
    for (const auto &[name, type] : columns) {
        const bool text = qstrcmp(type, "text") == 0;
        if (store.isPostgres())
            store.execute(
                QStringLiteral("ALTER TABLE tasklist ADD COLUMN IF NOT EXISTS %1 %2")
                    .arg(QLatin1String(name), text ? QStringLiteral("text COLLATE \"C\"") : QStringLiteral("bigint")));
        else
            store.execute(QStringLiteral("ALTER TABLE tasklist ADD COLUMN %1 %2")
                              .arg(QLatin1String(name), text ? QStringLiteral("TEXT") : QStringLiteral("INTEGER")));
    }
}
