// A host's service while its store refuses writes, end to end on both
// backends: what a check finds waits in the outbox, --last reads it there,
// and it reaches the store once when the store takes writes again; a killed
// service leaves a trace that its next start stores.
#include "core/common/datetimetext.h"
#include "core/outbox/outbox.h"
#include "core/store/runrequests.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"
#include "support/core/coreenv.h"
#include "support/core/pgroles.h"
#include "support/core/pgtest.h"
#include "support/core/storesql.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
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
    QString err; // what the service has written so far

    void start(const QString &name, const QString &store, const QByteArray &settings)
    {
        err.clear();
        writeFile(folder.filePath(QStringLiteral("config/zizudove/Kestrix.conf")), "[General]\n" + settings);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        service.setProcessEnvironment(environment);
        service.start(QStringLiteral(KESTRIX_BUILD_DIR "/kestrix-run"),
                      {QStringLiteral("--program-dir"), folder.path(), QStringLiteral("--service"),
                       QStringLiteral("--host"), name, QStringLiteral("--store"), store});
    }

    // Whether the service has said line (read on the way).
    bool said(const QString &line)
    {
        err += QString::fromUtf8(service.readAllStandardError());
        return err.contains(line);
    }

    QString stop()
    {
        if (service.state() != QProcess::NotRunning) {
            ::kill(pid_t(service.processId()), SIGTERM);
            if (!service.waitForFinished(60000))
                service.kill();
        }
        service.waitForFinished(10000);
        said(QString());
        return err;
    }

    // --last on this host, as a monitoring system asks; its output line and exit status.
    std::pair<QString, int> last(const QString &store)
    {
        QProcess last;
        last.setProcessEnvironment(service.processEnvironment());
        last.start(QStringLiteral(KESTRIX_BUILD_DIR "/kestrix-run"),
                   {QStringLiteral("--program-dir"), folder.path(), QStringLiteral("--store"), store,
                    QStringLiteral("--last"), QStringLiteral("--max-age"), QStringLiteral("25h"),
                    QStringLiteral("--monitoring"), QStringLiteral("--all")});
        last.waitForFinished(60000);
        return {QString::fromUtf8(last.readAllStandardOutput()).trimmed()
                    + QString::fromUtf8(last.readAllStandardError()),
                last.exitCode()};
    }

    QString outbox() const { return folder.filePath(QStringLiteral("outbox/outbox.db")); }

    ~Host() { stop(); }
};

// The store of the tests and the addresses its programs use: on PostgreSQL
// the window and the host db01 log in with roles of their own.
struct Fleet {
    std::unique_ptr<PgTest::Role> windowRole;
    std::unique_ptr<PgTest::Role> hostRole;
    std::unique_ptr<CoreEnv> env;
    QString database;
    QString windowAddress;
    QString hostAddress;

    Fleet()
    {
        if (PgTest::isBackend()) {
            windowRole = std::make_unique<PgTest::Role>(QUuid::createUuid().toString(QUuid::Id128));
            hostRole = std::make_unique<PgTest::Role>(QUuid::createUuid().toString(QUuid::Id128));
        }
        env = std::make_unique<CoreEnv>();
        windowAddress = hostAddress = env->storePath();
        if (env->isPostgres()) {
            database = QUrl(env->storePath()).path().mid(1);
            PgTest::grantWindowRole(database, windowRole->name());
            PgTest::grantHostRole(database, hostRole->name(), QStringLiteral("db01"));
            windowAddress = PgTest::address(database, windowRole->name());
            hostAddress = PgTest::address(database, hostRole->name());
        }
    }
    ~Fleet() { env.reset(); }

    // The store refuses the logs of db01's service, as one whose INSERT right
    // was revoked, or whose file is read-only, does; false where this machine
    // cannot make it so.
    bool refuseWrites()
    {
        if (env->isPostgres()) {
            PgTest::adminExec(QStringLiteral("REVOKE INSERT ON tasklog FROM \"%1\"").arg(hostRole->name()), database);
            return true;
        }
        return lockAgainstWriting(env->storePath());
    }
    void takeWrites()
    {
        if (env->isPostgres())
            PgTest::adminExec(QStringLiteral("GRANT INSERT ON tasklog TO \"%1\"").arg(hostRole->name()), database);
        else
            unlockForWriting(env->storePath());
    }
};

int count(const QString &address, const QString &sql)
{
    return countRows(address, sql);
}

QByteArray serviceSettings(const QString &alert = QString())
{
    QByteArray settings = "dbvfilename=" + standInProgram().toUtf8() + "\n";
    if (!alert.isEmpty())
        settings += "alertprogram=" + alert.toUtf8() + "\n";
    return settings;
}

} // namespace

class TestOutage : public QObject {
    Q_OBJECT

private slots:
    void corruptionFoundWhileTheStoreRefusesIsNotLost();
    void killedServiceLeavesAnIncompleteCheck();
};

// The datafile was clean at its last check. Its next check finds corruption
// as the store stops taking logs: the service alerts at once and keeps the
// log in its outbox; --last on the host reports the corruption, not the older
// clean result; the next start delivers it once, with the times of its run,
// and the claim is let go. A store that comes back while the service runs is
// told in one line with what it delivered.
void TestOutage::corruptionFoundWhileTheStoreRefusesIsNotLost()
{
    Fleet fleet;
    CoreEnv &env = *fleet.env;
    Store store;
    store.open(fleet.windowAddress);
    const QString file = makeDatafile(env.path(QStringLiteral("users01.dbf")), 40);
    const int list = addTasklist(store, QStringLiteral("db01 files"), QString(), QStringLiteral("db01")).id;
    const TaskRow task = addTask(store, list, file, 0, 0, 8192, QFileInfo(file).size());
    const auto request = [&] {
        requestRuns(store, {{task.id, list}}, QStringLiteral("db01"), QDateTime::currentMSecsSinceEpoch());
    };
    const QString alerted = env.path(QStringLiteral("alerted"));
    const QString alert = env.path(QStringLiteral("on-corruption"));
    QVERIFY(writeFile(alert, "#!/bin/sh\necho \"$KESTRIX_VERDICT\" > " + alerted.toUtf8() + "\n"));
    QVERIFY(QFile::setPermissions(alert, QFile::permissions(alert) | QFile::ExeOwner));

    Host db01;
    db01.start(QStringLiteral("db01"), fleet.hostAddress, serviceSettings(alert));
    request();
    QTRY_VERIFY_WITH_TIMEOUT(count(fleet.windowAddress, QStringLiteral("SELECT count(*) FROM tasklog")) == 1, 90000);
    QVERIFY(db01.last(fleet.hostAddress).first.startsWith(QStringLiteral("KESTRIX OK - 1 of 1 datafile clean")));

    const QString started = env.path(QStringLiteral("started"));
    const QString gate = env.path(QStringLiteral("go"));
    makeDatafile(file, 40, {QStringLiteral("--corrupt"), QStringLiteral("5,9")},
                 {"record=" + started, "wait_for=" + gate});
    request();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 90000);
    if (!fleet.refuseWrites()) {
        QVERIFY(writeFile(gate, ""));
        QSKIP("this machine offers no way to refuse writes to the test's user");
    }
    QVERIFY(writeFile(gate, ""));
    QTRY_VERIFY_WITH_TIMEOUT(db01.said(QStringLiteral("1 result waiting for the store")), 90000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(alerted), 30000);
    QVERIFY2(db01.err.contains(QStringLiteral("users01.dbf: 2 corrupt pages")), qPrintable(db01.err));
    // Where the store still takes the service's sign of life, other hosts' windows learn of it.
    const QString waitingSaid = QStringLiteral("SELECT count(*) FROM hostservice WHERE waitingsince IS NOT NULL");
    if (env.isPostgres())
        QTRY_COMPARE_WITH_TIMEOUT(count(fleet.windowAddress, waitingSaid), 1, 30000);
    db01.stop();
    fleet.takeWrites();

    const auto [line, status] = db01.last(fleet.hostAddress);
    QVERIFY2(line.startsWith(QStringLiteral("KESTRIX CRITICAL - 1 of 1 datafile corrupt (users01.dbf: 2 pages); "
                                            "1 result waiting for the store |")),
             qPrintable(line));
    QCOMPARE(status, 2);
    Outbox box(db01.outbox());
    QVERIFY(box.openForReading());
    const QList<OutboxLog> waiting = box.waitingLogs(Outbox::storeKey(fleet.hostAddress));
    QCOMPARE(waiting.size(), 1);
    const TaskLogRecord log = waiting.first().log;
    box.close();

    db01.start(QStringLiteral("db01"), fleet.hostAddress, serviceSettings());
    QTRY_VERIFY_WITH_TIMEOUT(db01.said(QStringLiteral("1 result that waited for the store delivered")), 90000);
    QCOMPARE(count(fleet.windowAddress, QStringLiteral("SELECT count(*) FROM tasklog")), 2);
    QCOMPARE(count(fleet.windowAddress, QStringLiteral("SELECT count(*) FROM tasklog WHERE verdict = 2 AND "
                                                       "begintime = '%1' AND endtime = '%2'")
                                            .arg(toStoreTime(log.begintime), toStoreTime(log.endtime))),
             1);
    QCOMPARE(count(fleet.windowAddress, QStringLiteral("SELECT count(*) FROM taskclaim")), 0);
    QTRY_COMPARE_WITH_TIMEOUT(count(fleet.windowAddress, waitingSaid), 0, 30000);
    QVERIFY(db01.last(fleet.hostAddress)
                .first.startsWith(QStringLiteral("KESTRIX CRITICAL - 1 of 1 datafile "
                                                 "corrupt (users01.dbf: 2 pages) |")));

    // Away and back while the service runs.
    db01.said(QString());
    db01.err.clear();
    QVERIFY(QFile::remove(started));
    QVERIFY(QFile::remove(gate));
    request();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 90000);
    QVERIFY(fleet.refuseWrites());
    QVERIFY(writeFile(gate, ""));
    QTRY_VERIFY_WITH_TIMEOUT(db01.said(QStringLiteral("1 result waiting for the store")), 90000);
    fleet.takeWrites();
    QTRY_VERIFY2_WITH_TIMEOUT(db01.said(QStringLiteral("; 1 result delivered, 0 schedules queued")),
                              qPrintable(db01.err), 90000);
    QVERIFY2(db01.err.contains(QStringLiteral("kestrix-run: store reachable again after ")), qPrintable(db01.err));
    QCOMPARE(count(fleet.windowAddress, QStringLiteral("SELECT count(*) FROM tasklog")), 3);
    db01.stop();
    QCOMPARE(count(fleet.windowAddress, QStringLiteral("SELECT count(*) FROM taskclaim")), 0);
}

// A service killed during a check: its next start stores that check as
// Incomplete, saying why, and runs the check that waited behind it.
void TestOutage::killedServiceLeavesAnIncompleteCheck()
{
    Fleet fleet;
    CoreEnv &env = *fleet.env;
    Store store;
    store.open(fleet.windowAddress);
    const QString started = env.path(QStringLiteral("started"));
    const QString hung = makeDatafile(env.path(QStringLiteral("users01.dbf")), 40, {},
                                      {"record=" + started, "wait_for=" + env.path(QStringLiteral("never"))});
    const QString next = makeDatafile(env.path(QStringLiteral("users02.dbf")), 40);
    const int list = addTasklist(store, QStringLiteral("db01 files"), QString(), QStringLiteral("db01")).id;
    const TaskRow first = addTask(store, list, hung, 0, 0, 8192, QFileInfo(hung).size());
    const TaskRow second = addTask(store, list, next, 0, 0, 8192, QFileInfo(next).size());

    Host db01;
    db01.start(QStringLiteral("db01"), fleet.hostAddress, serviceSettings());
    requestRuns(store, {{first.id, list}, {second.id, list}}, QStringLiteral("db01"),
                QDateTime::currentMSecsSinceEpoch());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 90000);
    db01.service.kill();
    QVERIFY(db01.service.waitForFinished(30000));
    QCOMPARE(count(fleet.windowAddress, QStringLiteral("SELECT count(*) FROM tasklog")), 0);

    db01.start(QStringLiteral("db01"), fleet.hostAddress, serviceSettings());
    QTRY_VERIFY_WITH_TIMEOUT(count(fleet.windowAddress, QStringLiteral("SELECT count(*) FROM tasklog")) == 2, 90000);
    QCOMPARE(
        count(fleet.windowAddress, QStringLiteral("SELECT verdict FROM tasklog WHERE taskid = %1 AND tasklistid = %2")
                                       .arg(first.id)
                                       .arg(list)),
        5);
    QCOMPARE(
        count(fleet.windowAddress, QStringLiteral("SELECT verdict FROM tasklog WHERE taskid = %1 AND tasklistid = %2")
                                       .arg(second.id)
                                       .arg(list)),
        1);
    const QString err = db01.stop();
    QVERIFY2(err.contains(QStringLiteral("the check of %1 was under way when the service ended; it is stored as "
                                         "Incomplete (the service ended during the check)")
                              .arg(QDir::toNativeSeparators(hung))),
             qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("1 check that waited when the service ended queued again")), qPrintable(err));
    QVERIFY(readTaskLogContent(
                store, TaskLogKey{count(fleet.windowAddress,
                                        QStringLiteral("SELECT id FROM tasklog WHERE taskid = %1").arg(first.id)),
                                  first.id, list})
                ->contains("the service ended during the check"));
}

QTEST_GUILESS_MAIN(TestOutage)
#include "test_outage.moc"
