// The metrics for Prometheus on a store of 10,000 datafiles and 1,000,000
// logs: one exposition against the bare query of the same figures (goal:
// within 2x), and the longest the service's event loop waits while the
// exposition is built, written to its file and served over HTTP (goal: at
// most 16 ms). Prints the figures; asserts nothing about time.
#include "core/metrics/datafilemetrics.h"
#include "core/metrics/metricscollector.h"
#include "core/store/datafilefigures.h"
#include "core/store/store.h"
#include "runner/metricsserver.h"
#include "support/core/benchline.h"
#include "support/core/coreenv.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {
constexpr int Tasklists = 100;
constexpr int Tasks = 10'000;
constexpr int Logs = 1'000'000;
constexpr int Rounds = 3;

// Turns the event loop until done() holds, timing the gaps between its
// turns: the longest is the longest the service did not answer.
double longestPause(const std::function<bool()> &done)
{
    double longest = 0;
    QEventLoop loop;
    QElapsedTimer sinceTurn;
    QTimer heartbeat;
    heartbeat.setInterval(0);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTurn.nsecsElapsed() / 1e6);
        sinceTurn.restart();
        if (done())
            loop.quit();
    });
    sinceTurn.start();
    heartbeat.start();
    loop.exec();
    return longest;
}

// GET /metrics from a thread of its own, as Prometheus would; the bytes of
// the body, or -1.
qint64 scrape(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(30000))
        return -1;
    socket.write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray received;
    qint64 length = -1;
    qsizetype headerEnd = -1;
    while (socket.waitForReadyRead(30000)) {
        received += socket.readAll();
        if (headerEnd < 0 && (headerEnd = received.indexOf("\r\n\r\n")) >= 0) {
            const qsizetype at = received.indexOf("Content-Length: ");
            length = received.mid(at + 16, received.indexOf("\r\n", at) - at - 16).toLongLong();
        }
        if (headerEnd >= 0 && received.size() - headerEnd - 4 >= length)
            return length;
    }
    return -1;
}
} // namespace

class BenchMetrics : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void expositionAgainstItsQuery();
    void serviceWithoutPause();

private:
    QTemporaryDir m_dir;
    QString m_store;
};

void BenchMetrics::initTestCase()
{
    QElapsedTimer timer;
    timer.start();
    m_store = m_dir.filePath(QStringLiteral("kestrix.db"));
    QCOMPARE(QProcess::execute(QStringLiteral(KESTRIX_BUILD_DIR "/tools/kestrix-mkbigstore"),
                               {QStringLiteral(KESTRIX_SCHEMA_PATH), m_store, QString::number(Tasklists),
                                QString::number(Tasks), QString::number(Logs)}),
             0);
    // Every tenth datafile's latest check was stopped: its last complete
    // check lies further back.
    Store store;
    store.open(m_store);
    store.execute(QStringLiteral("UPDATE tasklog SET verdict = 5, verdictdetail = 'Terminated' WHERE id IN "
                                 "(SELECT logid FROM tasklastrun WHERE taskid % 10 = 0)"));
    std::printf("store of %d datafiles and %d logs made in %lld ms\n", Tasks, Logs,
                static_cast<long long>(timer.elapsed()));
}

void BenchMetrics::expositionAgainstItsQuery()
{
    Store store;
    store.open(m_store);
    MetricsScope scope;
    scope.localHost = QStringLiteral("db01");
    scope.now = QDateTime::currentDateTime();
    int rows = 0;
    const double bare = bestMs(Rounds, [&] {
        rows = 0;
        forEachDatafileFigures(store, std::nullopt, [&rows](const DatafileFigures &) { ++rows; });
    });
    QCOMPARE(rows, Tasks);
    QByteArray text;
    const double exposition = bestMs(Rounds, [&] { text = datafileExposition(store, scope); });
    std::printf("the query of the figures: %.1f ms; the exposition of %d datafiles (%lld bytes): %.1f ms\n", bare, rows,
                static_cast<long long>(text.size()), exposition);
    benchLine("metrics_ratio", exposition / bare, 2);
}

void BenchMetrics::serviceWithoutPause()
{
    Store store;
    store.open(m_store);
    MetricsCollector collector(store);
    collector.setScope([] {
        MetricsScope scope;
        scope.localHost = QStringLiteral("db01");
        scope.now = QDateTime::currentDateTime();
        return scope;
    });
    ServiceFigures figures;
    figures.host = QStringLiteral("db01");
    collector.setServiceFigures([&figures] { return figures; });
    collector.setMetricsFile(m_dir.filePath(QStringLiteral("kestrix.prom")));
    MetricsServer server(collector);
    // Each scrape as if a second after the one before: the rounds follow
    // each other sooner than the server answers twice.
    qint64 clock = 0;
    server.setClock([&clock] { return clock += 1000; });
    const quint16 port = server.listenAt(QHostAddress::LocalHost, 0);
    QSignalSpy written(&collector, &MetricsCollector::fileWritten);

    double longest = 1e12;
    double buildMs = 0;
    double serveMs = 0;
    for (int round = 0; round < Rounds; ++round) {
        // A stored run: the store read again, the file rewritten, then a scrape.
        QElapsedTimer timer;
        timer.start();
        const int before = int(written.count());
        collector.refresh();
        const double building = longestPause([&] { return written.count() > before && !collector.isBuilding(); });
        const double built = timer.nsecsElapsed() / 1e6;
        std::atomic<qint64> body{0};
        std::atomic<bool> done{false};
        timer.restart();
        std::thread client([&] {
            body = scrape(port);
            done = true;
        });
        const double serving = longestPause([&] { return done.load(); });
        client.join();
        const double served = timer.nsecsElapsed() / 1e6;
        QCOMPARE(body.load(), qint64(collector.datafileText().size() + collector.serviceText().size()));
        const double pause = std::max(building, serving);
        if (pause < longest) {
            longest = pause;
            buildMs = built;
            serveMs = served;
        }
        std::printf("round %d: built and written in %.0f ms (longest pause %.1f ms), %lld bytes served in %.0f ms "
                    "(longest pause %.1f ms)\n",
                    round + 1, built, building, static_cast<long long>(body.load()), served, serving);
    }
    std::printf("best round: built and written in %.0f ms, served in %.0f ms, longest pause %.1f ms (goal 16 ms)\n",
                buildMs, serveMs, longest);
    benchLine("metrics_pause_ms", longest, 16);
}

QTEST_GUILESS_MAIN(BenchMetrics)
#include "bench_metrics.moc"
