// The outbox's file: its tables, and the logs and queue rows kept in it.
#include "core/outbox/outbox.h"

#include "core/common/clock.h"
#include "core/common/datetimetext.h"
#include "core/common/errors.h"
#include "core/common/paths.h"
#include "core/common/processalive.h"
#include "core/store/storeaddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString FileName = QStringLiteral("outbox.db");
constexpr int BusyTimeoutMs = 10000;

// Version 2 (version 1 had no outlog.filesize). Times are stored as the store keeps them.
const char *const Tables[] = {
    "CREATE TABLE IF NOT EXISTS outlog (id INTEGER PRIMARY KEY AUTOINCREMENT, store TEXT NOT NULL, "
    "deliveryid TEXT NOT NULL UNIQUE, taskid INTEGER NOT NULL, tasklistid INTEGER NOT NULL, filename TEXT, "
    "content BLOB, begintime TEXT, endtime TEXT, duration INTEGER, trace INTEGER NOT NULL DEFAULT 0, "
    "filesize INTEGER)",
    "CREATE INDEX IF NOT EXISTS ioutlogstore ON outlog (store, id)",
    // service: the host of a service's queue, NULL for another program's;
    // stopped: gone, its claims still to be released in the store.
    "CREATE TABLE IF NOT EXISTS outowner (owner TEXT NOT NULL PRIMARY KEY, store TEXT NOT NULL, "
    "pid INTEGER NOT NULL, service TEXT, stopped INTEGER NOT NULL DEFAULT 0)",
    // begintime NULL: waiting.
    "CREATE TABLE IF NOT EXISTS outrow (owner TEXT NOT NULL, taskid INTEGER NOT NULL, tasklistid INTEGER NOT NULL, "
    "filename TEXT, begintime TEXT, PRIMARY KEY (owner, taskid, tasklistid))",
};

[[noreturn]] void fail(const QString &path, const QSqlError &error)
{
    throw KestrixError(
        QStringLiteral("The outbox %1 cannot be used: %2")
            .arg(QDir::toNativeSeparators(path), error.databaseText().isEmpty() ? error.text() : error.databaseText()));
}

QString traceText(const AbandonedRow &row, qint64 pid, bool service, const QDateTime &found)
{
    // Read as Incomplete: no verification was completed.
    return QStringLiteral("Kestrix: %1 ended during the check. The check began at %2; its program (pid %3) was "
                          "gone at %4. Its output is lost.\r\n")
        .arg(service ? QStringLiteral("the service") : QStringLiteral("the program"), toStoreTime(row.begintime))
        .arg(pid)
        .arg(toStoreTime(found));
}

} // namespace

Outbox::Outbox(const QString &path) : m_path(path) {}

Outbox::~Outbox()
{
    close();
}

QString Outbox::defaultPath(QString *problem, bool make)
{
    const QString dir = Paths::outboxDir(problem, make);
    return dir.isEmpty() ? QString() : QDir(dir).filePath(FileName);
}

QList<OutboxLog> Outbox::readWaiting(const QString &store, QStringList *problems)
{
    QStringList paths;
    for (const QString &path : {defaultPath(nullptr, false), servicePath()}) {
        if (!path.isEmpty() && !paths.contains(QFileInfo(path).absoluteFilePath()))
            paths << QFileInfo(path).absoluteFilePath();
    }
    QList<OutboxLog> logs;
    for (const QString &path : std::as_const(paths)) {
        Outbox box(path);
        try {
            if (box.openForReading())
                logs << box.waitingLogs(store);
        } catch (const KestrixError &error) {
            if (problems)
                *problems << error.message();
        }
    }
    std::sort(logs.begin(), logs.end(),
              [](const OutboxLog &a, const OutboxLog &b) { return a.log.endtime < b.log.endtime; });
    return logs;
}

QString Outbox::servicePath()
{
    const QString dir = Paths::serviceOutboxDir();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(FileName);
}

QString Outbox::storeKey(const QString &storePath)
{
    if (StoreAddress::isPostgres(storePath)) {
        try {
            return StoreAddress::parse(storePath).display();
        } catch (const KestrixError &) {
            return storePath;
        }
    }
    const QFileInfo file(storePath);
    const QString canonical = file.canonicalFilePath();
    return canonical.isEmpty() ? file.absoluteFilePath() : canonical;
}

void Outbox::open(bool syncEachCommit)
{
    close();
#ifdef Q_OS_UNIX
    // Made for this user alone; the service's may be read by its group. No
    // link is followed: the folder is this user's, and so is what is in it.
    const QByteArray native = QFile::encodeName(m_path);
    struct stat folder {};
    const mode_t mode =
        ::stat(QFile::encodeName(QFileInfo(m_path).path()).constData(), &folder) == 0 && (folder.st_mode & S_IRGRP) != 0
            ? 0640
            : 0600;
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        throw KestrixError(QStringLiteral("The outbox %1 cannot be made: %2")
                               .arg(QDir::toNativeSeparators(m_path), QString::fromLocal8Bit(std::strerror(errno))));
    struct stat file {};
    const bool own = ::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == geteuid();
    ::close(fd);
    if (!own)
        throw KestrixError(
            QStringLiteral("The outbox %1 is not a file of this user's").arg(QDir::toNativeSeparators(m_path)));
#endif
    openConnection(false, syncEachCommit);
    try {
        createTables();
    } catch (...) {
        close();
        throw;
    }
}

bool Outbox::openForReading()
{
    close();
    if (!QFileInfo(m_path).isFile())
        return false;
    openConnection(true, false);
    return true;
}

void Outbox::openConnection(bool readOnly, bool syncEachCommit)
{
    const QString name = QStringLiteral("outbox-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1%2")
                                 .arg(BusyTimeoutMs)
                                 .arg(readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
        if (!db.open()) {
            const QSqlError error = db.lastError();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            fail(m_path, error);
        }
        if (!readOnly) {
            // The main thread's rows and the writer's logs go to one file
            // through two connections, which the log lets write in turn
            // without waiting for readers.
            QSqlQuery pragma(db);
            if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"))
                || !pragma.exec(QStringLiteral("PRAGMA synchronous=%1")
                                    .arg(syncEachCommit ? QStringLiteral("FULL") : QStringLiteral("NORMAL")))) {
                const QSqlError error = pragma.lastError();
                pragma = QSqlQuery();
                db.close();
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(name);
                fail(m_path, error);
            }
        }
    }
    m_connection = name;
}

void Outbox::close()
{
    if (m_connection.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
}

void Outbox::createTables()
{
    transaction([this] {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        for (const char *statement : Tables) {
            QSqlQuery query(db);
            if (!query.exec(QLatin1String(statement)))
                fail(m_path, query.lastError());
        }
        // Logs waiting since version 1 keep their place, without a size.
        QSqlQuery query(db);
        if (!hasFileSizes() && !query.exec(QStringLiteral("ALTER TABLE outlog ADD COLUMN filesize INTEGER")))
            fail(m_path, query.lastError());
        if (!query.exec(QStringLiteral("PRAGMA user_version = 2")))
            fail(m_path, query.lastError());
    });
}

bool Outbox::hasFileSizes() const
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("PRAGMA table_info(outlog)")))
        fail(m_path, query.lastError());
    while (query.next()) {
        if (query.value(1).toString() == QLatin1String("filesize"))
            return true;
    }
    return false;
}

void Outbox::transaction(const std::function<void()> &work)
{
    if (!isOpen())
        throw KestrixError(QStringLiteral("The outbox %1 is not open.").arg(QDir::toNativeSeparators(m_path)));
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery begin(db);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
        fail(m_path, begin.lastError());
    try {
        work();
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    QSqlQuery commit(db);
    if (!commit.exec(QStringLiteral("COMMIT"))) {
        const QSqlError error = commit.lastError();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        fail(m_path, error);
    }
}

namespace {
QSqlQuery prepared(const QString &connection, const QString &path, const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(path, query.lastError());
    return query;
}

void run(QSqlQuery &query, const QString &path)
{
    if (!query.exec())
        fail(path, query.lastError());
}
} // namespace

QString Outbox::newDeliveryId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

qint64 Outbox::addLog(const QString &store, const TaskLogRecord &log, const QString &filename,
                      const QString &deliveryId)
{
    qint64 id = 0;
    transaction([&] {
        QSqlQuery insert = prepared(m_connection, m_path,
                                    QStringLiteral("INSERT INTO outlog (store, deliveryid, taskid, tasklistid, "
                                                   "filename, content, begintime, endtime, duration, filesize) "
                                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        insert.addBindValue(store);
        insert.addBindValue(deliveryId.isEmpty() ? newDeliveryId() : deliveryId);
        insert.addBindValue(log.taskid);
        insert.addBindValue(log.tasklistid);
        insert.addBindValue(filename);
        insert.addBindValue(log.content);
        insert.addBindValue(toStoreTime(log.begintime));
        insert.addBindValue(toStoreTime(log.endtime));
        insert.addBindValue(log.duration);
        insert.addBindValue(log.filesize > 0 ? QVariant(log.filesize) : QVariant(QMetaType::fromType<qlonglong>()));
        run(insert, m_path);
        id = insert.lastInsertId().toLongLong();
    });
    return id;
}

QList<OutboxLog> Outbox::waitingLogs(const QString &store, int limit) const
{
    // An outbox of version 1 may be read, never changed, by another user's program.
    const QString filesize = hasFileSizes() ? QStringLiteral("filesize") : QStringLiteral("NULL");
    QSqlQuery query =
        prepared(m_connection, m_path,
                 QStringLiteral("SELECT id, deliveryid, taskid, tasklistid, filename, content, begintime, "
                                "endtime, duration, trace, %1 FROM outlog WHERE store = ? ORDER BY id "
                                "LIMIT ?")
                     .arg(filesize));
    query.addBindValue(store);
    query.addBindValue(limit);
    run(query, m_path);
    QList<OutboxLog> logs;
    while (query.next()) {
        OutboxLog log;
        log.id = query.value(0).toLongLong();
        log.deliveryId = query.value(1).toString();
        log.store = store;
        log.log.taskid = query.value(2).toInt();
        log.log.tasklistid = query.value(3).toInt();
        log.filename = query.value(4).toString();
        log.log.content = query.value(5).toByteArray();
        log.log.begintime = fromStoreTime(query.value(6).toString());
        log.log.endtime = fromStoreTime(query.value(7).toString());
        log.log.duration = query.value(8).toLongLong();
        log.trace = query.value(9).toBool();
        log.log.filesize = query.value(10).toLongLong();
        logs << log;
    }
    return logs;
}

void Outbox::removeLogs(const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return;
    transaction([&] {
        QSqlQuery remove = prepared(m_connection, m_path, QStringLiteral("DELETE FROM outlog WHERE id = ?"));
        for (const qint64 id : ids) {
            remove.addBindValue(id);
            run(remove, m_path);
        }
    });
}

void Outbox::removeLogsUpTo(const QString &store, qint64 upTo)
{
    transaction([&] {
        QSqlQuery remove =
            prepared(m_connection, m_path, QStringLiteral("DELETE FROM outlog WHERE store = ? AND id <= ?"));
        remove.addBindValue(store);
        remove.addBindValue(upTo);
        run(remove, m_path);
    });
}

OutboxWaiting Outbox::waiting(const QString &store) const
{
    QSqlQuery query =
        prepared(m_connection, m_path, QStringLiteral("SELECT count(*), min(endtime) FROM outlog WHERE store = ?"));
    query.addBindValue(store);
    run(query, m_path);
    OutboxWaiting waiting;
    if (query.next()) {
        waiting.count = query.value(0).toInt();
        if (waiting.count > 0)
            waiting.since = fromStoreTime(query.value(1).toString());
    }
    return waiting;
}

void Outbox::registerOwner(const QString &owner, const QString &store, const QString &serviceHost)
{
    transaction([&] {
        QSqlQuery insert = prepared(
            m_connection, m_path,
            QStringLiteral("INSERT OR REPLACE INTO outowner (owner, store, pid, service) VALUES (?, ?, ?, ?)"));
        insert.addBindValue(owner);
        insert.addBindValue(store);
        insert.addBindValue(QCoreApplication::applicationPid());
        insert.addBindValue(serviceHost.isEmpty() ? QVariant() : QVariant(serviceHost));
        run(insert, m_path);
    });
}

void Outbox::markWaiting(const QString &owner, const QList<AbandonedRow> &rows)
{
    if (rows.isEmpty())
        return;
    transaction([&] {
        QSqlQuery insert = prepared(m_connection, m_path,
                                    QStringLiteral("INSERT OR REPLACE INTO outrow (owner, taskid, tasklistid, "
                                                   "filename, begintime) VALUES (?, ?, ?, ?, NULL)"));
        for (const AbandonedRow &row : rows) {
            insert.addBindValue(owner);
            insert.addBindValue(row.taskid);
            insert.addBindValue(row.tasklistid);
            insert.addBindValue(row.filename);
            run(insert, m_path);
        }
    });
}

void Outbox::markRunning(const QString &owner, const AbandonedRow &row)
{
    transaction([&] {
        QSqlQuery insert = prepared(m_connection, m_path,
                                    QStringLiteral("INSERT OR REPLACE INTO outrow (owner, taskid, tasklistid, "
                                                   "filename, begintime) VALUES (?, ?, ?, ?, ?)"));
        insert.addBindValue(owner);
        insert.addBindValue(row.taskid);
        insert.addBindValue(row.tasklistid);
        insert.addBindValue(row.filename);
        insert.addBindValue(toStoreTime(row.begintime));
        run(insert, m_path);
    });
}

void Outbox::forgetRows(const QString &owner, const QList<QPair<int, int>> &keys)
{
    if (keys.isEmpty())
        return;
    transaction([&] {
        QSqlQuery remove =
            prepared(m_connection, m_path,
                     QStringLiteral("DELETE FROM outrow WHERE owner = ? AND taskid = ? AND tasklistid = ?"));
        for (const QPair<int, int> &key : keys) {
            remove.addBindValue(owner);
            remove.addBindValue(key.first);
            remove.addBindValue(key.second);
            run(remove, m_path);
        }
    });
}

void Outbox::ownerStopped(const QString &owner, bool claimsLeft)
{
    if (!claimsLeft) {
        forgetOwner(owner);
        return;
    }
    transaction([&] {
        QSqlQuery rows = prepared(m_connection, m_path, QStringLiteral("DELETE FROM outrow WHERE owner = ?"));
        rows.addBindValue(owner);
        run(rows, m_path);
        QSqlQuery stopped =
            prepared(m_connection, m_path, QStringLiteral("UPDATE outowner SET stopped = 1 WHERE owner = ?"));
        stopped.addBindValue(owner);
        run(stopped, m_path);
    });
}

QStringList Outbox::ownersToRelease(const QString &store) const
{
    QSqlQuery query =
        prepared(m_connection, m_path, QStringLiteral("SELECT owner FROM outowner WHERE store = ? AND stopped = 1"));
    query.addBindValue(store);
    run(query, m_path);
    QStringList owners;
    while (query.next())
        owners << query.value(0).toString();
    return owners;
}

void Outbox::forgetOwner(const QString &owner)
{
    transaction([&] {
        for (const char *statement : {"DELETE FROM outrow WHERE owner = ?", "DELETE FROM outowner WHERE owner = ?"}) {
            QSqlQuery remove = prepared(m_connection, m_path, QLatin1String(statement));
            remove.addBindValue(owner);
            run(remove, m_path);
        }
    });
}

OutboxRecovery Outbox::recover(const QString &store, const QString &serviceHost)
{
    OutboxRecovery recovered;
    transaction([&] {
        recovered = OutboxRecovery();
        QSqlQuery owners = prepared(m_connection, m_path,
                                    QStringLiteral("SELECT owner, pid, service FROM outowner WHERE store = ? AND "
                                                   "stopped = 0"));
        owners.addBindValue(store);
        run(owners, m_path);
        struct Gone {
            QString owner;
            qint64 pid;
            bool service;
        };
        QList<Gone> gone;
        while (owners.next()) {
            const qint64 pid = owners.value(1).toLongLong();
            const QVariant service = owners.value(2);
            // This program's own queues are alive, whatever the system says.
            if (pid == QCoreApplication::applicationPid() || processRuns(pid))
                continue;
            if (!service.isNull() && service.toString() != serviceHost)
                continue;
            gone << Gone{owners.value(0).toString(), pid, !service.isNull()};
        }
        owners.finish();
        const QDateTime now = Clock::current();
        for (const Gone &owner : std::as_const(gone)) {
            QSqlQuery rows = prepared(m_connection, m_path,
                                      QStringLiteral("SELECT taskid, tasklistid, filename, begintime FROM outrow WHERE "
                                                     "owner = ? ORDER BY begintime, rowid"));
            rows.addBindValue(owner.owner);
            run(rows, m_path);
            QList<AbandonedRow> running;
            while (rows.next()) {
                AbandonedRow row{rows.value(0).toInt(), rows.value(1).toInt(), rows.value(2).toString(), {}};
                if (rows.value(3).isNull()) {
                    if (owner.service)
                        recovered.waiting << row;
                } else {
                    row.begintime = fromStoreTime(rows.value(3).toString());
                    running << row;
                }
            }
            rows.finish();
            QSqlQuery trace = prepared(m_connection, m_path,
                                       QStringLiteral("INSERT INTO outlog (store, deliveryid, taskid, tasklistid, "
                                                      "filename, content, begintime, endtime, duration, trace) "
                                                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 1)"));
            for (const AbandonedRow &row : std::as_const(running)) {
                trace.addBindValue(store);
                trace.addBindValue(newDeliveryId());
                trace.addBindValue(row.taskid);
                trace.addBindValue(row.tasklistid);
                trace.addBindValue(row.filename);
                trace.addBindValue(traceText(row, owner.pid, owner.service, now).toUtf8());
                trace.addBindValue(toStoreTime(row.begintime));
                // Found ended now: the next periodic log file holds it.
                trace.addBindValue(toStoreTime(now));
                run(trace, m_path);
                recovered.running << row;
            }
            QSqlQuery forget = prepared(m_connection, m_path, QStringLiteral("DELETE FROM outrow WHERE owner = ?"));
            forget.addBindValue(owner.owner);
            run(forget, m_path);
            QSqlQuery stopped =
                prepared(m_connection, m_path, QStringLiteral("UPDATE outowner SET stopped = 1 WHERE owner = ?"));
            stopped.addBindValue(owner.owner);
            run(stopped, m_path);
        }
    });
    return recovered;
}
