// What the store keeps of each run's result: the verdict stored with the log,
// the upgrade that gives older logs theirs, notes added to a log, the latest
// results per task and tasklist, and removing old logs.
#include "core/common/datetimetext.h"
#include "core/common/errors.h"
#include "core/settings/settingsvalues.h"
#include "core/store/schemaplan.h"
#include "core/store/store.h"
#include "core/store/tasklogs.h"
#include "core/tasklogs/retention.h"
#include "support/core/coreenv.h"
#include "support/core/pgtest.h"
#include "support/core/storesql.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

namespace {

// A complete run without findings: the store reads it as verdict 1 with 0 bad pages and no detail.
// The read error test also cuts this text after its first line end, so the start line must stay
// first.
const QByteArray Clean = "DBVERIFY - Verification starting : FILE = /u02/users01.dbf\r\n\r\n"
                         "DBVERIFY - Verification complete\r\n\r\n"
                         "Total Pages Examined         : 12800\r\nTotal Pages Failing   (Data) : 0\r\n"
                         "Total Pages Marked Corrupt   : 0\r\nTotal Pages Influx           : 0\r\n";
// The two page lines agree with the total of 2. A log of this text is expected to carry verdict 2,
// badpages 2 and the page numbers joined as "17,500".
const QByteArray Corrupt = "DBVERIFY - Verification starting : FILE = /u02/users01.dbf\r\n"
                           "Page 17 is marked corrupt\r\nPage 500 is marked corrupt\r\n\r\n"
                           "DBVERIFY - Verification complete\r\n\r\nTotal Pages Marked Corrupt   : 2\r\n"
                           "Total Pages Influx           : 0\r\n";
// The message stands alone, with neither a start nor a completion line, and still gives an Error
// verdict (4). The stored detail is the whole line without its line end, while the verdict's short
// text is only "DBV-00103".
const QByteArray BlockSize = "DBV-00103: Specified BLOCKSIZE (8192) differs from actual (16384)\r\n";
// The run began but has no completion line, which makes it Incomplete (5) with the detail
// "Terminated".
const QByteArray Terminated = "DBVERIFY - Verification starting : FILE = /u02/users01.dbf\r\n\r\n Terminated!\r\n";

// Rows written by hand and the begin times expected back from loadLastRuns both go through this
// conversion, so they compare equal as text.
QString stamp(const QDateTime &time)
{
    return toStoreTime(time);
}

// Runs one statement for its effect. The values are bound by position, so they must stand in the
// order of the question marks in the SQL.
void exec(const Store &store, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query = store.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    Store::exec(query);
}

// Gives the columns of the first row in the order of the SELECT and ignores further rows. Without
// a row the list is empty, so callers read single values with value(0), which then gives an
// invalid QVariant instead of reading past the end.
QVariantList row(const Store &store, const QString &sql)
{
    QSqlQuery query = store.prepare(sql);
    Store::exec(query);
    QVariantList values;
    if (query.next()) {
        for (int i = 0; i < query.record().count(); ++i)
            values << query.value(i);
    }
    return values;
}

// Columns, indexes and their columns of a store's tables, its tables and
// triggers, to compare schemas.
QStringList schemaOf(const QString &path)
{
    // Opening goes through Store, which upgrades an older file first; the caller must have opened
    // or created the file as it wants it compared.
    Store store;
    store.open(path);
    QStringList parts;
    for (const char *table : {"tasklist", "task", "tasklog", "scheduleclaim", "taskclaim"}) {
        QSqlQuery columns = store.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table)));
        Store::exec(columns);
        while (columns.next())
            parts << QStringLiteral("%1.%2 %3 %4")
                         .arg(QLatin1String(table), columns.value(1).toString(), columns.value(2).toString(),
                              columns.value(5).toString());
    }
    // Indexes that SQLite makes itself for primary keys and UNIQUE have no SQL text and are left
    // out. The LIKE gives 1 for an index whose text has a WHERE clause, so a partial index differs
    // from a full one on the same columns.
    QSqlQuery indexes = store.prepare(QStringLiteral(
        "SELECT m.name, m.tbl_name, i.name, m.sql LIKE '%WHERE%' FROM sqlite_master m, pragma_index_info(m.name) i "
        "WHERE m.type='index' AND m.sql IS NOT NULL ORDER BY m.name, i.seqno"));
    Store::exec(indexes);
    while (indexes.next())
        parts << QStringLiteral("index %1 on %2 (%3) partial=%4")
                     .arg(indexes.value(0).toString(), indexes.value(1).toString(), indexes.value(2).toString(),
                          indexes.value(3).toString());
    // Tables and triggers by name: their text differs in layout between the
    // upgrade and the schema script.
    QSqlQuery objects =
        store.prepare(QStringLiteral("SELECT type, name FROM sqlite_master WHERE type IN ('table', 'trigger')"));
    Store::exec(objects);
    while (objects.next())
        parts << objects.value(0).toString() + QLatin1Char(' ') + objects.value(1).toString();
    // Sorting takes the order of creation out of the comparison: a column that stands last in one
    // store and in the middle in the other makes no difference.
    parts.sort();
    return parts;
}

} // namespace

// Tests of what is kept about each run, from upgrade to removal. Each test makes its own CoreEnv
// and store, so none depends on what another left behind. Those that test upgrades prepare the
// file first, because Store::open does the upgrade; the others open a current store and fill it
// through the store functions or with plain INSERTs where they need rows those functions would not
// write. Verdict numbers in the SQL: 1 clean, 2 corrupt, 4 error, 5 incomplete.
class TestResults : public QObject {
    Q_OBJECT

private slots:
    void upgradeGivesEveryLogItsVerdict();
    void failedUpgradeChangesNothing();
    void upgradeReadsVerdictsThatCanChangeAgain();
    void storedLogCarriesItsVerdict();
    void eachWayOfStoringKeepsTheSizeFound();
    void logsOfOneMillisecondTakeTheIdsAfterTheTakenOnes_data();
    void logsOfOneMillisecondTakeTheIdsAfterTheTakenOnes();
    void appendKeepsEveryByte();
    void latestResultsDecideMarks();
    void retention_data();
    void retention();
    void retentionRunsOnceADay();
    void retentionKeepsTheLatestResult();
};

// Fills a version 1 file, which has no verdicts, and lets open() derive them from each log's
// content. The first six logs cover the different readings, the bulk after them makes the upgrade
// go through more than one batch.
void TestResults::upgradeGivesEveryLogItsVerdict()
{
    if (PgTest::isBackend())
        QSKIP("upgrades of the first SQLite stores; a PostgreSQL store starts at a later version");
    CoreEnv env;
    const QString path = env.storePath();
    makeVersion1Store(path);
    // The outputs go in as hex literals, which keep their line ends byte for byte. Log 5 has an
    // empty blob and log 6 no content at all; both must end as Incomplete with the detail
    // "Unknown".
    execRawSql(path, QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, content, begintime) VALUES "
                                    "(1, 1, 1, x'%1', '2026-01-01'), (2, 1, 1, x'%2', '2026-01-02'), "
                                    "(3, 1, 1, x'%3', '2026-01-03'), (4, 1, 1, x'%4', '2026-01-04'), "
                                    "(5, 1, 1, x'', '2026-01-05'), (6, 1, 1, NULL, '2026-01-06')")
                         .arg(QLatin1String(Clean.toHex()), QLatin1String(Corrupt.toHex()),
                              QLatin1String(BlockSize.toHex()), QLatin1String(Terminated.toHex())));
    // More logs than one batch of the upgrade reads.
    execRawSql(path, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 5150) "
                                    "INSERT INTO tasklog (id, taskid, tasklistid, content, begintime) "
                                    "SELECT i, 2, 1, x'%1', '2026-02-01' FROM n")
                         .arg(QLatin1String(Corrupt.toHex())));
    // Taken after the last write and before open(), so it describes exactly the file that the
    // backup must preserve.
    const QByteArray before = fileDigest(path);

    Store store;
    store.open(path);
    QCOMPARE(store.version(), SchemaPlan::current().version);
    // The backup is named after the version the file had before the upgrade and must equal it byte
    // for byte.
    QCOMPARE(fileDigest(path + QStringLiteral(".v1.bak")), before);
    // Verdict, bad pages and detail of logs 1 to 6; log n is at index n - 1.
    const QList<QVariantList> expected{
        {1, 0, QString()}, {2, 2, QStringLiteral("17,500")},
        {4, 0, QStringLiteral("DBV-00103: Specified BLOCKSIZE (8192) differs from actual (16384)")},
        {5, 0, QStringLiteral("Terminated")}, {5, 0, QStringLiteral("Unknown")}, {5, 0, QStringLiteral("Unknown")}};
    for (int id = 1; id <= 6; ++id) {
        QVariantList got = row(store, QStringLiteral("SELECT verdict, badpages, verdictdetail FROM tasklog WHERE id=%1")
                                          .arg(id));
        // The detail column may hold NULL or an empty text for "nothing to tell". As a string both
        // equal the expected QString(), where a NULL variant could differ by its type.
        got[2] = got[2].toString();
        QCOMPARE(got, expected.at(id - 1));
    }
    // Ids 100 to 5150 are 5051 logs, and log 2 has the same content: 5052. A batch left out or cut
    // short would lower this number.
    QCOMPARE(row(store, QStringLiteral("SELECT count(*) FROM tasklog WHERE verdict=2 AND badpages=2")).value(0).toInt(),
             5052);
    QCOMPARE(row(store, QStringLiteral("SELECT count(*) FROM tasklog WHERE verdict IS NULL")).value(0).toInt(), 0);
    // Closed here because schemaOf opens the same file with a Store of its own.
    store.close();

    // The upgraded store is the store this program writes.
    const QString fresh = env.path(QStringLiteral("fresh.db"));
    makeStore(fresh);
    QCOMPARE(schemaOf(path), schemaOf(fresh));
}

// An upgrade is all or nothing. With 6000 logs the failure comes after many verdicts have already
// been written, so the test shows that this earlier work is taken back too.
void TestResults::failedUpgradeChangesNothing()
{
    if (PgTest::isBackend())
        QSKIP("upgrades of the first SQLite stores; a PostgreSQL store starts at a later version");
    CoreEnv env;
    const QString path = env.storePath();
    makeVersion1Store(path);
    execRawSql(path, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
                                    "INSERT INTO tasklog (id, taskid, tasklistid, content, begintime) "
                                    "SELECT i, 1, 1, x'%1', '2026-02-01' FROM n")
                         .arg(QLatin1String(Clean.toHex())));
    // The disk fills up in the second batch of verdicts.
    execRawSql(path, QStringLiteral("CREATE TRIGGER diskfull BEFORE UPDATE ON tasklog WHEN OLD.id = 5500 "
                                    "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
    // The trigger is already part of this digest, so any difference after open() comes from the
    // upgrade.
    const QByteArray before = fileDigest(path);

    Store store;
    try {
        store.open(path);
        // QFAIL ends the test here, so the checks below run only after a StoreError.
        QFAIL("the upgrade went through");
    } catch (const StoreError &error) {
        // The message raised inside SQLite must reach the caller in the StoreError, so the user
        // can learn the cause.
        QVERIFY2(error.message().contains(QStringLiteral("disk is full")), qPrintable(error.message()));
    }
    // A failed open leaves no half-open store behind, and equal bytes mean more than equal rows:
    // no new column and no verdict of the first batch remains.
    QVERIFY(!store.isOpen());
    QCOMPARE(fileDigest(path), before);
    // The version must stay 1, or a later open would take the file for one that needs no verdicts.
    QCOMPARE(rawValue(path, QStringLiteral("PRAGMA user_version")).toInt(), 1);
}

// Logs stored by version 2 whose reading has since changed: a read error in a
// complete run was Clean, a run that never started was Incomplete.
void TestResults::upgradeReadsVerdictsThatCanChangeAgain()
{
    if (PgTest::isBackend())
        QSKIP("upgrades of the first SQLite stores; a PostgreSQL store starts at a later version");
    CoreEnv env;
    const QString path = env.storePath(); // written as this version writes it
    // The start line, the read error, and then everything of Clean after its first line end; the +
    // 2 skips the "\r\n" itself. The run therefore completes with zero corrupt pages, and only the
    // DBV-00102 line tells it from a clean one.
    const QByteArray readError = "DBVERIFY - Verification starting : FILE = /u02/users01.dbf\r\n"
                                 "DBV-00102: File I/O error on FILE (/u02/users01.dbf) during verification read "
                                 "operation (-2)\r\n"
                                 + Clean.mid(Clean.indexOf("\r\n") + 2);
    // There is no DBVERIFY start line here. The second line, which gives the cause, is what the
    // new detail repeats after "Not started: ".
    const QByteArray notStarted = "Error while running /opt/oracle/bin/dbv\r\nThe block size of /u02/users01.dbf is 0.\r\n";
    execRawSql(path, QStringLiteral("INSERT INTO task (id, tasklistid) VALUES (1, 10), (2, 20), (3, 30)"));
    // Logs 4 and 5 contradict their content on purpose: it is the clean output, so reading them
    // again would turn both into 1. Keeping 2 and 4 shows that the upgrade leaves such verdicts
    // alone. They are also older than log 3, which stays the latest of task 3.
    execRawSql(path, QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, verdict, badpages, "
                                    "verdictdetail) VALUES "
                                    "(1, 1, 10, x'%1', '2026-01-01', 1, 0, ''), "
                                    "(2, 2, 20, x'%2', '2026-01-01', 5, 0, 'NotStarted'), "
                                    "(3, 3, 30, x'%3', '2026-01-01', 1, 0, ''), "
                                    // Corruption and errors read then stay as they were stored.
                                    "(4, 3, 30, x'%3', '2025-12-01', 2, 1, '9'), "
                                    "(5, 3, 30, x'%3', '2025-12-02', 4, 0, 'DBV-00100: x')")
                         .arg(QLatin1String(readError.toHex()), QLatin1String(notStarted.toHex()),
                              QLatin1String(Clean.toHex())));
    // As version 2 left it: without what later versions add.
    undoVersion6(path);
    execRawSql(path, QStringLiteral("DROP INDEX itasklogend"));
    execRawSql(path, QStringLiteral("DROP TABLE scheduleclaim"));
    execRawSql(path, QStringLiteral("DROP TABLE taskclaim"));
    // Comes with the removals above: open() goes by this number, so it must match what the file
    // still contains. It also gives the backup its name, ".v2.bak".
    execRawSql(path, QStringLiteral("PRAGMA user_version = 2"));
    const QByteArray before = fileDigest(path);

    Store store;
    store.open(path);
    QCOMPARE(store.version(), SchemaPlan::current().version);
    QCOMPARE(fileDigest(path + QStringLiteral(".v2.bak")), before);
    // Log 1 goes from Clean to Error and log 2 from Incomplete to Error; log 3 is read again with
    // the same result, and logs 4 and 5 are unchanged.
    const QList<QVariantList> expected{
        {4, 0, QStringLiteral("DBV-00102: File I/O error on FILE (/u02/users01.dbf) during verification read "
                              "operation (-2)")},
        {4, 0, QStringLiteral("Not started: The block size of /u02/users01.dbf is 0.")},
        {1, 0, QString()},
        {2, 1, QStringLiteral("9")},
        {4, 0, QStringLiteral("DBV-00100: x")}};
    for (int id = 1; id <= 5; ++id) {
        QVariantList got = row(store, QStringLiteral("SELECT verdict, badpages, verdictdetail FROM tasklog WHERE id=%1")
                                          .arg(id));
        got[2] = got[2].toString();
        QCOMPARE(got, expected.at(id - 1));
    }
    // The marks follow the new verdicts of tasklists 10 and 20. Tasklist 30 has none, because its
    // latest log is the clean one of January and the corrupt and failed ones are from December
    // before it.
    QCOMPARE(loadProblemTasklists(store),
             (QHash<int, Verdict::Kind>{{10, Verdict::Kind::Error}, {20, Verdict::Kind::Error}}));
}

// A log's id starts as the millisecond of the day its run began: 00:00:01 gives 1000, and
// 23:59:59.998 gives 86399998. A day's last id is 86399999, so in the midnight row, where that one
// is taken, the search goes on at 0.
void TestResults::logsOfOneMillisecondTakeTheIdsAfterTheTakenOnes_data()
{
    QTest::addColumn<QTime>("now");
    QTest::addColumn<int>("takenByOther");
    QTest::addColumn<bool>("endsNow");
    QTest::addColumn<QList<int>>("expected");
    // The first two logs get 1000 and 1001. The third finds 1000 to 1002 taken and gets 1003, the
    // fourth 1004.
    QTest::newRow("end given") << QTime(0, 0, 1) << 1002 << false << QList<int>{1000, 1001, 1003, 1004};
    // The other way of storing a log must choose the same ids.
    QTest::newRow("ends now") << QTime(0, 0, 1) << 1002 << true << QList<int>{1000, 1001, 1003, 1004};
    // A run of taken ids that reaches midnight goes on from the day's first id.
    QTest::newRow("at midnight") << QTime(23, 59, 59, 998) << 86'399'999 << false << QList<int>{86'399'998, 0, 1, 2};
}

// Stores four logs that all want the same id, beside one already taken by another log, and follows
// which ids they get.
void TestResults::logsOfOneMillisecondTakeTheIdsAfterTheTakenOnes()
{
    QFETCH(QTime, now);
    QFETCH(int, takenByOther);
    QFETCH(bool, endsNow);
    QFETCH(QList<int>, expected);
    CoreEnv env;
    env.clock.set(QDateTime(QDate(2026, 3, 2), now));
    Store store;
    store.open(env.storePath());
    // The task must exist, because a log is not stored for a task that is gone.
    exec(store, QStringLiteral("INSERT INTO task (id, tasklistid, filename) VALUES (7, 1, '/u02/users01.dbf')"));
    exec(store, QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid) VALUES (%1, 7, 1)").arg(takenByOther));
    // Read once before the loop, so all four runs share the very same millisecond.
    const QDateTime begin = env.clock.now();
    QList<int> ids;
    for (int i = 0; i < 4; ++i) {
        TaskLogRecord log{7, 1, Clean, begin, begin, 0};
        const std::optional<TaskLogKey> key = endsNow ? storeEndedRunLog(store, log) : storeTaskLog(store, log);
        // Without a key there is no id to read, so this check must come before the next line.
        QVERIFY(key);
        ids << key->id;
    }
    QCOMPARE(ids, expected);
    // The four new logs and the one inserted by hand: no id was given twice and no log replaced
    // another.
    QCOMPARE(row(store, QStringLiteral("SELECT count(DISTINCT id) FROM tasklog")).value(0).toInt(), 5);
}

// The record passed in has no verdict; the store reads it from the output while storing, so what
// is in the table cannot depend on the caller.
void TestResults::storedLogCarriesItsVerdict()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    exec(store, QStringLiteral("INSERT INTO task (id, tasklistid, filename) VALUES (7, 1, '/u02/users01.dbf')"));
    const QDateTime begin(QDate(2026, 3, 2), QTime(1, 0));
    const TaskLogRecord log{7, 1, Corrupt, begin, begin.addSecs(5), 5000};

    const std::optional<TaskLogKey> key = storeTaskLog(store, log);
    QVERIFY(key);
    // The returned key names the row just written, and the detail keeps the page numbers that the
    // short text below leaves out.
    QCOMPARE(row(store, QStringLiteral("SELECT id, verdict, badpages, verdictdetail FROM tasklog")),
             (QVariantList{key->id, 2, 2, QStringLiteral("17,500")}));
    const QList<TaskLogEntry> entries = loadTaskLogs(store, 7, 1);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().verdict->text(), QStringLiteral("2 corrupt pages"));

    // A task deleted during its run leaves no log.
    QVERIFY(!storeTaskLog(store, TaskLogRecord{8, 1, Clean, begin, begin, 0}));
    QCOMPARE(row(store, QStringLiteral("SELECT count(*) FROM tasklog")).value(0).toInt(), 1);
}

// Each way a log reaches the store keeps the size its run found; a store of
// version 12 keeps its logs, which found none.
void TestResults::eachWayOfStoringKeepsTheSizeFound()
{
    // The first Store lives in a block of its own, so it is gone before the file is taken back to
    // the older version.
    CoreEnv env;
    {
        Store store;
        store.open(env.storePath());
        exec(store, QStringLiteral("INSERT INTO task (id, tasklistid, filename) VALUES (7, 1, '/u02/users01.dbf')"));
        QVERIFY(storeTaskLog(store, TaskLogRecord{7, 1, Clean, QDateTime(QDate(2026, 3, 1), QTime(1, 0)), {}, 0}));
    }
    // Takes the file back to before version 13; the open that follows must upgrade it again
    // without losing the log.
    undoVersion13(env.storePath());
    Store store;
    store.open(env.storePath());
    QCOMPARE(store.version(), SchemaPlan::current().version);
    // A log stored without a size reads as 0, which stands for "none found".
    QCOMPARE(loadLastRuns(store, 1).value(7).filesize, 0);

    const QDateTime begin(QDate(2026, 3, 2), QTime(1, 0));
    // Each of the three ways gets a size of its own, so a value lost or mixed up between them
    // shows in the list below.
    TaskLogRecord ended{7, 1, Clean, begin, {}, 0, 163840000};
    QVERIFY(storeEndedRunLog(store, ended));
    QVERIFY(storeTaskLog(store, TaskLogRecord{7, 1, Clean, begin.addSecs(60), begin.addSecs(61), 0, 245760000}));
    const TaskLogRecord delivered{7, 1, Clean, begin.addSecs(120), begin.addSecs(121), 0, 327680000};
    QCOMPARE(deliverTaskLog(store, delivered, QStringLiteral("d1")), DeliveryOutcome::Stored);
    QList<qint64> sizes;
    for (const TaskLogEntry &entry : loadTaskLogs(store, 7, 1))
        sizes << entry.filesize;
    // loadTaskLogs gives the latest run first: the delivered one began 120 seconds after the first
    // of that day, the next 60 seconds after it, and the log from before the upgrade is last.
    QCOMPARE(sizes, (QList<qint64>{327680000, 245760000, 163840000, 0}));
    QCOMPARE(loadLastRuns(store, 1).value(7).filesize, 327680000);
}

// Log content is bytes, not text: neither the old part nor the added one may be converted or cut
// on the way.
void TestResults::appendKeepsEveryByte()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    // The text has 29 bytes, so a length of 30 takes in the literal's closing zero as well.
    // Together with \xff\xfe, which is not valid UTF-8, this catches an append that stops at a
    // zero or decodes the content.
    const QByteArray original("Page 4 \xff\xfe is marked corrupt\r\n", 30);
    exec(store, QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, content) VALUES (1, 7, 1, ?), "
                               "(2, 7, 1, NULL)"),
         {original});
    const QByteArray added("\r\nOn corruption, /bin/page ended with exit code 0\r\nsent \x80\r\n");

    // No task row is added in this test: appending needs only the key of the log itself.
    QVERIFY(appendTaskLogContent(store, {1, 7, 1}, added));
    QVERIFY(appendTaskLogContent(store, {2, 7, 1}, added));
    // There is no log 3, so nothing can be added and the call says so with false.
    QVERIFY(!appendTaskLogContent(store, {3, 7, 1}, added));
    QCOMPARE(readTaskLogContent(store, {1, 7, 1}), std::optional<QByteArray>(original + added));
    // In SQL, joining anything to NULL gives NULL, so content that is missing has to count as
    // empty for the note to survive.
    QCOMPARE(readTaskLogContent(store, {2, 7, 1}), std::optional<QByteArray>(added));
}

// A tasklist's mark comes from the latest log of each of its tasks, never from older ones, and the
// worst of those decides.
void TestResults::latestResultsDecideMarks()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    // Task ids repeat between tasklists, so a task is known only by both numbers together.
    exec(store, QStringLiteral("INSERT INTO task (id, tasklistid) VALUES (1, 10), (2, 10), (1, 20), (3, 30), "
                               "(4, 40), (5, 40), (6, 50)"));
    // (id, task, tasklist, begintime, verdict)
    exec(store, QStringLiteral(
                    "INSERT INTO tasklog (id, taskid, tasklistid, begintime, verdict, badpages, verdictdetail) VALUES "
                    // 10: task 1 was corrupt, its latest run is clean; task 2 stopped with an error
                    "(1, 1, 10, '2026-03-01 01:00:00.000', 2, 3, '7,8,9'), "
                    "(2, 1, 10, '2026-03-02 01:00:00.000', 1, 0, NULL), "
                    "(3, 2, 10, '2026-03-01 02:00:00.000', 4, 0, 'DBV-00100: Specified FILE (x) not accessible'), "
                    // 20: task 1 of another tasklist shares the id; its latest run is corrupt
                    "(4, 1, 20, '2026-03-03 01:00:00.000', 2, 1, '12'), "
                    // 30: two runs begun in the same millisecond: the one stored last is the latest
                    "(6, 3, 30, '2026-03-03 01:00:00.000', 2, 1, '5'), "
                    "(5, 3, 30, '2026-03-03 01:00:00.000', 1, 0, NULL), "
                    // 40: both a corrupt and an error latest result: corrupt is the mark
                    "(7, 4, 40, '2026-03-03 01:00:00.000', 4, 0, 'DBV-00103: x'), "
                    "(8, 5, 40, '2026-03-03 01:00:00.000', 2, 9, NULL), "
                    // 50: a latest log without a verdict marks nothing
                    "(9, 6, 50, '2026-03-03 01:00:00.000', NULL, NULL, NULL)"));

    const QHash<int, Verdict::Kind> marks = loadProblemTasklists(store);
    // Tasklist 30 has no mark although its corrupt log has the higher id: log 5 was inserted after
    // log 6, and the order of storing decides between equal begin times. Ids could not decide it,
    // since they can start again from 0.
    QCOMPARE(marks, (QHash<int, Verdict::Kind>{{10, Verdict::Kind::Error},
                                               {20, Verdict::Kind::Corrupt},
                                               {40, Verdict::Kind::Corrupt}}));

    const QHash<int, LastRun> runs = loadLastRuns(store, 10);
    // Two tasks, not three: task 1 of tasklist 20 must not slip in through its equal id.
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs.value(1).begintime, QStringLiteral("2026-03-02 01:00:00.000"));
    QCOMPARE(runs.value(1).verdict->kind(), Verdict::Kind::Clean);
    // The short text is the message code alone; the stored detail has the full sentence.
    QCOMPARE(runs.value(2).verdict->text(), QStringLiteral("DBV-00100"));
    QCOMPARE(loadLastRuns(store, 30).value(3).verdict->kind(), Verdict::Kind::Clean);
    QVERIFY(!loadLastRuns(store, 50).value(6).verdict);
}

void TestResults::retention_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<bool>("keepCorrupt");
    QTest::addColumn<QList<int>>("kept");

    // Logs 1-4 began 40 days ago (clean, corrupt, error, no verdict), 5 began
    // exactly 10 days ago, 6 today.
    QTest::newRow("0 keeps everything") << 0 << true << QList<int>{1, 2, 3, 4, 5, 6};
    // Keeping corrupt logs also keeps log 4, which has no verdict and so is not known to be free
    // of corruption. Log 5 is exactly as old as the limit and stays; only older ones go.
    QTest::newRow("10 days, corrupt kept") << 10 << true << QList<int>{2, 4, 5, 6};
    // Log 4 gets no protection of its own here and goes with the other three old ones.
    QTest::newRow("10 days, nothing kept") << 10 << false << QList<int>{5, 6};
    QTest::newRow("a year") << 365 << false << QList<int>{1, 2, 3, 4, 5, 6};
}

// All six logs belong to one task whose latest, log 6, began just now. The rule that keeps a
// task's latest log thus never saves an old one here, and only age and verdict decide.
void TestResults::retention()
{
    QFETCH(int, days);
    QFETCH(bool, keepCorrupt);
    QFETCH(QList<int>, kept);
    CoreEnv env;
    const QDateTime now(QDate(2026, 6, 15), QTime(9, 30));
    Store store;
    store.open(env.storePath());
    exec(store,
         QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, begintime, verdict) VALUES "
                        "(1, 1, 1, ?, 1), (2, 1, 1, ?, 2), (3, 1, 1, ?, 4), (4, 1, 1, ?, NULL), (5, 1, 1, ?, 1), "
                        "(6, 1, 1, ?, 1)"),
         {stamp(now.addDays(-40)), stamp(now.addDays(-40)), stamp(now.addDays(-40)), stamp(now.addDays(-40)),
          stamp(now.addDays(-10)), stamp(now)});
    SettingsValues settings;
    settings.keeplogdays = days;
    settings.keepcorruptlogs = keepCorrupt;

    // The return value is the number of logs removed: with 10 days and corrupt logs kept, 4 of the
    // 6 stay and it is 2.
    QCOMPARE(applyLogRetention(store, settings, now), 6 - int(kept.size()));
    QSqlQuery ids = store.prepare(QStringLiteral("SELECT id FROM tasklog ORDER BY id"));
    Store::exec(ids);
    QList<int> left;
    while (ids.next())
        left << ids.value(0).toInt();
    QCOMPARE(left, kept);
}

// What counts is the calendar day, not 24 hours. Starting at 23:50, the call 5 minutes later is
// still on the same day and does nothing; the one 15 minutes later is at 00:05 on the next day and
// runs again.
void TestResults::retentionRunsOnceADay()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    SettingsValues settings;
    settings.keeplogdays = 1;
    const QDateTime start(QDate(2026, 6, 15), QTime(23, 50));
    // Each of these logs is months past the limit, so any run of the retention removes it.
    const auto addOldLog = [&](int id) {
        exec(store, QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, begintime, verdict) "
                                   "VALUES (?, 1, 1, '2026-01-01 00:00:00.000', 1)"),
             {id});
    };

    // The task's latest log is never removed.
    exec(store, QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, begintime, verdict) "
                               "VALUES (100, 1, 1, ?, 1)"),
         {stamp(start)});
    LogRetention retention;
    addOldLog(1);
    QCOMPARE(retention.applyIfDue(store, settings, start), std::optional<int>(1));
    addOldLog(2);
    // nullopt means that it was not due, which is different from a run that removed 0 logs. Log 2
    // is therefore still there for the next call.
    QCOMPARE(retention.applyIfDue(store, settings, start.addSecs(5 * 60)), std::nullopt);
    QCOMPARE(retention.applyIfDue(store, settings, start.addSecs(15 * 60)), std::optional<int>(1));
}

// A corrupt run, then a clean re-check of the repaired file, both older than
// the days kept, corrupt logs kept: the clean one is the latest and stays, so
// the task is not shown corrupt again.
void TestResults::retentionKeepsTheLatestResult()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    // With 14 days kept, the limit is 26 November: every log added below is older, so age alone
    // would remove them all.
    const QDateTime now(QDate(2026, 12, 10), QTime(8, 0));
    exec(store, QStringLiteral("INSERT INTO task (id, tasklistid) VALUES (1, 10), (2, 10), (1, 20)"));
    // A failed QVERIFY in here leaves only the lambda; it marks the test as failed, but the test
    // goes on.
    const auto addLog = [&](int taskid, int tasklistid, const QByteArray &output, const QDateTime &begin) {
        QVERIFY(storeTaskLog(store, TaskLogRecord{taskid, tasklistid, output, begin, begin, 0}));
    };
    addLog(1, 10, Corrupt, QDateTime(QDate(2026, 11, 24), QTime(2, 0)));
    addLog(1, 10, Clean, QDateTime(QDate(2026, 11, 25), QTime(2, 0)));
    // Task 2: only old clean runs; task 1 of tasklist 20 (the same id): an old error.
    addLog(2, 10, Clean, QDateTime(QDate(2026, 11, 1), QTime(2, 0)));
    addLog(2, 10, Clean, QDateTime(QDate(2026, 11, 2), QTime(2, 0)));
    addLog(1, 20, BlockSize, QDateTime(QDate(2026, 11, 3), QTime(2, 0)));
    SettingsValues settings;
    settings.keeplogdays = 14;
    settings.keepcorruptlogs = true;

    // Of five old logs only task 2's run of 1 November goes. The corrupt one is kept by the
    // setting, and those of 25, 2 and 3 November are each the latest of their task.
    QCOMPARE(applyLogRetention(store, settings, now), 1);
    QCOMPARE(loadTaskLogs(store, 1, 10).size(), 2);
    QCOMPARE(loadTaskLogs(store, 2, 10).size(), 1);
    const QHash<int, LastRun> runs = loadLastRuns(store, 10);
    QCOMPARE(runs.value(1).verdict->kind(), Verdict::Kind::Clean);
    QCOMPARE(runs.value(1).begintime, stamp(QDateTime(QDate(2026, 11, 25), QTime(2, 0))));
    QCOMPARE(runs.value(2).begintime, stamp(QDateTime(QDate(2026, 11, 2), QTime(2, 0))));
    QCOMPARE(loadLastRuns(store, 20).value(1).verdict->text(), QStringLiteral("DBV-00103"));
    // Tasklist 10 has no mark although its corrupt log is still stored, and the old error of
    // tasklist 20 is still told.
    QCOMPARE(loadProblemTasklists(store), (QHash<int, Verdict::Kind>{{20, Verdict::Kind::Error}}));

    // Without keeping corrupt logs, the corrupt one goes too; the latest still stays.
    settings.keepcorruptlogs = false;
    // Now the corrupt log of 24 November is removed, the only one left that is not its task's
    // latest.
    QCOMPARE(applyLogRetention(store, settings, now), 1);
    QCOMPARE(loadTaskLogs(store, 1, 10).size(), 1);
    QCOMPARE(loadLastRuns(store, 10).value(1).verdict->kind(), Verdict::Kind::Clean);
}

// The tests need an event loop but no windows, so this main creates only a QCoreApplication. The
// include below it brings in the code moc writes for the Q_OBJECT class, which is needed because
// the class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestResults)
#include "test_results.moc"
