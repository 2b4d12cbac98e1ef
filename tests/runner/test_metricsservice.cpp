// A service's metrics for Prometheus: the HTTP endpoint, the file it
// rewrites, and a real Prometheus scraping a real service.
#include "core/common/errors.h"
#include "core/exec/remoteruns.h"
#include "core/exec/runqueue.h"
#include "core/metrics/exposition.h"
#include "core/metrics/metricscollector.h"
#include "core/settings/settings.h"
#include "core/store/store.h"
#include "runner/metricsserver.h"
#include "runner/servicemetrics.h"
#include "support/core/coreenv.h"
#include "support/core/promtool.h"
#include "support/core/storesql.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <csignal>

namespace {

struct HttpAnswer {
    int status = 0; // 0: no answer
    QByteArray headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : headers.split('\n')) {
            if (line.toLower().startsWith(name.toLower() + ':'))
                return line.mid(name.size() + 1).trimmed();
        }
        return {};
    }
};

// One request on a connection of its own, the event loop turning meanwhile
// (the server may be in this process).
HttpAnswer httpRequest(quint16 port, const QByteArray &method, const QByteArray &target, const QByteArray &body = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    HttpAnswer answer;
    QElapsedTimer waited;
    waited.start();
    while (socket.state() != QAbstractSocket::ConnectedState) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        socket.waitForConnected(20);
        if (socket.state() == QAbstractSocket::UnconnectedState || waited.elapsed() > 30000)
            return answer; // nobody listens (yet)
    }
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!body.isEmpty())
        request += "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    socket.write(request);
    QByteArray received;
    while (waited.elapsed() < 60000 && socket.state() == QAbstractSocket::ConnectedState) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        socket.waitForReadyRead(20);
        received += socket.readAll();
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0)
            continue;
        answer.headers = received.left(end);
        const qint64 length = answer.header("Content-Length").toLongLong();
        if (received.size() - end - 4 < length)
            continue;
        answer.status = received.mid(9, 3).toInt();
        answer.body = received.mid(end + 4, length);
        return answer;
    }
    return answer;
}

// Asks for /metrics until it is served holding every text; once it is, the
// answer is kept (a QTRY macro asks once more after it, which would come
// sooner than the service answers again).
class MetricsPoll {
public:
    explicit MetricsPoll(quint16 port) : m_port(port) {}
    bool holds(const QList<QByteArray> &texts = {})
    {
        if (m_done)
            return true;
        m_answer = httpRequest(m_port, "GET", "/metrics");
        m_done = m_answer.status == 200 && std::all_of(texts.cbegin(), texts.cend(), [this](const QByteArray &t) {
                     return m_answer.body.contains(t);
                 });
        return m_done;
    }
    void again() { m_done = false; }
    const QByteArray &body() const { return m_answer.body; }

private:
    quint16 m_port;
    HttpAnswer m_answer;
    bool m_done = false;
};

QByteArray readAllOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A port nobody listens on now.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("no free port on the loopback address");
    return probe.serverPort();
}

// A program folder whose settings name the stand-in, with a store of a
// corrupt and a clean datafile of host db01 and one of host db02.
struct ServiceFolder {
    CoreEnv env;
    QString users;
    QString system;

    ServiceFolder()
    {
        writeFile(env.path(QStringLiteral("config/zizudove/Kestrix.conf")),
                  "[General]\ndbvfilename=" + standInProgram().toUtf8() + "\n");
        users = makeDatafile(env.path(QStringLiteral("users01.dbf")), 20, {"--corrupt", "3,7"});
        system = makeDatafile(env.path(QStringLiteral("system01.dbf")), 20);
        insertTasklist(env.storePath(), 1, QStringLiteral("Nightly"), QStringLiteral("0000"), QStringLiteral("db01"));
        insertTasklist(env.storePath(), 2, QStringLiteral("Far"), QStringLiteral("0000"), QStringLiteral("db02"));
        insertTask(env.storePath(), 1, 1, users, 163840);
        insertTask(env.storePath(), 1, 2, system, 163840);
        insertTask(env.storePath(), 2, 1, env.path(QStringLiteral("far.dbf")), 163840);
    }

    void start(QProcess &process, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), env.path(QStringLiteral("config")));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KESTRIX_BUILD_DIR "/kestrix-run"),
                      QStringList{QStringLiteral("--program-dir"), env.programDir(), QStringLiteral("--service"),
                                  QStringLiteral("--host"), QStringLiteral("db01")}
                          + arguments);
    }

    // Asks the service of db01 for a check, as a window does.
    void requestRun(int taskid, const QString &path)
    {
        Store store;
        store.open(env.storePath());
        RemoteRuns window(store);
        TTaskRec task;
        task.filename = path;
        task.taskid = taskid;
        task.tasklistid = 1;
        task.blocksize = 8192;
        task.filesize = 163840;
        window.request({task}, QStringLiteral("db01"));
    }
};

// What a running service wrote to its standard error, read as it comes.
struct Journal {
    QProcess &process;
    QString text;

    bool has(const QString &line)
    {
        text += QString::fromUtf8(process.readAllStandardError());
        return text.contains(line);
    }
    // The port of "metrics served at http://127.0.0.1:PORT/metrics".
    quint16 port()
    {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("metrics served at http://127\\.0\\.0\\.1:(\\d+)/metrics")).match(text);
        return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
    }
};

void stop(QProcess &service)
{
    ::kill(pid_t(service.processId()), SIGTERM);
    if (!service.waitForFinished(30000))
        service.kill();
}

} // namespace

class TestMetricsService : public QObject {
    Q_OBJECT

private slots:
    void endpointServesOnlyMetrics();
    void storeUpFollowsTheReads();
    void serviceWritesAndServesItsMetrics();
    void prometheusScrapesTheService();
};

void TestMetricsService::endpointServesOnlyMetrics()
{
    CoreEnv env;
    insertTasklist(env.storePath(), 1, QStringLiteral("N"));
    insertTask(env.storePath(), 1, 1, QStringLiteral("/u01/a.dbf"), 81920);
    Store store;
    store.open(env.storePath());
    MetricsCollector collector(store);
    collector.setScope([] {
        return MetricsScope{{}, {}, QStringLiteral("db01"), 86400, QDateTime::currentDateTime()};
    });
    ServiceFigures figures;
    figures.host = QStringLiteral("db01");
    figures.running = 1;
    collector.setServiceFigures([&figures] { return figures; });
    MetricsServer server(collector);
    qint64 now = 5000;
    server.setClock([&now] { return now; });
    const quint16 port = server.listenAt(QHostAddress::LocalHost, 0);

    // Nothing read yet: nothing to pass off as figures.
    const HttpAnswer early = httpRequest(port, "GET", "/metrics");
    QCOMPARE(early.status, 503);
    QCOMPARE(early.header("Retry-After"), QByteArray("5"));
    collector.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(collector.hasFigures(), 30000);

    const HttpAnswer first = httpRequest(port, "GET", "/metrics");
    QCOMPARE(first.status, 200);
    QCOMPARE(first.header("Content-Type"), QByteArray(ExpositionContentType));
    QCOMPARE(first.body, collector.datafileText() + collector.serviceText());
    QVERIFY(first.body.contains("kestrix_checks_running{host=\"db01\"} 1\n"));
    const QString problems = promtoolProblems(first.body);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));

    // At most one answer every 100 ms; the service's figures as they are now.
    const QList<std::pair<qint64, int>> pace{{0, 429}, {99, 429}, {100, 200}, {50, 429}, {150, 200}};
    qint64 last = now;
    for (const auto &[after, status] : pace) {
        now = last + after;
        figures.running = int(now);
        const HttpAnswer answer = httpRequest(port, "GET", "/metrics");
        QCOMPARE(answer.status, status);
        if (status == 429)
            QCOMPARE(answer.header("Retry-After"), QByteArray("1"));
        if (status == 200) {
            QVERIFY(answer.body.contains("kestrix_checks_running{host=\"db01\"} " + QByteArray::number(now) + '\n'));
            last = now;
        }
    }

    // Nothing else is served, whatever is asked.
    now += 1000;
    QCOMPARE(httpRequest(port, "GET", "/").status, 404);
    QCOMPARE(httpRequest(port, "GET", "/metrics/../etc/passwd").status, 404);
    QCOMPARE(httpRequest(port, "GET", "/Metrics").status, 404);
    const HttpAnswer posted = httpRequest(port, "POST", "/metrics", "x=1");
    QCOMPARE(posted.status, 405);
    QCOMPARE(posted.header("Allow"), QByteArray("GET"));
    QCOMPARE(httpRequest(port, "GET", "/metrics?name=x").status, 200);

    // A port taken is said in a sentence.
    MetricsServer second(collector);
    try {
        second.listenAt(QHostAddress::LocalHost, port);
        QFAIL("a second server listened on a port in use");
    } catch (const KestrixError &error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("the metrics cannot be served at 127.0.0.1:%1: ").arg(port)),
                 qPrintable(error.message()));
    }
}

// A read of the store that fails sets kestrix_store_up to 0 with one line
// in the journal, and the next that succeeds back to 1.
void TestMetricsService::storeUpFollowsTheReads()
{
    CoreEnv env;
    if (env.isPostgres())
        QSKIP("a SQLite store is taken away here");
    Store store;
    store.open(env.storePath());
    Settings settings;
    RunQueue queue(store, settings);
    QStringList journal;
    ServiceMetrics metrics(store, settings, queue, QStringLiteral("db01"),
                           {env.path(QStringLiteral("k.prom")), {}, -1, false},
                           [&journal](const QString &line) { journal << line; });
    QSignalSpy built(&metrics.collector(), &MetricsCollector::built);
    metrics.start();
    QTRY_COMPARE_WITH_TIMEOUT(built.count(), 1, 30000);
    QVERIFY(metrics.collector().serviceText().contains("kestrix_store_up{host=\"db01\"} 1\n"));

    QVERIFY(QFile::rename(env.storePath(), env.storePath() + QStringLiteral(".away")));
    for (int read = 2; read <= 3; ++read) {
        metrics.collector().refresh();
        QTRY_COMPARE_WITH_TIMEOUT(built.count(), read, 30000);
    }
    QVERIFY(metrics.collector().serviceText().contains("kestrix_store_up{host=\"db01\"} 0\n"));
    QVERIFY(QFile::rename(env.storePath() + QStringLiteral(".away"), env.storePath()));
    metrics.collector().refresh();
    QTRY_COMPARE_WITH_TIMEOUT(built.count(), 4, 30000);
    QVERIFY(metrics.storeUp());
    QCOMPARE(journal.filter(QStringLiteral("could not be read from the store")).size(), 1);
    QCOMPARE(journal.filter(QStringLiteral("read from the store again")).size(), 1);
    QVERIFY2(journal.first().startsWith(QStringLiteral("metrics written to ")), qPrintable(journal.join('\n')));
}

// The service of db01 serves and writes the metrics of its own datafiles,
// and again as soon as a run is stored.
void TestMetricsService::serviceWritesAndServesItsMetrics()
{
#ifdef Q_OS_UNIX
    ServiceFolder folder;
    const QString file = folder.env.path(QStringLiteral("textfile/kestrix.prom"));
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    QProcess service;
    folder.start(service, {QStringLiteral("--metrics-listen"), QStringLiteral("127.0.0.1:0"),
                           QStringLiteral("--metrics-file"), file});
    Journal journal{service, {}};
    QTRY_VERIFY_WITH_TIMEOUT(journal.has(QStringLiteral("metrics written to ") + file), 30000);
    const quint16 port = journal.port();
    QVERIFY2(port != 0, qPrintable(journal.text));
    const QString users = QStringLiteral("host=\"db01\",tasklist=\"Nightly\",file=\"%1\"").arg(folder.users);

    MetricsPoll poll(port);
    QTRY_VERIFY_WITH_TIMEOUT(poll.holds(), 30000);
    ExpositionSamples samples = readSamples(poll.body());
    QCOMPARE(samples.value(QStringLiteral("kestrix_datafile_result{%1,result=\"never\"}").arg(users)),
             QStringLiteral("1"));
    QCOMPARE(samples.value(QStringLiteral("kestrix_store_up{host=\"db01\"}")), QStringLiteral("1"));
    // Another host's tasklist is that host's to tell.
    QVERIFY(!poll.body().contains("tasklist=\"Far\""));
    QString problems = promtoolProblems(poll.body());
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(file), 30000);
    problems = promtoolProblems(readAllOf(file));
    QVERIFY2(problems.isEmpty(), qPrintable(problems));

    // A check asked for in a window: its result is in the file and served
    // at once, not a minute later.
    folder.requestRun(1, folder.users);
    const QString corrupt = QStringLiteral("kestrix_datafile_result{%1,result=\"corrupt\"} 1\n").arg(users);
    const QString counted = QStringLiteral("kestrix_checks_total{host=\"db01\",result=\"corrupt\"} 1\n");
    QTRY_VERIFY2_WITH_TIMEOUT(readAllOf(file).contains(corrupt.toUtf8()) && readAllOf(file).contains(counted.toUtf8()),
                              qPrintable(journal.text), 60000);
    poll.again();
    QTRY_VERIFY_WITH_TIMEOUT(poll.holds({corrupt.toUtf8(), counted.toUtf8()}), 30000);
    samples = readSamples(poll.body());
    QCOMPARE(samples.value(QStringLiteral("kestrix_datafile_bad_blocks{%1}").arg(users)), QStringLiteral("2"));
    QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files), QStringList{"kestrix.prom"});

    // A second service cannot serve on the same port: it says so and stops
    // (forced, or it would not start beside the live one of its host).
    QProcess second;
    folder.start(second, {QStringLiteral("--force"), QStringLiteral("--metrics-listen"), QString::number(port)});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitCode(), 3);
    const QString said = QString::fromUtf8(second.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("kestrix-run: the metrics cannot be served at 127.0.0.1:%1: ").arg(port)),
             qPrintable(said));

    stop(service);
    QCOMPARE(service.exitCode(), 0);
#else
    QSKIP("signals are POSIX");
#endif
}

// A throwaway Prometheus on the loopback address scrapes a service, and its
// query API answers 1 for the corrupt datafile and 0 for the clean one.
void TestMetricsService::prometheusScrapesTheService()
{
#ifdef Q_OS_UNIX
    const QString prometheus = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
    QVERIFY2(!prometheus.isEmpty(), "prometheus is not installed: it comes with the Debian package prometheus "
                                    "(scripts/test installs it)");
    ServiceFolder folder;
    // Both datafiles checked, as the demo's are.
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.env.path(QStringLiteral("config")));
    run.setProcessEnvironment(environment);
    run.start(QStringLiteral(KESTRIX_BUILD_DIR "/kestrix-run"),
              {QStringLiteral("--program-dir"), folder.env.programDir(), QStringLiteral("--host"),
               QStringLiteral("db01"), QStringLiteral("Nightly")});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 2);

    QProcess service;
    folder.start(service, {QStringLiteral("--metrics-listen"), QStringLiteral("127.0.0.1:0")});
    Journal journal{service, {}};
    QTRY_VERIFY_WITH_TIMEOUT(journal.has(QStringLiteral("metrics served at")), 30000);
    const quint16 target = journal.port();
    QVERIFY2(target != 0, qPrintable(journal.text));

    const quint16 port = freePort();
    const QString config = folder.env.path(QStringLiteral("prometheus.yml"));
    QVERIFY(writeFile(config, QStringLiteral("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                                             "scrape_configs:\n  - job_name: kestrix\n    static_configs:\n"
                                             "      - targets: ['127.0.0.1:%1']\n")
                                  .arg(target)
                                  .toUtf8()));
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(prometheus, {QStringLiteral("--config.file=") + config,
                              QStringLiteral("--storage.tsdb.path=") + folder.env.path(QStringLiteral("tsdb")),
                              QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port)});
    QVERIFY2(server.waitForStarted(30000), qPrintable(server.errorString()));

    // Asked until a scrape has come in; it says which series it has.
    const QByteArray query =
        "/api/v1/query?query=" + QUrl::toPercentEncoding(QStringLiteral("kestrix_datafile_result{result=\"corrupt\"}"));
    QHash<QString, QString> byFile;
    const auto scraped = [&] {
        const HttpAnswer answer = httpRequest(port, "GET", query);
        byFile.clear();
        const QJsonObject reply = QJsonDocument::fromJson(answer.body).object();
        for (const QJsonValue &series :
             reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("result")).toArray()) {
            const QJsonObject object = series.toObject();
            byFile.insert(object.value(QStringLiteral("metric")).toObject().value(QStringLiteral("file")).toString(),
                          object.value(QStringLiteral("value")).toArray().at(1).toString());
        }
        return byFile.size() == 2;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(scraped(), qPrintable(QString::fromUtf8(server.readAll()).right(2000)), 120000);
    QCOMPARE(byFile.value(folder.users), QStringLiteral("1"));
    QCOMPARE(byFile.value(folder.system), QStringLiteral("0"));

    server.terminate();
    if (!server.waitForFinished(30000))
        server.kill();
    stop(service);
#else
    QSKIP("the service's signals are POSIX");
#endif
}

QTEST_GUILESS_MAIN(TestMetricsService)
#include "test_metricsservice.moc"
