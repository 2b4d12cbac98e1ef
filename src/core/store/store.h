#pragma once

#include "core/store/schemaplan.h"
#include "core/store/storeaddress.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <memory>

class QSqlError;
class QThread;

enum class StoreBackend { Sqlite, Postgres };

// How a write of its own on PostgreSQL takes the store's write lock: whole,
// as every transaction does, or shared with the other writes that take it
// shared, which then do not wait for each other.
enum class StoreLock { Whole, Shared };

// A statement of a write of its own: prepared as name on the connection the
// first time, its values $1, $2, ...
struct StoreWrite {
    QString name;
    QString statement;
    QVariantList values;
};

// Whether a store that takes no writes (a read-only database or role, a hot
// standby, a file that cannot be written) is opened, for reading only, or
// refused as no use for checks.
enum class StoreAccess { Write, ReadIfReadOnly };

// How far ahead of the store's clock a time that decides who may act (a
// claim, a sign of life) may lie: the clocks of two machines differ by that
// much at most. One dated later counts as abandoned, or it would hold for good.
constexpr qint64 ClockSkewAllowedMs = 5 * 60 * 1000;

// The connection to the store: kestrix.db, or a PostgreSQL database shared by
// several hosts. Opens an existing store only: it never creates the file or a
// table. Errors are thrown as StoreError.
class Store {
public:
    Store() = default;
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Opens the store at address (a file path or a postgresql:// address, see
    // StoreAddress); throws StoreError with the reason on failure (missing
    // file, not a database, an unreachable server, a refused login, a table
    // missing, written by a newer program, a database holding other tables).
    // An older store is first upgraded in one transaction: a SQLite store
    // after a copy of it was kept beside it as <path>.v<N>.bak; a PostgreSQL
    // store, whose changes of tables are transactional, by that one
    // transaction alone. progress hears how far a long upgrade has come.
    // A store that takes no writes is refused ("The store ... is read-only
    // (default_transaction_read_only) ...") unless access allows reading it;
    // it is then never upgraded, and every write fails with that sentence.
    void open(const QString &address, const SchemaPlan &plan = SchemaPlan::current(),
              const UpgradeProgress &progress = {}, StoreAccess access = StoreAccess::Write);
    // How long a statement waits for another program's lock on the store
    // before it fails, retrying meanwhile. Applies from the next open, and at
    // once to an open store.
    static constexpr int DefaultBusyTimeoutMs = 60000;
    void setBusyTimeout(int ms);
    int busyTimeout() const { return m_busyTimeoutMs; }
    // On PostgreSQL the server ends a statement that takes longer than the
    // wait for a lock and this much work after it (statement_timeout), and a
    // statement it has not answered this much later again is taken for a
    // hung server or network: its connection is dropped, the statement fails
    // as unreachable, and the next action connects again.
    static constexpr int StatementWorkMs = 15000;
    static constexpr int AnswerMarginMs = 10000;
    static int statementLimitFor(int busyMs) { return std::max(0, busyMs) + StatementWorkMs; }
    static int answerLimitFor(int busyMs) { return statementLimitFor(busyMs) + AnswerMarginMs; }
    int statementLimit() const;
    // Runs work, whose statements may take long (an upgrade, the removal of
    // many logs), under the limits of LongStatementMs instead.
    static constexpr int LongStatementMs = 30 * 60 * 1000;
    void withLongStatements(const std::function<void()> &work) const;
    // After a server that did not answer, or a try to connect that ran into
    // its timeout, the next try waits this long: meanwhile the actions fail
    // at once, as the try would have after holding its thread.
    static constexpr int ReconnectPauseMs = 30000;
    void close();
    bool isOpen() const;
    // What open() finds at address, without changing anything there: the
    // store's version, or a StoreError as open() throws it (for testing an
    // address before it is used); protection hears how it was reached.
    static int inspect(const QString &address, ConnectionProtection *protection = nullptr);
    // How the connection reaches the store's server (a SQLite file is local).
    ConnectionProtection protection() const;
    // The store's address for messages: its path, or its URL (never holding a password).
    QString path() const { return m_path; }
    StoreBackend backend() const { return m_backend; }
    bool isPostgres() const { return m_backend == StoreBackend::Postgres; }
    // Opened for reading only: why the store takes no writes
    // ("default_transaction_read_only"); empty when it takes them.
    bool isReadOnly() const { return !m_readOnly.isEmpty(); }
    QString readOnlyCause() const { return m_readOnly; }
    // The sentence a write to a read-only store fails with.
    QString readOnlyText() const;

    // The store's clock in milliseconds since the epoch, for the times that
    // decide who may act (claims, signs of life), as SQL: on PostgreSQL the
    // server's clock, read in the statement, so that hosts whose clocks
    // differ agree; on SQLite, a store of one machine, a value bound through
    // bindClock (the program's clock, which tests set).
    QString clockSql() const;
    void bindClock(QSqlQuery &query, qint64 nowMs) const;
    // The same clock read now: the server's, or Clock::current().
    qint64 clockMs() const;

    // SQLite's hint naming the index a query walks (" INDEXED BY name");
    // PostgreSQL takes no hints and plans by itself.
    QString indexedBy(const char *index) const;
    // Counts transactions begun on this connection: what was read inside one
    // transaction is only known to be current while the same one lasts.
    quint64 transactionSerial() const { return m_transactionSerial; }

    QSqlDatabase db() const;
    // Where SqliteRows keeps the statements it prepared on this connection;
    // let go before the connection closes.
    std::shared_ptr<void> &directStatements() const { return m_directStatements; }
    // A prepared query on this connection; throws when the statement is rejected.
    QSqlQuery prepare(const QString &sql) const;
    // The same, kept prepared on a PostgreSQL connection for the next call
    // with the same text: preparing a statement there costs two more round
    // trips to the server (PREPARE and DEALLOCATE) than running it, which a
    // write repeated by every run pays inside the store's lock. Calls with
    // one text share one query, so one of them must be done with it before
    // the next begins. On SQLite, whose statements hold locks while they are
    // open, a new query as prepare() gives.
    QSqlQuery prepareKept(const QString &sql) const;

    // The id of the log this connection stored last (-1: none yet): logs
    // stored faster than one a millisecond take ids that run ahead of the
    // clock, and the next one is looked for from there rather than along the
    // whole run.
    int lastLogId() const { return m_lastLogId; }
    void setLastLogId(int id) const { m_lastLogId = id; }

    bool inTransaction() const { return m_transactionDepth > 0; }
    // On PostgreSQL outside a transaction: runs the statements in one round
    // trip under the store's write lock, as a transaction of their own; the
    // query returned stands at the first statement's result, nextResult()
    // goes on to the next. A write repeated by every host then holds the lock
    // for no round trip at all. Each statement reads the tables anew, after
    // every lock the statements before it took.
    // With the lock shared, writes of that kind run beside each other but
    // never beside a transaction: whatever they choose among themselves (an
    // id) they keep apart with locks of their own, taken in a statement
    // before the one that relies on them.
    QSqlQuery writeAlone(const QList<StoreWrite> &writes, StoreLock lock = StoreLock::Whole) const;
    // The next statement's result of a query from writeAlone(); throws its error.
    void nextResult(QSqlQuery &query) const;

    // Runs work in one transaction: everything or, on an error, nothing.
    // Takes the write lock first; inside another transaction, work joins it.
    void transaction(const std::function<void()> &work) const;
    // The same for work that processes events meanwhile, so that other code
    // (a run storing its log) may write through this connection inside the
    // transaction. On an error undo takes back what work did, and the rest is
    // committed; only when that fails is everything rolled back.
    void transaction(const std::function<void()> &work, const std::function<void()> &undo) const;

    // Executes a prepared query; throws StoreError with the store's message.
    static void exec(QSqlQuery &query);
    // Runs a statement without preparing it: a change of the tables, which
    // PostgreSQL cannot prepare. Throws StoreError with the store's message.
    void execute(const QString &sql) const;

    // The version the open store has (PRAGMA user_version; on PostgreSQL the
    // one row of kestrix_schema).
    int version() const;

    // For upgrade steps: passes how far the step has come to the progress
    // given to open().
    void upgradeProgress(const QString &what, qint64 done, qint64 total) const;

private:
    void openSqlite(const QString &path);
    void openPostgres(const QString &address);
    void checkVersion(const SchemaPlan &plan, const UpgradeProgress &progress);
    void upgrade(const SchemaPlan &plan);
    void upgradePostgres(const SchemaPlan &plan);
    void probeWrite(StoreAccess access);
    // On PostgreSQL, why the server takes no writes on this connection now;
    // empty when it does, or when it cannot tell.
    QString serverReadOnlyCause() const;
    QString readOnlyText(const QString &cause) const;
    void execText(const QString &sql) const;
    // A value written into SQL text as the driver writes a bound value.
    QString literal(const QVariant &value) const;
    void begin() const;
    void rollback() const;
    void reconnectIfLost() const;
    void applyStatementLimit() const;
    // Runs a statement that waits for the server, under the limit of an
    // answer; returns what it returned.
    bool watched(const std::function<bool()> &statement) const;
    [[noreturn]] void fail(const QSqlError &error) const;
    QString lostConnectionText(const QString &message) const;
    static const Store *ownerOf(const QSqlQuery &query);

    QString m_connection;
    QThread *m_thread = nullptr; // the thread a PostgreSQL store was opened on
    mutable QHash<QString, QSqlQuery> m_kept;
    mutable std::shared_ptr<void> m_directStatements;
    mutable QSet<QString> m_preparedAlone;
    mutable int m_transactionDepth = 0;
    mutable quint64 m_transactionSerial = 0;
    // Inside a transaction whose undo must still be able to run on
    // PostgreSQL, where a failed statement aborts the whole transaction.
    mutable bool m_savepoints = false;
    mutable bool m_reconnect = false;
    mutable bool m_unanswered = false; // the last statement was given up, unanswered
    mutable bool m_longStatements = false;
    mutable QElapsedTimer m_away; // since the server was found not answering
    mutable QString m_awayProblem;
    mutable int m_lastLogId = -1;
    bool m_inspectOnly = false;
    QString m_readOnly;
    QString m_path;
    StoreBackend m_backend = StoreBackend::Sqlite;
    UpgradeProgress m_progress;
    int m_busyTimeoutMs = DefaultBusyTimeoutMs;
};
