// Two hosts' services on one store, end to end: each runs its own host's
// tasklists only, and a run asked for in a window is carried out by the
// service of the tasklist's host alone.
#include "core/exec/remoteruns.h"
#include "core/store/runrequests.h"
#include "core/store/store.h"
#include "core/store/storeaddress.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"
#include "support/core/coreenv.h"
#include "support/core/pgroles.h"
#include "support/core/pgtest.h"
#include "support/core/storesql.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <csignal>
#include <memory>

namespace {

// A host: a program folder of its own with its settings, and its service.
struct Host {
    QTemporaryDir folder;
    QProcess service;

    QString err; // what it wrote to standard error so far

    void start(const QString &name, const QString &store, const QStringList &more = {})
    {
        writeFile(folder.filePath(QStringLiteral("config/zizudove/Kestrix.conf")),
                  "[General]\ndbvfilename=" + standInProgram().toUtf8() + "\n");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        service.setProcessEnvironment(environment);
        service.setReadChannel(QProcess::StandardError);
        service.start(QStringLiteral(KESTRIX_BUILD_DIR "/kestrix-run"),
                      QStringList{QStringLiteral("--program-dir"), folder.path(), QStringLiteral("--service"),
                                  QStringLiteral("--host"), name, QStringLiteral("--store"), store}
                          + more);
    }

    // Waits until it wrote text to standard error, or ended without it.
    bool waitFor(const QString &text)
    {
        while (!err.contains(text)) {
            if (service.state() == QProcess::NotRunning || !service.waitForReadyRead(60000)) {
                err += QString::fromUtf8(service.readAllStandardError());
                return err.contains(text);
            }
            err += QString::fromUtf8(service.readAllStandardError());
        }
        return true;
    }

    QString stop()
    {
        if (service.state() != QProcess::NotRunning) {
            ::kill(pid_t(service.processId()), SIGTERM);
            if (!service.waitForFinished(60000))
                service.kill();
        }
        service.waitForFinished(10000);
        err += QString::fromUtf8(service.readAllStandardError());
        return err;
    }

    ~Host() { stop(); }
};

} // namespace

class TestFleetServices : public QObject {
    Q_OBJECT

private slots:
    void runAskedForIsCarriedOutByItsHostOnly();
    void secondServiceOfAHostIsRefusedUnlessForced();
};

void TestFleetServices::runAskedForIsCarriedOutByItsHostOnly()
{
    // On PostgreSQL the window and each host's service log in with roles of
    // their own, granted as the user guide says; made before the store and
    // dropped after it.
    std::unique_ptr<PgTest::Role> roles[3];
    if (PgTest::isBackend()) {
        for (auto &role : roles)
            role = std::make_unique<PgTest::Role>(QUuid::createUuid().toString(QUuid::Id128));
    }
    CoreEnv env;
    QString windowAddress = env.storePath();
    QString db01Address = env.storePath();
    QString db02Address = env.storePath();
    if (env.isPostgres()) {
        const QString database = QUrl(env.storePath()).path().mid(1);
        PgTest::grantWindowRole(database, roles[0]->name());
        PgTest::grantHostRole(database, roles[1]->name(), QStringLiteral("db01"));
        PgTest::grantHostRole(database, roles[2]->name(), QStringLiteral("db02"));
        windowAddress = PgTest::address(database, roles[0]->name());
        db01Address = PgTest::address(database, roles[1]->name());
        db02Address = PgTest::address(database, roles[2]->name());
    }
    Store store;
    store.open(windowAddress);
    const QString file1 = makeDatafile(env.path(QStringLiteral("db01_users01.dbf")), 40);
    const QString file2 = makeDatafile(env.path(QStringLiteral("db02_users02.dbf")), 40);
    const int list1 = addTasklist(store, QStringLiteral("db01 files"), QString(), QStringLiteral("db01")).id;
    const int list2 = addTasklist(store, QStringLiteral("db02 files"), QString(), QStringLiteral("db02")).id;
    addTask(store, list1, file1, 0, 0, 8192, QFileInfo(file1).size());
    const TaskRow task2 = addTask(store, list2, file2, 0, 0, 8192, QFileInfo(file2).size());

    Host db01;
    Host db02;
    db01.start(QStringLiteral("db01"), db01Address);
    db02.start(QStringLiteral("db02"), db02Address);
    // Each marks its host alive as it starts.
    QTRY_VERIFY_WITH_TIMEOUT(loadServicesAlive(store).size() == 2, 60000);

    // The window asks, through the same code as Run Tasklist.
    RemoteRuns window(store);
    QSignalSpy ended(&window, &RemoteRuns::logsChanged);
    window.request({taskRec(task2)}, QStringLiteral("db02"));
    QCOMPARE(RemoteRuns::statusText(window.at(0)), QStringLiteral("waiting on db02"));
    QTRY_VERIFY_WITH_TIMEOUT((window.poll(), !ended.isEmpty()), 90000);
    QCOMPARE(window.count(), 0);
    QCOMPARE(ended.first().at(1).toInt(), list2);

    // One log, of db02's task; db01 ran nothing.
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog")), 1);
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT tasklistid FROM tasklog")), list2);
    const QString log1 = db01.stop();
    const QString log2 = db02.stop();
    QVERIFY2(log2.contains(QStringLiteral("service started for host db02 on the store ")
                           + QDir::toNativeSeparators(StoreAddress::parse(db02Address).display())),
             qPrintable(log2));
    QVERIFY2(log2.contains(QStringLiteral("asked for in a window")), qPrintable(log2));
    QVERIFY2(!log1.contains(QStringLiteral("asked for in a window")), qPrintable(log1));
    QVERIFY2(!log1.contains(QStringLiteral("checking")), qPrintable(log1));
}

// A second service started with the same --host is refused, naming the
// live one; forced, both say so and the store keeps the clash; a service
// that stopped holds no later one back.
void TestFleetServices::secondServiceOfAHostIsRefusedUnlessForced()
{
    std::unique_ptr<PgTest::Role> role;
    if (PgTest::isBackend())
        role = std::make_unique<PgTest::Role>(QUuid::createUuid().toString(QUuid::Id128));
    CoreEnv env;
    QString address = env.storePath();
    if (env.isPostgres()) {
        const QString database = QUrl(env.storePath()).path().mid(1);
        PgTest::grantHostRole(database, role->name(), QStringLiteral("db01"));
        address = PgTest::address(database, role->name());
    }
    Store store;
    store.open(env.storePath());
    addTasklist(store, QStringLiteral("db01 files"), QString(), QStringLiteral("db01"));

    Host first;
    first.start(QStringLiteral("db01"), address);
    QVERIFY2(first.waitFor(QStringLiteral("service started")), qPrintable(first.err));
    // The services' clock is the real one; a SQLite store's is the reader's.
    const auto now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    QTRY_VERIFY_WITH_TIMEOUT(liveService(store, QStringLiteral("db01"), now()), 60000);
    const QString firstText =
        QStringLiteral("pid %1 on %2, started ").arg(first.service.processId()).arg(thisHostName());

    Host second;
    second.start(QStringLiteral("db01"), address);
    QVERIFY(second.service.waitForFinished(60000));
    QCOMPARE(second.service.exitCode(), 3);
    const QString refused = second.stop();
    QVERIFY2(refused.contains(QStringLiteral("a service of host db01 is already alive: ") + firstText)
                 && refused.contains(QLatin1String("; stop it first, or start this one with --force")),
             qPrintable(refused));

    Host forced;
    forced.start(QStringLiteral("db01"), address, {QStringLiteral("--force")});
    QVERIFY2(forced.waitFor(QStringLiteral("another service of host db01 is alive: ") + firstText),
             qPrintable(forced.err));
    QVERIFY2(forced.err.contains(QLatin1String("started all the same (--force)")), qPrintable(forced.err));
    const QList<ServiceClash> clashes = loadServiceClashes(store, now());
    QCOMPARE(clashes.size(), 1);
    QVERIFY2(serviceClashText(clashes.first()).contains(firstText), qPrintable(serviceClashText(clashes.first())));
    // --list tells it under the host's tasklists, --last beside its results.
    for (const QString &report : {QStringLiteral("--list"), QStringLiteral("--last")}) {
        QProcess runner;
        runner.start(QStringLiteral(KESTRIX_BUILD_DIR "/kestrix-run"),
                     {QStringLiteral("--store"), env.storePath(), report, QStringLiteral("--all")});
        QVERIFY(runner.waitForFinished(60000));
        const QString told = QString::fromUtf8(runner.readAllStandardOutput() + runner.readAllStandardError());
        QVERIFY2(told.contains(QStringLiteral("warning: 2 services run for host db01 at once: ")), qPrintable(told));
    }

    forced.stop();
    first.stop();
    Host next;
    next.start(QStringLiteral("db01"), address);
    QVERIFY2(next.waitFor(QStringLiteral("service started")), qPrintable(next.err));
}

QTEST_GUILESS_MAIN(TestFleetServices)
#include "test_fleetservices.moc"
