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
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(readWriteUri(path));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        const QString reason = errorText(db.lastError());
        close();
        throw StoreError(QStringLiteral("Cannot open the store %1: %2").arg(path, reason));
    }
    m_path = path;

    // Reading the catalogue also tells a database from any other file.
    QSqlQuery tables(db);
    if (!tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"))) {
        const QString reason = errorText(tables.lastError());
        close();
        throw StoreError(QStringLiteral("Cannot read the store %1: %2").arg(path, reason));
    }
    QStringList present;
    while (tables.next())
        present << tables.value(0).toString().toLower();
    tables.finish();
    for (const char *needed : {"tasklist", "task", "tasklog"}) {
        if (!present.contains(QLatin1String(needed))) {
            close();
            throw StoreError(QStringLiteral("The store %1 has no table %2.").arg(path, QLatin1String(needed)));
        }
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
