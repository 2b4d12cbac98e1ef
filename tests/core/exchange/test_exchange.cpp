// Export from the store and import into it: what is read, new ids, sizes
// from this machine, and imports that end in an error or a cancel.
#include "core/common/errors.h"
#include "core/exchange/exchange.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"
#include "support/core/coreenv.h"
#include "support/core/storesql.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

namespace {

// The block range and block size are fixed. Callers vary only what the tests look at: the id, the
// path and the size. The id stands for the one in the export file, not one the store will use.
ExchangeTask task(int id, const QString &filename, qint64 filesize = 8192)
{
    ExchangeTask t;
    t.id = id;
    t.filename = filename;
    t.startblock = 2;
    t.endblock = 90;
    t.blocksize = 8192;
    t.filesize = filesize;
    return t;
}

// The description is derived from the name, so tasklists with different names also differ in their
// description.
ExchangeTasklist tasklist(int id, const QString &name, const QList<ExchangeTask> &tasks)
{
    ExchangeTasklist t;
    t.id = id;
    t.name = name;
    t.scheduletable = QStringLiteral("3101");
    t.description = name + QStringLiteral(" checks");
    t.tasks = tasks;
    return t;
}

// Tasklists with n tasks each, paths /<list>/<n>.
QList<ExchangeTasklist> manyTasks(int lists, int perList)
{
    // Task ids start again at 1 in each list, while the number in the path starts at 0:
    // "/l1/5.dbf" is the sixth task of the second list and has id 6. The repeated ids make an
    // import that took them over collide.
    QList<ExchangeTasklist> result;
    for (int l = 0; l < lists; ++l) {
        QList<ExchangeTask> tasks;
        for (int n = 0; n < perList; ++n)
            tasks << task(n + 1, QStringLiteral("/l%1/%2.dbf").arg(l).arg(n));
        result << tasklist(l + 1, QStringLiteral("list %1").arg(l), tasks);
    }
    return result;
}

// Every tasklist of the store with its tasks, ids left out: what an import must reproduce.
QStringList storeContent(const Store &store)
{
    // A line per tasklist is followed by one indented line per task, in the order the loaders
    // return them, so comparing two results also compares order. Empty fields leave their bars in
    // place: a tasklist with just a name gives "kept||".
    QStringList lines;
    for (const TasklistRow &row : loadTasklists(store)) {
        lines << QStringLiteral("%1|%2|%3").arg(row.name, row.scheduletable, row.description);
        for (const TaskRow &t : loadTasks(store, row.id))
            lines << QStringLiteral("  %1 %2 %3 %4 %5")
                         .arg(t.filename)
                         .arg(t.startblock)
                         .arg(t.endblock)
                         .arg(t.blocksize)
                         .arg(t.filesize);
    }
    return lines;
}

// Reads the first column of each row through a Store of its own, not the one under test. A NULL or
// a value that is not a number comes back as 0.
QList<qint64> column(const QString &storePath, const QString &sql)
{
    Store store;
    store.open(storePath);
    // Declared after the store, so it is destroyed first; a query must not outlive its connection.
    QSqlQuery query = store.prepare(sql);
    Store::exec(query);
    QList<qint64> values;
    while (query.next())
        values << query.value(0).toLongLong();
    return values;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. Each test builds its own CoreEnv, so none relies on rows or files left by
// another.
class TestExchange : public QObject {
    Q_OBJECT

private slots:
    void exportReadsTasklistsThatHaveTasks();
    void storeToFileToStore();
    void importGivesNewIds_data();
    void importGivesNewIds();
    void sizesComeFromThisMachine();
    void failedImportChangesNothing_data();
    void failedImportChangesNothing();
    void cancelChangesNothing();
    void logStoredDuringAFailedImportIsKept();
    void loadingAFile_data();
    void loadingAFile();
    void unreadableFileThrows();
    void savingReplacesOrNamesTheCause();
};

void TestExchange::exportReadsTasklistsThatHaveTasks()
{
    CoreEnv env;
    // B has no task and must be left out. Task 4 below points to tasklist 99, which does not
    // exist, and must not bring a tasklist into the result.
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name, scheduletable, description) VALUES "
                                            "(20, 'B', '0000', 'no tasks'), (10, 'A', '1611', 'daily')"));
    execSql(env.storePath(), QStringLiteral("INSERT INTO task (id, tasklistid, filename, startblock, endblock, "
                                            "blocksize, filesize) VALUES (9, 10, '/b.dbf', 1, 0, 8192, 5000000000), "
                                            "(3, 10, '/a.dbf', 0, 7, 4096, 1), (4, 99, '/orphan.dbf', 0, 0, 8192, 1)"));
    Store store;
    store.open(env.storePath());
    const QList<ExchangeTasklist> found = exportableTasklists(store);
    // A failed QCOMPARE returns from the test, so checking the size first keeps the index accesses
    // below within range.
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].name, QStringLiteral("A"));
    QCOMPARE(found[0].scheduletable, QStringLiteral("1611"));
    QCOMPARE(found[0].description, QStringLiteral("daily"));
    QCOMPARE(found[0].tasks.size(), 2);
    // Task 9 was inserted before task 3, so this is not insertion order. Order by id and order by
    // path agree here, and the test does not tell them apart.
    QCOMPARE(found[0].tasks[0].filename, QStringLiteral("/a.dbf"));
    QCOMPARE(found[0].tasks[0].endblock, 7);
    // 5000000000 does not fit in 32 bits; it shows that the size is read from the store at full
    // width.
    QCOMPARE(found[0].tasks[1].filesize, 5000000000LL);
}

void TestExchange::storeToFileToStore()
{
    CoreEnv source;
    {
        Store store;
        store.open(source.storePath());
        TasklistWriter lists(store);
        TaskWriter tasks(store);
        const int daily = lists.add(QStringLiteral("Täglich €"), QStringLiteral("1611"), QStringLiteral("users")).id;
        // A name of 30 characters and, further down, a path of 100 must both pass exportLosses()
        // without an entry, as must the umlaut and the euro sign above.
        const int hourly = lists.add(QString(30, QLatin1Char('h')), QStringLiteral("3100"), QString()).id;
        lists.add(QStringLiteral("empty"), NoSchedule, QStringLiteral("stays behind"));
        // These paths must not exist on the machine running the test. For a file it finds, the
        // import stores the real size, and the comparison at the end would fail.
        tasks.add(daily, QStringLiteral("/u01/oradata/users01.dbf"), 0, 0, 8192, 104857600);
        tasks.add(daily, QStringLiteral("/u01/oradata/users02.dbf"), 5, 500, 8192, 2147483647);
        tasks.add(hourly, QStringLiteral("/") + QString(99, QLatin1Char('p')), 1, 0, 16384, 0);
    }
    Store from;
    from.open(source.storePath());
    const QList<ExchangeTasklist> exported = exportableTasklists(from);
    QVERIFY(exportLosses(exported).isEmpty());
    const QByteArray file = writeExportFile(exported);

    CoreEnv target;
    Store to;
    to.open(target.storePath());
    // Occupies a row in the target before the import, to show that existing tasklists stay and
    // that nothing is merged into them.
    execSql(target.storePath(), QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'already here')"));
    const ImportResult read = readExportFile(file);
    QVERIFY(read.ok());
    const ImportOutcome outcome = importTasklists(to, read.tasklists);
    QCOMPARE(outcome.tasklists, 2);
    QCOMPARE(outcome.tasks, 3);
    QVERIFY(!outcome.cancelled);

    QStringList expected = storeContent(from);
    // A tasklist without tasks is not exported, so its line must go from the expected content.
    // NoSchedule appears as "0000" in the store.
    expected.removeAll(QStringLiteral("empty|0000|stays behind"));
    // "3100" is no schedule code (hour code 00): it comes back as no schedule, and the summary says so.
    expected.replaceInStrings(QStringLiteral("|3100|"), QStringLiteral("|0000|"));
    // The note counts records from the header: 1 is the header, 2 and 3 are the two daily tasks,
    // and 4 is the first record of the hourly tasklist.
    QCOMPARE(read.notes, QStringList{QStringLiteral("Tasklist \"%1\" (record 4) is not scheduled: its schedule "
                                                    "\"3100\" is no schedule code.")
                                         .arg(QString(30, QLatin1Char('h')))});
    QCOMPARE(importSummary(outcome, read.notes),
             QStringLiteral("Imported 2 tasklists with 3 tasks. ") + read.notes.first());
    QStringList imported = storeContent(to);
    QCOMPARE(imported.takeFirst(), QStringLiteral("already here||"));
    QCOMPARE(imported, expected);
}

void TestExchange::importGivesNewIds_data()
{
    QTest::addColumn<QTime>("now");
    QTest::addColumn<int>("taken"); // ids from now upward already held by a tasklist and a task
    QTest::addColumn<QList<qint64>>("tasklistIds");
    QTest::addColumn<qint64>("firstTaskId");
    QTest::addColumn<qint64>("lastTaskId");
    // New ids start at the milliseconds since midnight, here 28,800,000. Tasklists and tasks are
    // numbered separately, so both start at the same value, and 3 lists of 100 tasks end at that
    // value plus 299.
    const qint64 eight = 8 * 3'600'000;
    QTest::newRow("all free") << QTime(8, 0) << 0 << QList<qint64>{eight, eight + 1, eight + 2} << eight
                              << eight + 299;
    QTest::newRow("taken ids are stepped over")
        << QTime(8, 0) << 2 << QList<qint64>{eight + 2, eight + 3, eight + 4} << eight + 2 << eight + 301;
    // The day's last id is 86,399,999. From 86,399,900 on, 100 tasks fit before midnight; the
    // other 200 take 0 to 199, so 0 is used as an id too.
    QTest::newRow("wraps at midnight") << QTime(23, 59, 59, 900) << 0
                                       << QList<qint64>{86'399'900, 86'399'901, 86'399'902} << qint64(86'399'900)
                                       << qint64(199);
}

void TestExchange::importGivesNewIds()
{
    QFETCH(QTime, now);
    QFETCH(int, taken);
    QFETCH(QList<qint64>, tasklistIds);
    QFETCH(qint64, firstTaskId);
    QFETCH(qint64, lastTaskId);
    CoreEnv env;
    env.clock.set(QDateTime(QDate(2026, 5, 4), now));
    const int start = int(now.msecsSinceStartOfDay());
    // The name 'old' and the tasklist id 7 mark these rows so that the queries below can leave
    // them out. With taken at 0 nothing is inserted.
    for (int id = start; id < start + taken; ++id) {
        execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name) VALUES (%1, 'old')").arg(id));
        execSql(env.storePath(), QStringLiteral("INSERT INTO task (id, tasklistid) VALUES (%1, 7)").arg(id));
    }
    Store store;
    store.open(env.storePath());
    // The clock stands still: every id is taken in the same millisecond. The
    // file's own ids (1 to 3, 1 to 100) are not used.
    importTasklists(store, manyTasks(3, 100));

    QCOMPARE(column(env.storePath(), QStringLiteral("SELECT id FROM tasklist WHERE name <> 'old' ORDER BY name")),
             tasklistIds);
    // Ordered by insertion, not by id: in the midnight case sorting by id would put 0 first,
    // although the first task got 86,399,900.
    const QList<qint64> taskIds =
        column(env.storePath(), QStringLiteral("SELECT id FROM task WHERE tasklistid <> 7 ORDER BY rowid"));
    QCOMPARE(taskIds.size(), 300);
    QCOMPARE(taskIds.first(), firstTaskId);
    QCOMPARE(taskIds.last(), lastTaskId);
    // A set drops duplicates, so 300 entries mean that no id was given twice.
    QCOMPARE(QSet<qint64>(taskIds.cbegin(), taskIds.cend()).size(), 300);
    // Each tasklist holds its own hundred.
    QCOMPARE(countRows(env.storePath(),
                       QStringLiteral("SELECT count(*) FROM task WHERE tasklistid = %1").arg(tasklistIds[1])),
             100);
}

void TestExchange::sizesComeFromThisMachine()
{
    CoreEnv env;
    const QString small = env.path(QStringLiteral("oradata/small.dbf"));
    QVERIFY(writeFile(small, QByteArray(12345, 'x')));
    // Sparse: beyond what the file's 32-bit field holds, without writing 3 GB.
    const QString big = env.path(QStringLiteral("oradata/big.dbf"));
    QFile bigFile(big);
    QVERIFY(bigFile.open(QIODevice::WriteOnly));
    QVERIFY(bigFile.resize(3'000'000'000LL));
    bigFile.close();
    const QString empty = env.path(QStringLiteral("oradata/empty.dbf"));
    QVERIFY(writeFile(empty, QByteArray()));
    QVERIFY(writeFile(env.path(QStringLiteral("relative.dbf")), QByteArray(10, 'x')));
    // Applies to the whole process and stays in force after this test, so other tests should build
    // their paths with env.path().
    QVERIFY(QDir::setCurrent(env.programDir()));

    Store store;
    store.open(env.storePath());
    // The size given for each task is the one from the export file, and it differs from the real
    // one wherever a file exists. Found files take the real size, even 0 for the empty one instead
    // of 8192. The missing file keeps 777, and the relative path keeps 55 although a 10-byte file
    // of that name was written. The empty path keeps 66.
    importTasklists(store, {tasklist(1, QStringLiteral("L"),
                                     {task(1, small, 8192), task(2, big, 2147483647), task(3, empty, 8192),
                                      task(4, QStringLiteral("/nowhere/gone.dbf"), 777),
                                      task(5, QStringLiteral("relative.dbf"), 55), task(6, QString(), 66)})});
    QCOMPARE(column(env.storePath(), QStringLiteral("SELECT filesize FROM task ORDER BY rowid")),
             (QList<qint64>{12345, 3'000'000'000LL, 0, 777, 55, 66}));
}

void TestExchange::failedImportChangesNothing_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("message");
    // Records: 1 header; list 0 holds 2 to 101, list 1 102 to 201, list 2 202 to 301.
    QTest::newRow("task refused") << "task"
                                  << "NEW.filename = '/l1/5.dbf'"
                                  << "Record 107: refused here";
    // A tasklist has no record of its own in the file, so its failure is reported with the number
    // of its first task.
    QTest::newRow("tasklist refused at its first record") << "tasklist"
                                                          << "NEW.name = 'list 2'"
                                                          << "Record 202: refused here";
}

void TestExchange::failedImportChangesNothing()
{
    QFETCH(QString, table);
    QFETCH(QString, when);
    QFETCH(QString, message);
    CoreEnv env;
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'kept')"));
    execSql(env.storePath(), QStringLiteral("INSERT INTO task (id, tasklistid, filename) VALUES (1, 1, '/k')"));
    // The trigger makes the database itself refuse one chosen row. PostgreSQL needs a separate
    // function and parentheses around the condition; SQLite takes the RAISE in the trigger body.
    if (env.isPostgres()) {
        execSql(env.storePath(), QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                                                "$$BEGIN RAISE EXCEPTION 'refused here'; END$$"));
        execSql(env.storePath(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 FOR EACH ROW WHEN (%2) "
                                                "EXECUTE FUNCTION refuse()")
                                     .arg(table, when));
    } else {
        // ABORT undoes just the failing statement and leaves the transaction open, so the rows
        // inserted earlier go away only if the import rolls back.
        execSql(env.storePath(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 WHEN %2 BEGIN "
                                                "SELECT RAISE(ABORT, 'refused here'); END")
                                     .arg(table, when));
    }
    Store store;
    store.open(env.storePath());
    try {
        importTasklists(store, manyTasks(3, 100));
        QFAIL("the import did not fail");
    } catch (const KestrixError &error) {
        // Only the start is compared, because the database may add text of its own after the
        // refusal.
        QVERIFY2(error.message().startsWith(message), qPrintable(error.message()));
    }
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM tasklist")), 1);
    // Reading through the same store also shows that it can still be used after the failure.
    // Columns the seed rows left out read as empty or 0.
    QCOMPARE(storeContent(store), (QStringList{QStringLiteral("kept||"), QStringLiteral("  /k 0 0 0 0")}));
}

void TestExchange::cancelChangesNothing()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    QList<int> seen;
    // Returning false cancels. The callback is first called with 0, before any task is counted,
    // and goes on until 256 of the 600. A wrong total would cancel at once, and the check of the
    // last value would then fail.
    const ImportOutcome outcome = importTasklists(store, manyTasks(2, 300), [&seen](int done, int total) {
        seen << done;
        return total == 600 && done < 256;
    });
    QVERIFY(outcome.cancelled);
    // Reports what was kept, not how far the import got: 256 tasks had been counted when it was
    // cancelled.
    QCOMPARE(outcome.tasks, 0);
    QCOMPARE(seen.first(), 0);
    QCOMPARE(seen.last(), 256);
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM tasklist")), 0);
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM task")), 0);
}

void TestExchange::logStoredDuringAFailedImportIsKept()
{
    // A run that ends while the import processes events stores its log through
    // the same connection, inside the import's transaction.
    CoreEnv env;
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'running')"));
    execSql(env.storePath(), QStringLiteral("INSERT INTO task (id, tasklistid, filename) VALUES (5, 1, '/r')"));
    Store store;
    store.open(env.storePath());
    bool stored = false;
    const ImportOutcome outcome = importTasklists(store, manyTasks(2, 300), [&](int done, int) {
        // The import must report exactly 128 for the log to be stored; if its step changes so that
        // 128 is skipped, the check of stored fails. The cancel at 384 comes later, so the log is
        // already written when the import is undone.
        if (done == 128) {
            TaskLogRecord log;
            log.taskid = 5;
            log.tasklistid = 1;
            log.content = "DBVERIFY - Verification complete\r\n";
            log.begintime = log.endtime = env.clock.now();
            stored = storeTaskLog(store, log).has_value();
        }
        return done < 384;
    });
    QVERIFY(stored);
    QVERIFY(outcome.cancelled);
    // The log must survive while the imported rows do not: one tasklist and one task remain, those
    // inserted before the import.
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog WHERE taskid = 5")), 1);
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM tasklist")), 1);
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM task")), 1);
}

void TestExchange::loadingAFile_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("kind"); // -1: read fine
    QTest::addColumn<int>("tasks");

    const QByteArray header = TExportRec::header().encode();
    TExportRec rec;
    rec.tasklistid = 4;
    rec.name = QStringLiteral("L");
    rec.filename = QStringLiteral("/a.dbf");
    rec.blocksize = 8192;
    const QByteArray one = header + rec.encode();
    QTest::newRow("a header and one task") << one << qint64(one.size()) << -1 << 1;
    // One byte short, so the last record is incomplete.
    QTest::newRow("damaged") << one << qint64(one.size() - 1) << int(ImportError::Kind::Damaged) << 0;
    // Far beyond what any store holds: refused without being read into memory.
    QTest::newRow("too large") << one << MaxExportFileSize + ExportRecordSize << int(ImportError::Kind::Refused) << 0;
    // The start of the file is judged before its size: the file is over the limit as well, yet the
    // expected kind is NotAnExportFile, not Refused.
    QTest::newRow("too large and no export file")
        << QByteArray("PK\x03\x04") << MaxExportFileSize + 1 << int(ImportError::Kind::NotAnExportFile) << 0;
}

void TestExchange::loadingAFile()
{
    QFETCH(QByteArray, head);
    QFETCH(qint64, size);
    QFETCH(int, kind);
    QFETCH(int, tasks);
    CoreEnv env;
    const QString path = env.path(QStringLiteral("in.vfl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(head);
    // Sets the final length in both directions: it cuts the last byte for the damaged case and
    // extends the oversized ones without writing their content.
    QVERIFY(file.resize(size)); // sparse beyond the head
    file.close();

    const ImportResult result = loadExportFile(path);
    if (kind < 0) {
        QVERIFY(result.ok());
        QCOMPARE(result.tasklists.size(), 1);
        QCOMPARE(result.tasklists[0].tasks.size(), tasks);
        return;
    }
    QVERIFY(!result.ok());
    QVERIFY(result.tasklists.isEmpty());
    QCOMPARE(int(result.error->kind), kind);
}

void TestExchange::unreadableFileThrows()
{
    CoreEnv env;
    // A file that cannot be read, whether missing or a directory, throws. Bad content, by
    // contrast, comes back as an error inside the ImportResult, as in loadingAFile().
    QVERIFY_THROWS_EXCEPTION(KestrixError, loadExportFile(env.path(QStringLiteral("missing.vfl"))));
    QVERIFY_THROWS_EXCEPTION(KestrixError, loadExportFile(env.programDir()));
}

void TestExchange::savingReplacesOrNamesTheCause()
{
    CoreEnv env;
    const QString path = env.path(QStringLiteral("out.vfl"));
    saveExportFile(path, QByteArray(1000, 'a'));
    // Shorter than the first content on purpose: if any of the 1000 old bytes stayed behind the
    // new five, the digest would differ.
    saveExportFile(path, "short");
    QCOMPARE(fileDigest(path), QCryptographicHash::hash("short", QCryptographicHash::Sha256));

    // The folder does not exist and saving must not create it. The message has to name the full
    // path, followed by a colon and the cause.
    const QString nowhere = env.path(QStringLiteral("missing/out.vfl"));
    try {
        saveExportFile(nowhere, "x");
        QFAIL("no error");
    } catch (const KestrixError &error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("Cannot write ") + nowhere + QStringLiteral(": ")),
                 qPrintable(error.message()));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestExchange)
#include "test_exchange.moc"
