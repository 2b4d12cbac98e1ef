#include "store.h"

#include "common/errors.h"

#include <QFileInfo>
#include <QSqlError>
#include <QUrl>
#include <QUuid>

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

void Store::open(const QString &path)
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
    QSqlDatabase database = db();
    if (!database.transaction())
        throw StoreError(errorText(database.lastError()));
    try {
        work();
    } catch (...) {
        database.rollback();
        throw;
    }
    if (!database.commit()) {
        const QString reason = errorText(database.lastError());
        database.rollback();
        throw StoreError(reason);
    }
}
