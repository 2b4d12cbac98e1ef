#include "core/store/oracledatabases.h"

#include "core/common/errors.h"
#include "core/store/hostroles.h"
#include "core/store/rowid.h"
#include "core/store/store.h"

#include <QVariant>

namespace {
const QString DatabaseColumns =
    QStringLiteral("SELECT id, host, name, oraclehome, sid, loginmethod, loginalias, loginuser, dbid, lastread, "
                   "lasterror FROM oracledatabase ");

LoginMethod loginMethodOf(int code)
{
    switch (code) {
    case int(LoginMethod::WalletAlias): return LoginMethod::WalletAlias;
    case int(LoginMethod::Password): return LoginMethod::Password;
    default: return LoginMethod::OsAuthentication;
    }
}

OracleDatabaseRow readDatabaseRow(const QSqlQuery &query)
{
    OracleDatabaseRow row;
    row.id = query.value(0).toInt();
    row.host = query.value(1).toString();
    row.name = query.value(2).toString();
    row.oracleHome = query.value(3).toString();
    row.sid = query.value(4).toString();
    row.login.method = loginMethodOf(query.value(5).toInt());
    row.login.alias = query.value(6).toString();
    row.login.user = query.value(7).toString();
    row.dbid = query.value(8).toLongLong();
    row.lastRead = query.value(9).toString();
    row.lastError = query.value(10).toString();
    return row;
}

std::optional<OracleDatabaseRow> firstDatabase(QSqlQuery &query)
{
    Store::exec(query);
    if (!query.next())
        return std::nullopt;
    return readDatabaseRow(query);
}

// Empty text is stored as NULL, as a database without one has none.
QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}
} // namespace

OracleDatabaseRow addOracleDatabase(const Store &store, OracleDatabaseRow row)
{
    store.transaction([&] {
        if (findOracleDatabaseByName(store, row.host, row.name))
            throw KestrixError(
                row.host.isEmpty()
                    ? QStringLiteral("There is already a database named %1.").arg(row.name)
                    : QStringLiteral("Host %1 has a database named %2 already.").arg(row.host, row.name));
        QSqlQuery taken = store.prepare(QStringLiteral("SELECT 1 FROM oracledatabase WHERE id=?"));
        row.id = newRowIdFrom(taken);
        QSqlQuery insert = store.prepare(QStringLiteral(
            "INSERT INTO oracledatabase (id, host, name, oraclehome, sid, loginmethod, loginalias, "
            "loginuser, dbid, lastread, lasterror) VALUES (?, coalesce(?, ''), ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        insert.addBindValue(row.id);
        insert.addBindValue(row.host);
        insert.addBindValue(row.name);
        insert.addBindValue(textOrNull(row.oracleHome));
        insert.addBindValue(textOrNull(row.sid));
        insert.addBindValue(int(row.login.method));
        insert.addBindValue(textOrNull(row.login.alias));
        insert.addBindValue(textOrNull(row.login.user));
        insert.addBindValue(row.dbid);
        insert.addBindValue(textOrNull(row.lastRead));
        insert.addBindValue(textOrNull(row.lastError));
        Store::exec(insert);
    });
    return row;
}

std::optional<OracleDatabaseRow> findOracleDatabase(const Store &store, int id)
{
    QSqlQuery query = store.prepare(DatabaseColumns + QStringLiteral("WHERE id=?"));
    query.addBindValue(id);
    return firstDatabase(query);
}

std::optional<OracleDatabaseRow> findOracleDatabaseByName(const Store &store, const QString &host, const QString &name)
{
    QSqlQuery query = store.prepare(DatabaseColumns + QStringLiteral("WHERE host=coalesce(?, '') AND name=?"));
    query.addBindValue(host);
    query.addBindValue(name);
    return firstDatabase(query);
}

QList<OracleDatabaseRow> loadOracleDatabases(const Store &store)
{
    QSqlQuery query = store.prepare(DatabaseColumns + QStringLiteral("ORDER BY host, name"));
    Store::exec(query);
    QList<OracleDatabaseRow> rows;
    while (query.next())
        rows << readDatabaseRow(query);
    return rows;
}

std::optional<OracleDatabaseRow> findTasklistDatabase(const Store &store, int tasklistid)
{
    QSqlQuery query =
        store.prepare(DatabaseColumns + QStringLiteral("WHERE id=(SELECT databaseid FROM tasklist WHERE id=?)"));
    query.addBindValue(tasklistid);
    return firstDatabase(query);
}

void setTasklistDatabase(const Store &store, int tasklistid, int databaseid)
{
    QSqlQuery query = store.prepare(QStringLiteral("UPDATE tasklist SET databaseid=? WHERE id=?"));
    query.addBindValue(databaseid != 0 ? QVariant(databaseid) : QVariant(QMetaType(QMetaType::Int)));
    query.addBindValue(tasklistid);
    Store::exec(query);
}

QList<int> loadDatabaseTasklists(const Store &store, int databaseid)
{
    QSqlQuery query = store.prepare(QStringLiteral("SELECT id FROM tasklist WHERE databaseid=? ORDER BY id"));
    query.addBindValue(databaseid);
    Store::exec(query);
    QList<int> ids;
    while (query.next())
        ids << query.value(0).toInt();
    return ids;
}

void noteDatabaseRead(const Store &store, int id, qint64 dbid, const QString &when)
{
    QSqlQuery query =
        store.prepare(QStringLiteral("UPDATE oracledatabase SET dbid=?, lastread=?, lasterror=NULL WHERE id=?"));
    query.addBindValue(dbid);
    query.addBindValue(when);
    query.addBindValue(id);
    Store::exec(query);
}

void noteDatabaseReadFailed(const Store &store, int id, const QString &sentence)
{
    QSqlQuery query = store.prepare(QStringLiteral("UPDATE oracledatabase SET lasterror=? WHERE id=?"));
    query.addBindValue(sentence);
    query.addBindValue(id);
    Store::exec(query);
}

QString DatabaseReadProblem::reason() const
{
    return error.endsWith(QLatin1Char('.')) ? error.chopped(1) : error;
}

QString DatabaseReadProblem::text() const
{
    return QStringLiteral("could not read the datafiles of %1: %2").arg(database, reason());
}

QList<DatabaseReadProblem> loadDatabaseReadProblems(const Store &store)
{
    QSqlQuery query = store.prepare(
        QStringLiteral("SELECT l.id, d.name, d.lasterror FROM tasklist l JOIN oracledatabase d ON d.id=l.databaseid "
                       "WHERE d.lasterror IS NOT NULL AND d.lasterror<>'' ORDER BY l.id"));
    Store::exec(query);
    QList<DatabaseReadProblem> problems;
    while (query.next())
        problems << DatabaseReadProblem{query.value(0).toInt(), query.value(1).toString(), query.value(2).toString()};
    return problems;
}

DatafileTaskWriter::DatafileTaskWriter(const Store &store)
    : m_update(store.prepare(QStringLiteral("UPDATE task SET filename=?, blocksize=?, filesize=?, filenumber=?, "
                                            "dbstate=? WHERE id=? AND tasklistid=?")))
{}

void DatafileTaskWriter::update(const TaskRow &task)
{
    m_update.bindValue(0, task.filename);
    m_update.bindValue(1, task.blocksize);
    m_update.bindValue(2, task.filesize);
    m_update.bindValue(3, task.filenumber > 0 ? QVariant(task.filenumber) : QVariant(QMetaType(QMetaType::Int)));
    m_update.bindValue(4, task.dropped ? 1 : 0);
    m_update.bindValue(5, task.id);
    m_update.bindValue(6, task.tasklistid);
    Store::exec(m_update);
}

void addOracleDatabases(const Store &store)
{
    if (store.isPostgres()) {
        store.execute(QStringLiteral("ALTER TABLE tasklist ADD COLUMN IF NOT EXISTS databaseid bigint"));
        store.execute(QStringLiteral("ALTER TABLE task ADD COLUMN IF NOT EXISTS filenumber bigint"));
        store.execute(QStringLiteral("ALTER TABLE task ADD COLUMN IF NOT EXISTS dbstate bigint NOT NULL DEFAULT 0"));
        QSqlQuery has = store.prepare(QStringLiteral("SELECT to_regclass('oracledatabase') IS NOT NULL"));
        Store::exec(has);
        if (has.next() && has.value(0).toBool())
            return;
        has.finish();
        store.execute(QStringLiteral(
            "CREATE TABLE oracledatabase (rowid bigint GENERATED BY DEFAULT AS IDENTITY UNIQUE, id bigint NOT NULL "
            "PRIMARY KEY, host text COLLATE \"C\" NOT NULL DEFAULT '', name text COLLATE \"C\" NOT NULL, oraclehome "
            "text COLLATE \"C\", sid text COLLATE \"C\", loginmethod bigint NOT NULL DEFAULT 0, loginalias text "
            "COLLATE \"C\", loginuser text COLLATE \"C\", dbid bigint NOT NULL DEFAULT 0, lastread text COLLATE "
            "\"C\", lasterror text COLLATE \"C\")"));
        store.execute(QStringLiteral("CREATE UNIQUE INDEX ioracledatabasename ON oracledatabase (host, name)"));
        guardHostRows(store, "oracledatabase");
        return;
    }
    const auto addColumn = [&store](const char *table, const char *column, const char *definition) {
        QSqlQuery has = store.prepare(QStringLiteral("SELECT 1 FROM pragma_table_info('%1') WHERE name='%2'")
                                          .arg(QLatin1String(table), QLatin1String(column)));
        Store::exec(has);
        const bool present = has.next();
        has.finish();
        if (!present)
            store.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                              .arg(QLatin1String(table), QLatin1String(column), QLatin1String(definition)));
    };
    addColumn("tasklist", "databaseid", "INTEGER");
    addColumn("task", "filenumber", "INTEGER");
    addColumn("task", "dbstate", "INTEGER NOT NULL DEFAULT 0");
    store.execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS oracledatabase (id INTEGER NOT NULL PRIMARY KEY, host TEXT NOT NULL DEFAULT '', "
        "name TEXT NOT NULL, oraclehome TEXT, sid TEXT, loginmethod INTEGER NOT NULL DEFAULT 0, loginalias TEXT, "
        "loginuser TEXT, dbid INTEGER NOT NULL DEFAULT 0, lastread TEXT, lasterror TEXT)"));
    store.execute(
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS ioracledatabasename ON oracledatabase (host, name)"));
}
