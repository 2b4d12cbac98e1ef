// kestrix-run end to end, as cron or a monitoring system starts it: no
// display, the stand-in as the dbverify program, the store and settings of a
// program folder of its own.
#include "core/common/version.h"
#include "core/store/store.h"
#include "core/store/tasklogs.h"
#include "support/core/coreenv.h"
#include "support/core/storesql.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>

namespace {

// A program folder with a store, a settings file naming the stand-in, and
// helpers to fill the store and run kestrix-run on it.
struct RunnerFolder {
    CoreEnv env;

    RunnerFolder()
    {
        setProgram(standInProgram());
    }

    void setProgram(const QString &program)
    {
        writeFile(configDir() + QStringLiteral("/zizudove/Kestrix.conf"),
                  "[General]\ndbvfilename=" + program.toUtf8() + "\n");
    }

    QString configDir() const { return env.path(QStringLiteral("config")); }

    QString datafile(const QString &name, const QStringList &genArgs = {}, const QStringList &misbehaviour = {})
    {
        return makeDatafile(env.path(name), 20, genArgs, misbehaviour);
    }

    void tasklist(int id, const QString &name)
    {
        execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name, scheduletable) VALUES (%1, '%2', '0000')")
                                     .arg(id)
                                     .arg(name));
    }

    void task(int tasklistid, int id, const QString &path)
    {
        execSql(env.storePath(),
                QStringLiteral("INSERT INTO task (id, tasklistid, filename, startblock, endblock, blocksize, filesize) "
                               "VALUES (%1, %2, '%3', 0, 0, 8192, %4)")
                    .arg(id)
                    .arg(tasklistid)
                    .arg(path)
                    .arg(QFileInfo(path).size()));
    }

    void start(QProcess &process, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KESTRIX_BUILD_DIR "/kestrix-run"),
                      QStringList{QStringLiteral("--program-dir"), env.programDir()} + arguments);
    }

    struct Result {
        int status;
        QString out;
        QString err;
    };

    Result run(const QStringList &arguments)
    {
        QProcess process;
        start(process, arguments);
        if (!process.waitForFinished(120000))
            qFatal("kestrix-run did not end");
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    int logCount() const { return countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog")); }
};

// Processes whose command line holds text, found through /proc.
QList<qint64> processesWith(const QByteArray &text)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text))
            found << pid;
    }
    return found;
}

} // namespace

class TestRunner : public QObject {
    Q_OBJECT

private slots:
    void verdictsGiveTheStatus_data();
    void verdictsGiveTheStatus();
    void runsInTheOrderOfRunTasklist();
    void listRunsNothing();
    void versionNamesTheStore();
    void listNamesGivesOneNameALine();
    void badInputGivesStatus3_data();
    void badInputGivesStatus3();
    void tasklistWithoutTasksIsSkipped();
    void sigtermEndsTheCheckAndLeavesNoProcess();
    void windowAndRunnerShareTheStore();
};

void TestRunner::verdictsGiveTheStatus_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");       // the default output
    QTest::addColumn<QString>("verdict");    // the JSON verdict
    QTest::addColumn<QString>("monitoring"); // the start of the status line
    QTest::newRow("clean") << "clean" << 0 << ": Clean [" << "clean" << "KESTRIX OK - 1 of 1 datafiles clean | clean=1";
    QTest::newRow("corrupt") << "corrupt" << 2 << ": 3 corrupt pages [" << "corrupt"
                             << "KESTRIX CRITICAL - 1 of 1 datafiles corrupt (f.dbf: 3 pages) | clean=0 corrupt=1";
    QTest::newRow("dbv error") << "error" << 2 << ": DBV-00103 [" << "error"
                               << "KESTRIX CRITICAL - 1 of 1 checks ended in an error (f.dbf: DBV-00103)";
}

void TestRunner::verdictsGiveTheStatus()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QString, line);
    QFETCH(QString, verdict);
    QFETCH(QString, monitoring);
    RunnerFolder folder;
    QStringList gen;
    if (kind == QLatin1String("corrupt"))
        gen = QStringList{QStringLiteral("--corrupt"), QStringLiteral("3-5")};
    else if (kind == QLatin1String("error"))
        gen = QStringList{QStringLiteral("--size"), QStringLiteral("82000")};
    const QString data = folder.datafile(QStringLiteral("f.dbf"), gen);
    folder.tasklist(1, QStringLiteral("Nightly"));
    folder.task(1, 10, data);

    const RunnerFolder::Result plain = folder.run({QStringLiteral("Nightly")});
    QCOMPARE(plain.status, status);
    QVERIFY2(plain.out.startsWith(data + line), qPrintable(plain.out));
    QCOMPARE(plain.out.count(QLatin1Char('\n')), 1);
    QCOMPARE(plain.err, QString()); // no progress display when stderr is no terminal

    const RunnerFolder::Result json = folder.run({QStringLiteral("--json"), QStringLiteral("--id"), QStringLiteral("1")});
    QCOMPARE(json.status, status);
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(object.value(QStringLiteral("verdict")).toString(), verdict);
    QCOMPARE(object.value(QStringLiteral("file")).toString(), data);
    QCOMPARE(object.value(QStringLiteral("tasklist")).toString(), QStringLiteral("Nightly"));

    const RunnerFolder::Result plugin = folder.run({QStringLiteral("--monitoring"), QStringLiteral("--all")});
    QCOMPARE(plugin.status, status);
    QVERIFY2(plugin.out.startsWith(monitoring), qPrintable(plugin.out));
    QCOMPARE(plugin.out.count(QLatin1Char('\n')), 1);

    // Each run's log is stored as the window stores it; the parameter file is gone.
    QCOMPARE(folder.logCount(), 3);
    QCOMPARE(QDir(folder.env.programDir()).entryList({QStringLiteral("*.par")}), QStringList());
}

void TestRunner::runsInTheOrderOfRunTasklist()
{
    RunnerFolder folder;
    folder.tasklist(1, QStringLiteral("A"));
    folder.tasklist(2, QStringLiteral("B"));
    for (const int id : {5, 9, 7})
        folder.task(1, id, folder.datafile(QStringLiteral("a%1.dbf").arg(id)));
    folder.task(2, 1, folder.datafile(QStringLiteral("b1.dbf")));
    const RunnerFolder::Result result = folder.run({QStringLiteral("B"), QStringLiteral("A")});
    QCOMPARE(result.status, 0);
    QStringList files;
    for (const QString &line : result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        files << QFileInfo(line.section(QLatin1Char(':'), 0, 0)).fileName();
    QCOMPARE(files, (QStringList{"b1.dbf", "a9.dbf", "a7.dbf", "a5.dbf"}));
}

void TestRunner::listRunsNothing()
{
    RunnerFolder folder;
    folder.tasklist(1, QStringLiteral("Nightly"));
    const QString data = folder.datafile(QStringLiteral("f.dbf"), {QStringLiteral("--corrupt"), QStringLiteral("2")});
    folder.task(1, 10, data);
    folder.task(1, 11, folder.datafile(QStringLiteral("g.dbf")));
    QCOMPARE(folder.run({QStringLiteral("--id"), QStringLiteral("1")}).status, 2);
    execSql(folder.env.storePath(), QStringLiteral("DELETE FROM tasklog WHERE taskid=11"));

    const RunnerFolder::Result list = folder.run({QStringLiteral("--list")});
    QCOMPARE(list.status, 0);
    // The tasklist's summary as its Overview tile tells it, then its tasks.
    QVERIFY2(list.out.startsWith(QStringLiteral("Nightly (id 1): Not scheduled\n"
                                                "  Corrupt: 1 corrupt, 1 never checked; oldest check: never, overdue\n")),
             qPrintable(list.out));
    QVERIFY(list.out.contains(QStringLiteral("  %1: never checked\n").arg(folder.env.path(QStringLiteral("g.dbf")))));
    QVERIFY(list.out.contains(QStringLiteral("  %1: 1 corrupt page, ").arg(data)));
    QCOMPARE(folder.logCount(), 1);
}

void TestRunner::versionNamesTheStore()
{
    RunnerFolder folder;
    const RunnerFolder::Result found = folder.run({QStringLiteral("--version")});
    QCOMPARE(found.status, 0);
    Store store;
    store.open(folder.env.storePath());
    QCOMPARE(found.out, QStringLiteral("kestrix-run %1\nStore: %2 (store version %3)\n")
                            .arg(kestrixVersion(), folder.env.storePath())
                            .arg(store.version()));
    store.close();

    // Without a store the version still stands, and the reason follows.
    QVERIFY(QFile::remove(folder.env.storePath()));
    const RunnerFolder::Result missing = folder.run({QStringLiteral("--version")});
    QCOMPARE(missing.status, 3);
    QCOMPARE(missing.out, QStringLiteral("kestrix-run %1\n").arg(kestrixVersion()));
    QVERIFY2(missing.err.contains(QStringLiteral("does not exist")), qPrintable(missing.err));
}

void TestRunner::listNamesGivesOneNameALine()
{
    RunnerFolder folder;
    folder.tasklist(1, QStringLiteral("Nightly"));
    folder.tasklist(2, QStringLiteral("Weekly big files"));
    folder.tasklist(3, QStringLiteral("two\nlines"));
    // A broken settings file does not matter: completion reads the store alone.
    QVERIFY(writeFile(folder.configDir() + QStringLiteral("/zizudove/Kestrix.conf"), "[General]\nstartblock=first\n"));
    const RunnerFolder::Result result = folder.run({QStringLiteral("--list-names")});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, QStringLiteral("Nightly\nWeekly big files\n"));
    QCOMPARE(folder.logCount(), 0);
}

void TestRunner::badInputGivesStatus3_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("no tasklist named") << "" << QStringList() << "name a tasklist";
    QTest::newRow("unknown option") << "" << QStringList{"--fast", "Nightly"} << "Unknown option 'fast'";
    QTest::newRow("no such tasklist") << "" << QStringList{"Weekly"} << "there is no tasklist named \"Weekly\"";
    QTest::newRow("no such id") << "" << QStringList{"--id", "7"} << "there is no tasklist with id 7";
    QTest::newRow("id not a number") << "" << QStringList{"--id", "x"} << "--id takes a tasklist id";
    QTest::newRow("no store") << "nostore" << QStringList{"Nightly"} << "does not exist";
    QTest::newRow("damaged store") << "damaged" << QStringList{"Nightly"} << "cannot be read";
    QTest::newRow("newer store") << "newer" << QStringList{"Nightly"} << "newer Kestrix";
    QTest::newRow("program missing") << "noprogram" << QStringList{"Nightly"} << "does not exist";
    QTest::newRow("not a dbverify program") << "sqlplus" << QStringList{"Nightly"} << "is not a dbverify program";
    QTest::newRow("setting of the wrong type") << "settings" << QStringList{"Nightly"} << "the setting startblock";
    QTest::newRow("monitoring says why") << "nostore" << QStringList{"--monitoring", "Nightly"} << "does not exist";
}

void TestRunner::badInputGivesStatus3()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    RunnerFolder folder;
    folder.tasklist(1, QStringLiteral("Nightly"));
    folder.task(1, 10, folder.datafile(QStringLiteral("f.dbf")));
    if (kind == QLatin1String("nostore")) {
        QVERIFY(QFile::remove(folder.env.storePath()));
    } else if (kind == QLatin1String("damaged")) {
        QVERIFY(QFile::remove(folder.env.storePath()));
        QVERIFY(writeFile(folder.env.storePath(), "not a store at all"));
    } else if (kind == QLatin1String("newer")) {
        execSql(folder.env.storePath(), QStringLiteral("PRAGMA user_version = 999"));
    } else if (kind == QLatin1String("noprogram")) {
        folder.setProgram(folder.env.path(QStringLiteral("nowhere/dbv")));
    } else if (kind == QLatin1String("sqlplus")) {
        folder.setProgram(QStringLiteral("/bin/sh"));
    } else if (kind == QLatin1String("settings")) {
        QVERIFY(writeFile(folder.configDir() + QStringLiteral("/zizudove/Kestrix.conf"),
                          "[General]\nstartblock=first\n"));
    }
    const RunnerFolder::Result result = folder.run(arguments);
    QCOMPARE(result.status, 3);
    QVERIFY2(result.err.startsWith(QStringLiteral("kestrix-run: ")) && result.err.contains(error),
             qPrintable(result.err));
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    if (arguments.contains(QStringLiteral("--monitoring")))
        QVERIFY2(result.out.startsWith(QStringLiteral("KESTRIX UNKNOWN - ")), qPrintable(result.out));
    else
        QCOMPARE(result.out, QString());
}

void TestRunner::tasklistWithoutTasksIsSkipped()
{
    RunnerFolder folder;
    folder.tasklist(1, QStringLiteral("Empty"));
    folder.tasklist(2, QStringLiteral("Full"));
    folder.task(2, 1, folder.datafile(QStringLiteral("f.dbf")));
    const RunnerFolder::Result both = folder.run({QStringLiteral("Empty"), QStringLiteral("Full")});
    QCOMPARE(both.status, 0);
    QCOMPARE(both.err, QStringLiteral("kestrix-run: tasklist \"Empty\" has no tasks; skipped\n"));
    const RunnerFolder::Result alone = folder.run({QStringLiteral("Empty")});
    QCOMPARE(alone.status, 3);
}

void TestRunner::sigtermEndsTheCheckAndLeavesNoProcess()
{
#ifdef Q_OS_LINUX
    RunnerFolder folder;
    folder.tasklist(1, QStringLiteral("Slow"));
    folder.task(1, 10, folder.datafile(QStringLiteral("hang.dbf"), {}, {"spawn_child=1", "hang_after=5"}));
    folder.task(1, 9, folder.datafile(QStringLiteral("next.dbf")));
    QProcess runner;
    folder.start(runner, {QStringLiteral("--json"), QStringLiteral("Slow")});
    QVERIFY(runner.waitForStarted());
    // The stand-in and the child it started both carry the runner's parameter file.
    const QByteArray marker = "kestrix-run-" + QByteArray::number(runner.processId()) + ".par";
    QTRY_COMPARE_WITH_TIMEOUT(processesWith(marker).size(), 2, 30000);

    ::kill(pid_t(runner.processId()), SIGTERM);
    QVERIFY(runner.waitForFinished(30000));
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), 3);
    QTRY_VERIFY(processesWith(marker).isEmpty());
    const QJsonObject object = QJsonDocument::fromJson(runner.readAllStandardOutput()).object();
    QCOMPARE(object.value(QStringLiteral("outcome")).toString(), QStringLiteral("terminated"));
    // The terminated run's log is stored; the next task never started.
    QCOMPARE(folder.logCount(), 1);
    Store store;
    store.open(folder.env.storePath());
    QSqlQuery log = store.prepare(QStringLiteral("SELECT content FROM tasklog WHERE taskid=10"));
    Store::exec(log);
    QVERIFY(log.next());
    QVERIFY(log.value(0).toByteArray().endsWith("\r\n Terminated!\r\n"));
#else
    QSKIP("process groups and signals are POSIX");
#endif
}

void TestRunner::windowAndRunnerShareTheStore()
{
    RunnerFolder folder;
    folder.tasklist(1, QStringLiteral("Many"));
    for (int id = 1; id <= 20; ++id)
        folder.task(1, id, folder.datafile(QStringLiteral("f%1.dbf").arg(id)));
    QProcess runner;
    folder.start(runner, {QStringLiteral("Many")});
    QVERIFY(runner.waitForStarted());

    // Meanwhile this process stores logs as the window does, on its own connection.
    Store store;
    store.open(folder.env.storePath());
    int stored = 0;
    while (runner.state() != QProcess::NotRunning || stored < 50) {
        const QDateTime now = QDateTime::currentDateTime();
        if (storeTaskLog(store, {stored % 20 + 1, 1, QByteArray("from the window\r\n"), now, now, 0}).has_value())
            ++stored;
        runner.waitForFinished(5);
    }
    QVERIFY2(runner.exitCode() == 0, runner.readAll().constData());
    QCOMPARE(countRows(folder.env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog WHERE CAST(content AS TEXT) LIKE 'from the window%'")),
             stored);
    QCOMPARE(countRows(folder.env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog WHERE CAST(content AS TEXT) NOT LIKE 'from the window%'")),
             20);
    QSqlQuery check = store.prepare(QStringLiteral("PRAGMA integrity_check"));
    Store::exec(check);
    QVERIFY(check.next());
    QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
}

QTEST_GUILESS_MAIN(TestRunner)
#include "test_runner.moc"
