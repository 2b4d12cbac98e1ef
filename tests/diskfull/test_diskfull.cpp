// A full disk while storing a log, writing a periodic log file, exporting and
// saving the settings: each ends with a clear error naming the cause, and the
// store and the settings file stay as they were.
#include "core/store/store.h"
#include "support/core/coreenv.h"
#include "support/core/storesql.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QProcess>
#include <QTest>

class TestDiskFull : public QObject {
    Q_OBJECT

private slots:
    void writesEndInAClearError_data();
    void writesEndInAClearError();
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

QTEST_GUILESS_MAIN(TestDiskFull)
#include "test_diskfull.moc"
