#include "store.h"

#include "core/common/clock.h"
#include "core/common/errors.h"
#include "core/common/filewrite.h"
#include "core/store/answerwatch.h"
#include "core/store/storeaddress.h"
#include "core/store/storeconnection.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <vector>

namespace {

// SQLite's "disk I/O error" or "database or disk is full": the file could not
// be written, and SQLite does not always say why.
class StoreWriteError : public StoreError {
public:
    using StoreError::StoreError;
};

// PostgreSQL refused a write as the transaction is read-only; the cause is
// asked for once the transaction is over.
class StoreReadOnlyError : public StoreError {
public:
    using StoreError::StoreError;
};

const QLatin1String ReadOnlySqlState("25006");
const QLatin1String DiskFullSqlState("53100");
constexpr int SqliteReadOnly = 8;

constexpr int SqliteIoErr = 10;
constexpr int SqliteFull = 13;
constexpr qint64 ProbeBytes = 1024 * 1024;

[[noreturn]] void throwSqliteError(const QSqlError &error)
{
    const int code = error.nativeErrorCode().toInt() & 0xff; // the primary code of an extended one
    const QString text = storeErrorText(error, StoreBackend::Sqlite);
    if (code == SqliteIoErr || code == SqliteFull)
        throw StoreWriteError(text);
    throw StoreError(text);
}

const char *const StoreTables[] = {"tasklist", "task", "tasklog"};

// The columns that every version of the store has; later versions only add.
const std::pair<const char *, QStringList> &neededColumns(int table)
{
    static const std::pair<const char *, QStringList> needed[] = {
        {"tasklist", {"id", "name", "scheduletable", "description"}},
        {"task", {"id", "tasklistid", "filename", "startblock", "endblock", "blocksize", "filesize"}},
        {"tasklog", {"id", "taskid", "tasklistid", "content", "begintime", "endtime", "duration"}},
    };
    return needed[table];
}

QStringList readColumn(QSqlQuery &query, StoreBackend backend, QString *problem)
{
    QStringList values;
    if (!query.exec()) {
        *problem = QStringLiteral("cannot be read: ") + storeErrorText(query.lastError(), backend);
        return values;
    }
    while (query.next())
        values << query.value(0).toString().toLower();
    return values;
}

// Reading the catalogue also tells a database from any other file. Returns
// what is wrong, or nothing.
QString missingTable(const QSqlDatabase &db, StoreBackend backend)
{
    QSqlQuery tables(db);
    tables.prepare(backend == StoreBackend::Postgres
                       ? QStringLiteral("SELECT table_name FROM information_schema.tables "
                                        "WHERE table_schema = current_schema()")
                       : QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
    QString problem;
    const QStringList present = readColumn(tables, backend, &problem);
    if (!problem.isEmpty())
        return problem;
    for (const char *needed : StoreTables) {
        if (!present.contains(QLatin1String(needed)))
            return QStringLiteral("has no table %1.").arg(QLatin1String(needed));
    }
    return {};
}

QString missingColumn(const QSqlDatabase &db, StoreBackend backend)
{
    for (int table = 0; table < 3; ++table) {
        const auto &[name, columns] = neededColumns(table);
        QSqlQuery info(db);
        if (backend == StoreBackend::Postgres) {
            info.prepare(QStringLiteral("SELECT column_name FROM information_schema.columns "
                                        "WHERE table_schema = current_schema() AND table_name = ?"));
            info.addBindValue(QLatin1String(name));
        } else {
            info.prepare(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(QLatin1String(name)));
        }
        QString problem;
        const QStringList present = readColumn(info, backend, &problem);
        if (!problem.isEmpty())
            return problem;
        for (const QString &column : columns) {
            if (!present.contains(column))
                return QStringLiteral("has no column %1 in its table %2.").arg(column, QLatin1String(name));
        }
    }
    return {};
}

// What keeps a PostgreSQL database from being opened as a store; nothing
// when it holds one.
QString postgresStoreProblem(const QSqlDatabase &db, const QString &shown)
{
    QStringList tables;
    try {
        tables = postgresSchemaTables(db);
    } catch (const StoreError &error) {
        return QStringLiteral("The store %1 cannot be read: %2").arg(shown, error.message());
    }
    if (!tables.contains(QStringLiteral("kestrix_schema"))) {
        if (tables.isEmpty())
            return QStringLiteral("The database %1 holds no Kestrix store yet; create one with: kestrix-run "
                                  "--init-store %1")
                .arg(shown);
        return QStringLiteral("The database %1 is not a Kestrix store: it holds other tables (%2) and no table "
                              "kestrix_schema. Nothing was changed.")
            .arg(shown, tables.mid(0, 5).join(QStringLiteral(", ")));
    }
    QString problem = missingTable(db, StoreBackend::Postgres);
    if (problem.isEmpty())
        problem = missingColumn(db, StoreBackend::Postgres);
    return problem.isEmpty() ? problem : QStringLiteral("The store %1 %2").arg(shown, problem);
}

QMutex registryMutex;
// The open PostgreSQL stores, to find the one a query runs on.
std::vector<const Store *> &postgresStores()
{
    static std::vector<const Store *> stores;
    return stores;
}

} // namespace

Store::~Store()
{
    close();
}

void Store::open(const QString &address, const SchemaPlan &plan, const UpgradeProgress &progress, StoreAccess access)
{
    close();
    if (StoreAddress::isPostgres(address))
        openPostgres(address);
    else
        openSqlite(address);
    try {
        // Before an upgrade, which would fail at its first write.
        probeWrite(access);
        checkVersion(plan, progress);
    } catch (...) {
        close();
        throw;
    }
}

void Store::openSqlite(const QString &path)
{
    m_connection = QStringLiteral("dbMain-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_backend = StoreBackend::Sqlite;
    try {
        connectStore(StoreAddress::parse(path), m_connection, false, m_busyTimeoutMs);
    } catch (...) {
        m_connection.clear();
        throw;
    }
    QString problem = missingTable(db(), m_backend);
    if (problem.isEmpty())
        problem = missingColumn(db(), m_backend);
    if (!problem.isEmpty()) {
        close();
        throw StoreError(QStringLiteral("The store %1 %2").arg(path, problem));
    }
    m_path = path;
}

void Store::openPostgres(const QString &text)
{
    const StoreAddress address = StoreAddress::parse(text);
    m_connection = QStringLiteral("dbMain-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_backend = StoreBackend::Postgres;
    try {
        connectStore(address, m_connection, false, m_busyTimeoutMs);
    } catch (...) {
        m_connection.clear();
        throw;
    }
    m_path = address.display();
    {
        const QMutexLocker lock(&registryMutex);
        m_thread = QThread::currentThread();
        postgresStores().push_back(this);
    }
    QString problem;
    try {
        if (watched([&] {
                problem = postgresStoreProblem(db(), address.display());
                return true;
            })
            && problem.isEmpty())
            applyStatementLimit();
    } catch (...) {
        close();
        throw;
    }
    if (m_unanswered)
        problem = QStringLiteral("The store %1 cannot be opened: its server does not answer.").arg(m_path);
    if (!problem.isEmpty()) {
        const bool unanswered = m_unanswered;
        close();
        if (unanswered)
            throw StoreUnreachableError(problem);
        throw StoreError(problem);
    }
}

void Store::checkVersion(const SchemaPlan &plan, const UpgradeProgress &progress)
{
    // Version 0 is a store written before versions were kept: the first.
    const int found = std::max(1, version());
    if (found > plan.version)
        throw StoreError(QStringLiteral("The store %1 was written by a newer Kestrix (store version %2; this "
                                        "Kestrix reads up to version %3). Nothing was changed.")
                             .arg(m_path)
                             .arg(found)
                             .arg(plan.version));
    if (found < plan.version && isReadOnly())
        throw StoreError(QStringLiteral("The store %1 is read-only (%2) and of store version %3, older than this "
                                        "Kestrix's %4, which it cannot upgrade to while the store takes no writes.")
                             .arg(m_path, m_readOnly)
                             .arg(found)
                             .arg(plan.version));
    if (found < plan.version && !m_inspectOnly) {
        m_progress = progress;
        const auto forget = qScopeGuard([this] { m_progress = {}; });
        // An upgrade may rewrite every log.
        withLongStatements([&] {
            if (isPostgres())
                upgradePostgres(plan);
            else
                upgrade(plan);
        });
    }
}

int Store::inspect(const QString &address, ConnectionProtection *protection)
{
    Store store;
    store.m_inspectOnly = true;
    store.open(address);
    if (protection)
        *protection = store.protection();
    return store.version();
}

ConnectionProtection Store::protection() const
{
    if (!isPostgres())
        return {ConnectionProtection::Level::NotEncrypted, true, QString()};
    ConnectionProtection protection;
    watched([&] {
        protection = connectionProtection(db(), StoreAddress::parse(m_path));
        return true;
    });
    return protection;
}

void Store::probeWrite(StoreAccess access)
{
    // A store that cannot take a log is no use for checks; say so now. One
    // opened for reading only says why at every write instead.
    QString readOnly;
    if (isPostgres()) {
        readOnly = serverReadOnlyCause();
        // The rights a DBA grants, table by table: everything is read, and
        // every program stores the logs of its checks under claims. The rest
        // differs between the window's role and a host's (a service changes
        // no task), and is told when used.
        QSqlQuery query(db());
        if (!watched([&] {
                return query.exec(QStringLiteral(
                    "SELECT t || ' (' || p || ')' FROM (SELECT t, 'SELECT' AS p FROM (VALUES ('tasklist'), "
                    "('task'), ('tasklog'), ('tasklastrun'), ('scheduleclaim'), ('taskclaim'), ('runrequest'), "
                    "('hostservice'), ('hostrole'), ('logblock'), ('badblock'), ('kestrix_schema')) r(t) "
                    "UNION ALL SELECT t, p FROM (VALUES ('tasklog'), ('tasklastrun'), ('scheduleclaim'), "
                    "('taskclaim'), ('logblock'), ('badblock')) w(t) CROSS JOIN (VALUES ('INSERT'), ('UPDATE'), "
                    "('DELETE')) rights(p)) needed "
                    "WHERE to_regclass(quote_ident(current_schema()) || '.' || t) IS NOT NULL "
                    "AND NOT has_table_privilege(quote_ident(current_schema()) || '.' || t, p)"));
            }))
            throw StoreError(QStringLiteral("The store %1 cannot be read: %2")
                                 .arg(m_path, storeErrorText(query.lastError(), m_backend)));
        QStringList missing;
        while (query.next())
            missing << query.value(0).toString();
        // Reading needs every SELECT; a store read-only to this role is read.
        const bool cannotRead = std::any_of(missing.cbegin(), missing.cend(), [](const QString &right) {
            return right.endsWith(QLatin1String("(SELECT)"));
        });
        if (!missing.isEmpty() && (access == StoreAccess::Write || cannotRead))
            throw StoreError(QStringLiteral("The store %1 cannot be written: the role lacks the right to %2.")
                                 .arg(m_path, missing.join(QStringLiteral(", "))));
        // Said at every write refused: the first right names the fix.
        if (readOnly.isEmpty() && !missing.isEmpty())
            readOnly =
                QStringLiteral("the role lacks the right to %1%2")
                    .arg(missing.first(),
                         missing.size() > 1 ? QStringLiteral(" and %1 more").arg(missing.size() - 1) : QString());
    } else {
        // The write is of the version it already has, and it is rolled back.
        const int version = this->version();
        QSqlQuery query(db());
        if (query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            QSqlQuery write(db());
            const bool written = write.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
            QSqlQuery rollback(db());
            rollback.exec(QStringLiteral("ROLLBACK"));
            query = write;
            if (written)
                return;
        }
        const QSqlError error = query.lastError();
        if ((error.nativeErrorCode().toInt() & 0xff) != SqliteReadOnly)
            throw StoreError(
                QStringLiteral("The store %1 cannot be written: %2").arg(m_path, storeErrorText(error, m_backend)));
        readOnly = QStringLiteral("the file cannot be written");
    }
    if (readOnly.isEmpty())
        return;
    if (access == StoreAccess::Write)
        throw StoreError(
            QStringLiteral("The store %1 is read-only (%2): it can take no logs of checks.").arg(m_path, readOnly));
    m_readOnly = readOnly;
}

QString Store::serverReadOnlyCause() const
{
    // default_transaction_read_only is what a DBA sets; a hot standby takes
    // no writes whatever it says.
    QSqlQuery query(db());
    if (!query.exec(QStringLiteral(
            "SELECT CASE WHEN pg_is_in_recovery() THEN 'a hot standby: pg_is_in_recovery' "
            "WHEN current_setting('default_transaction_read_only') = 'on' THEN 'default_transaction_read_only' "
            "WHEN current_setting('transaction_read_only') = 'on' THEN 'transaction_read_only' ELSE '' END"))
        || !query.next())
        return {};
    return query.value(0).toString();
}

QString Store::readOnlyText() const
{
    return readOnlyText(m_readOnly);
}

QString Store::readOnlyText(const QString &cause) const
{
    return QStringLiteral("The store %1 is read-only (%2); nothing was changed.")
        .arg(m_path, cause.isEmpty() ? QStringLiteral("transaction_read_only") : cause);
}

void Store::setBusyTimeout(int ms)
{
    m_busyTimeoutMs = std::max(0, ms);
    if (!isOpen())
        return;
    execText(isPostgres() ? QStringLiteral("SET lock_timeout = %1").arg(m_busyTimeoutMs)
                          : QStringLiteral("PRAGMA busy_timeout = %1").arg(m_busyTimeoutMs));
    applyStatementLimit();
}

int Store::statementLimit() const
{
    return m_longStatements ? LongStatementMs : statementLimitFor(m_busyTimeoutMs);
}

void Store::applyStatementLimit() const
{
    if (isPostgres())
        execText(QStringLiteral("SET statement_timeout = %1").arg(statementLimit()));
}

void Store::withLongStatements(const std::function<void()> &work) const
{
    // Set outside a transaction, whose rollback would take the setting back.
    if (m_longStatements || m_transactionDepth > 0) {
        work();
        return;
    }
    m_longStatements = true;
    const auto normal = qScopeGuard([this] {
        m_longStatements = false;
        try {
            if (isOpen())
                applyStatementLimit();
        } catch (const StoreError &) {
            // A connection that failed is made again, with the normal limit.
        }
    });
    reconnectIfLost();
    applyStatementLimit();
    work();
}

bool Store::watched(const std::function<bool()> &statement) const
{
    if (!isPostgres())
        return statement();
    bool answered = false;
    {
        const StatementWatch watch(db(), statementLimit() + AnswerMarginMs);
        answered = statement();
        if (watch.cut()) {
            // The socket is shut: the connection is no use any more.
            m_reconnect = true;
            m_unanswered = true;
        }
    }
    return answered;
}

int Store::version() const
{
    QSqlQuery query(db());
    if (!watched([&] {
            return query.exec(isPostgres() ? QStringLiteral("SELECT version FROM kestrix_schema")
                                           : QStringLiteral("PRAGMA user_version"));
        }))
        fail(query.lastError());
    if (!query.next())
        throw StoreError(QStringLiteral("The store %1 has no row in its table kestrix_schema.").arg(m_path));
    const int version = query.value(0).toInt();
    if (query.next())
        throw StoreError(QStringLiteral("The store %1 has more than one row in its table kestrix_schema.").arg(m_path));
    return version;
}

QString Store::clockSql() const
{
    // clock_timestamp(), not now(): a transaction may have waited long for the store's lock.
    return isPostgres() ? QStringLiteral("(extract(epoch FROM clock_timestamp()) * 1000)::bigint")
                        : QStringLiteral("?");
}

void Store::bindClock(QSqlQuery &query, qint64 nowMs) const
{
    if (!isPostgres())
        query.addBindValue(nowMs);
}

qint64 Store::clockMs() const
{
    if (!isPostgres())
        return Clock::current().toMSecsSinceEpoch();
    QSqlQuery query = prepare(QStringLiteral("SELECT ") + clockSql());
    exec(query);
    if (!query.next())
        throw StoreError(QStringLiteral("The store %1 did not tell its time.").arg(m_path));
    return query.value(0).toLongLong();
}

QString Store::indexedBy(const char *index) const
{
    return isPostgres() ? QString() : QStringLiteral(" INDEXED BY ") + QLatin1String(index);
}

void Store::execute(const QString &sql) const
{
    if (!isOpen())
        throw StoreError(QStringLiteral("The store is not open."));
    reconnectIfLost();
    if (!m_savepoints) {
        execText(sql);
        return;
    }
    execText(QStringLiteral("SAVEPOINT kestrix_statement"));
    QSqlQuery query(db());
    if (!watched([&] { return query.exec(sql); })) {
        const QSqlError error = query.lastError();
        QSqlQuery back(db());
        if (!m_unanswered && db().isOpen())
            watched([&] { return back.exec(QStringLiteral("ROLLBACK TO SAVEPOINT kestrix_statement")); });
        fail(error);
    }
    execText(QStringLiteral("RELEASE SAVEPOINT kestrix_statement"));
}

void Store::upgradeProgress(const QString &what, qint64 done, qint64 total) const
{
    if (m_progress)
        m_progress(what, done, total);
}

void Store::execText(const QString &sql) const
{
    QSqlQuery query(db());
    if (!watched([&] { return query.exec(sql); }))
        fail(query.lastError());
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
        rollback();
        throw;
    }
}

void Store::upgradePostgres(const SchemaPlan &plan)
{
    // No copy is kept: PostgreSQL changes tables inside a transaction, so an
    // upgrade that fails half-way leaves the store as it was. The row lock on
    // the version keeps a second program from upgrading at the same time.
    begin();
    // Steps run inside this transaction, as in one of transaction()'s.
    m_transactionDepth = 1;
    const auto depth = qScopeGuard([this] { m_transactionDepth = 0; });
    try {
        QSqlQuery locked(db());
        if (!watched([&] { return locked.exec(QStringLiteral("SELECT version FROM kestrix_schema FOR UPDATE")); })
            || !locked.next())
            fail(locked.lastError());
        const int from = std::max(1, locked.value(0).toInt());
        if (from < plan.version) {
            for (const SchemaStep &step : plan.steps) {
                if (step.version > from && step.version <= plan.version)
                    step.apply(*this);
            }
            execText(QStringLiteral("UPDATE kestrix_schema SET version = %1").arg(plan.version));
        }
        execText(QStringLiteral("COMMIT"));
    } catch (...) {
        rollback();
        throw;
    }
}

void Store::close()
{
    if (m_connection.isEmpty())
        return;
    m_kept.clear();
    // Statements prepared on this connection are gone with it.
    m_preparedAlone.clear();
    // SQLite does not close a connection that still has statements.
    m_directStatements.reset();
    {
        const QMutexLocker lock(&registryMutex);
        auto &stores = postgresStores();
        stores.erase(std::remove(stores.begin(), stores.end(), this), stores.end());
    }
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
    m_path.clear();
    m_readOnly.clear();
    m_reconnect = false;
    m_unanswered = false;
    m_longStatements = false;
    m_away.invalidate();
    m_transactionDepth = 0;
    m_savepoints = false;
}

bool Store::isOpen() const
{
    // A PostgreSQL store whose connection was lost stays open: the next
    // action connects again.
    return !m_connection.isEmpty() && (isPostgres() || QSqlDatabase::database(m_connection, false).isOpen());
}

QSqlDatabase Store::db() const
{
    return QSqlDatabase::database(m_connection, false);
}

QSqlQuery Store::prepare(const QString &sql) const
{
    if (!isOpen())
        throw StoreError(QStringLiteral("The store is not open."));
    reconnectIfLost();
    QSqlQuery query(db());
    // QPSQL reads a forward-only result row by row and drops the rest when
    // another statement runs on the connection; a whole result is safe.
    query.setForwardOnly(!isPostgres());
    // QPSQL prepares on the server: a round trip.
    if (!watched([&] { return query.prepare(sql); }))
        fail(query.lastError());
    return query;
}

QSqlQuery Store::prepareKept(const QString &sql) const
{
    if (!isPostgres())
        return prepare(sql);
    reconnectIfLost();
    if (const auto kept = m_kept.constFind(sql); kept != m_kept.cend())
        return *kept;
    QSqlQuery query = prepare(sql);
    m_kept.insert(sql, query);
    return query;
}

const Store *Store::ownerOf(const QSqlQuery &query)
{
    const QMutexLocker lock(&registryMutex);
    for (const Store *store : postgresStores()) {
        // A query runs on a connection of its own thread; asking Qt for
        // another thread's connection only makes it warn.
        if (store->m_thread == QThread::currentThread() && store->db().driver() == query.driver())
            return store;
    }
    return nullptr;
}

void Store::exec(QSqlQuery &query)
{
    const Store *postgres = ownerOf(query);
    if (!postgres) {
        if (!query.exec())
            throwSqliteError(query.lastError());
        return;
    }
    // Each statement behind a savepoint of its own: a failed one is taken
    // back alone, and the transaction stays usable for the undo.
    const bool savepoint = postgres->m_savepoints;
    if (savepoint)
        postgres->execText(QStringLiteral("SAVEPOINT kestrix_statement"));
    if (postgres->watched([&] { return query.exec(); })) {
        if (savepoint)
            postgres->execText(QStringLiteral("RELEASE SAVEPOINT kestrix_statement"));
        return;
    }
    const QSqlError error = query.lastError();
    if (savepoint && !postgres->m_unanswered && postgres->db().isOpen()) {
        QSqlQuery back(postgres->db());
        postgres->watched([&] { return back.exec(QStringLiteral("ROLLBACK TO SAVEPOINT kestrix_statement")); });
    }
    postgres->fail(error);
}

void Store::fail(const QSqlError &error) const
{
    if (!isPostgres())
        throwSqliteError(error);
    if (m_unanswered) {
        m_unanswered = false;
        m_awayProblem = QStringLiteral("The store %1 does not answer: its server sent nothing for %2 s; the "
                                       "connection was dropped, and is made again in %3 s.")
                            .arg(m_path)
                            .arg((statementLimit() + AnswerMarginMs) / 1000)
                            .arg(ReconnectPauseMs / 1000);
        m_away.start();
        throw StoreUnreachableError(m_awayProblem);
    }
    // The server's words name the statement, not why it takes no writes.
    // A role opened read-only lacks the rights to write, which is no news.
    if (error.nativeErrorCode() == ReadOnlySqlState
        || (isReadOnly() && error.nativeErrorCode() == QLatin1String("42501"))) {
        if (m_transactionDepth > 0)
            throw StoreReadOnlyError(readOnlyText());
        throw StoreError(readOnlyText(isReadOnly() ? m_readOnly : serverReadOnlyCause()));
    }
    const QString message = storeErrorText(error, m_backend);
    if (error.nativeErrorCode() == DiskFullSqlState)
        throw StoreError(
            QStringLiteral(
                "The PostgreSQL server of the store %1 has no room left on its disk (%2); nothing was written.")
                .arg(m_path, message));
    // Outside a transaction the connection can be tried at once; inside one,
    // the rollback tells.
    // The driver closes a connection it found broken: then nothing is asked of it.
    if (m_transactionDepth == 0) {
        QSqlQuery probe(db());
        if (m_reconnect || !db().isOpen() || !watched([&] { return probe.exec(QStringLiteral("SELECT 1")); })) {
            m_reconnect = true;
            throw StoreUnreachableError(lostConnectionText(message));
        }
    }
    throw StoreError(message);
}

QString Store::lostConnectionText(const QString &message) const
{
    return QStringLiteral("The connection to the store %1 was lost (%2); the next action tries to connect again.")
        .arg(m_path, message);
}

void Store::reconnectIfLost() const
{
    if (!isPostgres() || m_transactionDepth > 0)
        return;
    QSqlDatabase db = this->db();
    // The driver closes a connection it found broken.
    if (!m_reconnect && db.isOpen())
        return;
    if (m_away.isValid() && m_away.elapsed() < ReconnectPauseMs)
        throw StoreUnreachableError(m_awayProblem);
    // Statements prepared on the lost connection are gone with it.
    m_kept.clear();
    m_preparedAlone.clear();
    m_unanswered = false;
    db.close();
    QElapsedTimer trying;
    trying.start();
    if (!db.open()) {
        bool unreachable = false;
        const QString problem = connectProblem(StoreAddress::parse(m_path), db.lastError(), &unreachable);
        if (!unreachable)
            throw StoreError(problem);
        // A refusal comes at once, and so may the next one's success; a
        // server that keeps the try waiting would keep the next one too.
        if (trying.elapsed() >= 2000) {
            m_awayProblem = problem;
            m_away.start();
        }
        throw StoreUnreachableError(problem);
    }
    m_away.invalidate();
    QString problem;
    watched([&] {
        problem = configureConnection(db, m_backend, m_busyTimeoutMs);
        return problem.isEmpty();
    });
    if (m_unanswered) {
        m_unanswered = false;
        m_awayProblem = QStringLiteral("The store %1 cannot be opened: its server does not answer.").arg(m_path);
        m_away.start();
        throw StoreUnreachableError(m_awayProblem);
    }
    if (!problem.isEmpty())
        throw StoreError(QStringLiteral("The store %1 cannot be opened: %2").arg(m_path, problem));
    m_reconnect = false;
    applyStatementLimit();
}

QSqlQuery Store::writeAlone(const QList<StoreWrite> &writes, StoreLock lock) const
{
    if (!isPostgres() || m_transactionDepth > 0 || writes.isEmpty())
        throw StoreError(QStringLiteral("A write of its own needs a PostgreSQL store outside a transaction."));
    if (isReadOnly())
        throw StoreError(readOnlyText());
    reconnectIfLost();
    // Prepared once per connection: planning the statements anew each time
    // would take place under the lock.
    QStringList message{QStringLiteral("SELECT %1(%2)")
                            .arg(lock == StoreLock::Shared ? QLatin1String("pg_advisory_xact_lock_shared")
                                                           : QLatin1String("pg_advisory_xact_lock"),
                                 QString::number(StoreLockKey))};
    for (const StoreWrite &write : writes) {
        if (!m_preparedAlone.contains(write.name)) {
            execText(QStringLiteral("PREPARE %1 AS %2").arg(write.name, write.statement));
            m_preparedAlone.insert(write.name);
        }
        QStringList literals;
        for (const QVariant &value : write.values)
            literals << literal(value);
        message << QStringLiteral("EXECUTE %1 (%2)").arg(write.name, literals.join(QStringLiteral(", ")));
    }
    // Statements in one message run as one transaction; in READ COMMITTED
    // each reads the tables anew, so it sees every write made before the
    // locks of the statements before it were granted.
    QSqlQuery query(db());
    query.setForwardOnly(false);
    ++m_transactionSerial;
    if (!watched([&] { return query.exec(message.join(QStringLiteral("; "))); }))
        fail(query.lastError());
    // The lock's result comes first.
    nextResult(query);
    return query;
}

void Store::nextResult(QSqlQuery &query) const
{
    // A failed statement's error comes with its own result.
    if (!watched([&] { return query.nextResult(); }))
        fail(query.lastError().isValid() ? query.lastError() : QSqlError(QStringLiteral("no result")));
}

QString Store::literal(const QVariant &value) const
{
    // A null string or byte array is NULL, as a bound one is.
    const bool null = value.isNull() || (value.metaType().id() == QMetaType::QString && value.toString().isNull())
                      || (value.metaType().id() == QMetaType::QByteArray && value.toByteArray().isNull());
    if (null)
        return QStringLiteral("NULL");
    QSqlField field(QString(), value.metaType());
    field.setValue(value);
    return db().driver()->formatValue(field);
}

void Store::begin() const
{
    if (isReadOnly())
        throw StoreError(readOnlyText());
    reconnectIfLost();
    if (isPostgres()) {
        // One round trip for both: every write of every host passes here. The
        // lock's answer comes second: a wait that is used up must fail the
        // transaction, not leave it to go on without the lock.
        QSqlQuery query(db());
        if (!watched([&] {
                return query.exec(QStringLiteral("BEGIN; SELECT pg_advisory_xact_lock(%1)").arg(StoreLockKey))
                       && query.nextResult();
            })) {
            const QSqlError error = query.lastError();
            rollback();
            fail(error);
        }
    } else {
        // IMMEDIATE takes the write lock at once: another program writing the
        // same store (the window and a command-line run) then waits for it
        // instead of failing half-way, and ids chosen inside stay free.
        execText(QStringLiteral("BEGIN IMMEDIATE"));
    }
    ++m_transactionSerial;
}

void Store::rollback() const
{
    // A connection already given up, or one the driver closed, has nothing
    // to roll back: the server ends the transaction with it.
    if (m_reconnect && isPostgres())
        return;
    if (!db().isOpen()) {
        m_reconnect = isPostgres();
        return;
    }
    QSqlQuery rollback(db());
    if (!watched([&] { return rollback.exec(QStringLiteral("ROLLBACK")); }) && isPostgres()) {
        QSqlQuery probe(db());
        if (!db().isOpen() || !watched([&] { return probe.exec(QStringLiteral("SELECT 1")); }))
            m_reconnect = true;
    }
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
    begin();
    m_transactionDepth = 1;
    m_savepoints = isPostgres() && undo;
    try {
        work();
        m_savepoints = false;
        execText(QStringLiteral("COMMIT"));
    } catch (...) {
        m_savepoints = false;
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
        if (!undone)
            rollback();
        try {
            throw;
        } catch (const StoreWriteError &error) {
            // A file of a few pages beside the store tells a full disk, a file
            // size limit or a lost permission by name.
            const QString reason = writeProblemBeside(m_path, ProbeBytes);
            throw StoreError(reason.isEmpty() ? error.message() : error.message() + QStringLiteral(": ") + reason);
        } catch (const StoreUnreachableError &) {
            throw;
        } catch (const StoreReadOnlyError &) {
            throw StoreError(readOnlyText(isReadOnly() ? m_readOnly : serverReadOnlyCause()));
        } catch (const StoreError &error) {
            if (m_reconnect)
                throw StoreUnreachableError(lostConnectionText(error.message()));
            throw;
        }
    }
    m_transactionDepth = 0;
}
