#include "store.h"

#include "core/common/errors.h"
#include "core/common/filewrite.h"

#include <QFile>
#include <QScopeGuard>
#include <QFileInfo>
#include <QSqlError>
#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace {

QString errorText(const QSqlError &error)
{
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("Unknown store error") : text;
}

// SQLite's "disk I/O error" or "database or disk is full": the file could not
// be written, and SQLite does not always say why.
class StoreWriteError : public StoreError {
public:
    using StoreError::StoreError;
};

constexpr int SqliteIoErr = 10;
constexpr int SqliteFull = 13;
constexpr qint64 ProbeBytes = 1024 * 1024;

[[noreturn]] void throwError(const QSqlError &error)
{
    const int code = error.nativeErrorCode().toInt() & 0xff; // the primary code of an extended one
    if (code == SqliteIoErr || code == SqliteFull)
        throw StoreWriteError(errorText(error));
    throw StoreError(errorText(error));
}

// A file: URI with mode=rw so that SQLite never creates a missing file.
QString readWriteUri(const QString &path)
{
    QString encoded = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    return encoded + QStringLiteral("?mode=rw");
}

// Reading the catalogue also tells a database from any other file. Returns
// what is wrong, or nothing.
QString missingTable(const QSqlDatabase &db)
{
    QSqlQuery tables(db);
    if (!tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'")))
        return QStringLiteral("cannot be read: ") + errorText(tables.lastError());
    QStringList present;
    while (tables.next())
        present << tables.value(0).toString().toLower();
    for (const char *needed : {"tasklist", "task", "tasklog"}) {
        if (!present.contains(QLatin1String(needed)))
            return QStringLiteral("has no table %1.").arg(QLatin1String(needed));
    }
    return {};
}

// The columns that every version of the store has; later versions only add.
QString missingColumn(const QSqlDatabase &db)
{
    const std::pair<const char *, QStringList> needed[] = {
        {"tasklist", {"id", "name", "scheduletable", "description"}},
        {"task", {"id", "tasklistid", "filename", "startblock", "endblock", "blocksize", "filesize"}},
        {"tasklog", {"id", "taskid", "tasklistid", "content", "begintime", "endtime", "duration"}},
    };
    for (const auto &[table, columns] : needed) {
        QSqlQuery info(db);
        if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table))))
            return QStringLiteral("cannot be read: ") + errorText(info.lastError());
        QStringList present;
        while (info.next())
            present << info.value(1).toString().toLower();
        for (const QString &column : columns) {
            if (!present.contains(column))
                return QStringLiteral("has no column %1 in its table %2.").arg(column, QLatin1String(table));
        }
    }
    return {};
}

// A rollback journal rather than WAL: it works on every local file system
// and needs no shared-memory file beside the store, which the window and
// kestrix-run both open. synchronous=FULL syncs the journal and the store at
// every commit, so a stored log survives a power cut, not only a crash.
QString configure(const QSqlDatabase &db)
{
    QSqlQuery pragma(db);
    for (const char *sql : {"PRAGMA journal_mode=DELETE", "PRAGMA synchronous=FULL"}) {
        if (!pragma.exec(QLatin1String(sql)))
            return QStringLiteral("cannot be opened: ") + errorText(pragma.lastError());
    }
    return {};
}

} // namespace

Store::~Store()
{
    close();
}

void Store::open(const QString &path, const SchemaPlan &plan)
{
    close();
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw StoreError(QStringLiteral("The store %1 does not exist.").arg(path));

    m_connection = QStringLiteral("dbMain-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString problem;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(readWriteUri(path));
        // A long check's log must not be lost because another program (the
        // window, a second kestrix-run, a retention run) holds the store for a
        // while: SQLite retries until the timeout.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeoutMs));
        if (!db.open())
            problem = QStringLiteral("cannot be opened: ") + errorText(db.lastError());
        if (problem.isEmpty())
            problem = missingTable(db);
        if (problem.isEmpty())
            problem = missingColumn(db);
        if (problem.isEmpty())
            problem = configure(db);
    }
    if (!problem.isEmpty()) {
        close();
        throw StoreError(QStringLiteral("The store %1 %2").arg(path, problem));
    }
    m_path = path;
    try {
        // Version 0 is a store written before versions were kept: the first.
        const int found = std::max(1, version());
        if (found > plan.version)
            throw StoreError(QStringLiteral("The store %1 was written by a newer Kestrix (store version %2; this "
                                            "Kestrix reads up to version %3). Nothing was changed.")
                                 .arg(path)
                                 .arg(found)
                                 .arg(plan.version));
        if (found < plan.version)
            upgrade(plan);
        // A store that cannot take a log is no use for checks; say so now. The
        // write is of the version it already has, and it is rolled back.
        try {
            const int version = this->version();
            execText(QStringLiteral("BEGIN IMMEDIATE"));
            const auto rollback = qScopeGuard([this] {
                QSqlQuery query(db());
                query.exec(QStringLiteral("ROLLBACK"));
            });
            execText(QStringLiteral("PRAGMA user_version = %1").arg(version));
        } catch (const StoreError &error) {
            throw StoreError(QStringLiteral("The store %1 cannot be written: %2").arg(path, error.message()));
        }
    } catch (...) {
        close();
        throw;
    }
}

void Store::setBusyTimeout(int ms)
{
    m_busyTimeoutMs = std::max(0, ms);
    if (isOpen())
        execText(QStringLiteral("PRAGMA busy_timeout = %1").arg(m_busyTimeoutMs));
}

int Store::version() const
{
    QSqlQuery query(db());
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        throw StoreError(errorText(query.lastError()));
    return query.value(0).toInt();
}

void Store::execText(const QString &sql) const
{
    QSqlQuery query(db());
    if (!query.exec(sql))
        throwError(query.lastError());
}

void Store::upgrade(const SchemaPlan &plan)
{
    // The write lock comes first, so that nobody changes the file while it is
    // copied and the version read is the one upgraded.
    execText(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        const int from = std::max(1, version());
        if (from < plan.version) {
            const QString backup = QStringLiteral("%1.v%2.bak").arg(m_path).arg(from);
            QFile::remove(backup);
            QFile source(m_path);
            if (!source.copy(backup))
                throw StoreError(QStringLiteral("Cannot keep a copy of the store as %1 before upgrading it: %2")
                                     .arg(backup, source.errorString()));
            for (const SchemaStep &step : plan.steps) {
                if (step.version > from && step.version <= plan.version)
                    step.apply(*this);
            }
            execText(QStringLiteral("PRAGMA user_version = %1").arg(plan.version));
        }
        execText(QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery rollback(db());
        rollback.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void Store::close()
{
    if (m_connection.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
    m_path.clear();
}

bool Store::isOpen() const
{
    return !m_connection.isEmpty() && QSqlDatabase::database(m_connection, false).isOpen();
}

QSqlDatabase Store::db() const
{
    return QSqlDatabase::database(m_connection, false);
}

QSqlQuery Store::prepare(const QString &sql) const
{
    if (!isOpen())
        throw StoreError(QStringLiteral("The store is not open."));
    QSqlQuery query(db());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw StoreError(errorText(query.lastError()));
    return query;
}

void Store::exec(QSqlQuery &query)
{
    if (!query.exec())
        throwError(query.lastError());
}

void Store::transaction(const std::function<void()> &work) const
{
    transaction(work, {});
}

void Store::transaction(const std::function<void()> &work, const std::function<void()> &undo) const
{
    // A transaction inside another one is part of it.
    if (m_transactionDepth > 0) {
        ++m_transactionDepth;
        const auto leave = qScopeGuard([this] { --m_transactionDepth; });
        work();
        return;
    }
    // IMMEDIATE takes the write lock at once: another program writing the
    // same store (the window and a command-line run) then waits for it
    // instead of failing half-way, and ids chosen inside stay free.
    execText(QStringLiteral("BEGIN IMMEDIATE"));
    m_transactionDepth = 1;
    try {
        work();
        execText(QStringLiteral("COMMIT"));
    } catch (...) {
        bool undone = false;
        if (undo) {
            try {
                undo();
                execText(QStringLiteral("COMMIT"));
                undone = true;
            } catch (...) {
            }
        }
        m_transactionDepth = 0;
        if (!undone) {
            QSqlQuery rollback(db());
            rollback.exec(QStringLiteral("ROLLBACK"));
        }
        try {
            throw;
        } catch (const StoreWriteError &error) {
            // A file of a few pages beside the store tells a full disk, a file
            // size limit or a lost permission by name.
            const QString reason = writeProblemBeside(m_path, ProbeBytes);
            throw StoreError(reason.isEmpty() ? error.message() : error.message() + QStringLiteral(": ") + reason);
        }
    }
    m_transactionDepth = 0;
}
