#include "core/store/storecopy.h"

#include "core/common/errors.h"
#include "core/store/schemaplan.h"
#include "core/store/schemas.h"
#include "core/store/store.h"
#include "core/store/storeaddress.h"
#include "core/store/storeconnection.h"
#include "core/store/storeinit.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtEndian>

namespace {

// The tables of a store, parents first. A version that adds a table adds it
// here; columns are read from the store, so added columns come along.
const char *const CopiedTables[] = {"oracledatabase", "tasklist", "task", "tasklog", "logblock", "badblock"};
// The order a table is read in, a batch at a time: its row number, or its
// primary key where it has none (SQLite's WITHOUT ROWID tables).
QStringList readOrderOf(const QString &table)
{
    if (table == QLatin1String("logblock"))
        return {QStringLiteral("tasklistid"), QStringLiteral("taskid"), QStringLiteral("logid"),
                QStringLiteral("block")};
    if (table == QLatin1String("badblock"))
        return {QStringLiteral("tasklistid"), QStringLiteral("taskid"), QStringLiteral("block")};
    return {QStringLiteral("rowid")};
}
// Rows per statement: few round trips to a server, well within both
// backends' limits on bound values.
constexpr int Batch = 200;

QString newConnectionName(const char *what)
{
    return QLatin1String(what) + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A raw connection closed when it goes out of scope.
class Connection {
public:
    Connection(const StoreAddress &address, bool create)
        : m_name(newConnectionName("storecopy")),
          m_backend(address.isPostgres() ? StoreBackend::Postgres : StoreBackend::Sqlite)
    {
        m_db = connectStore(address, m_name, create);
    }
    ~Connection()
    {
        m_db = QSqlDatabase();
        disconnectStore(m_name);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    QSqlDatabase &db() { return m_db; }
    StoreBackend backend() const { return m_backend; }
    bool isPostgres() const { return m_backend == StoreBackend::Postgres; }

    QSqlQuery prepare(const QString &sql)
    {
        QSqlQuery query(m_db);
        query.setForwardOnly(!isPostgres());
        if (!query.prepare(sql))
            throw StoreError(storeErrorText(query.lastError(), m_backend));
        return query;
    }
    void exec(QSqlQuery &query) const
    {
        if (!query.exec())
            throw StoreError(storeErrorText(query.lastError(), m_backend));
    }
    void run(const QString &sql)
    {
        QSqlQuery query(m_db);
        if (!query.exec(sql))
            throw StoreError(storeErrorText(query.lastError(), m_backend));
    }
    QVariant value(const QString &sql)
    {
        QSqlQuery query(m_db);
        if (!query.exec(sql))
            throw StoreError(storeErrorText(query.lastError(), m_backend));
        return query.next() ? query.value(0) : QVariant();
    }

    // The transaction that writes: the store's write lock first, as the
    // programs that use the store take it.
    void beginWrite()
    {
        if (isPostgres()) {
            run(QStringLiteral("BEGIN"));
            run(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(StoreLockKey));
        } else {
            run(QStringLiteral("BEGIN IMMEDIATE"));
        }
    }
    void rollback()
    {
        QSqlQuery query(m_db);
        query.exec(QStringLiteral("ROLLBACK"));
    }

private:
    QString m_name;
    StoreBackend m_backend;
    QSqlDatabase m_db;
};

void createTables(Connection &target)
{
    const QString script = QString::fromUtf8(target.isPostgres() ? PostgresSchemaScript : SqliteSchemaScript);
    for (const QString &statement : schemaStatements(script))
        target.run(statement);
}

// The columns of a table but the row number, in the store's order.
QStringList columnsOf(Connection &store, const QString &table)
{
    QSqlQuery query =
        store.isPostgres()
            ? store.prepare(QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_schema = "
                                           "current_schema() AND table_name = ? ORDER BY ordinal_position"))
            : store.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"));
    query.addBindValue(table);
    store.exec(query);
    QStringList columns;
    while (query.next()) {
        const QString column = query.value(0).toString().toLower();
        if (column != QLatin1String("rowid"))
            columns << column;
    }
    return columns;
}

// A sum of per-log digests: the same for the same logs in any order.
class LogChecksum {
public:
    void add(const QVariant &id, const QVariant &taskid, const QVariant &tasklistid, const QVariant &content)
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const QVariant &key : {id, taskid, tasklistid}) {
            const qint64 value = qToLittleEndian(key.toLongLong());
            hash.addData(QByteArrayView(reinterpret_cast<const char *>(&value), sizeof value));
        }
        hash.addData(content.isNull() ? QByteArrayView("\x01", 1) : QByteArrayView("\x00", 1));
        hash.addData(content.toByteArray());
        const QByteArray digest = hash.result();
        m_sum += qFromLittleEndian<quint64>(digest.constData());
    }
    QString text() const { return QStringLiteral("%1").arg(m_sum, 16, 16, QLatin1Char('0')); }
    bool operator==(const LogChecksum &other) const { return m_sum == other.m_sum; }
    bool operator!=(const LogChecksum &other) const { return m_sum != other.m_sum; }

private:
    quint64 m_sum = 0;
};

QString insertStatement(const QString &table, const QStringList &columns, int rows)
{
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    const QString row = QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    QStringList values;
    for (int i = 0; i < rows; ++i)
        values << row;
    return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
        .arg(table, columns.join(QLatin1Char(',')), values.join(QLatin1Char(',')));
}

// Copies one table in row order; returns the rows copied.
qint64 copyTable(Connection &source, Connection &target, const QString &table, LogChecksum *checksum)
{
    const QStringList columns = columnsOf(source, table);
    const QStringList targetColumns = columnsOf(target, table);
    for (const QString &column : columns) {
        if (!targetColumns.contains(column))
            throw StoreError(QStringLiteral("the target has no column %1 in its table %2").arg(column, table));
    }
    // Log content is bytes on both; a SQLite store may hold it as text.
    QList<bool> bytes;
    for (const QString &column : columns)
        bytes << (table == QLatin1String("tasklog") && column == QLatin1String("content"));
    const qsizetype idColumn = columns.indexOf(QStringLiteral("id"));
    const qsizetype taskColumn = columns.indexOf(QStringLiteral("taskid"));
    const qsizetype tasklistColumn = columns.indexOf(QStringLiteral("tasklistid"));
    const qsizetype contentColumn = columns.indexOf(QStringLiteral("content"));

    const QStringList order = readOrderOf(table);
    const QString orderList = order.join(QLatin1Char(','));
    QStringList marks;
    for (qsizetype i = 0; i < order.size(); ++i)
        marks << QStringLiteral("?");
    const auto readStatement = [&](bool first) {
        return QStringLiteral("SELECT %1, %2 FROM %3%4 ORDER BY %1 LIMIT %5")
            .arg(orderList, columns.join(QLatin1Char(',')), table,
                 first ? QString() : QStringLiteral(" WHERE (%1) > (%2)").arg(orderList, marks.join(QLatin1Char(','))))
            .arg(Batch);
    };
    QSqlQuery firstRead = source.prepare(readStatement(true));
    QSqlQuery nextRead = source.prepare(readStatement(false));
    QSqlQuery insertBatch = target.prepare(insertStatement(table, columns, Batch));
    qint64 copied = 0;
    QVariantList last;
    QList<QVariantList> rows;
    const int keys = int(order.size());
    for (;;) {
        rows.clear();
        QSqlQuery &read = last.isEmpty() ? firstRead : nextRead;
        for (int k = 0; k < last.size(); ++k)
            read.bindValue(k, last.at(k));
        source.exec(read);
        while (read.next()) {
            last.clear();
            for (int k = 0; k < keys; ++k)
                last << read.value(k);
            QVariantList row;
            for (qsizetype c = 0; c < columns.size(); ++c) {
                QVariant value = read.value(int(c) + keys);
                if (bytes.at(c) && !value.isNull())
                    value = value.toByteArray();
                row << value;
            }
            if (checksum)
                checksum->add(row.at(idColumn), row.at(taskColumn), row.at(tasklistColumn), row.at(contentColumn));
            rows << row;
        }
        read.finish();
        if (rows.isEmpty())
            break;
        QSqlQuery partial;
        QSqlQuery &insert = rows.size() == Batch
                                ? insertBatch
                                : (partial = target.prepare(insertStatement(table, columns, int(rows.size()))));
        int place = 0;
        for (const QVariantList &row : std::as_const(rows)) {
            for (const QVariant &value : row)
                insert.bindValue(place++, value);
        }
        target.exec(insert);
        copied += rows.size();
        if (rows.size() < Batch)
            break;
    }
    return copied;
}

LogChecksum checksumOf(Connection &store)
{
    LogChecksum sum;
    QSqlQuery read = store.prepare(
        QStringLiteral(
            "SELECT rowid, id, taskid, tasklistid, content FROM tasklog WHERE rowid > ? ORDER BY rowid LIMIT %1")
            .arg(Batch));
    qint64 last = std::numeric_limits<qint64>::min();
    for (;;) {
        read.bindValue(0, last);
        store.exec(read);
        int rows = 0;
        while (read.next()) {
            ++rows;
            last = read.value(0).toLongLong();
            sum.add(read.value(1), read.value(2), read.value(3), read.value(4));
        }
        read.finish();
        if (rows < Batch)
            break;
    }
    return sum;
}

qint64 rowCount(Connection &store, const QString &table)
{
    return store.value(QStringLiteral("SELECT count(*) FROM %1").arg(table)).toLongLong();
}

} // namespace

void createStore(const QString &text)
{
    const StoreAddress address = StoreAddress::parse(text);
    if (!address.isPostgres()) {
        QString reason;
        switch (createStoreFromScript(QString::fromUtf8(SqliteSchemaScript), address.path, &reason)) {
        case StoreInitResult::Created: return;
        case StoreInitResult::AlreadyThere:
            throw StoreError(QStringLiteral("There is already a file %1; a new store is only made where there is none.")
                                 .arg(address.path));
        case StoreInitResult::Failed: break;
        }
        throw StoreError(QStringLiteral("The store %1 cannot be made: %2").arg(address.path, reason));
    }
    Connection target(address, false);
    const QString shown = address.display();
    target.beginWrite();
    auto rollback = qScopeGuard([&target] { target.rollback(); });
    const QStringList tables = postgresSchemaTables(target.db());
    if (tables.contains(QStringLiteral("kestrix_schema")))
        throw StoreError(
            QStringLiteral("The database %1 already holds a Kestrix store. Nothing was changed.").arg(shown));
    if (!tables.isEmpty())
        throw StoreError(QStringLiteral("The database %1 holds other tables (%2); a Kestrix store is made only in a "
                                        "database (or schema) of its own. Nothing was changed.")
                             .arg(shown, tables.mid(0, 5).join(QStringLiteral(", "))));
    try {
        createTables(target);
        target.run(QStringLiteral("COMMIT"));
    } catch (const StoreError &error) {
        throw StoreError(QStringLiteral("The store %1 cannot be made: %2").arg(shown, error.message()));
    }
    rollback.dismiss();
}

StoreCopyReport copyStore(const QString &fromText, const QString &toText)
{
    const StoreAddress from = StoreAddress::parse(fromText);
    const StoreAddress to = StoreAddress::parse(toText);
    if (from.display() == to.display()
        || (!from.isPostgres() && !to.isPostgres()
            && QFileInfo(from.path).absoluteFilePath() == QFileInfo(to.path).absoluteFilePath()))
        throw StoreError(QStringLiteral("A store cannot be copied onto itself."));

    // Opening the source as a store refuses what is not one, and brings an
    // older store to this version, as the target will be.
    {
        Store check;
        check.open(fromText);
    }
    // The target: a new file, an empty database, or a store of this version.
    bool madeFile = false;
    bool makeTables = false;
    if (!to.isPostgres() && !QFileInfo::exists(to.path)) {
        createStore(toText);
        madeFile = true;
    } else if (to.isPostgres()) {
        Connection probe(to, false);
        const QStringList tables = postgresSchemaTables(probe.db());
        if (!tables.isEmpty() && !tables.contains(QStringLiteral("kestrix_schema")))
            throw StoreError(QStringLiteral("The database %1 holds other tables (%2) and no Kestrix store; the copy "
                                            "goes only into an empty database or a Kestrix store. Nothing was changed.")
                                 .arg(to.display(), tables.mid(0, 5).join(QStringLiteral(", "))));
        makeTables = tables.isEmpty();
    }
    auto removeMade = qScopeGuard([&] {
        if (madeFile)
            QFile::remove(to.path);
    });
    if (!makeTables) {
        Store check;
        check.open(toText);
    }

    Connection source(from, false);
    Connection target(to, false);
    // One snapshot of the source: rows added meanwhile by a program still
    // using it neither come along half nor change the counts compared.
    source.run(source.isPostgres() ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")
                                   : QStringLiteral("BEGIN"));
    const auto endRead = qScopeGuard([&source] { source.rollback(); });
    target.beginWrite();
    auto rollback = qScopeGuard([&target] { target.rollback(); });

    StoreCopyReport report;
    try {
        if (makeTables) {
            if (!postgresSchemaTables(target.db()).isEmpty())
                throw StoreError(QStringLiteral("another program made tables in it meanwhile"));
            createTables(target);
        }
        for (const char *table : CopiedTables) {
            if (rowCount(target, QLatin1String(table)) > 0)
                throw StoreError(QStringLiteral("it is not empty: its table %1 holds rows (the copy goes only into a "
                                                "new or empty store)")
                                     .arg(QLatin1String(table)));
        }
        LogChecksum read;
        for (const char *table : CopiedTables) {
            const QString name = QLatin1String(table);
            const qint64 copied = copyTable(source, target, name, name == QLatin1String("tasklog") ? &read : nullptr);
            const qint64 inSource = rowCount(source, name);
            const qint64 inTarget = rowCount(target, name);
            if (copied != inSource || inTarget != inSource)
                throw StoreError(QStringLiteral("the table %1 holds %2 rows in the source and %3 in the copy")
                                     .arg(name)
                                     .arg(inSource)
                                     .arg(inTarget));
            if (name == QLatin1String("oracledatabase"))
                report.databases = copied;
            else if (name == QLatin1String("tasklist"))
                report.tasklists = copied;
            else if (name == QLatin1String("task"))
                report.tasks = copied;
            else if (name == QLatin1String("tasklog"))
                report.logs = copied;
        }
        const LogChecksum written = checksumOf(target);
        if (written != read)
            throw StoreError(QStringLiteral("the checksum of the log contents differs (source %1, copy %2)")
                                 .arg(read.text(), written.text()));
        report.checksum = read.text();
        target.run(QStringLiteral("COMMIT"));
    } catch (const StoreError &error) {
        throw StoreError(QStringLiteral("The store %1 was not copied to %2: %3. Nothing was written there.")
                             .arg(from.display(), to.display(), error.message()));
    }
    rollback.dismiss();
    removeMade.dismiss();
    return report;
}
