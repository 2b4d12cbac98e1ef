// The periodic log file of one hour holding 1,000 logs, out of a store of
// 1,000,000 logs, beside a bare indexed query reading the same rows. For the
// difference: the file's own query with nothing written, and the file's bytes
// written as they are. Prints the figures and the query plan; asserts nothing
// about time.
#include "core/common/datetimetext.h"
#include "core/schedule/logfile.h"
#include "core/store/store.h"
#include "core/store/tasklogs.h"
#include "support/core/benchline.h"
#include "support/core/coreenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

// The counts are tied together: 1,000,000 logs at 1,000 an hour fill 1,000 hours, and with 100
// tasks taking turns each hour holds 10 logs of each task.
constexpr int TotalLogs = 1'000'000;
constexpr int LogsPerHour = 1'000;
constexpr int Tasks = 100;
constexpr int Rounds = 30;

// Hour 0 of the store. In a zone whose offset stays the same, the 1,000 hours run from here to 11
// February, 16:00, and the hour measured is 21 January, 19:00 to 20:00.
const QDateTime First(QDate(2026, 1, 1), QTime(0, 0));

// Output shaped like a clean check's.
QByteArray checkOutput(int task)
{
    QByteArray text = "DBVERIFY: Release 19.0.0.0.0 - Production\r\n\r\n"
                      "DBVERIFY - Verification starting : FILE = /u01/oradata/file" +
                      QByteArray::number(task) + ".dbf\r\n\r\nDBVERIFY - Verification complete\r\n\r\n";
    for (const char *label : {"Total Pages Examined         : 4000", "Total Pages Processed (Data) : 2210",
                              "Total Pages Failing   (Data) : 0", "Total Pages Processed (Index): 880",
                              "Total Pages Failing   (Index): 0", "Total Pages Processed (Other): 610",
                              "Total Pages Processed (Seg)  : 0", "Total Pages Failing   (Seg)  : 0",
                              "Total Pages Empty            : 300", "Total Pages Marked Corrupt   : 0",
                              "Total Pages Influx           : 0", "Highest block SCN            : 1438802 (0.1438802)"})
        text += QByteArray(label) + "\r\n";
    return text;
}

// A failed statement ends the whole process, so no figure is ever taken from a half-made store.
void sql(const Store &store, const QString &statement)
{
    QSqlQuery query(store.db());
    if (!query.exec(statement))
        qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
}

// The minimum drops the rounds that other work on the machine slowed down. The list must not be
// empty, as the result of the search is dereferenced.
qint64 best(const QList<qint64> &times)
{
    return *std::min_element(times.cbegin(), times.cend());
}

} // namespace

class BenchLogFile : public QObject {
    Q_OBJECT

private slots:
    void oneHourOutOfAMillionLogs();
};

// Each round times five pieces of work one after another rather than each in a block of its own,
// so a slow spell of the machine falls on all of them. The checks stand outside the timed
// stretches.
void BenchLogFile::oneHourOutOfAMillionLogs()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());

    // The store: logs spread evenly, LogsPerHour to every hour.
    QElapsedTimer timer;
    timer.start();
    // This has to come before the transaction, because SQLite does not let the setting change
    // inside one.
    sql(store, QStringLiteral("PRAGMA synchronous=OFF"));
    // One transaction spans all the inserts. Outside it SQLite would commit after each of the
    // million rows, which would take far longer.
    store.transaction([&] {
        QSqlQuery task = store.prepare(QStringLiteral(
            "INSERT INTO task (id, tasklistid, filename, startblock, endblock, blocksize, filesize) "
            "VALUES (?, 1, ?, 0, 0, 8192, 32768000)"));
        for (int id = 0; id < Tasks; ++id) {
            task.bindValue(0, id);
            task.bindValue(1, QStringLiteral("/u01/oradata/file%1.dbf").arg(id));
            Store::exec(task);
        }
        QSqlQuery log = store.prepare(QStringLiteral(
            "INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, endtime, duration) "
            "VALUES (?, ?, 1, ?, ?, ?, 1000)"));
        // 3,600,000 / 1,000 gives 3,600 ms between logs. LogsPerHour has to divide the hour
        // exactly: 7,000 would give 514 ms and so about 7,003 logs an hour, and the row counts
        // checked below would no longer match.
        const qint64 stepMs = 3'600'000 / LogsPerHour;
        // The texts are built once per task and shared by its 10,000 logs.
        QList<QByteArray> outputs;
        for (int id = 0; id < Tasks; ++id)
            outputs << checkOutput(id);
        for (int i = 0; i < TotalLogs; ++i) {
            // A log ends 1 s after it begins, well within the 3.6 s step, so it ends in the hour
            // it began in. Log 499,000 begins as the measured hour opens and ends 1 s into it; log
            // 499,999 ends 2.6 s before it closes; log 498,999 ended 2.6 s before it opened. That
            // makes exactly 1,000 logs by end time.
            const QDateTime begin = First.addMSecs(stepMs * i);
            log.bindValue(0, i);
            log.bindValue(1, i % Tasks);
            log.bindValue(2, outputs.at(i % Tasks));
            log.bindValue(3, toStoreTime(begin));
            log.bindValue(4, toStoreTime(begin.addMSecs(1000)));
            Store::exec(log);
        }
    });
    // Gathers the statistics SQLite's planner chooses indexes by, so it must follow the inserts
    // and precede the queries.
    sql(store, QStringLiteral("ANALYZE"));
    std::printf("store of %d logs made in %lld ms (%.0f MB)\n", TotalLogs, timer.elapsed(),
                double(QFile(env.storePath()).size()) / 1e6);

    // An hour in the middle of the store.
    const QDateTime due = First.addSecs(3600 * (TotalLogs / LogsPerHour / 2));
    const QDateTime start = due.addSecs(-3600);

    // The query is planned but not run, so 'x' and 'y' can stand where times would. Column 3 of
    // each plan row is the readable description.
    QSqlQuery plan(store.db());
    QVERIFY(plan.exec(QStringLiteral(
        "EXPLAIN QUERY PLAN SELECT l.begintime, l.endtime, l.content, t.id IS NOT NULL, t.filename, t.blocksize "
        "FROM tasklog l LEFT JOIN task t ON t.id=l.taskid AND t.tasklistid=l.tasklistid "
        "WHERE l.endtime>='x' AND l.endtime<'y' ORDER BY l.endtime")));
    while (plan.next())
        std::printf("plan: %s\n", qPrintable(plan.value(3).toString()));

    SettingsValues settings;
    settings.enablelog = true;
    settings.logeveryhour = true;
    settings.logfileminute = due.time().minute();
    settings.logfiletype = 1;
    settings.logdir = env.programDir();

    QList<qint64> bare;
    QList<qint64> ownQuery;
    QList<qint64> file;
    QList<qint64> write;
    QList<qint64> empty;
    qint64 rows = 0;
    QString path;
    for (int round = 0; round < Rounds; ++round) {
        timer.restart();
        QSqlQuery query = store.prepare(QStringLiteral(
            "SELECT taskid, tasklistid, begintime, endtime, content FROM tasklog "
            "WHERE endtime>=? AND endtime<? ORDER BY endtime"));
        query.addBindValue(toStoreTime(start));
        query.addBindValue(toStoreTime(due));
        Store::exec(query);
        // Reset each round, so the check after the loop sees the rows of the last round and not
        // the sum of 30.
        rows = 0;
        qint64 bytes = 0;
        while (query.next()) {
            ++rows;
            // Each column is taken out and its size or value added up, so the bare figure includes
            // fetching the data, output text too.
            bytes += query.value(0).toInt() + query.value(1).toInt() + query.value(2).toString().size() +
                     query.value(3).toString().size() + query.value(4).toByteArray().size();
        }
        bare << timer.nsecsElapsed() / 1000;
        QVERIFY(bytes > 0);

        timer.restart();
        // The date and time digits are kept and merely labelled UTC, without conversion: 19:00
        // local becomes 19:00 UTC. The callback does nothing, which leaves the cost of the reading
        // alone.
        const qint64 logs = forEachLogBetween(store, QDateTime(start.date(), start.time(), Qt::UTC),
                                              QDateTime(due.date(), due.time(), Qt::UTC), [](const PeriodLog &) {});
        ownQuery << timer.nsecsElapsed() / 1000;
        QCOMPARE(logs, qint64(LogsPerHour));

        timer.restart();
        path = *GenerateLogFile(store, settings, due);
        file << timer.nsecsElapsed() / 1000;

        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Read before the clock restarts, so that the copy's figure holds writing and no reading.
        const QByteArray content = written.readAll();
        timer.restart();
        QFile copy(path + QStringLiteral(".copy"));
        QVERIFY(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (qsizetype at = 0; at < content.size(); at += 64 * 1024)
            copy.write(content.mid(at, 64 * 1024));
        // Closing flushes what QFile still buffers, so it belongs inside the timed stretch.
        copy.close();
        write << timer.nsecsElapsed() / 1000;

        // The cost of a file as such: an hour after the last log.
        timer.restart();
        // The last log ends just before hour 1,000, so a file due at hour 1,002 covers an hour
        // without logs.
        GenerateLogFile(store, settings, First.addSecs(3600 * (TotalLogs / LogsPerHour + 2)));
        empty << timer.nsecsElapsed() / 1000;
    }
    QCOMPARE(rows, qint64(LogsPerHour));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    // The label is counted to prove that the file really holds all 1,000 logs. The made-up outputs
    // say "FILE =", so they add nothing to the count.
    QCOMPARE(text.count("Filename:   "), qsizetype(LogsPerHour));

    // Times are kept in whole microseconds and divided by 1,000.0 for printing. Each best may come
    // from a different round, so the ratio compares the two fastest runs.
    const qint64 bareUs = best(bare);
    const qint64 fileUs = best(file);
    std::printf("one hour of %lld logs out of %d (best of %d): bare indexed query %.2f ms, log file %.2f ms "
                "(%lld bytes), ratio %.2fx (goal: at most 2x)\n",
                rows, TotalLogs, Rounds, bareUs / 1000.0, fileUs / 1000.0, qint64(text.size()),
                bareUs > 0 ? double(fileUs) / double(bareUs) : 0.0);
    std::printf("of which: the file's query with its tasks, nothing written %.2f ms; the file's bytes written as "
                "they are %.2f ms; a file of an hour without logs %.2f ms\n",
                best(ownQuery) / 1000.0, best(write) / 1000.0, best(empty) / 1000.0);
    benchLine("logfile_ratio", bareUs > 0 ? double(fileUs) / double(bareUs) : 0.0, 2);
}

QTEST_GUILESS_MAIN(BenchLogFile)
#include "bench_logfile.moc"
