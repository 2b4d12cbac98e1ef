// A fleet on one PostgreSQL store: three hosts storing their logs at once
// through the store's code, beside a bare loop of the same inserts in the same
// run; and the History page's first screen on a store of a million logs
// beside its bare indexed query, with the longest pause of the event loop.
// Prints the figures; asserts only that no log was lost or stored twice.
// KESTRIX_BENCH_FLEET_LOGS sets the logs per host (1,000 by default),
// KESTRIX_BENCH_LOGS the logs of the large store (1,000,000).
#include "core/store/history.h"
#include "core/store/store.h"
#include "core/store/storecopy.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"
#include "gui/history/historymodel.h"
#include "support/core/benchline.h"
#include "support/core/pgtest.h"
#include "support/core/storesql.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

int envCount(const char *name, int fallback)
{
    const int n = qEnvironmentVariableIntValue(name);
    return n > 0 ? n : fallback;
}

// A database on the test server holding a new store, dropped with the object.
class FleetDatabase {
public:
    FleetDatabase() : m_address(PgTest::createDatabase()) { createStore(m_address); }
    ~FleetDatabase() { PgTest::dropDatabase(m_address); }
    FleetDatabase(const FleetDatabase &) = delete;
    FleetDatabase &operator=(const FleetDatabase &) = delete;
    QString address() const { return m_address; }
    QString name() const { return QUrl(m_address).path().mid(1); }

private:
    QString m_address;
};

qint64 value(const Store &store, const QString &sql)
{
    QSqlQuery query = store.prepare(sql);
    Store::exec(query);
    return query.next() ? query.value(0).toLongLong() : -1;
}

// Three hosts store perHost logs each at once, through the store's code or
// bare; returns the milliseconds from the start signal to the last host's
// end, after checking that every log is there once.
double storeAtOnce(int perHost, bool bare)
{
    FleetDatabase database;
    Store store;
    store.open(database.address());
    const QStringList hosts{QStringLiteral("db01"), QStringLiteral("db02"), QStringLiteral("db03")};
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const QString &host : hosts) {
        const TasklistRow tasklist = addTasklist(store, host, QString());
        const TaskRow task = addTask(store, tasklist.id, QStringLiteral("/u02/oradata/users01.dbf"), 1, 0, 8192, 0);
        auto writer = std::make_unique<QProcess>();
        writer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer->start(QStringLiteral(KESTRIX_BUILD_DIR "/tests/kestrix-fleetwriter"),
                      {database.address(), host, QString::number(tasklist.id), QString::number(task.id),
                       QString::number(perHost), bare ? QStringLiteral("bare") : QStringLiteral("kestrix")});
        if (!writer->waitForStarted())
            qFatal("kestrix-fleetwriter did not start");
        writers.push_back(std::move(writer));
    }
    for (auto &writer : writers) {
        while (!writer->canReadLine() && writer->state() == QProcess::Running)
            writer->waitForReadyRead(1000);
        if (writer->readLine().trimmed() != "ready")
            qFatal("kestrix-fleetwriter failed before it began");
    }
    QElapsedTimer clock;
    clock.start();
    // Written through at once: QProcess passes on what is written only while
    // it waits on that process, and the hosts would otherwise start one after
    // the other.
    for (auto &writer : writers) {
        writer->write("go\n");
        if (!writer->waitForBytesWritten(10000))
            qFatal("kestrix-fleetwriter took no start signal");
    }
    QList<qint64> own;
    for (auto &writer : writers) {
        if (!writer->waitForFinished(600000) || writer->exitCode() != 0)
            qFatal("kestrix-fleetwriter failed");
        own << writer->readAllStandardOutput().trimmed().split(' ').value(1).toLongLong();
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    std::printf("  %s: the hosts took %lld, %lld and %lld ms\n", bare ? "bare" : "kestrix",
                static_cast<long long>(own.value(0)), static_cast<long long>(own.value(1)),
                static_cast<long long>(own.value(2)));

    // Each host's logs are all there, each once.
    const qint64 expected = qint64(perHost) * hosts.size();
    const qint64 stored = value(store, QStringLiteral("SELECT count(*) FROM tasklog"));
    const qint64 distinct =
        value(store, QStringLiteral("SELECT count(*) FROM (SELECT DISTINCT tasklistid, content FROM tasklog) d"));
    const qint64 fullHosts = value(store, QStringLiteral("SELECT count(*) FROM (SELECT tasklistid FROM tasklog "
                                                         "GROUP BY tasklistid HAVING count(*) = %1) h")
                                              .arg(perHost));
    // Through the store, ids are unique across hosts too; the bare loop gives each host the same ones.
    const qint64 ids = bare ? expected : value(store, QStringLiteral("SELECT count(DISTINCT id) FROM tasklog"));
    if (stored != expected || distinct != expected || fullHosts != hosts.size() || ids != expected)
        qFatal("%s: %lld logs stored, %lld distinct, %lld ids, %lld hosts complete; %lld expected",
               bare ? "bare" : "kestrix", static_cast<long long>(stored), static_cast<long long>(distinct),
               static_cast<long long>(ids), static_cast<long long>(fullHosts), static_cast<long long>(expected));
    return ms;
}

// Runs action from the event loop and serves the loop until done() holds;
// the time it took and the longest stretch the loop did not come round.
struct Measured {
    qint64 totalMs = 0;
    qint64 longestPauseMs = 0;
};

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
        m.longestPauseMs = std::max(m.longestPauseMs, now - last);
        last = now;
        if (done()) {
            m.totalMs = now;
            loop.quit();
        }
    });
    QTimer::singleShot(0, &loop, action);
    clock.start();
    probe.start();
    loop.exec();
    return m;
}

// The best of a few runs of work, in milliseconds: the figure of a warm cache.

// The first page of the history without names, along the time index,
// prepared once.
void bareQuery(QSqlQuery &query)
{
    if (!query.exec())
        qFatal("the bare query failed");
    int read = 0;
    while (query.next()) {
        for (int c = 0; c < 9; ++c)
            query.value(c);
        ++read;
    }
    if (read == 0)
        qFatal("the bare query read nothing");
}

// n logs of six tasks in three tasklists, three minutes apart, written by
// the server itself: mostly clean; every 97th corrupt, every 251st a DBV
// error, every 53rd terminated. The word index is made after the rows.
void fillMillionStore(const QString &address, int n)
{
    execRawSql(address, QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'Nightly'), (2, 'Weekly'), "
                                       "(3, 'Archive')"));
    execRawSql(address, QStringLiteral("INSERT INTO task (id, tasklistid, filename) SELECT t, l, '/u0' || l || "
                                       "'/oradata/users0' || t || '.dbf' FROM generate_series(1, 3) l, "
                                       "generate_series(1, 2) t"));
    execRawSql(address, QStringLiteral("DROP INDEX itasklogwords"));
    QElapsedTimer clock;
    clock.start();
    execRawSql(
        address,
        QStringLiteral(
            "INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, endtime, duration, verdict, badpages, "
            "verdictdetail) SELECT i, 1 + i % 2, 1 + i % 3, convert_to(CASE "
            "WHEN i % 251 = 0 THEN E'\\nDBVERIFY: Release 19.0.0.0.0 - Production\\n\\nDBV-00103: Specified "
            "BLOCKSIZE (8192) differs from actual (16384)\\n' "
            "ELSE E'\\nDBVERIFY: Release 19.0.0.0.0 - Production on Mon Mar 2 01:00:00 2026\\n\\nCopyright (c) 1982, "
            "2019, Oracle and/or its affiliates.  All rights reserved.\\n\\nDBVERIFY - Verification starting : FILE = "
            "/u0' || (1 + i % 3) || '/oradata/PROD/users0' || (1 + i % 2) || E'.dbf\\n\\n' || CASE "
            "WHEN i % 97 = 0 THEN E'Page 17 is marked corrupt\\nCorrupt block relative dba: 0x01000011 (file 4, "
            "block 17)\\n\\n' ELSE '' END || CASE WHEN i % 53 = 0 THEN E'\\r\\n Terminated!' ELSE "
            "E'\\nDBVERIFY - Verification complete\\n\\nTotal Pages Examined         : 65536\\nTotal Pages Processed "
            "(Data) : 40211\\nTotal Pages Failing   (Data) : 0\\nTotal Pages Processed (Index): 11020\\nTotal Pages "
            "Marked Corrupt   : ' || (i % 97 = 0)::int || E'\\nHighest block SCN            : ' || i || "
            "E' (0.' || i || E')\\n' END END, 'UTF8'), "
            "to_char(timestamp '2021-01-01' + i * interval '3 minutes', 'YYYY-MM-DD HH24:MI:SS.MS'), "
            "to_char(timestamp '2021-01-01' + i * interval '3 minutes' + interval '61 seconds', "
            "'YYYY-MM-DD HH24:MI:SS.MS'), 61000, "
            "CASE WHEN i % 251 = 0 THEN 4 WHEN i % 53 = 0 THEN 5 WHEN i % 97 = 0 THEN 2 ELSE 1 END, "
            "(i % 97 = 0)::int, CASE WHEN i % 97 = 0 THEN '17' END FROM generate_series(1, %1) i")
            .arg(n));
    std::printf("%d logs written in %lld ms\n", n, static_cast<long long>(clock.restart()));
    execRawSql(address, QStringLiteral("CREATE INDEX itasklogwords ON tasklog USING gin (tasklog_words(content))"));
    std::printf("word index made in %lld ms\n", static_cast<long long>(clock.restart()));
    const QString database = QUrl(address).path().mid(1);
    PgTest::adminExec(QStringLiteral("VACUUM ANALYZE"), database);
    std::printf("vacuumed and analyzed in %lld ms\n", static_cast<long long>(clock.restart()));
}

} // namespace

class BenchFleet : public QObject {
    Q_OBJECT

private slots:
    void init();
    void threeHostsStoreAtOnce();
    void historyOfAMillionLogs();
};

void BenchFleet::init()
{
    if (const QString reason = PgTest::skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    if (const QString problem = PgTest::unavailable(); !problem.isEmpty())
        QFAIL(qPrintable(problem));
}

void BenchFleet::threeHostsStoreAtOnce()
{
    const int perHost = envCount("KESTRIX_BENCH_FLEET_LOGS", 1000);
    // Alternately, twice each; the best of each counts.
    double bare = std::numeric_limits<double>::max();
    double kestrix = std::numeric_limits<double>::max();
    for (int round = 0; round < 2; ++round) {
        const double b = storeAtOnce(perHost, true);
        const double k = storeAtOnce(perHost, false);
        std::printf("3 hosts x %d logs at once: bare inserts %.0f ms, through the store %.0f ms\n", perHost, b, k);
        bare = std::min(bare, b);
        kestrix = std::min(kestrix, k);
    }
    std::printf("no log lost or stored twice; %.2f ms a log through the store, %.2f ms bare\n",
                kestrix / (3.0 * perHost), bare / (3.0 * perHost));
    benchLine("fleet_store_ratio", kestrix / bare, 2);
}

void BenchFleet::historyOfAMillionLogs()
{
    const int n = envCount("KESTRIX_BENCH_LOGS", 1'000'000);
    FleetDatabase database;
    fillMillionStore(database.address(), n);
    Store store;
    store.open(database.address());

    // The History page's model, opened on the store as the page opens it.
    HistoryModel model(store);
    const auto filled = [&model] { return !model.isSearching() && (model.rowCount() >= 200 || model.atEnd()); };
    qint64 longestPause = 0;
    for (int i = 0; i < 5; ++i) {
        const Measured opened = measure([&] { model.setFilter(HistoryFilter{}); }, filled);
        if (model.rowCount() < HistoryModel::PageRows)
            qFatal("the first screen is not full");
        std::printf("first screen %d: %lld ms, longest pause %lld ms\n", i + 1, static_cast<long long>(opened.totalMs),
                    static_cast<long long>(opened.longestPauseMs));
        longestPause = std::max(longestPause, opened.longestPauseMs);
    }
    const double read =
        bestMs(15, [&] { readHistoryChunk(store, HistoryFilter{}, std::nullopt, HistoryModel::PageRows); });
    QSqlQuery bareFirstPage = store.prepare(
        QStringLiteral("SELECT rowid, begintime, id, taskid, tasklistid, duration, verdict, badpages, verdictdetail "
                       "FROM tasklog ORDER BY begintime DESC, rowid DESC LIMIT %1")
            .arg(HistoryModel::PageRows));
    const double bare = bestMs(15, [&] { bareQuery(bareFirstPage); });
    std::printf("first page of %d logs: %.2f ms, bare indexed query %.2f ms\n", n, read, bare);

    // Searches of the output through the word index.
    for (const char *text : {"DBV-00103", "ORA-99999"}) {
        HistoryFilter filter;
        filter.text = QLatin1String(text);
        const Measured searched = measure([&] { model.setFilter(filter); }, filled);
        std::printf("text \"%s\": %lld rows in %lld ms, longest pause %lld ms\n", text,
                    static_cast<long long>(model.rowCount()), static_cast<long long>(searched.totalMs),
                    static_cast<long long>(searched.longestPauseMs));
    }
    benchLine("fleet_history_ratio", read / bare, 2);
    benchLine("fleet_history_pause_ms", double(longestPause), 50);
}

QTEST_MAIN(BenchFleet)
#include "bench_fleet.moc"
