// Where a store is kept: addresses, what a PostgreSQL store refuses and why,
// making and copying stores, several programs writing one store at once, and
// a server lost while the store is open.
#include "core/common/datetimetext.h"
#include "core/common/errors.h"
#include "core/store/claims.h"
#include "core/store/history.h"
#include "core/store/runrequests.h"
#include "core/store/schemaplan.h"
#include "core/store/store.h"
#include "core/store/storeaddress.h"
#include "core/store/storeconnection.h"
#include "core/store/storecopy.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"
#include "support/core/coreenv.h"
#include "support/core/fixedclock.h"
#include "support/core/pgroles.h"
#include "support/core/pgtest.h"
#include "support/core/storesql.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace {

// What a store holds, table by table in row order, for comparing two stores.
QStringList contents(const QString &address)
{
    Store store;
    store.open(address);
    QStringList rows;
    for (const char *table : {"tasklist", "task", "tasklog"}) {
        QSqlQuery query = store.prepare(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QLatin1String(table)));
        Store::exec(query);
        while (query.next()) {
            const QSqlRecord record = query.record();
            QStringList fields{QLatin1String(table)};
            for (int i = 0; i < record.count(); ++i) {
                if (record.fieldName(i) == QLatin1String("rowid"))
                    continue;
                const QVariant value = query.value(i);
                fields << record.fieldName(i) + QLatin1Char('=')
                              + (value.isNull() ? QStringLiteral("NULL")
                                 : value.typeId() == QMetaType::QByteArray
                                     ? QString::fromLatin1(value.toByteArray().toHex())
                                     : value.toString());
            }
            fields.sort();
            rows << fields.join(QLatin1Char('|'));
        }
    }
    return rows;
}

int count(const QString &address, const char *table)
{
    return countRows(address, QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)));
}

// The tables of a PostgreSQL database, read as its superuser.
QStringList tablesOf(const QString &address)
{
    QStringList tables;
    const QString database = QUrl(address).path().mid(1);
    const QVariant list = rawValue(PgTest::address(database),
                                   QStringLiteral("SELECT string_agg(relname, ',' ORDER BY relname) FROM pg_class c "
                                                  "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = "
                                                  "'public' AND c.relkind = 'r'"));
    return list.isNull() ? tables : list.toString().split(QLatin1Char(','));
}

// A store with what a copy must carry over: odd text, every byte value, logs
// without content, and more rows than one batch of the copy.
void fillStore(const QString &address)
{
    Store store;
    store.open(address);
    execSql(address, QStringLiteral("INSERT INTO tasklist (id, name, scheduletable, description) VALUES "
                                    "(5, 'Nightly', '1611', 'O''Brien – ü 数据'), (7, 'Empty', NULL, NULL)"));
    const TaskRow task = addTask(store, 5, QStringLiteral("/u01/oradata/users01.dbf"), 1, 0, 8192, 5'000'000'000);
    addTask(store, 5, QStringLiteral("C:\\oradata\\SYSTEM01.DBF"), 10, 20, 16384, 0);
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += char(b);
    const QDateTime start(QDate(2026, 3, 1), QTime(2, 0));
    for (int n = 0; n < 450; ++n) {
        const QByteArray content =
            n == 0 ? everyByte : QByteArray("DBVERIFY - Verification complete\n") + QByteArray::number(n);
        storeTaskLog(store, {task.id, 5, content, start.addSecs(n), start.addSecs(n + 1), 1000});
    }
    execSql(address, QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, begintime) VALUES (1, %1, 5, "
                                    "'2026-03-02 00:00:00.000')")
                         .arg(task.id));
}

QString runnerPath()
{
    return QStringLiteral(KESTRIX_BUILD_DIR "/kestrix-run");
}

struct RunResult {
    int status = -1;
    QString out;
    QString err;
};

RunResult runRunner(const QStringList &arguments)
{
    QProcess process;
    process.start(runnerPath(), arguments);
    process.waitForFinished(300000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// A database on the test server that is dropped with the object.
class TestDatabase {
public:
    TestDatabase() : m_address(PgTest::createDatabase()) {}
    ~TestDatabase() { PgTest::dropDatabase(m_address); }
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;
    QString address() const { return m_address; }
    QString name() const { return QUrl(m_address).path().mid(1); }

private:
    QString m_address;
};

// A PostgreSQL store as a program of store version 4 made it.
const char *const PostgresVersion4Schema[] = {
    "CREATE TABLE kestrix_schema (version integer NOT NULL)",
    "INSERT INTO kestrix_schema (version) VALUES (4)",
    "CREATE TABLE tasklist (rowid bigint GENERATED BY DEFAULT AS IDENTITY UNIQUE, id bigint NOT NULL PRIMARY KEY, "
    "name text COLLATE \"C\", scheduletable text COLLATE \"C\", description text COLLATE \"C\")",
    "CREATE TABLE task (rowid bigint GENERATED BY DEFAULT AS IDENTITY UNIQUE, id bigint NOT NULL, tasklistid bigint "
    "NOT NULL, filename text COLLATE \"C\", startblock bigint, endblock bigint, blocksize bigint, filesize bigint, "
    "PRIMARY KEY (id, tasklistid))",
    "CREATE TABLE tasklog (rowid bigint GENERATED BY DEFAULT AS IDENTITY UNIQUE, id bigint NOT NULL, taskid bigint "
    "NOT NULL, tasklistid bigint NOT NULL, content bytea, begintime text COLLATE \"C\", endtime text COLLATE \"C\", "
    "duration bigint, verdict bigint, badpages bigint, verdictdetail text COLLATE \"C\", "
    "PRIMARY KEY (id, taskid, tasklistid))",
    "CREATE INDEX ibegintime ON tasklog (begintime, rowid)",
    "CREATE INDEX itasklogtask ON tasklog (taskid, tasklistid, begintime, rowid)",
    "CREATE INDEX itasktasklist ON task (tasklistid, rowid)",
    "CREATE INDEX itasklogverdict ON tasklog (verdict, begintime, rowid)",
    "CREATE INDEX itasklogproblem ON tasklog (begintime, rowid) WHERE verdict IN (2, 4)",
    "CREATE INDEX itasklogtasklist ON tasklog (tasklistid, begintime, rowid)",
    "CREATE INDEX itasklogend ON tasklog (endtime)",
};

// The tables, columns and indexes of a PostgreSQL store, and a digest of its rows.
QString postgresSchemaOf(const QString &address)
{
    return rawValue(address,
                    QStringLiteral("SELECT string_agg(x, ' ' ORDER BY x COLLATE \"C\") FROM ("
                                   "SELECT table_name || '.' || column_name || ':' || data_type AS x FROM "
                                   "information_schema.columns WHERE table_schema = 'public' UNION ALL "
                                   "SELECT indexdef FROM pg_indexes WHERE schemaname = 'public' UNION ALL "
                                   "SELECT proname FROM pg_proc WHERE pronamespace = 'public'::regnamespace UNION ALL "
                                   "SELECT tgname FROM pg_trigger WHERE NOT tgisinternal UNION ALL "
                                   "SELECT concat_ws(':', tablename, policyname, cmd, qual, with_check) FROM "
                                   "pg_policies WHERE schemaname = 'public' UNION ALL "
                                   "SELECT relname || ':' || relrowsecurity || ':' || coalesce(relacl::text, '') FROM "
                                   "pg_class WHERE relnamespace = 'public'::regnamespace AND relkind = 'r') s"))
        .toString();
}

QString postgresRowsDigest(const QString &address)
{
    return rawValue(address, QStringLiteral("SELECT md5(string_agg(x, '|' ORDER BY x COLLATE \"C\")) FROM ("
                                            "SELECT concat_ws(',', id, name, scheduletable, description) AS x FROM "
                                            "tasklist UNION ALL SELECT concat_ws(',', id, tasklistid, filename, "
                                            "startblock, endblock, blocksize, filesize) FROM task UNION ALL "
                                            "SELECT concat_ws(',', id, taskid, tasklistid, encode(content, 'hex'), "
                                            "begintime, endtime, duration, verdict, badpages, verdictdetail) FROM "
                                            "tasklog) r"))
        .toString();
}

// An address of database on the test server: "name" by the name its
// certificate holds, "other name" by one it lacks (both reached through
// hostaddr), "loopback" by 127.0.0.1; query with $CA and $OTHERCA for the
// CAs of the tests.
QString tlsAddress(const QString &database, const QString &host, QString query)
{
    query.replace(QStringLiteral("$OTHERCA"), PgTest::otherCaFile()).replace(QStringLiteral("$CA"), PgTest::caFile());
    if (host == QLatin1String("loopback")) {
        QUrl url(PgTest::address(database));
        url.setQuery(query);
        return url.toString();
    }
    return PgTest::addressByName(database, query,
                                 host == QLatin1String("other name") ? QStringLiteral("kestrix-other-db") : QString());
}

// What a service writes from its start until SIGTERM ends it.
QString serviceStartLines(const QString &store)
{
    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("config/zizudove/Kestrix.conf")),
              "[General]\ndbvfilename=" + standInProgram().toUtf8() + "\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    QProcess service;
    service.setProcessEnvironment(environment);
    service.setReadChannel(QProcess::StandardError);
    service.start(runnerPath(), {QStringLiteral("--program-dir"), folder.path(), QStringLiteral("--service"),
                                 QStringLiteral("--host"), QStringLiteral("db01"), QStringLiteral("--store"), store});
    QString err;
    while (!err.contains(QLatin1String("service started")) && service.waitForReadyRead(60000))
        err += QString::fromUtf8(service.readAllStandardError());
    if (service.state() != QProcess::NotRunning)
        ::kill(pid_t(service.processId()), SIGTERM);
    service.waitForFinished(60000);
    return err + QString::fromUtf8(service.readAllStandardError());
}

// A macro, so that the skip or failure ends the test function itself.
#define REQUIRE_PG_SERVER()                                                                                            \
    do {                                                                                                               \
        if (const QString reason = PgTest::skipReason(); !reason.isEmpty())                                            \
            QSKIP(qPrintable(reason));                                                                                 \
        if (const QString problem = PgTest::unavailable(); !problem.isEmpty())                                         \
            QFAIL(qPrintable(problem));                                                                                \
    } while (false)

} // namespace

class TestStoreBackends : public QObject {
    Q_OBJECT

private slots:
    void addressesAreReadOrRefused_data();
    void addressesAreReadOrRefused();
    void bothBackendsHaveTheSameSchema();
    void badStoresAreRefusedWithTheirCause_data();
    void badStoresAreRefusedWithTheirCause();
    void initStoreMakesAStoreOnlyWhereThereIsNone();
    void theDocumentedRolesKeepEachHostToItsOwnRows();
    void writersOnSeveralHostsNeverCollide_data();
    void writersOnSeveralHostsNeverCollide();
    void logsOfSeveralHostsKeepApartOnTheSharedLock();
    void writesWaitForTheStoresLock();
    void postgresStoreOfVersion4IsUpgradedWithItsRows();
    void claimsHoldAcrossConnections_data();
    void claimsHoldAcrossConnections();
    void claimHeldTooLongIsTold_data();
    void claimHeldTooLongIsTold();
    void copyStoreBothWaysKeepsEveryRow();
    void copyStoreWritesNothingIntoAnotherDatabase();
    void lostServerFailsTheActionAndTheNextReconnects();
    void readOnlyStoreIsReadAndRefusesWritesInOneSentence_data();
    void readOnlyStoreIsReadAndRefusesWritesInOneSentence();
    void serverIsVerifiedUnlessTheAddressSaysOtherwise_data();
    void serverIsVerifiedUnlessTheAddressSaysOtherwise();
    void serviceWarnsOfAServerItDoesNotVerify_data();
    void serviceWarnsOfAServerItDoesNotVerify();
    void storesOnTwoThreadsKeepToTheirOwn();
    void serviceWritesOnlyItsOwnLinesWhileTheStoreIsAway();
};

void TestStoreBackends::addressesAreReadOrRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");   // empty: refused
    QTest::addColumn<QString>("options"); // or the words of the refusal; <keepalives>: the default ones
    QTest::newRow("full") << "postgresql://kestrix@db01.example.com:5433/kestrix?sslmode=require"
                          << "postgresql://kestrix@db01.example.com:5433/kestrix?sslmode=require"
                          << "sslmode='require';connect_timeout=10;<keepalives>";
    QTest::newRow("short scheme, defaults") << "postgres://db01/kestrix"
                                            << "postgresql://db01/kestrix"
                                            << "connect_timeout=10;<keepalives>;sslmode=verify-full";
    QTest::newRow("socket and own timeout") << "postgresql:///kestrix?connect_timeout=3"
                                            << "postgresql:///kestrix?connect_timeout=3"
                                            << "connect_timeout='3';<keepalives>;sslmode=prefer";
    QTest::newRow("quote in a value")
        << "postgresql://h/d?application_name=it's"
        << "postgresql://h/d?application_name=it's"
        << "application_name='it\\'s';connect_timeout=10;<keepalives>;sslmode=verify-full";
    // Only a server on this machine goes without its certificate checked.
    QTest::newRow("localhost") << "postgresql://LocalHost:5433/kestrix"
                               << "postgresql://localhost:5433/kestrix"
                               << "connect_timeout=10;<keepalives>;sslmode=prefer";
    QTest::newRow("loopback v4") << "postgresql://127.0.0.2/kestrix"
                                 << "postgresql://127.0.0.2/kestrix"
                                 << "connect_timeout=10;<keepalives>;sslmode=prefer";
    QTest::newRow("loopback v6") << "postgresql://[::1]/kestrix"
                                 << "postgresql://[::1]/kestrix"
                                 << "connect_timeout=10;<keepalives>;sslmode=prefer";
    QTest::newRow("loopback-like name") << "postgresql://127.0.0.1.example.com/kestrix"
                                        << "postgresql://127.0.0.1.example.com/kestrix"
                                        << "connect_timeout=10;<keepalives>;sslmode=verify-full";
    QTest::newRow("name to a loopback hostaddr")
        << "postgresql://db01/kestrix?hostaddr=127.0.0.1"
        << "postgresql://db01/kestrix?hostaddr=127.0.0.1"
        << "hostaddr='127.0.0.1';connect_timeout=10;<keepalives>;sslmode=verify-full";
    QTest::newRow("localhost to another hostaddr")
        << "postgresql://localhost/kestrix?hostaddr=10.1.2.3"
        << "postgresql://localhost/kestrix?hostaddr=10.1.2.3"
        << "hostaddr='10.1.2.3';connect_timeout=10;<keepalives>;sslmode=verify-full";
    QTest::newRow("service file") << "postgresql:///kestrix?service=kx"
                                  << "postgresql:///kestrix?service=kx"
                                  << "service='kx';connect_timeout=10;<keepalives>;sslmode=verify-full";
    QTest::newRow("sslmode written") << "postgresql://db01/kestrix?sslmode=disable"
                                     << "postgresql://db01/kestrix?sslmode=disable"
                                     << "sslmode='disable';connect_timeout=10;<keepalives>";
    // A dead connection is found within about a minute, unless the address says otherwise.
    QTest::newRow("own keepalives") << "postgresql://db01/kestrix?keepalives_idle=5&tcp_user_timeout=0"
                                    << "postgresql://db01/kestrix?keepalives_idle=5&tcp_user_timeout=0"
                                    << "keepalives_idle='5';tcp_user_timeout='0';connect_timeout=10;keepalives=1;"
                                       "keepalives_interval=10;keepalives_count=3;sslmode=verify-full";
    QTest::newRow("file path") << "/var/lib/kestrix/kestrix.db"
                               << "/var/lib/kestrix/kestrix.db"
                               << "";
    QTest::newRow("password") << "postgresql://kestrix:s3cret@db01/kestrix"
                              << ""
                              << "holds a password";
    QTest::newRow("empty password") << "postgresql://kestrix:@db01/kestrix"
                                    << ""
                                    << "holds a password";
    QTest::newRow("password parameter") << "postgresql://db01/kestrix?password=s3cret"
                                        << ""
                                        << "holds a password";
    // libpq decodes the user name, and QUrl's errors repeat the address.
    QTest::newRow("encoded password") << "postgresql://kestrix%3As3cret@db01/kestrix"
                                      << ""
                                      << "holds a password";
    QTest::newRow("encoded password, bad port") << "postgresql://kestrix%3as3cret@db01:54x/kestrix"
                                                << ""
                                                << "holds a password";
    QTest::newRow("password parameter, bad port") << "postgresql://db01:54x/kestrix?pass%77ord=s3cret"
                                                  << ""
                                                  << "holds a password";
    QTest::newRow("no database") << "postgresql://kestrix@db01"
                                 << ""
                                 << "names no database";
    QTest::newRow("bad port") << "postgresql://kestrix@db01:54x/kestrix"
                              << ""
                              << "not a valid PostgreSQL address";
    QTest::newRow("host after the ?") << "postgresql:///kestrix?host=/tmp"
                                      << ""
                                      << "belongs in the address";
    QTest::newRow("semicolon") << "postgresql://db01/kestrix?options=-c%3Bx"
                               << ""
                               << "holds a ';'";
}

void TestStoreBackends::addressesAreReadOrRefused()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, options);
    if (shown.isEmpty()) {
        try {
            StoreAddress::parse(text);
            QFAIL("the address was taken");
        } catch (const StoreError &error) {
            QVERIFY2(error.message().contains(options), qPrintable(error.message()));
            QVERIFY2(!error.message().contains(QLatin1String("s3cret")), qPrintable(error.message()));
        }
        return;
    }
    const StoreAddress address = StoreAddress::parse(text);
    QCOMPARE(address.display(), shown);
    if (address.isPostgres())
        QCOMPARE(address.connectOptions(),
                 QString(options).replace(QLatin1String("<keepalives>"),
                                          QLatin1String("keepalives=1;keepalives_idle=30;keepalives_interval=10;"
                                                        "keepalives_count=3;tcp_user_timeout=60000")));
}

void TestStoreBackends::bothBackendsHaveTheSameSchema()
{
    REQUIRE_PG_SERVER();
    QTemporaryDir dir;
    const QString sqlite = dir.filePath(QStringLiteral("kestrix.db"));
    createStore(sqlite);
    TestDatabase database;
    createStore(database.address());
    QCOMPARE(Store::inspect(database.address()), Store::inspect(sqlite));
    QCOMPARE(Store::inspect(sqlite), SchemaPlan::current().version);
    // Columns by table, and indexes by name (PostgreSQL adds the row number,
    // the version table and the hosts of its roles, and names the indexes of
    // its keys itself; each has its own word index of the logs, and
    // sqlite_sequence, where SQLite keeps the last ids, is SQLite's own).
    QCOMPARE(
        rawValue(database.address(),
                 QStringLiteral(
                     "SELECT string_agg(x, ' ' ORDER BY x COLLATE \"C\") FROM (SELECT table_name || '.' "
                     "|| column_name AS x FROM information_schema.columns WHERE table_schema = "
                     "'public' AND column_name <> 'rowid' AND table_name NOT IN ('kestrix_schema', 'hostrole')) c"))
            .toString(),
        rawValue(sqlite,
                 QStringLiteral("SELECT group_concat(x, ' ') FROM (SELECT m.tbl_name || '.' || p.name AS x "
                                "FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type = 'table' "
                                "AND m.name NOT LIKE 'tasklogtext%' AND m.name <> 'sqlite_sequence' ORDER BY x)"))
            .toString());
    QCOMPARE(
        rawValue(database.address(),
                 QStringLiteral(
                     "SELECT string_agg(x, ' ' ORDER BY x COLLATE \"C\") FROM (SELECT tablename || '.' "
                     "|| indexname AS x FROM pg_indexes WHERE schemaname = 'public' AND indexname NOT "
                     "LIKE '%\\_pkey' AND indexname NOT LIKE '%\\_rowid\\_key' AND indexname <> 'itasklogwords') i"))
            .toString(),
        rawValue(sqlite, QStringLiteral("SELECT group_concat(x, ' ') FROM (SELECT tbl_name || '.' || name AS x FROM "
                                        "sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY x)"))
            .toString());
}

void TestStoreBackends::badStoresAreRefusedWithTheirCause_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("cause");
    QTest::newRow("no server") << "noserver"
                               << "cannot be reached";
    QTest::newRow("unknown host") << "unknownhost"
                                  << "is not known";
    QTest::newRow("refused password") << "password"
                                      << "refused the login";
    QTest::newRow("no such database") << "nodatabase"
                                      << "does not exist";
    QTest::newRow("empty database") << "empty"
                                    << "holds no Kestrix store yet; create one with: kestrix-run --init-store";
    QTest::newRow("other tables") << "othertables"
                                  << "is not a Kestrix store: it holds other tables (accounts)";
    QTest::newRow("newer store") << "newer"
                                 << "was written by a newer Kestrix";
    QTest::newRow("no right to write") << "readonlyrole"
                                       << "cannot be written: the role lacks the right to tasklog (INSERT)";
    QTest::newRow("a table missing") << "notable"
                                     << "has no table tasklog";
}

void TestStoreBackends::badStoresAreRefusedWithTheirCause()
{
    QFETCH(QString, kind);
    QFETCH(QString, cause);
    REQUIRE_PG_SERVER();
    // The role outlives the database, whose drop takes the role's rights along.
    std::unique_ptr<PgTest::Role> role;
    TestDatabase database;
    QString address = database.address();
    if (kind == QLatin1String("noserver")) {
        address = QStringLiteral("postgresql://kestrix@127.0.0.1:1/kestrix");
    } else if (kind == QLatin1String("unknownhost")) {
        address = QStringLiteral("postgresql://kestrix@no-such-host.invalid/kestrix");
    } else if (kind == QLatin1String("password")) {
        role = std::make_unique<PgTest::Role>(QStringLiteral("right"));
        PgTest::adminExec(QStringLiteral("ALTER ROLE %1 PASSWORD 'changed'").arg(role->name()));
        address = PgTest::address(database.name(), role->name());
    } else if (kind == QLatin1String("nodatabase")) {
        address = PgTest::address(QStringLiteral("no_such_database"));
    } else if (kind == QLatin1String("othertables")) {
        PgTest::adminExec(QStringLiteral("CREATE TABLE accounts (id integer)"), database.name());
    } else if (kind != QLatin1String("empty")) {
        createStore(address);
        if (kind == QLatin1String("newer"))
            setStoreVersion(address, SchemaPlan::current().version + 1);
        if (kind == QLatin1String("notable"))
            PgTest::adminExec(QStringLiteral("DROP TABLE tasklog"), database.name());
        if (kind == QLatin1String("readonlyrole")) {
            role = std::make_unique<PgTest::Role>(QStringLiteral("pw"));
            PgTest::adminExec(
                QStringLiteral("GRANT SELECT ON tasklist, task, tasklog, tasklastrun, scheduleclaim, taskclaim, "
                               "runrequest, hostservice, logblock, badblock, kestrix_schema TO %1")
                    .arg(role->name()),
                database.name());
            address = PgTest::address(database.name(), role->name());
        }
    }
    const QStringList tablesBefore = tablesOf(database.address());

    Store store;
    try {
        store.open(address);
        QFAIL("the store was opened");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(cause), qPrintable(error.message()));
        QVERIFY2(!error.message().contains(QLatin1Char('\n')), qPrintable(error.message()));
    }
    QVERIFY(!store.isOpen());
    // Never a write into what is not a store, nor into a store refused.
    QCOMPARE(tablesOf(database.address()), tablesBefore);
    if (kind == QLatin1String("newer"))
        QCOMPARE(rawValue(database.address(), QStringLiteral("SELECT version FROM kestrix_schema")).toInt(),
                 SchemaPlan::current().version + 1);
}

void TestStoreBackends::initStoreMakesAStoreOnlyWhereThereIsNone()
{
    REQUIRE_PG_SERVER();
    // PostgreSQL: an empty database gets the store; once it has one, or any
    // other table, it is left as it is.
    TestDatabase empty;
    createStore(empty.address());
    QCOMPARE(Store::inspect(empty.address()), SchemaPlan::current().version);
    {
        Store store;
        store.open(empty.address());
        addTasklist(store, QStringLiteral("kept"), QString());
    }
    try {
        createStore(empty.address());
        QFAIL("a second store was made");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(QLatin1String("already holds a Kestrix store")), qPrintable(error.message()));
    }
    QCOMPARE(count(empty.address(), "tasklist"), 1);

    TestDatabase other;
    PgTest::adminExec(QStringLiteral("CREATE TABLE accounts (id integer)"), other.name());
    QVERIFY_THROWS_EXCEPTION(StoreError, createStore(other.address()));
    QCOMPARE(tablesOf(other.address()), QStringList{QStringLiteral("accounts")});

    // SQLite: a new file, never over one that is there.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new.db"));
    createStore(path);
    QCOMPARE(Store::inspect(path), SchemaPlan::current().version);
    const QByteArray before = fileDigest(path);
    QVERIFY_THROWS_EXCEPTION(StoreError, createStore(path));
    QCOMPARE(fileDigest(path), before);
}

void TestStoreBackends::theDocumentedRolesKeepEachHostToItsOwnRows()
{
    REQUIRE_PG_SERVER();
    PgTest::Role windowRole(QStringLiteral("pw-window"));
    PgTest::Role db01Role(QStringLiteral("pw-db01"));
    PgTest::Role db02Role(QStringLiteral("pw-db02"));
    TestDatabase database;
    createStore(database.address());
    PgTest::grantWindowRole(database.name(), windowRole.name());
    PgTest::grantHostRole(database.name(), db01Role.name(), QStringLiteral("db01"));
    PgTest::grantHostRole(database.name(), db02Role.name(), QStringLiteral("db02"));
    Store window;
    window.open(PgTest::address(database.name(), windowRole.name()));
    Store db01;
    db01.open(PgTest::address(database.name(), db01Role.name()));
    Store db02;
    db02.open(PgTest::address(database.name(), db02Role.name()));

    // The window makes the tasklists of both hosts and asks db01 for a run.
    const int list = addTasklist(window, QStringLiteral("db01 files"), QString(), QStringLiteral("db01")).id;
    const int task = addTask(window, list, QStringLiteral("/u01/users01.dbf"), 1, 0, 8192, 0).id;
    const int list2 = addTasklist(window, QStringLiteral("db02 files"), QString(), QStringLiteral("db02")).id;
    const qint64 request = requestRuns(window, {{task, list}}, QStringLiteral("db01"), 0).first();
    const QDateTime now = QDateTime::currentDateTime();
    TaskLogRecord log{task, list, "DBVERIFY", now, now, 5};
    const auto stateOf = [&] {
        return rawValue(database.address(), QStringLiteral("SELECT state || ':' || progress "
                                                           "FROM runrequest"))
            .toString();
    };

    // db02's role can neither claim, answer nor end db01's request, nor ask for one...
    QVERIFY(claimRunRequests(db02, QStringLiteral("db01"), QStringLiteral("db02 service"), 0).isEmpty());
    setRunRequestProgress(db02, request, 50, 0);
    endRunRequest(db02, request, 0, QStringLiteral("forged"), 0);
    QCOMPARE(stateOf(), QStringLiteral("0:0"));
    QVERIFY_THROWS_EXCEPTION(StoreError, requestRuns(db02, {{task, list}}, QStringLiteral("db01"), 0));
    // ...nor forge db01's sign of life, nor claim or store a log of db01's task, nor a last result...
    QVERIFY_THROWS_EXCEPTION(StoreError, markServiceAlive(db02, QStringLiteral("db01"), QStringLiteral("s"), 0));
    QVERIFY_THROWS_EXCEPTION(StoreError, claimTask(db02, task, list, QStringLiteral("db02 queue"), 0));
    QVERIFY_THROWS_EXCEPTION(StoreError, storeTaskLog(db02, log));
    QVERIFY_THROWS_EXCEPTION(StoreError, db02.execute(QStringLiteral("INSERT INTO tasklastrun (taskid, tasklistid, "
                                                                     "logid, verdict) VALUES (%1, %2, 1, 1)")
                                                          .arg(task)
                                                          .arg(list)));
    QVERIFY_THROWS_EXCEPTION(StoreError, claimScheduledRun(db02, list, QStringLiteral("2026-03-01 02:00"),
                                                           QStringLiteral("db02 scheduler"), 0));
    // ...nor change a task.
    QVERIFY_THROWS_EXCEPTION(StoreError,
                             updateTasklist(db02, list, QStringLiteral("mine"), QString(), QStringLiteral("db02")));

    // db01's role does all of it for db01.
    const QList<RunRequest> claimed = claimRunRequests(db01, QStringLiteral("db01"), QStringLiteral("db01 service"), 0);
    QCOMPARE(claimed.size(), 1);
    setRunRequestProgress(db01, request, 50, 0);
    QCOMPARE(stateOf(), QStringLiteral("1:50"));
    markServiceAlive(db01, QStringLiteral("db01"), QStringLiteral("db01 service"), 0);
    QVERIFY(claimScheduledRun(db01, list, QStringLiteral("2026-03-01 02:00"), QStringLiteral("db01 scheduler"), 0));
    QVERIFY(!claimTask(db01, task, list, QStringLiteral("db01 queue"), 0));
    // db02's role cannot clear that claim, nor db01's request or mark.
    releaseTaskClaim(db02, task, list, QStringLiteral("db01 queue"));
    db02.execute(QStringLiteral("DELETE FROM taskclaim"));
    db02.execute(QStringLiteral("DELETE FROM runrequest"));
    db02.execute(QStringLiteral("UPDATE hostservice SET seenat = 0"));
    QCOMPARE(count(database.address(), "taskclaim"), 1);
    QCOMPARE(count(database.address(), "runrequest"), 1);
    QVERIFY(loadServicesAlive(window).value(QStringLiteral("db01")) > 0);
    const std::optional<TaskLogKey> stored = storeEndedRunLog(db01, log, QStringLiteral("db01 queue"));
    QVERIFY(stored);
    QVERIFY(appendTaskLogContent(db01, *stored, " - alert sent"));
    QVERIFY(!appendTaskLogContent(db02, *stored, " - forged"));
    endRunRequest(db01, request, stored->id, QString(), 0);
    QCOMPARE(stateOf(), QStringLiteral("2:100"));
    QCOMPARE(count(database.address(), "taskclaim"), 0);

    // db02's role keeps to db02's rows, as db01's to db01's.
    const int task2 = addTask(window, list2, QStringLiteral("/u02/users02.dbf"), 1, 0, 8192, 0).id;
    QVERIFY(!claimTask(db02, task2, list2, QStringLiteral("db02 queue"), 0));
    QVERIFY(storeTaskLog(db02, {task2, list2, "DBVERIFY", now, now, 5}));
    // The window's role is held to no host: it takes back any request, and
    // changes any host's tasks.
    removeRunRequest(window, request);
    QCOMPARE(count(database.address(), "runrequest"), 0);
    updateTasklist(window, list, QStringLiteral("db01 files"), QString(), QStringLiteral("db02"));
    QCOMPARE(findTasklist(db01, list)->host, QStringLiteral("db02"));
    // It checks datafiles of its own too, and deletes a tasklist with its logs.
    QVERIFY(!claimTask(window, task, list, QStringLiteral("window queue"), 0));
    QVERIFY(storeEndedRunLog(window, log, QStringLiteral("window queue")));
    QVERIFY(deleteTasklist(window, list2));
    QCOMPARE(count(database.address(), "tasklastrun"), 1);
}

void TestStoreBackends::writersOnSeveralHostsNeverCollide_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("SQLite") << false;
    QTest::newRow("PostgreSQL") << true;
}

void TestStoreBackends::writersOnSeveralHostsNeverCollide()
{
    QFETCH(bool, postgres);
    QTemporaryDir dir;
    std::unique_ptr<TestDatabase> database;
    QString address = dir.filePath(QStringLiteral("kestrix.db"));
    if (postgres) {
        REQUIRE_PG_SERVER();
        database = std::make_unique<TestDatabase>();
        address = database->address();
    }
    createStore(address);
    execSql(address, QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'shared')"));
    execSql(address, QStringLiteral("INSERT INTO task (id, tasklistid, filename) VALUES (1, 1, 'shared.dbf')"));

    // Ids come from the clock: writers that start together want the same ones.
    constexpr int Writers = 4;
    constexpr int Rows = 40;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int w = 0; w < Writers; ++w) {
        auto writer = std::make_unique<QProcess>();
        writer->start(QStringLiteral(KESTRIX_BUILD_DIR "/tests/kestrix-storewriter"),
                      {address, QStringLiteral("host%1").arg(w), QString::number(Rows)});
        QVERIFY(writer->waitForStarted());
        writers.push_back(std::move(writer));
    }
    for (auto &writer : writers) {
        while (!writer->canReadLine() && writer->state() == QProcess::Running)
            writer->waitForReadyRead(1000);
        QCOMPARE(writer->readLine().trimmed(), QByteArray("ready"));
    }
    // Written through at once: QProcess passes on what is written only while
    // it waits on that process, and the writers would otherwise start one
    // after the other.
    for (auto &writer : writers) {
        writer->write("go\n");
        QVERIFY(writer->waitForBytesWritten(10000));
    }
    for (auto &writer : writers) {
        QVERIFY(writer->waitForFinished(300000));
        QVERIFY2(writer->exitCode() == 0, writer->readAllStandardError().constData());
    }
    QCOMPARE(count(address, "tasklist"), 1 + Writers * Rows);
    QCOMPARE(count(address, "task"), 1 + Writers * Rows);
    // Each writer stores a log a row, then two more.
    QCOMPARE(count(address, "tasklog"), 3 * Writers * Rows);
    QCOMPARE(countRows(address, QStringLiteral("SELECT count(DISTINCT content) FROM tasklog")), 3 * Writers * Rows);
    // Ids are unique across tasks, though the key alone would not keep them so.
    QCOMPARE(countRows(address, QStringLiteral("SELECT count(DISTINCT id) FROM tasklog")), 3 * Writers * Rows);
    // Every task's latest log is the one its last result is read from, also
    // for the task whose logs came from all writers at once.
    QCOMPARE(countRows(address, QStringLiteral("SELECT count(*) FROM (SELECT DISTINCT taskid, tasklistid FROM "
                                               "tasklog) t WHERE NOT EXISTS (SELECT 1 FROM tasklastrun r WHERE "
                                               "r.taskid = t.taskid AND r.tasklistid = t.tasklistid AND r.logid = "
                                               "(SELECT id FROM tasklog l WHERE l.taskid = t.taskid AND l.tasklistid = "
                                               "t.tasklistid ORDER BY begintime DESC, rowid DESC LIMIT 1))")),
             0);
}

void TestStoreBackends::logsOfSeveralHostsKeepApartOnTheSharedLock()
{
    REQUIRE_PG_SERVER();
    TestDatabase database;
    const QString address = database.address();
    createStore(address);
    // What keeps the writers apart holds whatever isolation a site makes its default.
    PgTest::adminExec(QStringLiteral("ALTER DATABASE %1 SET default_transaction_isolation TO 'repeatable read'")
                          .arg(database.name()));
    execSql(address, QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'shared')"));
    execSql(address, QStringLiteral("INSERT INTO task (id, tasklistid, filename) VALUES (1, 1, 'a.dbf'), "
                                    "(2, 1, 'b.dbf')"));
    // The clock gives id 1000.
    FixedClock clock(QDateTime(QDate(2026, 3, 2), QTime(0, 0, 1)));
    Clock::install(&clock);
    const auto restoreClock = qScopeGuard([] { Clock::install(nullptr); });
    const TaskLogRecord log{1, 1, "DBVERIFY", clock.now(), clock.now(), 0};
    Store store;
    store.open(address);
    // Another host, statement by statement.
    Store other;
    other.open(address);
    const auto onOther = [&other](const QString &sql) {
        QSqlQuery query(other.db());
        QVERIFY2(query.exec(sql), qPrintable(sql));
    };
    const QString takeLockShared = QStringLiteral("SELECT pg_advisory_xact_lock_shared(%1)").arg(StoreLockKey);

    // The other host is storing a log of another task with the clock's id:
    // this one takes the next id at once, without waiting for it to commit.
    onOther(QStringLiteral("BEGIN"));
    onOther(takeLockShared);
    onOther(QStringLiteral("SELECT pg_advisory_xact_lock(%1, 1000)").arg(LogIdLockSpace));
    onOther(QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid) VALUES (1000, 2, 1)"));
    std::optional<TaskLogKey> key = storeTaskLog(store, log);
    QVERIFY(key);
    QCOMPARE(key->id, 1001);
    onOther(QStringLiteral("COMMIT"));

    // A program holding the whole lock (an import, a copy, a log that ends
    // now, an older Kestrix) is waited for, and what it stored is seen once
    // it is granted; a log whose wait is used up is not stored, and says why.
    onOther(QStringLiteral("BEGIN"));
    onOther(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(StoreLockKey));
    onOther(QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid) VALUES (1002, 2, 1)"));
    store.setBusyTimeout(50);
    try {
        storeTaskLog(store, log);
        QFAIL("a log was stored beside the whole lock");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(QLatin1String("lock timeout")), qPrintable(error.message()));
    }
    store.setBusyTimeout(Store::DefaultBusyTimeoutMs);
    std::optional<TaskLogKey> waited;
    QString failure;
    std::thread waiting([&] {
        try {
            Store own;
            own.open(address);
            waited = storeTaskLog(own, log);
        } catch (const KestrixError &error) {
            failure = error.message();
        }
    });
    const auto waits = [&address] {
        return rawValue(address, QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' "
                                                "AND NOT granted"))
                   .toInt()
               > 0;
    };
    const bool sawWait = QTest::qWaitFor(waits, 60000);
    onOther(QStringLiteral("COMMIT"));
    waiting.join();
    QVERIFY(sawWait);
    QVERIFY2(waited, qPrintable(failure));
    QCOMPARE(waited->id, 1003);

    // And a log being stored holds off what takes the whole lock: a periodic
    // log file is not written past it.
    onOther(QStringLiteral("BEGIN"));
    onOther(takeLockShared);
    store.setBusyTimeout(50);
    QVERIFY_THROWS_EXCEPTION(StoreError, forEachLogBetween(store, clock.now().addDays(-1), clock.now().addDays(1),
                                                           [](const PeriodLog &) {}));
    onOther(QStringLiteral("ROLLBACK"));
    QCOMPARE(countRows(address, QStringLiteral("SELECT count(DISTINCT id) FROM tasklog")), 4);
    QCOMPARE(count(address, "tasklog"), 4);
    QCOMPARE(loadLastRuns(store, 1).value(1).begintime, toStoreTime(clock.now()));
}

void TestStoreBackends::writesWaitForTheStoresLock()
{
    REQUIRE_PG_SERVER();
    TestDatabase database;
    createStore(database.address());
    Store store;
    store.open(database.address());
    // Another program holds the store's lock, as a long import does.
    Store other;
    other.open(database.address());
    QSqlQuery hold(other.db());
    QVERIFY(hold.exec(QStringLiteral("BEGIN")));
    QVERIFY(hold.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(StoreLockKey)));
    store.setBusyTimeout(50);
    // A write whose wait is used up fails with the reason; a periodic log
    // file, which takes the lock to wait for logs being stored, is not
    // written past it.
    try {
        addTasklist(store, QStringLiteral("Nightly"), QString());
        QFAIL("a tasklist was added beside the store's lock");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(QLatin1String("lock timeout")), qPrintable(error.message()));
    }
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY_THROWS_EXCEPTION(StoreError,
                             forEachLogBetween(store, now.addDays(-1), now.addDays(1), [](const PeriodLog &) {}));
    QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
    addTasklist(store, QStringLiteral("Nightly"), QString());
    QCOMPARE(count(database.address(), "tasklist"), 1);
}

void TestStoreBackends::postgresStoreOfVersion4IsUpgradedWithItsRows()
{
    REQUIRE_PG_SERVER();
    TestDatabase database;
    const QString address = database.address();
    for (const char *statement : PostgresVersion4Schema)
        execRawSql(address, QLatin1String(statement));
    execRawSql(address, QStringLiteral("INSERT INTO tasklist (id, name, description) VALUES (3, 'Nightly', 'ü 数据'), "
                                       "(4, 'Weekly', NULL)"));
    execRawSql(address, QStringLiteral("INSERT INTO task (id, tasklistid, filename, blocksize, filesize) VALUES "
                                       "(1, 3, '/u01/users01.dbf', 8192, 5000000000), (2, 3, '/u01/undo01.dbf', 8192, "
                                       "0), (1, 4, 'C:\\oradata\\SYSTEM01.DBF', 16384, 0)"));
    // Clean logs and a corrupt one, a log of GBK output and one without content.
    execRawSql(address,
               QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, verdict, "
                              "badpages) SELECT i, 1 + i % 2, 3, convert_to('FILE = /u01/users' || i || "
                              "'.dbf', 'UTF8'), '2026-01-01 ' || lpad((i % 24)::text, 2, '0') || "
                              "':00:00.000', 1 + (i = 150)::int, (i = 150)::int FROM generate_series(1, 300) i"));
    execRawSql(address,
               QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, verdict) "
                              "VALUES (1, 1, 4, '\\x4442562d3030313033bfc9d2c9', '2026-01-02 00:00:00.000', 4), "
                              "(2, 1, 4, NULL, '2026-01-02 01:00:00.000', NULL)"));
    const QString rows = postgresRowsDigest(address);

    Store store;
    store.open(address);
    QCOMPARE(store.version(), SchemaPlan::current().version);
    QCOMPARE(postgresRowsDigest(address), rows);
    // The same tables, columns, indexes, functions, triggers, policies and
    // rights as a store made new.
    TestDatabase fresh;
    createStore(fresh.address());
    QCOMPARE(postgresSchemaOf(address), postgresSchemaOf(fresh.address()));

    // What the versions since added works on the rows kept.
    const QHash<int, LastRun> runs = loadLastRuns(store, 3);
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs.value(2).begintime, QStringLiteral("2026-01-01 23:00:00.000")); // log 287
    QCOMPARE(loadLastRuns(store, 4).value(1).begintime, QStringLiteral("2026-01-02 01:00:00.000"));
    HistoryFilter filter;
    filter.text = QStringLiteral("users150.dbf");
    QCOMPARE(textPathFor(store, filter), TextPath::Words);
    const QList<HistoryRow> found = readHistoryChunk(store, filter, std::nullopt, 100, TextPath::Words).rows;
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().key.id, 150);
    filter.text = QStringLiteral("DBV-00103");
    QCOMPARE(readHistoryChunk(store, filter, std::nullopt, 100, TextPath::Words).rows.size(), 1);
    QVERIFY(!claimTask(store, 1, 3, QStringLiteral("upgraded"), 0));
    QVERIFY(claimScheduledRun(store, 3, QStringLiteral("2026-01-03 02:00"), QStringLiteral("upgraded"), 0));
}

void TestStoreBackends::claimsHoldAcrossConnections_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("SQLite") << false;
    QTest::newRow("PostgreSQL") << true;
}

void TestStoreBackends::claimsHoldAcrossConnections()
{
    QFETCH(bool, postgres);
    QTemporaryDir dir;
    std::unique_ptr<TestDatabase> database;
    QString address = dir.filePath(QStringLiteral("kestrix.db"));
    if (postgres) {
        REQUIRE_PG_SERVER();
        database = std::make_unique<TestDatabase>();
        address = database->address();
    }
    createStore(address);
    Store db01;
    db01.open(address);
    Store db02;
    db02.open(address);
    const QString minute = QStringLiteral("2026-03-01 02:00");
    const qint64 nowMs = QDateTime(QDate(2026, 3, 1), QTime(2, 0)).toMSecsSinceEpoch();

    // A due minute is run by its first claimant; a claim of another day's clock lapses.
    QVERIFY(claimScheduledRun(db01, 1, minute, QStringLiteral("db01"), nowMs));
    QVERIFY(!claimScheduledRun(db02, 1, minute, QStringLiteral("db02"), nowMs + 60'000));
    QVERIFY(claimScheduledRun(db01, 1, minute, QStringLiteral("db01"), nowMs + 60'000));
    QVERIFY(claimScheduledRun(db02, 1, minute, QStringLiteral("db02"), nowMs + 20 * 60'000));

    // A task is held by one connection, named to the other, while it renews the claim.
    QVERIFY(!claimTask(db01, 1, 1, QStringLiteral("db01"), nowMs));
    const std::optional<TaskClaimHolder> holder = claimTask(db02, 1, 1, QStringLiteral("db02"), nowMs);
    QVERIFY(holder);
    QCOMPARE(holder->pid, qint64(QCoreApplication::applicationPid()));
    QCOMPARE(holder->host, QSysInfo::machineHostName());
    renewTaskClaims(db01, QStringLiteral("db01"), nowMs + TaskClaimLifetimeMs - 60'000, {{1, 1}});
    QVERIFY(claimTask(db02, 1, 1, QStringLiteral("db02"), nowMs + TaskClaimLifetimeMs + 60'000));
    releaseTaskClaim(db02, 1, 1, QStringLiteral("db02")); // not the holder: nothing released
    QVERIFY(claimTask(db02, 1, 1, QStringLiteral("db02"), nowMs + TaskClaimLifetimeMs + 60'000));
    releaseTaskClaim(db01, 1, 1, QStringLiteral("db01"));
    QVERIFY(!claimTask(db02, 1, 1, QStringLiteral("db02"), nowMs + TaskClaimLifetimeMs + 60'000));
    // On PostgreSQL the server's clock dates and lapses claims: a program
    // whose own clock is a day ahead does not take a claim being renewed.
    if (postgres)
        QVERIFY(claimTask(db01, 1, 1, QStringLiteral("db01"), nowMs + 24 * 3600'000));

    // A claim dated ahead of the store's clock beyond the clocks' skew is
    // abandoned at once; one within it holds.
    const QString storeNow =
        postgres ? QStringLiteral("(extract(epoch FROM clock_timestamp()) * 1000)::bigint") : QString::number(nowMs);
    for (const auto &[task, claimedAt] : {std::pair{2, QStringLiteral("32503680000000")}, // the year 3000
                                          std::pair{3, storeNow + QStringLiteral(" + 60000")}})
        execRawSql(address, QStringLiteral("INSERT INTO taskclaim (taskid, tasklistid, owner, pid, host, claimedat) "
                                           "VALUES (%1, 1, 'other', 4711, 'elsewhere', %2)")
                                .arg(task)
                                .arg(claimedAt));
    QVERIFY(!claimTask(db01, 2, 1, QStringLiteral("db01"), nowMs));
    const std::optional<TaskClaimHolder> within = claimTask(db01, 3, 1, QStringLiteral("db01"), nowMs);
    QVERIFY(within);
    QCOMPARE(within->host, QStringLiteral("elsewhere"));

    // Programs claiming the same tasks at once: each task goes to one of them.
    constexpr int Claimants = 4;
    constexpr int Tasks = 30;
    std::atomic<int> failures{0};
    std::vector<std::atomic<int>> won(Tasks);
    std::vector<std::thread> claimants;
    for (int c = 0; c < Claimants; ++c) {
        claimants.emplace_back([&, c] {
            try {
                Store store;
                store.open(address);
                for (int task = 0; task < Tasks; ++task) {
                    if (!claimTask(store, 100 + task, 1, QStringLiteral("claimant %1").arg(c), nowMs))
                        ++won[task];
                    if (claimScheduledRun(store, 100 + task, minute, QStringLiteral("claimant %1").arg(c), nowMs))
                        ++won[task];
                }
            } catch (const KestrixError &error) {
                qWarning("claimant %d: %s", c, qPrintable(error.message()));
                ++failures;
            }
        });
    }
    for (std::thread &claimant : claimants)
        claimant.join();
    QCOMPARE(failures.load(), 0);
    for (int task = 0; task < Tasks; ++task)
        QCOMPARE(won[task].load(), 2);
}

void TestStoreBackends::claimHeldTooLongIsTold_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("SQLite") << false;
    QTest::newRow("PostgreSQL") << true;
}

void TestStoreBackends::claimHeldTooLongIsTold()
{
    QFETCH(bool, postgres);
    QTemporaryDir dir;
    std::unique_ptr<TestDatabase> database;
    QString address = dir.filePath(QStringLiteral("kestrix.db"));
    if (postgres) {
        REQUIRE_PG_SERVER();
        database = std::make_unique<TestDatabase>();
        address = database->address();
    }
    createStore(address);
    Store holder;
    holder.open(address);
    Store other;
    other.open(address);
    const int tasklist = addTasklist(holder, QStringLiteral("Nightly"), QString()).id;
    const int task = addTask(holder, tasklist, QStringLiteral("/u01/users01.dbf"), 1, 0, 8192, 0).id;
    qint64 nowMs = QDateTime(QDate(2026, 3, 1), QTime(2, 0)).toMSecsSinceEpoch();
    // Time passes for the store's clock: the one given on SQLite; on
    // PostgreSQL, the server's, the claim grows older instead.
    const auto later = [&](qint64 ms) {
        nowMs += ms;
        if (postgres)
            execRawSql(address, QStringLiteral("UPDATE taskclaim SET claimedat = claimedat - %1, refusedat = "
                                               "refusedat - %1")
                                    .arg(ms));
    };
    const auto refusedFor = [&] {
        const std::optional<TaskClaimHolder> refused = claimTask(other, task, tasklist, QStringLiteral("other"), nowMs);
        return refused ? refused->refusedForMs : -1;
    };

    QVERIFY(!claimTask(holder, task, tasklist, QStringLiteral("holder"), nowMs));
    QCOMPARE(refusedFor(), 0);
    // However well it is renewed, the claim has kept the other program from
    // the task since it first refused it.
    later(TaskClaimLifetimeMs - 60'000);
    renewTaskClaims(holder, QStringLiteral("holder"), nowMs, {{task, tasklist}});
    const qint64 within = refusedFor();
    QVERIFY2(within >= TaskClaimLifetimeMs - 60'000 && within < TaskClaimLifetimeMs,
             qPrintable(QString::number(within)));
    QVERIFY(loadTasksHeldTooLong(other, nowMs).isEmpty());
    later(2 * 60'000);
    renewTaskClaims(holder, QStringLiteral("holder"), nowMs, {{task, tasklist}});
    const std::optional<TaskClaimHolder> held = claimTask(other, task, tasklist, QStringLiteral("other"), nowMs);
    QVERIFY(held && held->heldTooLong());
    const QString told = QStringLiteral("users01.dbf: skipped for 31 minutes, claimed by pid %1 on this host")
                             .arg(QCoreApplication::applicationPid());
    QCOMPARE(claimedElsewhereText(QStringLiteral("/u01/users01.dbf"), *held), told);
    const QList<HeldTask> found = loadTasksHeldTooLong(other, nowMs, tasklist);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().taskid, task);
    QCOMPARE(claimedElsewhereText(found.first().filename, found.first().holder), told);
    QVERIFY(loadTasksHeldTooLong(other, nowMs, tasklist + 1).isEmpty());

    // Let go and taken anew, it starts afresh.
    releaseTaskClaim(holder, task, tasklist, QStringLiteral("holder"));
    QVERIFY(!claimTask(holder, task, tasklist, QStringLiteral("holder"), nowMs));
    QCOMPARE(refusedFor(), 0);
    QVERIFY(loadTasksHeldTooLong(other, nowMs).isEmpty());
}

void TestStoreBackends::copyStoreBothWaysKeepsEveryRow()
{
    REQUIRE_PG_SERVER();
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("original.db"));
    createStore(original);
    fillStore(original);
    TestDatabase database;
    const QString back = dir.filePath(QStringLiteral("back.db"));

    // Through kestrix-run, as a person moves a store: SQLite to PostgreSQL and back.
    RunResult there = runRunner({QStringLiteral("--copy-store"), original, database.address()});
    QVERIFY2(there.status == 0, qPrintable(there.err));
    QVERIFY2(there.out.contains(QLatin1String("Copied 2 tasklists, 2 tasks and 451 logs")), qPrintable(there.out));
    QVERIFY(there.out.contains(QLatin1String("Row counts agree; log contents checksum")));
    const RunResult returned = runRunner({QStringLiteral("--copy-store"), database.address(), back});
    QVERIFY2(returned.status == 0, qPrintable(returned.err));
    // The same checksum both ways.
    QCOMPARE(returned.out.section(QLatin1String("checksum "), 1), there.out.section(QLatin1String("checksum "), 1));

    const QStringList rows = contents(original);
    QCOMPARE(rows.size(), 2 + 2 + 451);
    QCOMPARE(contents(database.address()), rows);
    QCOMPARE(contents(back), rows);

    // kestrix-run works on the store an address names.
    const RunResult listed = runRunner({QStringLiteral("--store"), database.address(), QStringLiteral("--list-names")});
    QVERIFY2(listed.status == 0, qPrintable(listed.err));
    QCOMPARE(listed.out, QStringLiteral("Nightly\nEmpty\n"));

    // The copy goes on as a store: new ids do not collide with copied ones.
    Store store;
    store.open(database.address());
    QVERIFY(storeTaskLog(store, {findTask(store, loadTasks(store, 5).first().id, 5)->id, 5, "new", {}, {}, 0}));

    // A target that holds rows is refused and kept as it was.
    const RunResult again = runRunner({QStringLiteral("--copy-store"), original, back});
    QCOMPARE(again.status, 3);
    QVERIFY2(again.err.contains(QLatin1String("is not empty")), qPrintable(again.err));
    QCOMPARE(contents(back), rows);
}

void TestStoreBackends::copyStoreWritesNothingIntoAnotherDatabase()
{
    REQUIRE_PG_SERVER();
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("original.db"));
    createStore(original);
    fillStore(original);
    TestDatabase other;
    PgTest::adminExec(QStringLiteral("CREATE TABLE accounts (id integer)"), other.name());
    try {
        copyStore(original, other.address());
        QFAIL("copied into a database of something else");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(QLatin1String("holds other tables (accounts)")), qPrintable(error.message()));
    }
    QCOMPARE(tablesOf(other.address()), QStringList{QStringLiteral("accounts")});

    // A copy that fails half-way takes back the tables it made.
    execSql(original, QStringLiteral("UPDATE tasklog SET duration = 'not a number' WHERE id = 1"));
    TestDatabase empty;
    QVERIFY_THROWS_EXCEPTION(StoreError, copyStore(original, empty.address()));
    QCOMPARE(tablesOf(empty.address()), QStringList{});
}

void TestStoreBackends::lostServerFailsTheActionAndTheNextReconnects()
{
    REQUIRE_PG_SERVER();
    TestDatabase database;
    createStore(database.address());
    Store store;
    store.open(database.address());
    addTasklist(store, QStringLiteral("before"), QString());
    const auto dropConnections = [&database] {
        PgTest::adminExec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1' "
                                         "AND pid <> pg_backend_pid()")
                              .arg(database.name()));
    };
    // A read, then a write in a transaction: each fails with the reason, and
    // the action after it works on a new connection.
    dropConnections();
    try {
        loadTasklists(store);
        QFAIL("a read on a lost connection passed");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(QLatin1String("was lost")), qPrintable(error.message()));
    }
    QCOMPARE(loadTasklists(store).size(), 1);

    dropConnections();
    QVERIFY_THROWS_EXCEPTION(StoreError, addTasklist(store, QStringLiteral("lost"), QString()));
    addTasklist(store, QStringLiteral("after"), QString());
    QCOMPARE(loadTasklists(store).size(), 2);

    // Every statement has its limit, also on the connection made again; long
    // work a longer one, and the normal one after it.
    const auto limit = [&store] {
        QSqlQuery query = store.prepare(QStringLiteral("SELECT current_setting('statement_timeout')"));
        Store::exec(query);
        return query.next() ? query.value(0).toString() : QString();
    };
    QCOMPARE(limit(), QStringLiteral("75s"));
    store.withLongStatements([&] { QCOMPARE(limit(), QStringLiteral("30min")); });
    QCOMPARE(limit(), QStringLiteral("75s"));
}

// A database set read-only, or a role that may only read: what only reads
// (--last, --list, --version, a window) opens it, everything else is refused
// with the reason, and every write fails with one sentence saying so.
void TestStoreBackends::readOnlyStoreIsReadAndRefusesWritesInOneSentence_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("cause");
    QTest::newRow("database") << "database"
                              << "default_transaction_read_only";
    QTest::newRow("role") << "role"
                          << "the role lacks the right to tasklog (INSERT) and 17 more";
    QTest::newRow("turned read-only while open") << "session"
                                                 << "default_transaction_read_only";
}

void TestStoreBackends::readOnlyStoreIsReadAndRefusesWritesInOneSentence()
{
    QFETCH(QString, kind);
    QFETCH(QString, cause);
    REQUIRE_PG_SERVER();
    std::unique_ptr<PgTest::Role> role;
    if (kind == QLatin1String("role"))
        role = std::make_unique<PgTest::Role>(QStringLiteral("pw"));
    TestDatabase database;
    createStore(database.address());
    int tasklistid = 0;
    qint64 requestid = 0;
    {
        Store store;
        store.open(database.address());
        tasklistid = addTasklist(store, QStringLiteral("Nightly"), QString(), QStringLiteral("db01")).id;
        const TaskRow task = addTask(store, tasklistid, QStringLiteral("/u01/users01.dbf"), 0, 0, 8192, 0);
        const QDateTime start(QDate(2026, 3, 1), QTime(2, 0));
        storeTaskLog(store, {task.id, tasklistid, "DBVERIFY - Verification complete\n", start, start.addSecs(5), 5000});
        requestid = requestRuns(store, {{task.id, tasklistid}}, QStringLiteral("db01"), 0).value(0);
    }
    QString address = database.address();
    if (kind == QLatin1String("database")) {
        PgTest::adminExec(
            QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = on").arg(database.name()));
    } else if (role) {
        PgTest::adminExec(
            QStringLiteral("GRANT SELECT ON tasklist, task, tasklog, tasklastrun, scheduleclaim, taskclaim, "
                           "runrequest, hostservice, logblock, badblock, sectioncheck, missedrun, kestrix_schema TO %1")
                .arg(role->name()),
            database.name());
        address = PgTest::address(database.name(), role->name());
    }
    const QString shown = StoreAddress::parse(address).display();
    const QString refusal = QStringLiteral("The store %1 is read-only (%2); nothing was changed.").arg(shown, cause);
    const auto refusedInOneSentence = [&](const std::function<void()> &write) {
        try {
            write();
            QFAIL("a write to a read-only store passed");
        } catch (const StoreError &error) {
            QCOMPARE(error.message(), refusal);
        }
    };

    Store store;
    if (kind == QLatin1String("session")) {
        store.open(address);
        store.execute(QStringLiteral("SET default_transaction_read_only = on"));
        QVERIFY(!store.isReadOnly());
    } else {
        try {
            store.open(address);
            QFAIL("a read-only store was opened for checks");
        } catch (const StoreError &error) {
            const QString reason =
                role ? QStringLiteral("cannot be written: the role lacks the right to tasklog (INSERT)")
                     : QStringLiteral("is read-only (%1)").arg(cause);
            QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
        }
        store.open(address, SchemaPlan::current(), {}, StoreAccess::ReadIfReadOnly);
        QVERIFY(store.isReadOnly());
        QCOMPARE(store.readOnlyCause(), cause);
    }
    QCOMPARE(loadTasklists(store).size(), 1);
    QCOMPARE(loadLastResults(store, std::nullopt).size(), 1);
    // A write in a transaction, one of its own, and a single statement.
    refusedInOneSentence([&] { addTasklist(store, QStringLiteral("more"), QString()); });
    refusedInOneSentence([&] { removeRunRequest(store, requestid); });
    refusedInOneSentence([&] { markServiceAlive(store, QStringLiteral("db01"), QStringLiteral("me"), 0); });
    if (kind == QLatin1String("session"))
        return;
    QCOMPARE(count(database.address(), "tasklist"), 1);
    QCOMPARE(count(database.address(), "runrequest"), 1);

    // The runner: reports read it, runs are refused with the reason.
    const RunResult last =
        runRunner({QStringLiteral("--store"), address, QStringLiteral("--last"), QStringLiteral("--all")});
    // Its old incomplete check leaves the tasklist uncovered: a warning, and nothing else.
    const QStringList errLines = last.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const bool onlyWarnings = std::all_of(errLines.cbegin(), errLines.cend(), [](const QString &line) {
        return line.startsWith(QLatin1String("kestrix-run: warning: Nightly: "));
    });
    QVERIFY2(last.out.contains(QLatin1String("users01.dbf: Incomplete")) && onlyWarnings,
             qPrintable(last.out + last.err));
    const RunResult version = runRunner({QStringLiteral("--store"), address, QStringLiteral("--version")});
    QVERIFY2(version.out.contains(QStringLiteral("read-only: ") + cause), qPrintable(version.out + version.err));
    const RunResult run = runRunner({QStringLiteral("--store"), address, QStringLiteral("--all")});
    QCOMPARE(run.status, 3);
    QVERIFY2(run.err.contains(role ? QStringLiteral("the role lacks the right to tasklog (INSERT)")
                                   : QStringLiteral("is read-only (%1)").arg(cause)),
             qPrintable(run.err));
}

// Without sslmode the server's certificate is checked, by the name in the
// address; a failed check is one sentence saying what to do; a connection
// that goes unchecked says so.
void TestStoreBackends::serverIsVerifiedUnlessTheAddressSaysOtherwise_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected"); // the protection, or the refusal
    QTest::addColumn<bool>("exposed");
    const QString fix = QStringLiteral(
        "put the certificate of the CA that signed the server's certificate into that file, or name the file "
        "holding it with sslrootcert= in the address.");
    QTest::newRow("by name") << "name"
                             << "sslrootcert=$CA"
                             << "encrypted, server verified" << false;
    QTest::newRow("another CA") << "name"
                                << "sslrootcert=$OTHERCA"
                                << "The server's certificate of the store $STORE could not be verified against "
                                   "$OTHERCA; "
                                       + fix
                                << false;
    QTest::newRow("no root.crt") << "name"
                                 << ""
                                 << "The server's certificate of the store $STORE could not be verified: there is "
                                    "no file $HOME/.postgresql/root.crt to verify it against; "
                                        + fix
                                 << false;
    QTest::newRow("a name not in the certificate")
        << "other name"
        << "sslrootcert=$CA"
        << "The server's certificate of the store $STORE is not made out for the host name kestrix-other-db; give the "
           "server in the address by a name that its certificate holds."
        << false;
    QTest::newRow("verify-ca") << "other name"
                               << "sslmode=verify-ca&sslrootcert=$CA"
                               << "encrypted, server not verified" << true;
    QTest::newRow("require") << "name"
                             << "sslmode=require"
                             << "encrypted, server not verified" << true;
    QTest::newRow("disable") << "name"
                             << "sslmode=disable"
                             << "not encrypted" << true;
    QTest::newRow("this machine") << "loopback"
                                  << ""
                                  << "encrypted, server not verified" << false;
}

void TestStoreBackends::serverIsVerifiedUnlessTheAddressSaysOtherwise()
{
    QFETCH(QString, host);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    QFETCH(bool, exposed);
    REQUIRE_PG_SERVER();
    TestDatabase database;
    createStore(database.address());
    const QString address = tlsAddress(database.name(), host, query);
    expected.replace(QStringLiteral("$STORE"), StoreAddress::parse(address).display())
        .replace(QStringLiteral("$OTHERCA"), PgTest::otherCaFile())
        .replace(QStringLiteral("$HOME"), QDir::homePath());
    Store store;
    try {
        store.open(address);
    } catch (const StoreError &error) {
        QCOMPARE(error.message(), expected);
        return;
    }
    QCOMPARE(store.protection().text(), expected);
    QCOMPARE(store.protection().exposed(), exposed);
}

// A service whose store could be read or posed as on the network says so as
// it starts.
void TestStoreBackends::serviceWarnsOfAServerItDoesNotVerify_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("warning"); // empty: none
    QTest::newRow("verified") << "name"
                              << "sslrootcert=$CA"
                              << "";
    QTest::newRow("this machine") << "loopback"
                                  << "sslmode=disable"
                                  << "";
    QTest::newRow("require") << "name"
                             << "sslmode=require"
                             << "kestrix-run: warning: The connection to the store is encrypted, server not verified "
                                "(sslmode=require): whoever is on the network between this host and the server can "
                                "pose as the store's server; an address without sslmode checks the server's "
                                "certificate.\n";
    QTest::newRow("disable") << "name"
                             << "sslmode=disable"
                             << "kestrix-run: warning: The connection to the store is not encrypted (sslmode=disable): "
                                "whoever is on the network between this host and the server can read and change what "
                                "goes to and from the store; an address without sslmode checks the server's "
                                "certificate.\n";
}

void TestStoreBackends::serviceWarnsOfAServerItDoesNotVerify()
{
    QFETCH(QString, host);
    QFETCH(QString, query);
    QFETCH(QString, warning);
    REQUIRE_PG_SERVER();
    TestDatabase database;
    createStore(database.address());
    const QString err = serviceStartLines(tlsAddress(database.name(), host, query));
    QVERIFY2(err.contains(QLatin1String("service started")), qPrintable(err));
    if (warning.isEmpty())
        QVERIFY2(!err.contains(QLatin1String("warning")), qPrintable(err));
    else
        QVERIFY2(err.contains(warning), qPrintable(err));
}

// The warnings of Qt's SQL layer about a connection that went away are no
// lines of the service's log: it says in its own words what failed.
void TestStoreBackends::serviceWritesOnlyItsOwnLinesWhileTheStoreIsAway()
{
    REQUIRE_PG_SERVER();
    TestDatabase database;
    createStore(database.address());
    QTemporaryDir folder;
    TaskRow task;
    {
        Store store;
        store.open(database.address());
        const int list = addTasklist(store, QStringLiteral("db01 files"), QString(), QStringLiteral("db01")).id;
        const QString file = makeDatafile(folder.filePath(QStringLiteral("users01.dbf")), 20);
        task = addTask(store, list, file, 0, 0, 8192, QFileInfo(file).size());
    }
    writeFile(folder.filePath(QStringLiteral("config/zizudove/Kestrix.conf")),
              "[General]\ndbvfilename=" + standInProgram().toUtf8() + "\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    QProcess service;
    service.setProcessEnvironment(environment);
    service.setReadChannel(QProcess::StandardError);
    service.start(runnerPath(),
                  {QStringLiteral("--program-dir"), folder.path(), QStringLiteral("--service"),
                   QStringLiteral("--host"), QStringLiteral("db01"), QStringLiteral("--store"), database.address()});
    const auto stop = qScopeGuard([&] {
        if (service.state() != QProcess::NotRunning)
            service.kill();
        service.waitForFinished(10000);
    });
    QString err;
    const auto waitFor = [&](const QString &text, qsizetype from) {
        while (err.indexOf(text, from) < 0 && service.waitForReadyRead(60000))
            err += QString::fromUtf8(service.readAllStandardError());
        return err.indexOf(text, from) >= 0;
    };
    const auto allowConnections = [&](bool allow) {
        PgTest::adminExec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS %2")
                              .arg(database.name(), allow ? QLatin1String("true") : QLatin1String("false")));
        PgTest::adminExec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1' "
                                         "AND pid <> pg_backend_pid()")
                              .arg(database.name()));
    };
    QVERIFY2(waitFor(QStringLiteral("service started"), 0), qPrintable(err));

    // Refused for a while, then dropped while it was idle: each time it says
    // so and goes on once the store is back.
    for (const bool refused : {true, false}) {
        const qsizetype from = err.size();
        allowConnections(!refused);
        QVERIFY2(waitFor(QStringLiteral("the runs asked for could not be read: "), from), qPrintable(err));
        allowConnections(true);
        Store window;
        window.open(database.address());
        requestRuns(window, {{task.id, task.tasklistid}}, QStringLiteral("db01"), 0);
        QVERIFY2(waitFor(QStringLiteral("users01.dbf: Clean"), from), qPrintable(err));
    }
    ::kill(pid_t(service.processId()), SIGTERM);
    QVERIFY(service.waitForFinished(60000));
    err += QString::fromUtf8(service.readAllStandardError());
    for (const QString &line : err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        QVERIFY2(line.startsWith(QLatin1String("kestrix-run: ")), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestStoreBackends)
// A store on a thread of its own (the run queue's writer) beside the
// window's: its statements run on its own connection, and nothing looks at
// the other thread's, which Qt would warn of in every service log.
namespace {
QMutex seenMutex;
QStringList seenWarnings;
void keepWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg) {
        const QMutexLocker lock(&seenMutex);
        seenWarnings << message;
    }
}
} // namespace

void TestStoreBackends::storesOnTwoThreadsKeepToTheirOwn()
{
    REQUIRE_PG_SERVER();
    TestDatabase database;
    createStore(database.address());
    Store window;
    window.open(database.address());
    const TasklistRow tasklist = addTasklist(window, QStringLiteral("L"), QString());
    const TaskRow task = addTask(window, tasklist.id, QStringLiteral("/u02/oradata/users01.dbf"), 1, 0, 8192, 0);
    const QtMessageHandler before = qInstallMessageHandler(keepWarning);
    const auto restore = qScopeGuard([before] { qInstallMessageHandler(before); });
    QString failure;
    std::optional<TaskLogKey> stored;
    std::unique_ptr<QThread> writer(QThread::create([&] {
        try {
            Store own;
            own.open(database.address());
            TaskLogRecord log{
                task.id, tasklist.id, "DBVERIFY - Verification complete\n", QDateTime::currentDateTime(), QDateTime(),
                0};
            stored = storeEndedRunLog(own, log, QString());
            QVERIFY(!claimTask(own, task.id, tasklist.id, QStringLiteral("writer"), 0));
            releaseTaskClaim(own, task.id, tasklist.id, QStringLiteral("writer"));
        } catch (const KestrixError &error) {
            failure = error.message();
        }
    }));
    writer->start();
    QVERIFY(writer->wait(60000));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(stored);
    const QMutexLocker lock(&seenMutex);
    QVERIFY2(seenWarnings.isEmpty(), qPrintable(seenWarnings.join(QLatin1Char('\n'))));
}

#include "test_storebackends.moc"
