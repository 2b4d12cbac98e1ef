// The store: opening, versions and upgrades, row ids, transactions and the
// tasklist rows.
#include "core/common/errors.h"
#include "core/store/rowid.h"
#include "core/store/store.h"
#include "core/store/storeinit.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"
#include "support/core/coreenv.h"
#include "support/core/pgtest.h"
#include "support/core/storesql.h"

#include <QFile>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs a statement directly on the store, so a test can set up rows with ids it picks itself or
// change the tables, without going through the tasklist functions.
void execSql(const Store &store, const QString &sql)
{
    store.execute(sql);
}

int count(const Store &store, const QString &sql)
{
    QSqlQuery query = store.prepare(sql);
    Store::exec(query);
    return query.next() ? query.value(0).toInt() : -1;
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills a table first, and the
// test of the same name then runs once per row. The class has no members, and a test that needs a
// store sets up its own environment or temporary directory, so no test depends on another having
// run.
class TestStore : public QObject {
    Q_OBJECT

private slots:
    void rowIdStartsAtMillisecondsSinceMidnight_data();
    void rowIdStartsAtMillisecondsSinceMidnight();
    void rowIdSkipsUsedIds_data();
    void rowIdSkipsUsedIds();
    void idsTakenInTheSameMillisecondDiffer();
    void openRefusesWhatIsNotAStore_data();
    void openRefusesWhatIsNotAStore();
    void storeInitNeverReplacesAStore();
    void schemaIsTheVersionThisProgramWrites();
    void olderStoreIsUpgradedAfterABackup();
    void failedUpgradeChangesNothing();
    void newerStoreIsRefusedUnchanged();
    void transactionRollsBackOnError();
    void tasklistTextIsStoredExactly_data();
    void tasklistTextIsStoredExactly();
    void deleteTasklistTakesItsTasksAndLogsOnly();
    void emptyTasklistsKeepsLogs();
};

// The expected id is the time of day in milliseconds: 08:00:00.005 is 8 * 3,600,000 + 5 =
// 28,800,005, and the last one of a day is 86,400,000 - 1 = 86,399,999.
void TestStore::rowIdStartsAtMillisecondsSinceMidnight_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<int>("id");
    QTest::newRow("midnight") << QTime(0, 0) << 0;
    QTest::newRow("eight") << QTime(8, 0, 0, 5) << 28'800'005;
    QTest::newRow("last millisecond") << QTime(23, 59, 59, 999) << 86'399'999;
}

void TestStore::rowIdStartsAtMillisecondsSinceMidnight()
{
    QFETCH(QTime, time);
    QFETCH(int, id);
    CoreEnv env;
    // The clock is set before the id is asked for, and the tasklist table is still empty, so the
    // start value itself is free and comes back unchanged.
    env.clock.set(QDateTime(QDate(2026, 3, 1), time));
    Store store;
    store.open(env.storePath());
    QCOMPARE(NewRowId(store, RowTable::Tasklist), id);
}

// Ids are searched upwards from the start value and wrap to 0 after 86,399,999, so an id stays
// within the range of one day.
void TestStore::rowIdSkipsUsedIds_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("used");
    QTest::addColumn<int>("expected");
    QTest::newRow("free") << 500 << QList<int>{} << 500;
    QTest::newRow("taken once") << 500 << QList<int>{500} << 501;
    QTest::newRow("run of taken ids") << 500 << QList<int>{500, 501, 502} << 503;
    QTest::newRow("wraps at the end of the day") << 86'399'999 << QList<int>{86'399'999} << 0;
    // Starting at 86,399,998, the search passes that id, 86,399,999 and, after the wrap, 0, and
    // settles on 1.
    QTest::newRow("wraps past taken zero") << 86'399'998 << QList<int>{86'399'998, 86'399'999, 0} << 1;
}

void TestStore::rowIdSkipsUsedIds()
{
    QFETCH(int, start);
    QFETCH(QList<int>, used);
    QFETCH(int, expected);
    // The search takes a predicate that says whether an id is used, so it can be tested against a
    // plain list without a store.
    QCOMPARE(nextFreeRowId(start, [&used](int id) { return used.contains(id); }), expected);
}

void TestStore::idsTakenInTheSameMillisecondDiffer()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    // One frozen clock: every row is made in the same millisecond.
    QSet<int> ids;
    for (int i = 0; i < 5; ++i)
        ids.insert(addTasklist(store, QStringLiteral("list %1").arg(i), QString()).id);
    // A repeated id would collapse in the set and make it smaller than 5; the row count below
    // shows that all five rows were really written.
    QCOMPARE(ids.size(), 5);
    QCOMPARE(count(store, QStringLiteral("SELECT count(*) FROM tasklist")), 5);
}

void TestStore::openRefusesWhatIsNotAStore_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("text file") << "text";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("table missing") << "notable";
    QTest::newRow("directory") << "directory";
    QTest::newRow("a column missing") << "nocolumn";
    QTest::newRow("read-only store") << "readonly";
}

void TestStore::openRefusesWhatIsNotAStore()
{
    QFETCH(QString, kind);
    if (PgTest::isBackend())
        QSKIP("files that are no store; a PostgreSQL database that is none is refused in test_storebackends");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kestrix.db"));
    // The kind "missing" matches no branch, so nothing is created at the path. For "empty" the
    // file is opened for writing and nothing is written, which leaves a file of zero bytes.
    if (kind == QLatin1String("text") || kind == QLatin1String("empty")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 200 repeats of a 22-byte line make 4,400 bytes, longer than the 100-byte header of an
        // SQLite file, so the refusal is not just a matter of a short file.
        if (kind == QLatin1String("text"))
            file.write(QByteArray("tasklist;task;tasklog\n").repeated(200));
    } else if (kind == QLatin1String("notable")) {
        makeStore(path);
        Store store;
        store.open(path);
        execSql(store, QStringLiteral("DROP TABLE tasklog"));
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("kestrix.db")));
    } else if (kind == QLatin1String("nocolumn")) {
        makeVersion1Store(path);
        execRawSql(path, QStringLiteral("ALTER TABLE tasklog DROP COLUMN content"));
    } else if (kind == QLatin1String("readonly")) {
        makeStore(path);
        if (!lockAgainstWriting(path))
            QSKIP("this machine cannot make a file read-only for this user");
    }
    // A failing QVERIFY returns from the function early, so the write lock is lifted by a guard.
    // It is declared after dir and therefore runs before the temporary directory is removed.
    const auto unlock = qScopeGuard([&] {
        if (kind == QLatin1String("readonly"))
            unlockForWriting(path);
    });
    const QByteArray before = fileDigest(path);

    Store store;
    QVERIFY_THROWS_EXCEPTION(StoreError, store.open(path));
    QVERIFY(!store.isOpen());
    // A refused open must leave the path as it was. For "missing" this includes not creating the
    // file, which SQLite does by default when it opens a path that does not exist.
    QCOMPARE(fileDigest(path), before);
    if (kind == QLatin1String("missing"))
        QVERIFY(!QFile::exists(path));
}

void TestStore::storeInitNeverReplacesAStore()
{
    if (PgTest::isBackend())
        QSKIP("the store file of the build; a PostgreSQL store is made in test_storebackends");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kestrix.db"));
    const QString schema = QStringLiteral(KESTRIX_SCHEMA_PATH);
    QCOMPARE(createStoreFromSchema(schema, path, nullptr), StoreInitResult::Created);
    {
        Store store;
        store.open(path);
        addTasklist(store, QStringLiteral("kept"), QString());
        // A store fresh from the schema file already carries the current version, so its first
        // opening calls for no upgrade.
        QCOMPARE(count(store, QStringLiteral("PRAGMA user_version")), SchemaPlan::current().version);
    }
    QCOMPARE(createStoreFromSchema(schema, path, nullptr), StoreInitResult::AlreadyThere);
    Store store;
    store.open(path);
    // value(0) gives a default row when the list is empty, so a lost tasklist fails the comparison
    // instead of reading out of range.
    QCOMPARE(loadTasklists(store).value(0).name, QStringLiteral("kept"));

    QString reason;
    // With no schema to read, the call reports Failed, fills in the reason and leaves no half-made
    // store at the target path.
    QCOMPARE(createStoreFromSchema(dir.filePath(QStringLiteral("no-schema.sql")), dir.filePath(QStringLiteral("b.db")),
                                   &reason),
             StoreInitResult::Failed);
    QVERIFY(!reason.isEmpty());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("b.db"))));
}

void TestStore::schemaIsTheVersionThisProgramWrites()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    QCOMPARE(store.version(), SchemaPlan::current().version);
    QVERIFY(!QFile::exists(env.storePath() + QStringLiteral(".v1.bak")));
}

namespace {
// A plan one version ahead of the store, whose step adds a table and can fail
// half-way.
SchemaPlan nextVersionPlan(bool failHalfWay)
{
    const int next = SchemaPlan::current().version + 1;
    return SchemaPlan{next, {{next, [failHalfWay](const Store &store) {
                                  execSql(store, QStringLiteral("CREATE TABLE added (x INTEGER)"));
                                  execSql(store, QStringLiteral("INSERT INTO tasklist (id, name) VALUES (99, 'z')"));
                                  if (failHalfWay)
                                      throw StoreError(QStringLiteral("step failed"));
                              }}}};
}
} // namespace

void TestStore::olderStoreIsUpgradedAfterABackup()
{
    CoreEnv env;
    {
        Store store;
        store.open(env.storePath());
        addTasklist(store, QStringLiteral("kept"), QString());
    }
    // The digest is taken after the block has ended and its Store is gone, so it describes the
    // file as it rests before the upgrade.
    const QByteArray before = fileDigest(env.storePath());
    const int from = SchemaPlan::current().version;

    Store store;
    store.open(env.storePath(), nextVersionPlan(false));
    QCOMPARE(store.version(), from + 1);
    QCOMPARE(count(store, QStringLiteral("SELECT count(*) FROM added")), 0);
    // The two rows are "kept" from before the upgrade and row 99 from the step, so the step ran
    // and the old data survived it.
    QCOMPARE(count(store, QStringLiteral("SELECT count(*) FROM tasklist")), 2);
    if (env.isPostgres()) {
        // No copy: the upgrade is one transaction, changes of tables included.
        QCOMPARE(rawValue(env.storePath(), QStringLiteral("SELECT count(*) FROM kestrix_schema")).toInt(), 1);
        return;
    }
    const QString backup = env.storePath() + QStringLiteral(".v%1.bak").arg(from);
    QCOMPARE(fileDigest(backup), before);

    // The upgraded store opens again without a second upgrade.
    store.close();
    // With the first backup out of the way, a second upgrade would give itself away by writing the
    // file again.
    QVERIFY(QFile::remove(backup));
    store.open(env.storePath(), nextVersionPlan(false));
    QVERIFY(!QFile::exists(backup));
}

void TestStore::failedUpgradeChangesNothing()
{
    CoreEnv env;
    const QByteArray before = fileDigest(env.storePath());
    Store store;
    QVERIFY_THROWS_EXCEPTION(StoreError, store.open(env.storePath(), nextVersionPlan(true)));
    QVERIFY(!store.isOpen());
    QCOMPARE(fileDigest(env.storePath()), before);
    // The same Store object must be usable after a failed open. The default plan accepts the file,
    // so its version was not raised.
    store.open(env.storePath());
    QCOMPARE(store.version(), SchemaPlan::current().version);
    QCOMPARE(count(store, QStringLiteral("SELECT count(*) FROM tasklist")), 0);
    // The table made before the step failed went with it.
    QVERIFY_THROWS_EXCEPTION(StoreError, count(store, QStringLiteral("SELECT count(*) FROM added")));
}

void TestStore::newerStoreIsRefusedUnchanged()
{
    CoreEnv env;
    // The version is raised before the digest is taken, so the comparison below covers only what
    // the refused open does.
    setStoreVersion(env.storePath(), SchemaPlan::current().version + 1);
    const QByteArray before = fileDigest(env.storePath());
    Store store;
    // A try block is used here because the message is checked as well as the type. QFAIL returns
    // from the test and throws nothing, so the catch does not swallow it.
    try {
        store.open(env.storePath());
        QFAIL("a newer store was opened");
    } catch (const StoreError &error) {
        QVERIFY2(error.message().contains(QStringLiteral("newer Kestrix")), qPrintable(error.message()));
    }
    QVERIFY(!store.isOpen());
    QCOMPARE(fileDigest(env.storePath()), before);
    if (env.isPostgres())
        QCOMPARE(rawValue(env.storePath(), QStringLiteral("SELECT version FROM kestrix_schema")).toInt(),
                 SchemaPlan::current().version + 1);
}

void TestStore::transactionRollsBackOnError()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    addTasklist(store, QStringLiteral("before"), QString());
    // The DELETE succeeds and the INSERT then fails on a table that does not exist. Without the
    // rollback the count below would be 0 instead of 1.
    QVERIFY_THROWS_EXCEPTION(StoreError, store.transaction([&] {
        execSql(store, QStringLiteral("DELETE FROM tasklist"));
        execSql(store, QStringLiteral("INSERT INTO nosuchtable VALUES (1)"));
    }));
    QCOMPARE(count(store, QStringLiteral("SELECT count(*) FROM tasklist")), 1);
}

void TestStore::tasklistTextIsStoredExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("quotes") << QStringLiteral("O'Brien's \"main\" list");
    QTest::newRow("percent and underscore") << QStringLiteral("100% _done_");
    // Pasted into a statement unescaped, this text would close the string and drop the task table;
    // the count on task at the end of the test would then throw.
    QTest::newRow("sql") << QStringLiteral("x'); DROP TABLE task; --");
    QTest::newRow("non-ascii") << QStringLiteral("Bücher – Ελληνικά – 数据");
    QTest::newRow("inner control") << QStringLiteral("a\tb");
}

void TestStore::tasklistTextIsStoredExactly()
{
    QFETCH(QString, text);
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    const TasklistRow row = addTasklist(store, text, text);
    QCOMPARE(findTasklist(store, row.id)->name, text);
    // The name is doubled so that the update can be told from the first write: "a\tb" becomes
    // "a\tba\tb". The last argument is empty, and the row read back holds "0000" as its
    // scheduletable.
    updateTasklist(store, row.id, text + text, text, QString());
    const std::optional<TasklistRow> found = findTasklist(store, row.id);
    QCOMPARE(found->name, text + text);
    QCOMPARE(found->description, text);
    QCOMPARE(found->scheduletable, QStringLiteral("0000"));
    QCOMPARE(count(store, QStringLiteral("SELECT count(*) FROM task")), 0);
}

void TestStore::deleteTasklistTakesItsTasksAndLogsOnly()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    execSql(store, QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'a'), (2, 'b')"));
    // Task 7 exists in both tasklists: only the one of tasklist 1 goes.
    execSql(store, QStringLiteral("INSERT INTO task (id, tasklistid, filename) VALUES (7, 1, 'x'), (8, 1, 'y'), "
                                  "(7, 2, 'z')"));
    execSql(store, QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid) VALUES (1, 7, 1), (2, 8, 1), "
                                  "(3, 7, 2)"));
    QVERIFY(deleteTasklist(store, 1));
    QCOMPARE(count(store, QStringLiteral("SELECT count(*) FROM tasklist")), 1);
    // One task in tasklist 2 and one task overall, taken together, mean that none of tasklist 1 is
    // left.
    QCOMPARE(count(store, QStringLiteral("SELECT count(*) FROM task WHERE tasklistid=2")), 1);
    QCOMPARE(count(store, QStringLiteral("SELECT count(*) FROM task")), 1);
    QCOMPARE(count(store, QStringLiteral("SELECT count(*) FROM tasklog")), 1);
    // This reads an id, not a count: the remaining log is number 3, for task 7 of tasklist 2. A
    // delete that matched on taskid alone would have taken it too.
    QCOMPARE(count(store, QStringLiteral("SELECT id FROM tasklog")), 3);

    // An unknown id gives false and leaves the other tasklist in place.
    QVERIFY(!deleteTasklist(store, 99));
    QCOMPARE(count(store, QStringLiteral("SELECT count(*) FROM tasklist")), 1);
}

void TestStore::emptyTasklistsKeepsLogs()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    execSql(store, QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'a'), (2, 'b')"));
    execSql(store, QStringLiteral("INSERT INTO task (id, tasklistid) VALUES (7, 1), (8, 2)"));
    execSql(store, QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid) VALUES (1, 7, 1)"));
    emptyTasklists(store);
    QCOMPARE(count(store, QStringLiteral("SELECT count(*) FROM tasklist")), 0);
    QCOMPARE(count(store, QStringLiteral("SELECT count(*) FROM task")), 0);
    // The log outlives both task 7 and tasklist 1 that it names, unlike in deleteTasklist, which
    // takes the logs along.
    QCOMPARE(count(store, QStringLiteral("SELECT count(*) FROM tasklog")), 1);
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
