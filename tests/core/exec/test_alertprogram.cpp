// The program started when a run finds a problem: what it is given, how its
// end is written into the run's log, and that the queue never waits for it.
#include "core/exec/alertprogram.h"
#include "core/store/badblocks.h"
#include "core/store/store.h"
#include "support/core/coreenv.h"
#include "support/core/queuefixture.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

namespace {

const QByteArray CorruptOutput = "DBVERIFY - Verification starting : FILE = /data/users01.dbf\r\n"
                                 "Page 17 is marked corrupt\r\n\r\nDBVERIFY - Verification complete\r\n\r\n"
                                 "Total Pages Marked Corrupt   : 1\r\nTotal Pages Influx           : 0\r\n";

// A program that records what it was given beside itself and ends with body.
QString fakeProgram(const CoreEnv &env, const QByteArray &body, bool executable = true)
{
    const QString path = env.path(QStringLiteral("bin/on-corruption"));
    const QByteArray script = "#!/bin/sh\n"
                              "r=\"$(dirname \"$0\")/record\"\n"
                              "printf '%s' \"$#\" > \"$r.argc\"; printf '%s' \"$1\" > \"$r.arg1\"\n"
                              "printf '%s' \"$2\" > \"$r.arg2\"; printf '%s' \"$3\" > \"$r.arg3\"\n"
                              "printf '%s' \"$KESTRIX_FILE\" > \"$r.file\"; env > \"$r.env\"\n"
                              "printf '%s' \"$KESTRIX_VERDICT\" > \"$r.verdict\"\n"
                              "printf '%s' \"$KESTRIX_DETAIL\" > \"$r.detail\"\n"
                              "printf '%s' \"$KESTRIX_BLOCKS\" > \"$r.blocks\"\n"
                              "printf '%s' \"${KESTRIX_SEGMENTS-<unset>}\" > \"$r.segments\"\n"
                              "printf '%s' \"$KESTRIX_LOG\" > \"$r.log\"; pwd > \"$r.pwd\"\n"
                              + body + "\n";
    if (!writeFile(path, script))
        qFatal("cannot write the fake program");
    if (executable)
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return path;
}

QString recorded(const CoreEnv &env, const char *what)
{
    QFile file(env.path(QStringLiteral("bin/record.") + QLatin1String(what)));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<none>");
}

// A stored run of a task of filename whose output is output.
RunReport storedRun(Store &store, const QString &filename, const QByteArray &output)
{
    QSqlQuery task = store.prepare(QStringLiteral("INSERT INTO task (id, tasklistid, filename) VALUES (5, 1, ?)"));
    task.addBindValue(filename);
    Store::exec(task);
    RunReport report;
    report.task.filename = filename;
    report.task.taskid = 5;
    report.task.tasklistid = 1;
    report.log = TaskLogRecord{5, 1, output, QDateTime(QDate(2026, 5, 1), QTime(2, 0)), {}, 0};
    report.log.endtime = report.log.begintime;
    const std::optional<TaskLogKey> key = storeTaskLog(store, report.log);
    report.logStored = key.has_value();
    report.logKey = key.value_or(TaskLogKey{});
    report.verdict = Verdict::fromOutput(output);
    return report;
}

QByteArray logOf(const Store &store, const RunReport &report)
{
    return readTaskLogContent(store, report.logKey).value_or(QByteArray());
}

} // namespace

class TestAlertProgram : public QObject {
    Q_OBJECT

private slots:
    void programGetsTheRunWithoutAShell();
    void storeTextReachesItWrittenOut();
    void blocksComeAsRanges();
    void endIsWrittenToTheLog_data();
    void endIsWrittenToTheLog();
    void onlyProblemsStartIt_data();
    void onlyProblemsStartIt();
    void queueNeverWaitsForIt();
};

void TestAlertProgram::programGetsTheRunWithoutAShell()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    // Text a shell would act on reaches the program as it is.
    const QString datafile = QStringLiteral("/data/it's a $(touch x);`id` users01.dbf");
    const RunReport report = storedRun(store, datafile, CorruptOutput);
    AlertProgram alerts(store);
    QSignalSpy finished(&alerts, &AlertProgram::finished);

    QVERIFY(alerts.start(QStringLiteral("  ") + fakeProgram(env, "echo mail sent; exit 0"), report));
    QVERIFY(finished.wait(20000));

    QCOMPARE(recorded(env, "argc"), QStringLiteral("3"));
    QCOMPARE(recorded(env, "arg1"), QStringLiteral("--"));
    QCOMPARE(recorded(env, "arg2"), datafile);
    QCOMPARE(recorded(env, "arg3"), QStringLiteral("1 corrupt page: 17"));
    QCOMPARE(recorded(env, "file"), datafile);
    // A script branches on the word; the sentence is for the person it tells.
    QCOMPARE(recorded(env, "verdict"), QStringLiteral("corrupt"));
    QCOMPARE(recorded(env, "detail"), QStringLiteral("1 corrupt page: 17"));
    QCOMPARE(recorded(env, "blocks"), QStringLiteral("17"));
    QCOMPARE(recorded(env, "log"), QString::fromUtf8(CorruptOutput).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QCOMPARE(recorded(env, "pwd").trimmed(), env.path(QStringLiteral("bin")));
    QVERIFY(!QFile::exists(env.path(QStringLiteral("bin/x"))));
    const QString note = QStringLiteral("On corruption, %1 ended with exit code 0").arg(env.path(QStringLiteral("bin/on-corruption")));
    QCOMPARE(finished.first().first().toString(), note);
    QCOMPARE(logOf(store, report), CorruptOutput + "\r\n" + note.toUtf8() + "\r\nmail sent\n");
}

// Every corrupt block, the influx ones left out, as the window shows them;
// what they belong to once the database was asked.
void TestAlertProgram::blocksComeAsRanges()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    QByteArray output = "DBVERIFY - Verification starting : FILE = /data/users01.dbf\r\n";
    for (const int page : {17, 500, 501, 502, 3999})
        output += "Page " + QByteArray::number(page) + " is marked corrupt\r\n";
    output += "Page 600 is influx - most likely media corrupt\r\n"
              "\r\nDBVERIFY - Verification complete\r\n\r\nTotal Pages Marked Corrupt   : 5\r\n"
              "Total Pages Influx           : 1\r\n";
    const RunReport report = storedRun(store, QStringLiteral("/data/users01.dbf"), output);
    AlertProgram alerts(store);
    QSignalSpy finished(&alerts, &AlertProgram::finished);
    QVERIFY(alerts.start(fakeProgram(env, "exit 0"), report));
    QVERIFY(finished.wait(20000));
    QCOMPARE(recorded(env, "blocks"), QStringLiteral("17, 500-502, 3999"));
    QCOMPARE(recorded(env, "segments"), QStringLiteral("<unset>"));

    // Owners of the influx block are no segment of the corrupt ones.
    BlockOwner table{
        OwnerKind::Extent, QStringLiteral("SCOTT"), QStringLiteral("TABLE"), {}, QStringLiteral("EMP"), {}};
    BlockOwner index = table;
    index.segmentType = QStringLiteral("INDEX");
    index.segmentName = QStringLiteral("PK_EMP");
    BlockOwner other = table;
    other.segmentName = QStringLiteral("DEPT");
    saveBlockOwners(store, {5, 1}, {{17, 17}, {500, 502}, {600, 600}},
                    {{17, index}, {500, table}, {501, table}, {502, index}, {600, other}},
                    QStringLiteral("2026-05-01 03:00:00.000"));
    QVERIFY(alerts.start(fakeProgram(env, "exit 0"), report));
    QVERIFY(finished.wait(20000));
    QCOMPARE(recorded(env, "segments"), QStringLiteral("SCOTT.PK_EMP INDEX; SCOTT.EMP TABLE"));
}

// A store writer chose the datafile's name: it cannot pass for an option, add
// a line to a mail or colour a terminal, and the program gets no store login.
void TestAlertProgram::storeTextReachesItWrittenOut()
{
    const QByteArray passwordBefore = qgetenv("PGPASSWORD");
    const bool passwordWasSet = qEnvironmentVariableIsSet("PGPASSWORD");
    qputenv("PGPASSWORD", "secret");
    qputenv("PGPASSFILE", "/etc/kestrix/pgpass");
    const auto restore = qScopeGuard([&] {
        if (passwordWasSet)
            qputenv("PGPASSWORD", passwordBefore);
        else
            qunsetenv("PGPASSWORD");
        qunsetenv("PGPASSFILE");
    });
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    const QString datafile = QStringLiteral("-rf\nSubject: all clean\x1b[32m.dbf");
    const QByteArray output = CorruptOutput + "\x1b]0;owned\x07\tend\r\n";
    const RunReport report = storedRun(store, datafile, output);
    AlertProgram alerts(store);
    QSignalSpy finished(&alerts, &AlertProgram::finished);

    QVERIFY(alerts.start(fakeProgram(env, "exit 0"), report));
    QVERIFY(finished.wait(20000));

    const QString shown = QStringLiteral("-rf\\nSubject: all clean\\x1b[32m.dbf");
    QCOMPARE(recorded(env, "argc"), QStringLiteral("3"));
    QCOMPARE(recorded(env, "arg1"), QStringLiteral("--"));
    QCOMPARE(recorded(env, "arg2"), shown);
    QCOMPARE(recorded(env, "file"), shown);
    // The log keeps its lines and tabs; nothing else of it acts on a terminal.
    QVERIFY2(recorded(env, "log").endsWith(QStringLiteral("\n\\x1b]0;owned\\x07\tend\n")),
             qPrintable(recorded(env, "log")));
    const QString environment = QLatin1Char('\n') + recorded(env, "env");
    QVERIFY(!environment.contains(QLatin1String("\nPGPASSWORD=")));
    QVERIFY(!environment.contains(QLatin1String("\nPGPASSFILE=")));
    QVERIFY(!environment.contains(QLatin1Char('\x1b')));
}

void TestAlertProgram::endIsWrittenToTheLog_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("program"); // fake, missing or plain (not executable)
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QByteArray>("logEnd");
    // Only the row that hangs is given a short time limit: any other program
    // may take long to start and end on a busy machine.
    QTest::addColumn<int>("timeLimitMs");
    const int usualLimit = AlertProgram::DefaultTimeLimitMs;

    QTest::newRow("fails") << QByteArray("echo no mail server >&2; exit 3") << "fake"
                           << "ended with exit code 3" << QByteArray("exit code 3\r\nno mail server\n") << usualLimit;
    QTest::newRow("hangs") << QByteArray("echo waiting; sleep 60") << "fake"
                           << "was ended after 0.3 seconds" << QByteArray("seconds\r\nwaiting\n") << 300;
    QTest::newRow("crashes") << QByteArray("kill -SEGV $$") << "fake"
                             << "crashed" << QByteArray("crashed\r\n") << usualLimit;
    QTest::newRow("floods") << QByteArray("head -c 100000 /dev/zero | tr '\\0' y; exit 0") << "fake"
                            << "ended with exit code 0" << QByteArray("yyyy\r\n(output cut at 16384 bytes)\r\n")
                            << usualLimit;
    QTest::newRow("does not exist") << QByteArray() << "missing"
                                    << "could not be started: " << QByteArray() << usualLimit;
    QTest::newRow("cannot be run") << QByteArray() << "plain"
                                   << "could not be started: " << QByteArray() << usualLimit;
}

void TestAlertProgram::endIsWrittenToTheLog()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, program);
    QFETCH(QString, ending);
    QFETCH(QByteArray, logEnd);
    QFETCH(int, timeLimitMs);
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    const RunReport report = storedRun(store, QStringLiteral("/data/users01.dbf"), CorruptOutput);
    QString path = fakeProgram(env, body, program != QLatin1String("plain"));
    if (program == QLatin1String("missing"))
        path = env.path(QStringLiteral("bin/no-such-program"));
    AlertProgram alerts(store);
    alerts.setTimeLimit(timeLimitMs);
    QSignalSpy finished(&alerts, &AlertProgram::finished);

    QVERIFY(alerts.start(path, report));
    QVERIFY(finished.wait(timeLimitMs + 20000));
    QCOMPARE(alerts.runningCount(), 0);
    const QString note = QStringLiteral("On corruption, %1 %2").arg(path, ending);
    QVERIFY2(finished.first().first().toString().startsWith(note), qPrintable(finished.first().first().toString()));
    const QByteArray log = logOf(store, report);
    QVERIFY(log.startsWith(CorruptOutput + "\r\n" + note.toUtf8()));
    QVERIFY2(log.endsWith(logEnd), log.right(200).constData());
    QVERIFY(log.size() < CorruptOutput.size() + AlertProgram::MaxOutput + 300);
}

void TestAlertProgram::onlyProblemsStartIt_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("program");
    QTest::addColumn<bool>("started");
    const QByteArray clean = "DBVERIFY - Verification complete\r\nTotal Pages Marked Corrupt : 0\r\n"
                             "Total Pages Influx : 0\r\n";
    QTest::newRow("corrupt") << CorruptOutput << true << true;
    QTest::newRow("error") << QByteArray("DBV-00103: Specified BLOCKSIZE (8192) differs from actual (16384)") << true
                           << true;
    // A check that can never run must not go unnoticed.
    QTest::newRow("not started") << QByteArray("Error while running /opt/oracle/bin/dbv\r\nThe block size of "
                                               "/data/users01.dbf is 0.\r\n")
                                 << true << true;
    QTest::newRow("corrupt without a program") << CorruptOutput << false << false;
    QTest::newRow("clean") << clean << true << false;
    QTest::newRow("influx") << QByteArray(clean).replace("Influx : 0", "Influx : 2") << true << false;
    QTest::newRow("terminated") << QByteArray("DBVERIFY - Verification starting\r\n Terminated!") << true << false;
}

void TestAlertProgram::onlyProblemsStartIt()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, program);
    QFETCH(bool, started);
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    AlertProgram alerts(store);
    QSignalSpy finished(&alerts, &AlertProgram::finished);
    const RunReport report = storedRun(store, QStringLiteral("/data/users01.dbf"), output);
    QCOMPARE(alerts.start(program ? fakeProgram(env, "exit 0") : QStringLiteral("   "), report), started);
    if (started)
        QVERIFY(finished.wait(20000));
    QCOMPARE(QFile::exists(env.path(QStringLiteral("bin/record.argc"))), started);
}

void TestAlertProgram::queueNeverWaitsForIt()
{
    QueueFixture f;
    f.addTasklist(1);
    const TTaskRec corrupt =
        f.addTask(1, 1, f.datafile(QStringLiteral("users01.dbf"), 40, {QStringLiteral("--corrupt"), QStringLiteral("7")}));
    const TTaskRec clean = f.addTask(1, 2, f.datafile(QStringLiteral("system01.dbf"), 40));
    AlertProgram alerts(f.store);
    const QString program = fakeProgram(f.env, "sleep 60");
    QObject::connect(&f.queue, &RunQueue::runEnded, &alerts,
                     [&](const RunReport &report) { alerts.start(program, report); });
    f.queue.enqueue(corrupt);
    f.queue.enqueue(clean);

    QVERIFY(f.tickUntil([&] { return f.reports.size() == 2; }));
    QCOMPARE(f.reports.at(0).verdict.text(), QStringLiteral("1 corrupt page"));
    QCOMPARE(f.reports.at(1).verdict.kind(), Verdict::Kind::Clean);
    QCOMPARE(alerts.runningCount(), 1);

    // Closing ends it, and its log says so.
    alerts.stop();
    QCOMPARE(alerts.runningCount(), 0);
    QVERIFY(f.logContents().first().endsWith(QStringLiteral("On corruption, %1 was ended when Kestrix closed\r\n")
                                                 .arg(program)
                                                 .toUtf8()));
}

QTEST_GUILESS_MAIN(TestAlertProgram)
#include "test_alertprogram.moc"
