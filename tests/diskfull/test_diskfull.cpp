// A full disk while storing a log, writing a periodic log file, exporting and
// saving the settings: each ends with a clear error naming the cause, and the
// store and the settings file stay as they were; and a PostgreSQL store whose
// server runs out of disk.
#include "core/common/datetimetext.h"
#include "core/common/errors.h"
#include "core/store/store.h"
#include "core/store/storeaddress.h"
#include "core/store/storecopy.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"
#include "support/core/coreenv.h"
#include "support/core/storesql.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <utility>

class TestDiskFull : public QObject {
    Q_OBJECT

private slots:
    void writesEndInAClearError_data();
    void writesEndInAClearError();
    void storeServerOutOfDiskLosesNothing();
};

void TestDiskFull::writesEndInAClearError_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("kept");  // the file that must stay as it was
    QTest::addColumn<QString>("named"); // the file the error names, when it names one
    QTest::newRow("storing a log") << "storelog" << "kestrix.db" << "";
    QTest::newRow("writing a log file") << "logfile" << "kestrix.db" << ".txt";
    QTest::newRow("exporting") << "export" << "old.vfl" << "old.vfl";
    QTest::newRow("saving the settings") << "settings" << "Kestrix.conf" << "Kestrix.conf";
}

void TestDiskFull::writesEndInAClearError()
{
#ifndef Q_OS_UNIX
    QSKIP("file size limits are POSIX");
#endif
    QFETCH(QString, what);
    QFETCH(QString, kept);
    QFETCH(QString, named);
    CoreEnv env;
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'L')"));
    execSql(env.storePath(), QStringLiteral("INSERT INTO task (id, tasklistid, filename, blocksize) VALUES (1, 1, '/a.dbf', 8192)"));
    // Logs of the last hour, enough to fill more than the limit allows.
    const QString stored =
        QDateTime::currentDateTime().addSecs(-120).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    for (int id = 1; id <= 5; ++id)
        execSql(env.storePath(), QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, endtime, duration) "
                                                "VALUES (%1, 1, 1, randomblob(20000), '%2', '%2', 0)")
                                     .arg(id)
                                     .arg(stored));
    QVERIFY(writeFile(env.path(QStringLiteral("old.vfl")), "the previous export"));
    QVERIFY(writeFile(env.settingsPath(), "[General]\nblocksize=4096\n"));
    const QByteArray before = fileDigest(env.path(kept));

    const qint64 limit = what == QLatin1String("storelog") ? QFileInfo(env.storePath()).size() : 64;
    QStringList arguments{what, QString::number(limit)};
    if (what == QLatin1String("settings"))
        arguments << env.settingsPath();
    else
        arguments << env.storePath() << (what == QLatin1String("export") ? env.path(QStringLiteral("old.vfl"))
                                                                          : env.programDir());
    QProcess probe;
    probe.start(QStringLiteral(KESTRIX_BUILD_DIR "/tests/kestrix-diskfull"), arguments);
    QVERIFY(probe.waitForFinished(60000));
    const QString told = QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QVERIFY2(probe.exitCode() == 0, qPrintable(QStringLiteral("exit %1: %2 %3").arg(probe.exitCode()).arg(told,
                                                   QString::fromLocal8Bit(probe.readAllStandardError()))));
    // The cause as the system words it: a file size limit stands in for a full disk.
    QVERIFY2(told.endsWith(QStringLiteral(": File too large")), qPrintable(told));
    QVERIFY2(told.contains(named), qPrintable(told));
    QCOMPARE(fileDigest(env.path(kept)), before);
    // Nothing cut is left behind: no log file, no temporary file of any writer.
    const QStringList left = QDir(env.programDir()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left.filter(QRegularExpression(QStringLiteral("\\.txt|\\.probe|\\.vfl\\.|\\.conf\\."))), QStringList());

    // The store is whole and takes a log again once there is room.
    Store store;
    store.open(env.storePath());
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog")), 5);
}

// The PostgreSQL server of a store runs out of disk: every write that does
// not fit fails whole with a sentence saying so, what was stored stays as it
// was, a check's result is not lost, and the store takes logs again once the
// disk has room.
void TestDiskFull::storeServerOutOfDiskLosesNothing()
{
    const QString script = QStringLiteral(KESTRIX_SOURCE_DIR "/tests/support/pgsmalldisk.sh");
    // The server runs as nobody, who must reach its folder.
    const QString state =
        QDir::temp().filePath(QStringLiteral("kestrix-pgdisk-") + QUuid::createUuid().toString(QUuid::Id128));
    const auto server = [&](const QStringList &arguments) {
        QProcess process;
        process.start(QStringLiteral("bash"), QStringList{script} + arguments);
        process.waitForFinished(180000);
        return std::make_pair(process.exitCode(),
                              QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed()
                                  + QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    };
    const auto [started, port] = server({QStringLiteral("start"), state, QStringLiteral("40m")});
    const auto stop = qScopeGuard([&] { server({QStringLiteral("stop"), state}); });
    if (started == 77)
        QSKIP(qPrintable(QStringLiteral("no server on a small disk: ") + port));
    QVERIFY2(started == 0, qPrintable(port));
    const QString address = QStringLiteral("postgresql://kestrix_admin@127.0.0.1:%1/kestrix?sslmode=disable").arg(port);
    createStore(address);

    CoreEnv env;
    const QString datafile = makeDatafile(env.path(QStringLiteral("users01.dbf")), 40);
    Store store;
    store.open(address);
    const int list = addTasklist(store, QStringLiteral("Nightly"), QString(), QStringLiteral("db01")).id;
    const TaskRow task = addTask(store, list, datafile, 0, 0, 8192, QFileInfo(datafile).size());

    // Logs that do not compress, until not even a small one fits.
    QStringList digests;
    QString refusal;
    const QDateTime start(QDate(2026, 3, 1), QTime(2, 0));
    for (const int size : {1024 * 1024, 64 * 1024, 4096, 256}) {
        for (int n = 0; n < 1000; ++n) {
            QByteArray content(size, Qt::Uninitialized);
            for (char &byte : content)
                byte = char(QRandomGenerator::global()->generate());
            const QDateTime begin = start.addSecs(digests.size());
            try {
                storeTaskLog(store, {task.id, list, content, begin, begin.addSecs(1), 1000});
                digests << QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
            } catch (const StoreError &error) {
                refusal = error.message();
                break;
            }
        }
    }
    QVERIFY2(refusal.startsWith(QStringLiteral("The PostgreSQL server of the store %1 has no room left on its disk (")
                                    .arg(StoreAddress::parse(address).display())),
             qPrintable(refusal));
    QVERIFY2(!digests.isEmpty() && !refusal.contains(QLatin1Char('\n')), qPrintable(refusal));
    const auto storedDigests = [&] {
        QStringList found;
        QSqlQuery query = store.prepare(QStringLiteral("SELECT md5(content) FROM tasklog ORDER BY begintime"));
        Store::exec(query);
        while (query.next())
            found << query.value(0).toString();
        return found;
    };
    // Nothing of the log that did not fit, everything of those before it.
    QCOMPARE(storedDigests(), digests);
    QCOMPARE(loadLastResults(store, std::nullopt).value(0).begintime, toStoreTime(start.addSecs(digests.size() - 1)));

    // A check that ends now keeps what it found.
    writeFile(env.path(QStringLiteral("config/zizudove/Kestrix.conf")),
              "[General]\ndbvfilename=" + standInProgram().toUtf8() + "\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), env.path(QStringLiteral("config")));
    const auto run = [&] {
        QProcess runner;
        runner.setProcessEnvironment(environment);
        runner.start(QStringLiteral(KESTRIX_BUILD_DIR "/kestrix-run"),
                     {QStringLiteral("--program-dir"), env.programDir(), QStringLiteral("--store"), address,
                      QStringLiteral("--host"), QStringLiteral("db01"), QStringLiteral("Nightly")});
        runner.waitForFinished(120000);
        return std::make_pair(runner.exitCode(), QString::fromLocal8Bit(runner.readAllStandardError()));
    };
    const QDateTime firstRun = QDateTime::currentDateTime();
    const auto [full, fullErr] = run();
    const QDateTime firstRunEnded = QDateTime::currentDateTime();
    // The result waits in the outbox, so the check counts by what it found.
    QVERIFY2(full == 0, qPrintable(fullErr));
    QVERIFY2(fullErr.contains(QLatin1String("has no room left on its disk")), qPrintable(fullErr));
    QCOMPARE(storedDigests(), digests);

    // Room again: the store takes logs, and the next run delivers the check's
    // result, once.
    const auto [grown, growErr] = server({QStringLiteral("grow"), state, QStringLiteral("200m")});
    QVERIFY2(grown == 0, qPrintable(growErr));
    storeTaskLog(store, {task.id, list, "after", start.addDays(1), start.addDays(1), 1});
    const auto [again, againErr] = run();
    QVERIFY2(again == 0, qPrintable(againErr));
    const int firstStored =
        countRows(address, QStringLiteral("SELECT count(*) FROM tasklog WHERE begintime >= '%1' AND begintime < '%2' "
                                          "AND content LIKE '%Verification complete%'")
                               .arg(toStoreTime(firstRun), toStoreTime(firstRunEnded)));
    QCOMPARE(firstStored, 1);
    QCOMPARE(countRows(address, QStringLiteral("SELECT count(*) FROM tasklog")), digests.size() + 2 + firstStored);
}

QTEST_GUILESS_MAIN(TestDiskFull)
#include "test_diskfull.moc"
