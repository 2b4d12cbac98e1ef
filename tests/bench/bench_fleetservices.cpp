// A fleet's size, by simulation: 200 host services (kestrix-run --service,
// each with its own --host and login role) on one PostgreSQL server of this
// machine, first idle for three minutes, then working for seven: each host
// has a tasklist due every minute and a run asked for now and then, checked
// by a quick stand-in. Measures the server's processor time against one core
// while idle and while working (its processes read from /proc), and the time
// from a run asked for to its start on the host it was asked of, read from
// the services' lines as they come. Asserts only that every check started is
// stored once and that every run asked for started on its own host.
// KESTRIX_BENCH_FLEET_HOSTS sets the hosts (200), KESTRIX_BENCH_FLEET_IDLE_MIN
// and KESTRIX_BENCH_FLEET_WORK_MIN the minutes of each part (3 and 7).
#include "core/schedule/schedulecode.h"
#include "core/store/runrequests.h"
#include "core/store/store.h"
#include "core/store/storecopy.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"
#include "support/core/benchline.h"
#include "support/core/coreenv.h"
#include "support/core/pgtest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

int envCount(const char *name, int fallback)
{
    const int n = qEnvironmentVariableIntValue(name);
    return n > 0 ? n : fallback;
}

bool waitUntil(const std::function<bool()> &done, qint64 timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

QDateTime minuteOf(const QDateTime &time)
{
    return QDateTime(time.date(), QTime(time.time().hour(), time.time().minute()));
}

bool runScript(const QString &action, const QString &state)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.setStandardOutputFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Two connections a host at most, and the bench's own.
    environment.insert(QStringLiteral("KESTRIX_PG_MAX_CONNECTIONS"), QStringLiteral("600"));
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral("bash"),
                 {QStringLiteral(KESTRIX_SOURCE_DIR "/tests/support/pgserver.sh"), action, state});
    return script.waitForFinished(180000) && script.exitCode() == 0;
}

// The processor time the server has used, in seconds: the postmaster and
// its processes, those running now and those that ended (which the
// postmaster waited for).
double serverSeconds(pid_t postmaster)
{
    auto times = [](const QByteArray &stat, qint64 *ppid) {
        // The fields after the command's closing parenthesis: state, ppid, ... utime is the 12th of them.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 15)
            return qint64(0);
        *ppid = fields.at(1).toLongLong();
        return fields.at(11).toLongLong() + fields.at(12).toLongLong() + fields.at(13).toLongLong()
               + fields.at(14).toLongLong();
    };
    qint64 ticks = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile file(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        qint64 ppid = 0;
        const qint64 own = times(file.readAll(), &ppid);
        if (pid == postmaster || ppid == postmaster)
            ticks += own;
    }
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

struct Request {
    QString host;
    qint64 askedMs = 0;
    qint64 startedMs = -1;
    qint64 takenMs = -1;   // the service's line that it took the request up
    bool atMinute = false; // asked in the first ten seconds of a minute, as every host's schedules fall due
};

// A host's service and what it said, line by line, as it came.
struct Service {
    QString host;
    QString requestedFile;
    std::unique_ptr<QProcess> process;
    QByteArray pending;
    int started = 0; // "checking" lines
    int requestedStarts = 0;
    QList<int> waiting; // requests asked of it, not started yet (indexes)
    QList<int> untaken; // of those, the ones it has not taken up yet
    int foreignStarts = 0;
    bool up = false;
    QStringList said;
};

} // namespace

class BenchFleetServices : public QObject {
    Q_OBJECT

private slots:
    void fleet();
};

void BenchFleetServices::fleet()
{
    const int hosts = envCount("KESTRIX_BENCH_FLEET_HOSTS", 200);
    const int idleMinutes = envCount("KESTRIX_BENCH_FLEET_IDLE_MIN", 3);
    const int workMinutes = envCount("KESTRIX_BENCH_FLEET_WORK_MIN", 7);
    const QByteArray prefix = "fleet" + QByteArray::number(hosts);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString state = dir.filePath(QStringLiteral("pg"));
    QVERIFY2(runScript(QStringLiteral("start"), state), "the fleet's PostgreSQL server did not start");
    auto stopServer = qScopeGuard([&] { runScript(QStringLiteral("stop"), state); });
    // The tests' server support reads this server from here at its first use
    // (and skips, saying so, where no server is installed).
    qputenv("KESTRIX_TEST_PGSERVER", QFile::encodeName(state + QStringLiteral("/server.env")));
    PgTest::address(QStringLiteral("postgres"));
    QFile top(state + QStringLiteral("/datadir"));
    QVERIFY(top.open(QIODevice::ReadOnly));
    QFile pidFile(QString::fromUtf8(top.readAll().trimmed()) + QStringLiteral("/data/postmaster.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toLongLong());

    // The store, a login role per host and its rights, all in one go.
    const QString admin = PgTest::createDatabase();
    const QString database = QUrl(admin).path().mid(1);
    createStore(admin);
    const QString password = QUuid::createUuid().toString(QUuid::Id128);
    const QString pgpass = dir.filePath(QStringLiteral("pgpass"));
    QByteArray passLines;
    QStringList setup{QStringLiteral("GRANT USAGE ON SCHEMA public TO PUBLIC")};
    QStringList roles;
    for (int h = 0; h < hosts; ++h) {
        const QString role = QStringLiteral("kxf_%1").arg(h, 3, 10, QLatin1Char('0'));
        roles << role;
        passLines += QStringLiteral("*:*:*:%1:%2\n").arg(role, password).toUtf8();
        setup << QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, password)
              << QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(database, role)
              << QStringLiteral("GRANT SELECT ON kestrix_schema, tasklist, task, tasklog, tasklastrun, scheduleclaim, "
                                "taskclaim, runrequest, hostservice, logblock, badblock TO %1")
                     .arg(role)
              << QStringLiteral("GRANT INSERT, UPDATE, DELETE ON tasklog, tasklastrun, scheduleclaim, taskclaim, "
                                "logblock, badblock TO %1")
                     .arg(role)
              << QStringLiteral("GRANT UPDATE, DELETE ON runrequest TO %1").arg(role)
              << QStringLiteral("GRANT INSERT, UPDATE ON hostservice TO %1").arg(role)
              << QStringLiteral("INSERT INTO hostrole (rolename, host) VALUES ('%1', 'h%2')")
                     .arg(role)
                     .arg(h, 3, 10, QLatin1Char('0'));
    }
    PgTest::adminExec(setup.join(QStringLiteral(";\n")), database);
    QVERIFY(writeFile(pgpass, passLines));
    QFile::setPermissions(pgpass, QFile::ReadOwner | QFile::WriteOwner);

    // Each host: a quick datafile for its schedules and one for the runs
    // asked of it; a tasklist due at each minute of the working part.
    const QDateTime now = QDateTime::currentDateTime();
    // The services start within this minute and the idle part begins at the next one.
    const QDateTime idleFrom = minuteOf(now).addSecs(now.time().second() < 20 ? 120 : 180);
    const QDateTime workFrom = idleFrom.addSecs(60 * idleMinutes);
    const QDateTime workUntil = workFrom.addSecs(60 * workMinutes);
    std::vector<Service> services(static_cast<size_t>(hosts));
    QHash<QPair<int, int>, int> requestedTask; // per host index
    {
        Store store;
        store.open(admin);
        store.transaction([&] {
            TasklistWriter lists(store);
            TaskWriter tasks(store);
            for (int h = 0; h < hosts; ++h) {
                Service &s = services[size_t(h)];
                s.host = QStringLiteral("h%1").arg(h, 3, 10, QLatin1Char('0'));
                const QString scheduled = dir.filePath(s.host + QStringLiteral("_scheduled.dbf"));
                s.requestedFile = dir.filePath(s.host + QStringLiteral("_requested.dbf"));
                makeDatafile(scheduled, 8);
                makeDatafile(s.requestedFile, 8);
                const TasklistRow asked = lists.add(s.host + QStringLiteral(" asked"), NoSchedule, QString(), s.host);
                const TaskRow task =
                    tasks.add(asked.id, s.requestedFile, 0, 0, 8192, QFileInfo(s.requestedFile).size());
                requestedTask.insert({task.id, task.tasklistid}, h);
                for (int m = 0; m < workMinutes; ++m) {
                    const QDateTime due = workFrom.addSecs(60 * m);
                    const TasklistRow list =
                        lists.add(QStringLiteral("%1 at %2").arg(s.host, due.toString(QStringLiteral("HH:mm"))),
                                  scheduleTableText(Schedule::hourly(due.time().minute())), QString(), s.host);
                    tasks.add(list.id, scheduled, 0, 0, 8192, QFileInfo(scheduled).size());
                }
            }
        });
    }

    // The services, each in a folder of its own.
    for (int h = 0; h < hosts; ++h) {
        Service &s = services[size_t(h)];
        const QString folder = dir.filePath(s.host);
        QVERIFY(writeFile(QDir(folder).filePath(QStringLiteral("config/zizudove/Kestrix.conf")),
                          "[General]\ndbvfilename=" + standInProgram().toUtf8() + "\n"));
        QDir().mkpath(QDir(folder).filePath(QStringLiteral("run")));
        QFile::setPermissions(QDir(folder).filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(folder).filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), QDir(folder).filePath(QStringLiteral("state")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(folder).filePath(QStringLiteral("run")));
        environment.insert(QStringLiteral("HOME"), folder);
        environment.insert(QStringLiteral("PGPASSFILE"), pgpass);
        QUrl address(PgTest::address(database, roles.at(h)));
        s.process = std::make_unique<QProcess>();
        s.process->setProcessEnvironment(environment);
        s.process->setProcessChannelMode(QProcess::MergedChannels);
        connect(s.process.get(), &QProcess::readyReadStandardOutput, this,
                [&s] { s.pending += s.process->readAllStandardOutput(); });
        s.process->start(QStringLiteral(KESTRIX_BUILD_DIR "/kestrix-run"),
                         {QStringLiteral("--program-dir"), folder, QStringLiteral("--service"),
                          QStringLiteral("--host"), s.host, QStringLiteral("--store"), address.toString()});
    }
    QElapsedTimer clock;
    clock.start();
    std::vector<Request> requests;
    // Reads what the services said since the last call.
    auto read = [&] {
        for (Service &s : services) {
            s.pending += s.process->readAllStandardOutput();
            qsizetype end;
            while ((end = s.pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(s.pending.left(end));
                s.pending.remove(0, end + 1);
                s.said << line;
                if (line.contains(QLatin1String("service started for host")))
                    s.up = true;
                if (line.endsWith(QLatin1String("asked for in a window")) && !s.untaken.isEmpty())
                    requests[size_t(s.untaken.takeFirst())].takenMs = clock.elapsed();
                if (!line.startsWith(QLatin1String("kestrix-run: checking ")))
                    continue;
                ++s.started;
                const QString file = line.mid(22);
                if (file == QDir::toNativeSeparators(s.requestedFile)) {
                    ++s.requestedStarts;
                    if (!s.waiting.isEmpty())
                        requests[size_t(s.waiting.takeFirst())].startedMs = clock.elapsed();
                } else if (file.contains(QLatin1String("_requested.dbf"))) {
                    ++s.foreignStarts;
                }
            }
        }
    };
    const Service *ended = nullptr;
    const bool up = waitUntil(
        [&] {
            read();
            for (const Service &s : services) {
                if (s.process->state() == QProcess::NotRunning)
                    ended = &s;
            }
            return ended || std::all_of(services.cbegin(), services.cend(), [](const Service &s) { return s.up; });
        },
        5 * 60 * 1000);
    auto stopAll = qScopeGuard([&] {
        for (Service &s : services) {
            if (s.process->state() != QProcess::NotRunning)
                ::kill(pid_t(s.process->processId()), SIGTERM);
        }
        for (Service &s : services) {
            if (!s.process->waitForFinished(60000))
                s.process->kill();
        }
    });
    QVERIFY2(!ended, qPrintable(QStringLiteral("the service of %1 ended: %2")
                                    .arg(ended ? ended->host : QString(),
                                         ended ? ended->said.join(QLatin1Char('\n')) + QString::fromUtf8(ended->pending)
                                               : QString())));
    QVERIFY2(up, "not every service started");
    std::printf("%d services up after %.1f s\n", hosts, double(clock.elapsed()) / 1000.0);
    std::fflush(stdout);

    // Idle: no schedule falls due and nothing is asked for.
    QVERIFY2(QDateTime::currentDateTime() < idleFrom, "the services took too long to start for the idle part");
    waitUntil([&] { return read(), QDateTime::currentDateTime() >= idleFrom.addSecs(5); }, 10 * 60 * 1000);
    const double idleCpu0 = serverSeconds(postmaster);
    QElapsedTimer idleTime;
    idleTime.start();
    waitUntil([&] { return read(), QDateTime::currentDateTime() >= workFrom.addSecs(-5); }, 60 * 60 * 1000);
    const double idleRatio = (serverSeconds(postmaster) - idleCpu0) / (double(idleTime.elapsed()) / 1000.0);

    // Working: the schedules fall due each minute, and each host is asked
    // for a run a few times, at random moments half a minute apart at least.
    QRandomGenerator random(20261214);
    QList<QPair<qint64, int>> plan; // ms into the working part, host
    const qint64 workMs = 60 * 1000 * qint64(workMinutes) - 30000;
    for (int h = 0; h < hosts; ++h) {
        const int asks = std::max(1, workMinutes / 2);
        for (int a = 0; a < asks; ++a)
            plan << qMakePair(qint64(a) * workMs / asks + qint64(random.bounded(int(workMs / asks - 30000))), h);
    }
    std::sort(plan.begin(), plan.end());
    Store window;
    window.open(admin);
    const double workCpu0 = serverSeconds(postmaster);
    QElapsedTimer workTime;
    workTime.start();
    qsizetype next = 0;
    waitUntil(
        [&] {
            read();
            while (next < plan.size() && plan.at(next).first <= workTime.elapsed()) {
                const int h = plan.at(next++).second;
                const QPair<int, int> key = requestedTask.key(h);
                requests.push_back(Request{services[size_t(h)].host, clock.elapsed(), -1,
                                           QDateTime::currentDateTime().time().second() < 10});
                services[size_t(h)].waiting << int(requests.size() - 1);
                services[size_t(h)].untaken << int(requests.size() - 1);
                requestRuns(window, {{key.first, key.second}}, services[size_t(h)].host,
                            QDateTime::currentMSecsSinceEpoch());
            }
            return QDateTime::currentDateTime() >= workUntil;
        },
        60 * 60 * 1000);
    const double workRatio = (serverSeconds(postmaster) - workCpu0) / (double(workTime.elapsed()) / 1000.0);

    // Every check that started has stored its log.
    auto startedTotal = [&] {
        int total = 0;
        for (const Service &s : services)
            total += s.started;
        return total;
    };
    auto storedTotal = [&] {
        QSqlQuery query = window.prepare(QStringLiteral("SELECT count(*) FROM tasklog"));
        Store::exec(query);
        return query.next() ? query.value(0).toInt() : -1;
    };
    waitUntil([&] { return read(), storedTotal() >= startedTotal(); }, 3 * 60 * 1000);
    read();

    QList<qint64> latencies;
    QList<qint64> taking;
    QList<qint64> atMinute;
    QList<qint64> between;
    int unstarted = 0;
    for (const Request &r : requests) {
        if (r.startedMs < 0) {
            ++unstarted;
            continue;
        }
        latencies << r.startedMs - r.askedMs;
        if (r.takenMs >= 0)
            taking << r.takenMs - r.askedMs;
        (r.atMinute ? atMinute : between) << r.startedMs - r.askedMs;
    }
    const auto percentileOf = [](QList<qint64> values, double p) {
        std::sort(values.begin(), values.end());
        return values.isEmpty() ? -1.0 : double(values.at(qsizetype(p * double(values.size() - 1))));
    };
    const auto percentile = [&](double p) { return percentileOf(latencies, p); };
    std::printf("%d hosts, idle %d min, working %d min: %d checks started, %d logs stored; %d runs asked for, "
                "%d did not start; run asked for to its start: median %.0f ms, 99th percentile %.0f ms, "
                "longest %.0f ms\n",
                hosts, idleMinutes, workMinutes, startedTotal(), storedTotal(), int(requests.size()), unstarted,
                percentile(0.5), percentile(0.99), percentile(1.0));
    std::printf("run asked for to its start: 90th percentile %.0f ms, 95th %.0f ms; to the service's line that it "
                "took it up: median %.0f ms, 99th percentile %.0f ms\n",
                percentile(0.9), percentile(0.95), percentileOf(taking, 0.5), percentileOf(taking, 0.99));
    std::printf("99th percentile of the runs asked for in the first 10 s of a minute (%d): %.0f ms; at other times "
                "(%d): %.0f ms\n",
                int(atMinute.size()), percentileOf(atMinute, 0.99), int(between.size()), percentileOf(between, 0.99));
    std::printf("server processor time against one core: %.4f idle, %.4f working\n", idleRatio, workRatio);
    benchLine(prefix + "_server_cpu_ratio", idleRatio, 0.05);
    benchLine(prefix + "_request_start_ms", percentile(0.99), 3000);

    int foreign = 0;
    for (const Service &s : services)
        foreign += s.foreignStarts;
    QCOMPARE(foreign, 0);
    QCOMPARE(unstarted, 0);
    // Per task: as many logs as checks of it started.
    QSqlQuery perTask = window.prepare(QStringLiteral(
        "SELECT count(*) FROM (SELECT taskid, tasklistid, count(*) AS n FROM tasklog GROUP BY taskid, tasklistid) t "
        "WHERE n > 1 AND NOT EXISTS (SELECT 1 FROM tasklist l WHERE l.id = t.tasklistid AND l.name LIKE '% asked')"));
    Store::exec(perTask);
    QVERIFY(perTask.next());
    QCOMPARE(perTask.value(0).toInt(), 0);
    // Every schedule that fell due ran.
    QSqlQuery unrun = window.prepare(QStringLiteral(
        "SELECT count(*) FROM task t JOIN tasklist l ON l.id = t.tasklistid WHERE l.scheduletable <> '0000' AND NOT "
        "EXISTS (SELECT 1 FROM tasklog g WHERE g.taskid = t.id AND g.tasklistid = t.tasklistid)"));
    Store::exec(unrun);
    QVERIFY(unrun.next());
    QCOMPARE(unrun.value(0).toInt(), 0);
    QCOMPARE(storedTotal(), startedTotal());
    window.close();
    PgTest::dropDatabase(admin);
}

QTEST_GUILESS_MAIN(BenchFleetServices)
#include "bench_fleetservices.moc"
