// Results on a large store: reading a verdict from a full-size log, the
// upgrade that reads the verdicts of a million stored logs, and the History
// page opened and filtered on that store beside a bare indexed query, with
// the longest pause of the window's event loop meanwhile. Prints the
// figures; asserts nothing about time. KESTRIX_BENCH_LOGS sets the number of
// logs (1,000,000 by default).
#include "core/common/verdict.h"
#include "core/store/history.h"
#include "core/store/schemaplan.h"
#include "core/store/store.h"
#include "gui/history/historymodel.h"
#include "gui/history/historypanel.h"
#include "support/core/benchline.h"
#include "support/core/storesql.h"
#include "support/gui/dialogs.h"
#include "support/gui/testenv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QAbstractItemView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

namespace {

// The logs of the other verdicts are cut or patched from this text by searching for its wording. A
// change to the completion line, or to the spacing of "Marked Corrupt   : 0", must be repeated in
// those searches, since a replace that finds nothing leaves the log clean without a word.
const QByteArray CleanLog = "\nDBVERIFY: Release 19.0.0.0.0 - Production on Mon Mar 2 01:00:00 2026\n\n"
                            "Copyright (c) 1982, 2019, Oracle and/or its affiliates.  All rights reserved.\n\n"
                            "DBVERIFY - Verification starting : FILE = /u02/oradata/PROD/users01.dbf\n\n\n"
                            "DBVERIFY - Verification complete\n\n"
                            "Total Pages Examined         : 65536\nTotal Pages Processed (Data) : 40211\n"
                            "Total Pages Failing   (Data) : 0\nTotal Pages Processed (Index): 11020\n"
                            "Total Pages Failing   (Index): 0\nTotal Pages Processed (Other): 2954\n"
                            "Total Pages Processed (Seg)  : 1\nTotal Pages Failing   (Seg)  : 0\n"
                            "Total Pages Empty            : 11350\nTotal Pages Marked Corrupt   : 0\n"
                            "Total Pages Influx           : 0\nTotal Pages Encrypted        : 0\n"
                            "Highest block SCN            : 1234 (0.1234)\n";

// An unset or non-numeric variable reads as 0, so it gets the default just as zero or a negative
// number does.
int logCount()
{
    const int n = qEnvironmentVariableIntValue("KESTRIX_BENCH_LOGS");
    return n > 0 ? n : 1'000'000;
}

// Writes the bytes as a blob literal in hex. Line breaks and quotes in a log then need no
// escaping, and the result has no percent sign that a later arg() could take for a place marker.
QString sqlText(const QByteArray &text)
{
    return QStringLiteral("x'%1'").arg(QLatin1String(text.toHex()));
}

// A version-1 store of n logs of six tasks in three tasklists, three minutes
// apart: mostly clean; every 97th corrupt, every 251st a DBV error, every 53rd
// terminated. Written with bulk SQL, without a journal.
void writeVersion1Store(const QString &path, int n)
{
    QFile::remove(path);
    makeVersion1Store(path);
    // The bad-page line and the total are changed together so that the log agrees with itself: one
    // page named, one page counted. The leading line break in the search text ties the match to
    // the start of the completion line.
    const QByteArray corrupt = QByteArray(CleanLog).replace("\nDBVERIFY - Verification complete",
                                                            "Page 17 is marked corrupt\nCorrupt block relative dba: "
                                                            "0x01000011 (file 4, block 17)\n\nDBVERIFY - "
                                                            "Verification complete")
                                   .replace("Marked Corrupt   : 0", "Marked Corrupt   : 1");
    const QByteArray error = "\nDBVERIFY: Release 19.0.0.0.0 - Production\n\n"
                             "DBV-00103: Specified BLOCKSIZE (8192) differs from actual (16384)\n";
    // Cut before the completion line, so that neither that line nor any totals remain, as in a
    // check stopped midway.
    const QByteArray terminated = CleanLog.left(CleanLog.indexOf("DBVERIFY - Verification complete")) + "\r\n Terminated!";
    // The big insert makes ids 0 to n - 1. Log 10 gets task 1 + 10 % 6 = 5 and tasklist 1 + 4 / 2
    // = 3, which agrees with the task rows above it, and begins at 00:30. The first matching CASE
    // wins, so log 24,347 (97 * 251) is corrupt and not an error. Keep the space in "i % 97" and
    // its like: arg() would take "%97" for a place marker, while strftime's "%Y" has no digit and
    // is left alone.
    const QString statements[] = {
        QStringLiteral("PRAGMA journal_mode = OFF"),
        QStringLiteral("PRAGMA synchronous = OFF"),
        QStringLiteral("DROP INDEX ibegintime"),
        QStringLiteral("DROP INDEX itasklogtask"),
        QStringLiteral("BEGIN"),
        QStringLiteral("INSERT INTO tasklist (id, name, scheduletable) VALUES (1, 'Production', '0000'), "
                       "(2, 'Reporting', '0000'), (3, 'Archive', '0000')"),
        QStringLiteral("INSERT INTO task (id, tasklistid, filename, blocksize) VALUES (1, 1, '/u02/system01.dbf', "
                       "8192), (2, 1, '/u02/users01.dbf', 8192), (3, 2, '/u03/rep01.dbf', 8192), "
                       "(4, 2, '/u03/rep02.dbf', 8192), (5, 3, '/u04/arch01.dbf', 8192), (6, 3, '/u04/arch02.dbf', 8192)"),
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, endtime, duration) "
                       "SELECT i, 1 + i % 6, 1 + (i % 6) / 2, CASE WHEN i % 97 = 0 THEN %2 WHEN i % 251 = 0 THEN %3 "
                       "WHEN i % 53 = 0 THEN %4 ELSE %5 END, "
                       "strftime('%Y-%m-%d %H:%M:%S.000', '2021-01-01', '+' || (i * 3) || ' minutes'), "
                       "strftime('%Y-%m-%d %H:%M:%S.000', '2021-01-01', '+' || (i * 3 + 1) || ' minutes'), 60000 "
                       "FROM n")
            .arg(n - 1)
            .arg(sqlText(corrupt), sqlText(error), sqlText(terminated), sqlText(CleanLog)),
        QStringLiteral("COMMIT"),
        QStringLiteral("CREATE INDEX ibegintime ON tasklog (begintime)"),
        QStringLiteral("CREATE INDEX itasklogtask ON tasklog (taskid, tasklistid, begintime)"),
    };
    const QString name = QStringLiteral("bench-writer");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
        QSqlQuery query(db);
        for (const QString &sql : statements) {
            if (!query.exec(sql))
                qFatal("%s: %s", qPrintable(sql.left(80)), qPrintable(query.lastError().text()));
        }
        db.close();
    }
    // The block above has by now destroyed db and query. Qt warns that a connection is still in
    // use if it is removed while either exists.
    QSqlDatabase::removeDatabase(name);
}

// Runs action from the event loop and serves the loop until done() holds;
// the time it took and the longest stretch the loop did not come round.
struct Measured {
    // Taken at the first probe tick that finds done() true, so it is accurate to about a
    // millisecond at best.
    qint64 totalMs = 0;
    // Includes the stretch from the start of the clock to the first tick, and thus the time action
    // itself blocks.
    qint64 longestPauseMs = 0;
};

// A 1 ms timer probes the loop, and whatever holds the loop up shows as a gap between two ticks.
// done() runs on each tick, so it must be cheap, and it must come true in the end, because nothing
// else quits the loop.
Measured measure(const std::function<void()> &action, const std::function<bool()> &done)
{
    Measured m;
    QElapsedTimer clock;
    QEventLoop loop;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    qint64 last = 0;
    QObject::connect(&probe, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.elapsed();
        // Ticks at 10, 11 and 58 ms give a longest pause of 47 ms.
        m.longestPauseMs = std::max(m.longestPauseMs, now - last);
        last = now;
        if (done()) {
            m.totalMs = now;
            loop.quit();
        }
    });
    // Only queued here; it runs inside exec(), after the clock has started, so its own time is
    // counted. It is due at once, ahead of the first probe tick, which matters because done() may
    // still hold from the step before.
    QTimer::singleShot(0, &loop, action);
    clock.start();
    probe.start();
    loop.exec();
    return m;
}

// The best of a few runs of work, in milliseconds: the figure of a warm cache.

// A bare indexed query reading the same log columns, without names.
void bareQuery(const Store &store, const QString &where)
{
    // The condition is pasted in as SQL and a second arg() follows, so it must not contain a place
    // marker such as %2. The limit is the model's own page size, so that both sides read the same
    // number of rows.
    QSqlQuery query = store.prepare(
        QStringLiteral("SELECT rowid, begintime, id, taskid, tasklistid, duration, verdict, badpages, verdictdetail "
                       "FROM tasklog %1 ORDER BY begintime DESC LIMIT %2")
            .arg(where)
            .arg(HistoryModel::PageRows));
    Store::exec(query);
    int read = 0;
    while (query.next()) {
        // Fetches each of the nine selected columns, so that the bare figure includes the cost of
        // reading values. The count must follow the SELECT list.
        for (int c = 0; c < 9; ++c)
            query.value(c);
        ++read;
    }
    // An empty result would make the ratio in report() meaningless.
    if (read == 0)
        qFatal("the bare query read nothing");
}

// The window's figures for a step, then (for an indexed filter) the first
// page as the History page reads it against the bare query, both warm.
void report(const char *what, const Measured &window, const Store &store, const HistoryFilter &filter,
            const QString &bareWhere = {}, bool indexed = true)
{
    std::printf("%-36s window %6lld ms, longest pause %3lld ms", what, static_cast<long long>(window.totalMs),
                static_cast<long long>(window.longestPauseMs));
    if (indexed) {
        // The best of fifteen runs leaves out cold reads and passing load on both sides. A page
        // read in 6 ms against a bare 3 ms prints as 2.0x.
        const double read = bestMs(15, [&] { readHistoryChunk(store, filter, std::nullopt, HistoryModel::PageRows); });
        const double bare = bestMs(15, [&] { bareQuery(store, bareWhere); });
        std::printf(" | first page %5.2f ms, bare query %5.2f ms, %.1fx", read, bare, read / bare);
    }
    std::printf("\n");
}

} // namespace

// Qt Test runs the private slots in the order declared. They share no state, so either can be run
// alone.
class BenchHistory : public QObject {
    Q_OBJECT

private slots:
    void verdictOfAFullLog();
    void millionLogs();
};

void BenchHistory::verdictOfAFullLog()
{
    // A log at the capture limit: bad-page lines up to 10,240 characters.
    QByteArray log = CleanLog.left(CleanLog.indexOf("DBVERIFY - Verification complete"));
    // Each added line has at most 28 characters here, so the loop stops between 10,200 and 10,227,
    // just under the limit. The closing lines are then added on top.
    for (int page = 1; log.size() < 10'240 - 40; ++page)
        log += "Page " + QByteArray::number(page * 7) + " is marked corrupt\n";
    log += "\r\n log file is too big,break!\r\n Terminated!";
    constexpr int Rounds = 20'000;
    QElapsedTimer clock;
    clock.start();
    // Adding up the bad pages uses each result, and the check below shows that the log was really
    // read as one with bad pages.
    qint64 pages = 0;
    for (int i = 0; i < Rounds; ++i)
        pages += Verdict::fromOutput(log).badPages();
    const double us = double(clock.nsecsElapsed()) / Rounds / 1000.0;
    QVERIFY(pages > 0);
    std::printf("verdict of a %lld-character log: %.1f us\n", static_cast<long long>(log.size()), us);
    clock.restart();
    for (int i = 0; i < Rounds; ++i)
        pages += Verdict::fromOutput(CleanLog).badPages();
    std::printf("verdict of a %lld-character clean log: %.1f us\n", static_cast<long long>(CleanLog.size()),
                double(clock.nsecsElapsed()) / Rounds / 1000.0);
}

// One long scenario on one window: each step changes the filters the step before left behind, so
// steps cannot be moved or dropped without checking what the following ones still expect to be
// set.
void BenchHistory::millionLogs()
{
    const int n = logCount();
    TestEnv env;
    QElapsedTimer clock;
    clock.start();
    writeVersion1Store(env.storePath(), n);
    std::printf("version-1 store of %d logs written in %lld ms (%lld MB)\n", n,
                static_cast<long long>(clock.elapsed()),
                static_cast<long long>(QFile(env.storePath()).size() >> 20));

    // Start-up upgrades the store: a backup copy, every verdict, the indexes.
    clock.restart();
    // The store must be complete by now, as the window opens and upgrades it while starting. The
    // time covers the whole start, so the figure per log includes the fixed cost of building the
    // window.
    std::unique_ptr<TFrmVeltrane> window = env.startWindow();
    const qint64 startMs = clock.elapsed();
    QVERIFY(window);
    QCOMPARE(window->store().version(), SchemaPlan::current().version);
    std::printf("start with the upgrade: %lld ms, %.1f us per log\n", static_cast<long long>(startMs),
                double(startMs) * 1000.0 / n);
    QFile::remove(env.storePath() + QStringLiteral(".v1.bak"));

    HistoryPanel *history = window->history();
    HistoryModel *model = history->model();
    // Reaching the end counts as filled too, because a search with fewer than 200 matches, or
    // none, would otherwise never finish. The row counts are therefore checked separately after
    // some steps.
    const auto filled = [model] { return !model->isSearching() && (model->rowCount() >= 200 || model->atEnd()); };
    const Store &store = window->store();
    std::printf("History of %d logs, a page of %d rows:\n", n, HistoryModel::PageRows);

    report("open the History page",
           measure([&] { child<QTabWidget>(window.get(), "PageControl1")->setCurrentWidget(history); }, filled),
           store, model->filter());
    QVERIFY(model->rowCount() >= HistoryModel::PageRows);

    auto *result = child<QComboBox>(window.get(), "CmbHistoryResult");
    // The bare condition restates in SQL what the chosen entry selects. If the entry's meaning
    // changes, this must follow, or the ratio compares two different sets of logs.
    report("Problems only", measure([&] { result->setCurrentText(QStringLiteral("Problems only")); }, filled),
           store, model->filter(), QStringLiteral("WHERE verdict IN (2, 4)"));

    // filled already holds from the step before and would end the measurement at once, so this
    // waits for a second page of rows. The store must have that many problem logs.
    const Measured scrolled = measure([&] { child<QAbstractItemView>(window.get(), "LvHistory")->scrollToBottom(); },
                                      [model] { return model->rowCount() >= 2 * HistoryModel::PageRows; });
    report("scroll to the next page", scrolled, store, model->filter(), {}, false);

    auto *tasklist = child<QComboBox>(window.get(), "CmbHistoryTasklist");
    report("Problems only, one tasklist",
           measure([&] { tasklist->setCurrentText(QStringLiteral("Reporting")); }, filled), store, model->filter(),
           {}, false);

    // Both boxes change within one action, so the figure covers everything the two changes set
    // off. The tasklist goes back to its first entry, as the bare query has no tasklist condition.
    report("Incomplete",
           measure(
               [&] {
                   tasklist->setCurrentIndex(0);
                   result->setCurrentText(QStringLiteral("Incomplete"));
               },
               filled),
           store, model->filter(), QStringLiteral("WHERE verdict = 5"));

    // Archive is the tasklist inserted with id 3, which the bare condition names directly.
    report("one tasklist", measure([&] {
               result->setCurrentIndex(0);
               tasklist->setCurrentText(QStringLiteral("Archive"));
           }, filled),
           store, model->filter(), QStringLiteral("WHERE tasklistid = 3"));

    // A month in the middle of the logs.
    const QDate month = QDate(2021, 1, 1).addDays(qint64(n) * 3 / 2 / 60 / 24);
    // The logs are 3 minutes apart, so the middle lies n * 3 / 2 minutes after the start. For
    // 1,000,000 logs that is 1,041 whole days, 8 November 2023, and the month measured begins on 1
    // November.
    const QDate first(month.year(), month.month(), 1);
    // Times are stored as text that sorts by date, so bare dates work as bounds: "2023-11-30
    // 23:57:00.000" sorts before "2023-12-01". The upper bound is the first day of the next month,
    // excluded.
    const QString bareMonth = QStringLiteral("WHERE begintime >= '%1' AND begintime < '%2'")
                                  .arg(first.toString(Qt::ISODate), first.addMonths(1).toString(Qt::ISODate));
    report("one month",
           measure(
               [&] {
                   tasklist->setCurrentIndex(0);
                   child<QDateEdit>(window.get(), "EdHistoryFrom")->setDate(first);
                   // The page is given the last day of the month itself, 30 November in the
                   // example, where the bare query names the day after.
                   child<QDateEdit>(window.get(), "EdHistoryTo")->setDate(first.addMonths(1).addDays(-1));
                   child<QCheckBox>(window.get(), "CbHistoryFrom")->setChecked(true);
                   child<QCheckBox>(window.get(), "CbHistoryTo")->setChecked(true);
               },
               filled),
           store, model->filter(), bareMonth);

    auto *text = child<QLineEdit>(window.get(), "EdHistoryText");
    // Makes an action for measure(). The text is captured by value because the parameter is gone
    // by the time the action runs. The filter change is called outright, so the search does not
    // depend on what setText() sets off.
    const auto search = [&](const QString &what) {
        return [&, what] {
            text->setText(what);
            history->HistoryFilterChange();
        };
    };
    // With the dates off, and the result and tasklist boxes already back at their first entries,
    // the text searches below cover the whole store.
    child<QCheckBox>(window.get(), "CbHistoryFrom")->setChecked(false);
    child<QCheckBox>(window.get(), "CbHistoryTo")->setChecked(false);
    report("text \"DBV-00103\" (1 log in 251)", measure(search(QStringLiteral("DBV-00103")), filled), store,
           model->filter(), {}, false);
    // Only the error logs contain this code. Leaving out those that are corrupt instead, the 200th
    // is log 50,702, so a smaller KESTRIX_BENCH_LOGS than 50,703 fails here.
    QVERIFY(model->rowCount() >= 200);
    report("text \"users0\" (a word begun, every log)", measure(search(QStringLiteral("users0")), filled), store,
           model->filter(), {}, false);
    QVERIFY(model->rowCount() >= 200);
    report("text \"sers01\" (inside a word, none)", measure(search(QStringLiteral("sers01")), filled), store,
           model->filter(), {}, false);
    // The same file name, users01.dbf, was found by its beginning in the step before; no rows here
    // shows that a match must start at the beginning of a word.
    QCOMPARE(model->rowCount(), 0);
    const Measured nowhere = measure(search(QStringLiteral("ORA-99999")), filled);
    report("text found nowhere", nowhere, store, model->filter(), {}, false);
    QCOMPARE(model->rowCount(), 0);
    benchLine("history_search_ms", double(nowhere.totalMs), 100);
    window->close();
    // The store belongs to the window, so the window goes before the file is removed; some
    // platforms refuse to delete an open file. The references and pointers taken from the window
    // are invalid from here on.
    window.reset();
    QFile::remove(env.storePath());
}

QTEST_MAIN(BenchHistory)
#include "bench_history.moc"
