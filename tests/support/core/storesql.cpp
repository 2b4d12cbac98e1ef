#include "support/core/storesql.h"

#include "core/common/datetimetext.h"
#include "core/common/errors.h"
#include "core/store/store.h"
#include "core/store/storeaddress.h"
#include "core/store/storeconnection.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

void execSql(const QString &storePath, const QString &sql)
{
    Store store;
    store.open(storePath);
    store.execute(sql);
}

namespace {
void execBound(const QString &storePath, const QString &sql, const QVariantList &values)
{
    Store store;
    store.open(storePath);
    QSqlQuery query = store.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    Store::exec(query);
}
} // namespace

void insertTasklist(const QString &storePath, int id, const QString &name, const QString &scheduletable,
                    const QString &host)
{
    execBound(storePath, QStringLiteral("INSERT INTO tasklist (id, name, scheduletable, host) VALUES (?, ?, ?, ?)"),
              {id, name, scheduletable.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(scheduletable),
               host.isNull() ? QStringLiteral("") : host});
}

void insertTask(const QString &storePath, int tasklistid, int id, const QString &filename, qint64 filesize,
                int blocksize, int startblock, int endblock)
{
    execBound(storePath,
              QStringLiteral("INSERT INTO task (id, tasklistid, filename, startblock, endblock, blocksize, filesize) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?)"),
              {id, tasklistid, filename, startblock, endblock, blocksize,
               filesize >= 0 ? filesize : QFileInfo(filename).size()});
}

void insertTaskLog(const QString &storePath, int id, int taskid, int tasklistid, const QByteArray &content,
                   const QDateTime &begin, const QDateTime &end, qint64 durationMs)
{
    execBound(storePath,
              QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, endtime, duration) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?)"),
              {id, taskid, tasklistid, content, toStoreTime(begin), toStoreTime(end), durationMs});
}

int countRows(const QString &storePath, const QString &sql)
{
    Store store;
    store.open(storePath, SchemaPlan::current(), {}, StoreAccess::ReadIfReadOnly);
    QSqlQuery query = store.prepare(sql);
    Store::exec(query);
    return query.next() ? query.value(0).toInt() : -1;
}

QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

namespace {
// The schema of store version 1, as it was shipped.
const char *const Version1Schema[] = {
    "CREATE TABLE tasklist (id INTEGER NOT NULL PRIMARY KEY, name TEXT, scheduletable TEXT, description TEXT)",
    "CREATE TABLE task (id INTEGER NOT NULL, tasklistid INTEGER NOT NULL, filename TEXT, startblock INTEGER, "
    "endblock INTEGER, blocksize INTEGER, filesize INTEGER, PRIMARY KEY (id, tasklistid))",
    "CREATE TABLE tasklog (id INTEGER NOT NULL, taskid INTEGER NOT NULL, tasklistid INTEGER NOT NULL, content BLOB, "
    "begintime TEXT, endtime TEXT, duration INTEGER, PRIMARY KEY (id, taskid, tasklistid))",
    "CREATE INDEX ibegintime ON tasklog (begintime)",
    "CREATE INDEX itasklogtask ON tasklog (taskid, tasklistid, begintime)",
    "CREATE INDEX itasktasklist ON task (tasklistid)",
    "PRAGMA user_version = 1",
};

template <typename Work> void withRawStore(const QString &path, Work work)
{
    const QString name = QStringLiteral("raw-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (StoreAddress::isPostgres(path)) {
        try {
            QSqlDatabase db = connectStore(StoreAddress::parse(path), name);
            work(db);
        } catch (const KestrixError &error) {
            qFatal("cannot open %s: %s", qPrintable(path), qPrintable(error.message()));
        }
        disconnectStore(name);
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
        work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}
} // namespace

void execRawSql(const QString &path, const QString &sql)
{
    withRawStore(path, [&sql](QSqlDatabase &db) {
        QSqlQuery query(db);
        if (!query.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    });
}

QVariant rawValue(const QString &path, const QString &sql)
{
    QVariant value;
    withRawStore(path, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        if (!query.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        if (query.next())
            value = query.value(0);
    });
    return value;
}

void makeVersion1Store(const QString &path)
{
    QFile::remove(path);
    for (const char *statement : Version1Schema)
        execRawSql(path, QLatin1String(statement));
}

void setStoreVersion(const QString &address, int version)
{
    execRawSql(address, StoreAddress::isPostgres(address)
                            ? QStringLiteral("UPDATE kestrix_schema SET version = %1").arg(version)
                            : QStringLiteral("PRAGMA user_version = %1").arg(version));
}

void undoVersion14(const QString &address)
{
    for (const char *column : {"ownerkind", "owner", "segmenttype", "partitionname", "segmentname", "ownerat"})
        execRawSql(address, QStringLiteral("ALTER TABLE badblock DROP COLUMN %1").arg(QLatin1String(column)));
    setStoreVersion(address, 13);
}

void undoVersion13(const QString &address)
{
    undoVersion14(address);
    execRawSql(address, QStringLiteral("ALTER TABLE tasklog DROP COLUMN filesize"));
    setStoreVersion(address, 12);
}

void undoVersion12(const QString &address)
{
    undoVersion13(address);
    if (StoreAddress::isPostgres(address)) {
        for (const char *statement :
             {"DROP TRIGGER sectioncheck_insert ON tasklog", "DROP TRIGGER sectioncheck_delete ON tasklog",
              "DROP FUNCTION sectioncheck_added", "DROP FUNCTION sectioncheck_gone"})
            execRawSql(address, QLatin1String(statement));
    } else {
        execRawSql(address, QStringLiteral("DROP TRIGGER sectioncheck_insert"));
        execRawSql(address, QStringLiteral("DROP TRIGGER sectioncheck_delete"));
    }
    for (const char *statement :
         {"DROP TABLE sectioncheck", "DROP TABLE missedrun", "ALTER TABLE tasklog DROP COLUMN checked"})
        execRawSql(address, QLatin1String(statement));
    for (const char *column : {"scheduledays", "windowminutes", "windowstop", "coveragedays", "schedulesince"})
        execRawSql(address, QStringLiteral("ALTER TABLE tasklist DROP COLUMN %1").arg(QLatin1String(column)));
    setStoreVersion(address, 11);
}

void undoVersion11(const QString &address)
{
    undoVersion12(address);
    dropBlockRegister(address);
    setStoreVersion(address, 10);
}

void dropBlockRegister(const QString &address)
{
    if (StoreAddress::isPostgres(address)) {
        for (const char *statement :
             {"DROP TRIGGER logblock_delete ON tasklog", "DROP TRIGGER badblock_task_delete ON task",
              "DROP FUNCTION logblock_gone", "DROP FUNCTION badblock_gone"})
            execRawSql(address, QLatin1String(statement));
    } else {
        execRawSql(address, QStringLiteral("DROP TRIGGER logblock_delete"));
        execRawSql(address, QStringLiteral("DROP TRIGGER badblock_task_delete"));
    }
    execRawSql(address, QStringLiteral("DROP TABLE logblock"));
    execRawSql(address, QStringLiteral("DROP TABLE badblock"));
}

void undoVersion10(const QString &address)
{
    undoVersion11(address);
    for (const char *statement : {"DROP TABLE oracledatabase", "ALTER TABLE tasklist DROP COLUMN databaseid",
                                  "ALTER TABLE task DROP COLUMN filenumber", "ALTER TABLE task DROP COLUMN dbstate"})
        execRawSql(address, QLatin1String(statement));
    setStoreVersion(address, 9);
}

void undoVersion9(const QString &address)
{
    undoVersion10(address);
    for (const char *column : {"owner", "machine", "startedat", "clashat", "clash", "waitingsince"})
        execRawSql(address, QStringLiteral("ALTER TABLE hostservice DROP COLUMN %1").arg(QLatin1String(column)));
    execRawSql(address, QStringLiteral("DROP INDEX itasklogdelivery"));
    execRawSql(address, QStringLiteral("ALTER TABLE tasklog DROP COLUMN deliveryid"));
    setStoreVersion(address, 8);
}

void undoVersion8(const QString &address)
{
    undoVersion9(address);
    if (StoreAddress::isPostgres(address)) {
        for (const char *table : {"tasklist", "task", "tasklog", "tasklastrun", "scheduleclaim", "taskclaim",
                                  "runrequest", "hostservice"}) {
            execRawSql(address, QStringLiteral("DROP POLICY kestrix_read ON %1").arg(QLatin1String(table)));
            execRawSql(address, QStringLiteral("DROP POLICY kestrix_own_host ON %1").arg(QLatin1String(table)));
            execRawSql(address, QStringLiteral("ALTER TABLE %1 DISABLE ROW LEVEL SECURITY").arg(QLatin1String(table)));
        }
        execRawSql(address, QStringLiteral("DROP TABLE hostrole"));
    }
    execRawSql(address, QStringLiteral("ALTER TABLE taskclaim DROP COLUMN refusedat"));
    setStoreVersion(address, 7);
}

void undoVersion7(const QString &address)
{
    undoVersion8(address);
    if (StoreAddress::isPostgres(address)) {
        execRawSql(address, QStringLiteral("DROP INDEX itasklogwords"));
        execRawSql(address, QStringLiteral("DROP FUNCTION tasklog_words"));
    }
    for (const char *statement :
         {"DROP TABLE runrequest", "DROP TABLE hostservice", "ALTER TABLE tasklist DROP COLUMN host"})
        execRawSql(address, QLatin1String(statement));
    setStoreVersion(address, 6);
}

void undoVersion6(const QString &address)
{
    undoVersion7(address);
    if (StoreAddress::isPostgres(address)) {
        for (const char *statement :
             {"DROP TABLE tasklastrun", "DROP TRIGGER tasklastrun_insert ON tasklog",
              "DROP TRIGGER tasklastrun_delete ON tasklog", "DROP TRIGGER tasklastrun_update ON tasklog",
              "DROP FUNCTION tasklastrun_added", "DROP FUNCTION tasklastrun_gone", "DROP FUNCTION tasklastrun_changed"})
            execRawSql(address, QLatin1String(statement));
    } else {
        for (const char *statement :
             {"DROP TRIGGER tasklastrun_insert", "DROP TRIGGER tasklastrun_delete", "DROP TRIGGER tasklastrun_update",
              "DROP TABLE tasklastrun", "DROP TRIGGER tasklogtext_insert", "DROP TRIGGER tasklogtext_delete",
              "DROP TRIGGER tasklogtext_update", "DROP TABLE tasklogtext"})
            execRawSql(address, QLatin1String(statement));
    }
    setStoreVersion(address, 5);
}
