#include "store.h"

#include "core/common/errors.h"

#include <QFile>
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
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            problem = QStringLiteral("cannot be opened: ") + errorText(db.lastError());
        else
            problem = missingTable(db);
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
    } catch (...) {
        close();
        throw;
    }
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
        throw StoreError(errorText(query.lastError()));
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
        throw StoreError(errorText(query.lastError()));
}

void Store::transaction(const std::function<void()> &work)
{
    transaction(work, {});
}

void Store::transaction(const std::function<void()> &work, const std::function<void()> &undo)
{
    QSqlDatabase database = db();
    if (!database.transaction())
        throw StoreError(errorText(database.lastError()));
    try {
        work();
    } catch (...) {
        bool undone = false;
        if (undo) {
            try {
                undo();
                undone = database.commit();
            } catch (...) {
            }
        }
        if (!undone)
            database.rollback();
        throw;
    }
    if (!database.commit()) {
        const QString reason = errorText(database.lastError());
        database.rollback();
        throw StoreError(reason);
    }
}
