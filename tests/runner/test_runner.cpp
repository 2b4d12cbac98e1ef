// kestrix-run end to end, as cron or a monitoring system starts it: no
// display, the stand-in as the dbverify program, the store and settings of a
// program folder of its own.
#include "core/common/datetimetext.h"
#include "core/common/paths.h"
#include "core/common/version.h"
#include "core/exec/remoteruns.h"
#include "core/exec/runqueue.h"
#include "core/schedule/logperiod.h"
#include "core/schedule/schedulecode.h"
#include "core/schedule/scheduler.h"
#include "core/settings/settings.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "runner/runner.h"
#include "runner/runneroptions.h"
#include "support/core/coreenv.h"
#include "support/core/promtool.h"
#include "support/core/storesql.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A program folder with a store, a settings file naming the stand-in, and
// helpers to fill the store and run kestrix-run on it.
struct RunnerFolder {
    // Gives the helpers below their store path, program folder and file paths. The constructor
    // body already reaches it through configDir().
    CoreEnv env;

    RunnerFolder()
    {
        setProgram(standInProgram());
    }

    // Writes a settings file whose one entry is dbvfilename. A test that needs further keys, such
    // as alertprogram, writes the file itself and has to name the program again there.
    void setProgram(const QString &program)
    {
        // The path has to agree with start(), which hands configDir() to kestrix-run as
        // XDG_CONFIG_HOME; settings written elsewhere would not reach the child.
        writeFile(configDir() + QStringLiteral("/zizudove/Kestrix.conf"),
                  "[General]\ndbvfilename=" + program.toUtf8() + "\n");
    }

    QString configDir() const { return env.path(QStringLiteral("config")); }

    QString datafile(const QString &name, const QStringList &genArgs = {}, const QStringList &misbehaviour = {})
    {
        return makeDatafile(env.path(name), 20, genArgs, misbehaviour);
    }

    // Leaves the further arguments of insertTasklist() at their defaults. A test about hosts sets
    // the host column with SQL afterwards or calls insertTasklist() directly.
    void tasklist(int id, const QString &name) { insertTasklist(env.storePath(), id, name); }
    void task(int tasklistid, int id, const QString &path) { insertTask(env.storePath(), tasklistid, id, path); }

    // A stored log of a task begun secondsAgo before now, with its verdict
    // columns; a clean or corrupt one checked the whole file.
    void log(int tasklistid, int taskid, qint64 secondsAgo, int verdict, int badpages = 0, const QString &detail = {})
    {
        // The same text goes into begintime and endtime, while duration is a fixed 1000, so a test
        // can rely on the begin time but not on the two agreeing with the duration.
        const QString begin = toStoreTime(QDateTime::currentDateTime().addSecs(-secondsAgo));
        // The id is the row count plus one: with two logs stored, the third gets id 3. That stays
        // unique while rows are only added. The detail is put between quotes as it is, so it must
        // hold no single quote. Verdicts 1 and 2 get '[[0,0]]' as their checked range; other
        // verdicts get NULL.
        execSql(env.storePath(),
                QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, endtime, duration, "
                               "verdict, badpages, verdictdetail, checked) VALUES ((SELECT count(*) + 1 FROM tasklog), "
                               "%1, %2, x'', '%3', '%3', 1000, %4, %5, '%6', %7)")
                    .arg(taskid)
                    .arg(tasklistid)
                    .arg(begin)
                    .arg(verdict)
                    .arg(badpages)
                    .arg(detail, verdict == 1 || verdict == 2 ? QStringLiteral("'[[0,0]]'") : QStringLiteral("NULL")));
    }

    // Starts kestrix-run and returns at once, so that a test can signal it, lock its store or
    // watch its processes while it works. run() is the form for tests that need only the outcome.
    void start(QProcess &process, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With these variables gone, the child finds neither a display nor a choice of platform
        // plugin, even when the tests themselves are run from a desktop session. A runner that
        // needed a display would fail here.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir());
        // Applied last, so a test's value replaces an inherited one as well as those set above.
        // This is how the password file test points HOME and PGPASSFILE away from the real ones.
        for (auto it = extraEnvironment.cbegin(); it != extraEnvironment.cend(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        // The program folder is put before the test's own arguments, so a test lists just the
        // options it is about, and the runner works on this folder's store.
        process.start(QStringLiteral(KESTRIX_BUILD_DIR "/kestrix-run"),
                      QStringList{QStringLiteral("--program-dir"), env.programDir()} + arguments);
    }

    // What a finished run leaves behind. The status is the exit code, or -1 when the process
    // crashed or was killed; no test expects -1, so a crash fails the comparison of the status.
    struct Result {
        int status;
        QString out;
        QString err;
    };

    // Runs kestrix-run to its end and collects both outputs. It blocks the test, so it does not
    // suit a check that hangs or waits for a gate file; those tests use start().
    Result run(const QStringList &arguments)
    {
        QProcess process;
        start(process, arguments);
        // False means two minutes have passed or the program did not start. The comparisons after
        // it would then be about nothing, so the test program ends with a plain message instead.
        if (!process.waitForFinished(120000))
            qFatal("kestrix-run did not end");
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    // Counts the logs of all tasks together. Tests that need those of one task or tasklist ask the
    // store with countRows() and a condition.
    int logCount() const { return countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog")); }
    // In the program folder (none belong there) and in the private run folder.
    QStringList parFiles() const
    {
        // Gives names without their folder, the two lists joined. An empty result therefore says
        // that neither folder holds a parameter file, which is how the tests use it.
        return QDir(env.programDir()).entryList({QStringLiteral("*.par")})
               + QDir(Paths::parFileDir()).entryList({QStringLiteral("*.par")});
    }

    // Variables for the child beyond the fixed ones. start() reads them when it is called, so they
    // must be filled in before that, and they stay in force for later runs on the same folder.
    QHash<QString, QString> extraEnvironment;
};

// The performance data of the monitoring form, as plugins write it.
const QRegularExpression PerfData(QStringLiteral(
    R"( \| 'clean'=\d+;;;0 'corrupt'=\d+;;;0 'influx'=\d+;;;0 'error'=\d+;;;0 'incomplete'=\d+;;;0( 'stale'=\d+;;;0)?\n$)"));

// kestrix-run in this process, so that the paths it takes are the test's.
struct InProcessRun {
    int status;
    QString out;
    QString err;
};

// Runs a Runner without starting a process, with the paths set up by the test's CoreEnv.
// parseRunnerOptions() throws UsageError on bad arguments and nothing here catches it, so callers
// pass arguments that parse.
InProcessRun runHere(const QStringList &arguments)
{
    InProcessRun result{};
    // Both streams write straight into the strings of result, which must therefore outlive them;
    // being declared first, it does.
    QTextStream out(&result.out);
    QTextStream err(&result.err);
    Runner runner(parseRunnerOptions(arguments), out, err);
    result.status = runner.exec();
    return result;
}

// Processes whose command line holds text, found through /proc.
QList<qint64> processesWith(const QByteArray &text)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // /proc also holds entries that are no processes, such as "self" and "meminfo". The
        // conversion fails on those, and they are passed over.
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        // A process may end between the listing and this open; the open then fails and the process
        // is rightly left out. One that has ended but was not yet collected by its parent has an
        // empty command line, so it does not match either.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text))
            found << pid;
    }
    return found;
}

} // namespace

// Qt Test runs the private slots one after another. A slot ending in _data fills a table, and the
// slot of the same name then runs once for each row. The class has no data members: a test that
// needs a store makes one in its own body, so a single test can be run by name.
class TestRunner : public QObject {
    Q_OBJECT

private slots:
    void verdictsGiveTheStatus_data();
    void verdictsGiveTheStatus();
    void runsInTheOrderOfRunTasklist();
    void listRunsNothing();
    void hostDecidesWhichTasklistsRun();
    void versionNamesTheStore();
    void listNamesGivesOneNameALine();
    void badInputGivesStatus3_data();
    void badInputGivesStatus3();
    void tasklistWithoutTasksIsSkipped();
    void checksAtOnceAndSectionsFromTheCommandLine();
    void sigtermEndsTheCheckAndLeavesNoProcess_data();
    void sigtermEndsTheCheckAndLeavesNoProcess();
    void windowAndRunnerShareTheStore();
    void lastReportsTheStoreWithoutRunning_data();
    void lastReportsTheStoreWithoutRunning();
    void monitoringLineStaysOneLine_data();
    void monitoringLineStaysOneLine();
    void durationOptions_data();
    void durationOptions();
    void listenAddresses_data();
    void listenAddresses();
    void progressLineNeedsACapableTerminal_data();
    void progressLineNeedsACapableTerminal();
    void busyStoreIsWaitedFor();
    void unstoredLogIsKept_data();
    void unstoredLogIsKept();
    void waitingProblemIsToldWhenTheStoreIsGone();
    void deadRunnersParameterFilesAreRemoved();
    void storedRunsRaiseAlertsAndKeepRetention_data();
    void storedRunsRaiseAlertsAndKeepRetention();
    void sigkillLeavesNoDbverify();
    void timeoutEndsAHungCheckAndRaisesTheAlert_data();
    void timeoutEndsAHungCheckAndRaisesTheAlert();
    void serviceRunsDueSchedulesOnceAndEndsOnSigterm();
    void storeTextCannotForgeAJournalLine();
    void twoRunnersAtOnceCheckEachTaskOnce();
    void claimsOfOtherProgramsAreRespectedOrTakenOver_data();
    void claimsOfOtherProgramsAreRespectedOrTakenOver();
    void datafileKeptFromItsChecksIsCritical();
    void rootRunsNothingFromTheSystemStore_data();
    void rootRunsNothingFromTheSystemStore();
    void serviceRunsOnlyTheProgramItsSettingsName();
    void passwordFileMustBePrivate_data();
    void passwordFileMustBePrivate();
};

void TestRunner::verdictsGiveTheStatus_data()
{
    // This column picks the generator arguments in the test, while the row names are only labels.
    // A new kind needs a branch there, or it silently gets a clean file.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");       // the default output
    QTest::addColumn<QString>("verdict");    // the JSON verdict
    QTest::addColumn<QString>("monitoring"); // the start of the status line
    QTest::addColumn<QString>("blocks");     // the JSON blocks, of the run and of --last alike
    // What the blocks belong to, asked after the first run, and the JSON
    // segments of the runs after it.
    QTest::addColumn<QList<std::pair<qint64, QString>>>("owners");
    QTest::addColumn<QString>("segments");
    QTest::newRow("clean") << "clean" << 0 << ": Clean ["
                           << "clean"
                           << "KESTRIX OK - 1 of 1 datafile clean | 'clean'=1;;;0 'corrupt'=0;;;0"
                           << "[]" << QList<std::pair<qint64, QString>>{} << "[]";
    // Pages 3 to 5 and 9 are four corrupt pages, but two entries in the blocks, because neighbours
    // are joined into one range. Page 5 is given no owner on purpose: the expected segments name
    // only the two that are known.
    QTest::newRow("corrupt")
        << "corrupt" << 2 << ": 4 corrupt pages ["
        << "corrupt"
        << "KESTRIX CRITICAL - 1 of 1 datafile corrupt (f.dbf: 4 pages in SCOTT.EMP TABLE and 1 more segment) | "
           "'clean'=0;;;0 'corrupt'=1;;;0"
        << R"([{"first":3,"kind":"corrupt","last":5},{"first":9,"kind":"corrupt","last":9}])"
        << QList<std::pair<qint64, QString>>{{3, "EMP TABLE"}, {4, "EMP TABLE"}, {9, "PK_EMP INDEX"}}
        << R"(["SCOTT.EMP TABLE","SCOTT.PK_EMP INDEX"])";
    // Covers the singular wording, "1 corrupt page" and "1 page", and a corrupt file whose pages
    // have no known owner: the status line then names no segment and the JSON segments are an
    // empty list.
    QTest::newRow("one corrupt page") << "corrupt1" << 2 << ": 1 corrupt page ["
                                      << "corrupt"
                                      << "KESTRIX CRITICAL - 1 of 1 datafile corrupt (f.dbf: 1 page) |"
                                      << R"([{"first":4,"kind":"corrupt","last":4}])"
                                      << QList<std::pair<qint64, QString>>{} << "[]";
    // A check that ends in a dbverify error gives status 2, as corruption does, and not the 3 that
    // stands for bad input. The status line counts it apart, as a check that ended in an error.
    QTest::newRow("dbv error") << "error" << 2 << ": DBV-00103 ["
                               << "error"
                               << "KESTRIX CRITICAL - 1 of 1 check ended in an error (f.dbf: DBV-00103) |"
                               << "[]" << QList<std::pair<qint64, QString>>{} << "[]";
}

// Checks one datafile through each form of output in turn: plain, JSON, the stored result through
// --last, and monitoring. The order matters, since the owners are written after the plain run and
// the runs after it are expected to report them.
void TestRunner::verdictsGiveTheStatus()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QString, line);
    QFETCH(QString, verdict);
    QFETCH(QString, monitoring);
    QFETCH(QString, blocks);
    using Owners = QList<std::pair<qint64, QString>>;
    QFETCH(Owners, owners);
    QFETCH(QString, segments);
    RunnerFolder folder;
    QStringList gen;
    // A kind without a branch, which is "clean", leaves gen empty and so gets an undamaged file.
    if (kind == QLatin1String("corrupt"))
        gen = QStringList{QStringLiteral("--corrupt"), QStringLiteral("3-5,9")};
    else if (kind == QLatin1String("corrupt1"))
        gen = QStringList{QStringLiteral("--corrupt"), QStringLiteral("4")};
    else if (kind == QLatin1String("error"))
        gen = QStringList{QStringLiteral("--blocksize"), QStringLiteral("16384")}; // the task says 8192
    const QString data = folder.datafile(QStringLiteral("f.dbf"), gen);
    folder.tasklist(1, QStringLiteral("Nightly"));
    folder.task(1, 10, data);

    const RunnerFolder::Result plain = folder.run({QStringLiteral("Nightly")});
    QCOMPARE(plain.status, status);
    // The plain line starts with the path as the task stores it, directly followed by the verdict.
    // The time in brackets after it differs from run to run, so the comparison stops at the
    // opening bracket.
    QVERIFY2(plain.out.startsWith(data + line), qPrintable(plain.out));
    QCOMPARE(plain.out.count(QLatin1Char('\n')), 1);
    QCOMPARE(plain.err, QString()); // no progress display when stderr is no terminal
    // Fills in owners as if the database had been asked. "EMP TABLE" is split at the blank: the
    // part before it, EMP, becomes the segment name and the rest, TABLE, the type. The block
    // number alone is enough to find the row, because the store holds one datafile.
    for (const auto &[block, segment] : owners)
        execSql(folder.env.storePath(),
                QStringLiteral("UPDATE badblock SET ownerkind = 1, owner = 'SCOTT', segmenttype = '%1', segmentname = "
                               "'%2' WHERE block = %3")
                    .arg(segment.section(QLatin1Char(' '), 1), segment.section(QLatin1Char(' '), 0, 0))
                    .arg(block));

    const RunnerFolder::Result json = folder.run({QStringLiteral("--json"), QStringLiteral("--id"), QStringLiteral("1")});
    QCOMPARE(json.status, status);
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(object.value(QStringLiteral("verdict")).toString(), verdict);
    QCOMPARE(object.value(QStringLiteral("file")).toString(), data);
    QCOMPARE(object.value(QStringLiteral("tasklist")).toString(), QStringLiteral("Nightly"));
    // ISO 8601 with the offset (the tests run in UTC), close to now.
    const QString begin = object.value(QStringLiteral("begin")).toString();
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+00:00$)")).match(begin).hasMatch(),
             qPrintable(begin));
    // Ten minutes are plenty for a slow machine, yet a time written in the wrong zone would be off
    // by more than that.
    QVERIFY(qAbs(QDateTime::fromString(begin, Qt::ISODateWithMs).secsTo(QDateTime::currentDateTime())) < 600);
    // QJsonObject keeps its keys sorted, so the compact text has a fixed order, here first, kind,
    // last, and can be compared as a string. A result without the field also gives "[]", which
    // means that the rows expecting "[]" do not prove the field is there.
    const auto blocksOf = [](const QJsonObject &result) {
        return QString::fromUtf8(
            QJsonDocument(result.value(QStringLiteral("blocks")).toArray()).toJson(QJsonDocument::Compact));
    };
    QCOMPARE(blocksOf(object), blocks);
    const auto segmentsOf = [](const QJsonObject &result) {
        return QString::fromUtf8(
            QJsonDocument(result.value(QStringLiteral("segments")).toArray()).toJson(QJsonDocument::Compact));
    };
    QCOMPARE(segmentsOf(object), segments);
    // --last reads what the JSON run stored and checks nothing. Equal blocks and segments show
    // that the stored form loses nothing of what the run itself reported.
    const RunnerFolder::Result last =
        folder.run({QStringLiteral("--last"), QStringLiteral("--json"), QStringLiteral("Nightly")});
    QCOMPARE(blocksOf(QJsonDocument::fromJson(last.out.toUtf8()).object()), blocks);
    QCOMPARE(segmentsOf(QJsonDocument::fromJson(last.out.toUtf8()).object()), segments);

    const RunnerFolder::Result plugin = folder.run({QStringLiteral("--monitoring"), QStringLiteral("--all")});
    QCOMPARE(plugin.status, status);
    QVERIFY2(plugin.out.startsWith(monitoring), qPrintable(plugin.out));
    QVERIFY2(PerfData.match(plugin.out).hasMatch(), qPrintable(plugin.out));
    QCOMPARE(plugin.out.count(QLatin1Char('\n')), 1);

    // Each run's log is stored as the window stores it; the parameter file is gone.
    QCOMPARE(folder.logCount(), 3);
    QCOMPARE(QDir(folder.env.programDir()).entryList({QStringLiteral("*.par")}), QStringList());
}

// Tasklists run in the order of the command line, here B before A, and the tasks of one list from
// the highest id down. The ids are inserted as 5, 9, 7, so neither the order of insertion nor an
// ascending order could give the expected 9, 7, 5.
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
    // The file is what stands before the first colon of a line. That works as long as the path of
    // the test folder holds no colon itself.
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
    // A real run gives both tasks a log; it ends with 2 because f.dbf is corrupt.
    QCOMPARE(folder.run({QStringLiteral("--id"), QStringLiteral("1")}).status, 2);
    // Deleting one log leaves a tasklist with one corrupt datafile and one that counts as not
    // checked, the two cases the summary line has to tell together.
    execSql(folder.env.storePath(), QStringLiteral("DELETE FROM tasklog WHERE taskid=11"));

    const RunnerFolder::Result list = folder.run({QStringLiteral("--list")});
    // The listing succeeds although it tells of corruption. Only a run, or a report with --last,
    // turns a verdict into the exit status.
    QCOMPARE(list.status, 0);
    // The tasklist's summary as its Overview tile tells it, then its tasks.
    QVERIFY2(list.out.startsWith(QStringLiteral("Nightly (id 1): Not scheduled\n"
                                                "  Corrupt: 1 corrupt, 1 never checked; oldest check: never, overdue\n")),
             qPrintable(list.out));
    QVERIFY(list.out.contains(QStringLiteral("  %1: never checked\n").arg(folder.env.path(QStringLiteral("g.dbf")))));
    QVERIFY(list.out.contains(QStringLiteral("  %1: 1 corrupt page, ").arg(data)));
    // One log is what remained after the deletion, so the listing has stored nothing.
    QCOMPARE(folder.logCount(), 1);
}

void TestRunner::hostDecidesWhichTasklistsRun()
{
    RunnerFolder folder;
    folder.tasklist(1, QStringLiteral("here"));
    folder.tasklist(2, QStringLiteral("far"));
    // Only the second tasklist gets a host. The first keeps none, and so may run under whichever
    // host name is given.
    execSql(folder.env.storePath(), QStringLiteral("UPDATE tasklist SET host = 'db02' WHERE id = 2"));
    folder.task(1, 10, folder.datafile(QStringLiteral("f.dbf")));
    folder.task(2, 20, folder.datafile(QStringLiteral("g.dbf")));

    // --all leaves another host's tasklists to it; one without a host runs in kestrix.db.
    QCOMPARE(folder.run({QStringLiteral("--all"), QStringLiteral("--host"), QStringLiteral("db01")}).status, 0);
    // The count for tasklist 1 together with the total of 1 shows that the other host's list was
    // passed over, not run and then stored elsewhere. The exit status above is 0 all the same, so
    // a list left to its own host is no problem to report.
    QCOMPARE(countRows(folder.env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog WHERE tasklistid = 1")), 1);
    QCOMPARE(folder.logCount(), 1);
    // Named, it is refused with the reason, and nothing runs.
    const RunnerFolder::Result refused =
        folder.run({QStringLiteral("far"), QStringLiteral("--host"), QStringLiteral("db01")});
    QCOMPARE(refused.status, 3);
    QVERIFY2(refused.err.contains(QStringLiteral("the tasklist \"far\" belongs to host db02, not to db01")),
             qPrintable(refused.err));
    QCOMPARE(folder.logCount(), 1);
    // Its own host runs it.
    QCOMPARE(folder.run({QStringLiteral("far"), QStringLiteral("--host"), QStringLiteral("db02")}).status, 0);
    QCOMPARE(countRows(folder.env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog WHERE tasklistid = 2")), 1);
    // Reports are for every host.
    const RunnerFolder::Result list =
        folder.run({QStringLiteral("--list"), QStringLiteral("--host"), QStringLiteral("db01")});
    QVERIFY2(list.out.contains(QStringLiteral("far (id 2)")) && list.out.contains(QStringLiteral("here (id 1)")),
             qPrintable(list.out));
    // An empty host name is refused as bad input rather than taken as "no host given".
    QCOMPARE(folder.run({QStringLiteral("--all"), QStringLiteral("--host"), QString()}).status, 3);
}

void TestRunner::versionNamesTheStore()
{
    RunnerFolder folder;
    const RunnerFolder::Result found = folder.run({QStringLiteral("--version")});
    QCOMPARE(found.status, 0);
    Store store;
    // The expected store version is read through the test's own connection, so the test needs no
    // change when the store's format moves on. The connection is closed before the file is removed
    // below.
    store.open(folder.env.storePath());
    QCOMPARE(found.out, QStringLiteral("kestrix-run %1\nStore: %2 (store version %3)\n")
                            .arg(kestrixVersion(), folder.env.storePath())
                            .arg(store.version()));
    store.close();

    // Without a usable store the version still stands, and succeeds: a
    // monitoring system probing the program would take a failure for a
    // broken install. The second line says which store and what is wrong.
    QVERIFY(QFile::remove(folder.env.storePath()));
    const RunnerFolder::Result missing = folder.run({QStringLiteral("--version")});
    QCOMPARE(missing.status, 0);
    QCOMPARE(missing.out,
             QStringLiteral("kestrix-run %1\nStore: %2 (missing)\n").arg(kestrixVersion(), folder.env.storePath()));
    QCOMPARE(missing.err, QString());
    // A file that exists but is no store gives a second line different from that of a missing one.
    // The reason itself is not compared in full, only how it begins.
    QVERIFY(writeFile(folder.env.storePath(), "not a store at all"));
    const RunnerFolder::Result damaged = folder.run({QStringLiteral("--version")});
    QCOMPARE(damaged.status, 0);
    QVERIFY2(damaged.out.startsWith(QStringLiteral("kestrix-run %1\nStore: %2 (cannot be used: The store ")
                                        .arg(kestrixVersion(), folder.env.storePath())),
             qPrintable(damaged.out));
    // Two line ends in all: whatever the reason says, it must not spill over into a third line.
    QCOMPARE(damaged.out.count(QLatin1Char('\n')), 2);
}

void TestRunner::listNamesGivesOneNameALine()
{
    RunnerFolder folder;
    folder.tasklist(1, QStringLiteral("Nightly"));
    folder.tasklist(2, QStringLiteral("Weekly big files"));
    // A name with a line break cannot be given as one line. It is left out of the output
    // altogether, since printing it would offer "two" and "lines" as names of tasklists that do
    // not exist.
    folder.tasklist(3, QStringLiteral("two\nlines"));
    // A broken settings file does not matter: completion reads the store alone.
    QVERIFY(writeFile(folder.configDir() + QStringLiteral("/zizudove/Kestrix.conf"), "[General]\nstartblock=first\n"));
    const RunnerFolder::Result result = folder.run({QStringLiteral("--list-names")});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, QStringLiteral("Nightly\nWeekly big files\n"));
    QCOMPARE(folder.logCount(), 0);
}

// The options override the settings for the run: a 300-block file in 1M
// sections is three dbverify runs, one stored log and one result that counts
// the corrupt page of its last section.
void TestRunner::checksAtOnceAndSectionsFromTheCommandLine()
{
    // The test combines four options in one run, so it also shows that they work together: two
    // checks at once, sections, low priority and JSON output.
    RunnerFolder folder;
    // With pages of 8192 bytes a section of 1M holds 128 pages, so 300 pages need three sections.
    // The small file has 20 pages and fits in one.
    const QString big = makeDatafile(folder.env.path(QStringLiteral("big.dbf")), 300, {"--corrupt", "250"});
    folder.tasklist(1, QStringLiteral("Nightly"));
    folder.task(1, 10, big);
    folder.task(1, 11, folder.datafile(QStringLiteral("small.dbf")));

    const RunnerFolder::Result result = folder.run(
        {"--parallel", "2", "--section-size", "1M", "--low-priority", "--json", "Nightly"});
    QCOMPARE(result.status, 2);
    QHash<QString, QJsonObject> byFile;
    // With two checks at once the results may come in either order, so they are looked up by file
    // name and not by position.
    for (const QString &line : result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        byFile.insert(QFileInfo(object.value(QStringLiteral("file")).toString()).fileName(), object);
    }
    QCOMPARE(byFile.size(), 2);
    QCOMPARE(byFile.value("big.dbf").value(QStringLiteral("verdict")).toString(), QStringLiteral("corrupt"));
    QCOMPARE(byFile.value("small.dbf").value(QStringLiteral("verdict")).toString(), QStringLiteral("clean"));

    // Two logs for two datafiles: the three sections of the big one end up in a single log.
    QCOMPARE(folder.logCount(), 2);
    const QByteArray log =
        rawValue(folder.env.storePath(), QStringLiteral("SELECT content FROM tasklog WHERE taskid = 10")).toByteArray();
    // indexOf() gives -1 for a heading that is missing. Since the first must stand at 0, asking
    // the others to be greater also refuses a missing one. Sections may end in another order than
    // they began, yet the log has to open with the first.
    const qsizetype first = log.indexOf("Section 1 of 3: blocks 1 to ");
    const qsizetype third = log.indexOf("Section 3 of 3: blocks ");
    QVERIFY2(first == 0 && third > first && log.indexOf("Section 2 of 3: blocks ") > first, log.constData());
    QVERIFY(log.indexOf(" to 300", third) > third);
    QCOMPARE(folder.parFiles(), QStringList());
}

// Each row is a mistake of its own, and the third column is a part of the sentence expected on
// standard error. The kind names damage that the test does to the folder before the run; where it
// is empty, the arguments alone are at fault.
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
    // Nothing is expected to listen on port 1 of the loopback address, so the connection is
    // refused at once and the row needs no network and no long wait.
    QTest::newRow("shared store unreachable")
        << "" << QStringList{"--store", "postgresql://kestrix@127.0.0.1:1/kestrix", "Nightly"}
        << "The PostgreSQL server of the store postgresql://kestrix@127.0.0.1:1/kestrix cannot be reached: ";
    QTest::newRow("password in the address")
        << "" << QStringList{"--store", "postgresql://k:s3cret@h/d", "Nightly"} << "holds a password";
    QTest::newRow("store setting not an address")
        << "storesetting" << QStringList{"Nightly"} << "The setting store is not a postgresql:// address";
    QTest::newRow("monitoring says why") << "nostore" << QStringList{"--monitoring", "Nightly"} << "does not exist";
    // The unknown option stands before --monitoring, so parsing fails before that option is
    // reached. The status line is still expected, because a monitoring system shows what stands on
    // standard output.
    QTest::newRow("usage error under monitoring") << "" << QStringList{"--fast", "--monitoring", "Nightly"}
                                                  << "Unknown option 'fast'";
    QTest::newRow("--max-age without --last") << "" << QStringList{"--monitoring", "--max-age", "1d", "Nightly"}
                                              << "--max-age goes with --last";
    QTest::newRow("--last with --list") << "" << QStringList{"--last", "--list"} << "cannot be used together";
    QTest::newRow("--force without --service")
        << "" << QStringList{"--force", "Nightly"} << "--force goes with --service";
    QTest::newRow("no checks at once") << "" << QStringList{"--parallel", "0", "Nightly"} << "--parallel takes";
    QTest::newRow("too many checks at once") << "" << QStringList{"--parallel", "17", "Nightly"} << "--parallel takes";
    // 512K is a well-formed size but below the smallest section, while 2X in the next row is no
    // size at all. Both are refused with a message that names the option.
    QTest::newRow("section under 1M") << "" << QStringList{"--section-size", "512K", "Nightly"} << "--section-size";
    QTest::newRow("section size not a size") << "" << QStringList{"--section-size", "2X", "Nightly"}
                                             << "--section-size";
    QTest::newRow("--last, no such tasklist") << "" << QStringList{"--last", "--monitoring", "Weekly"}
                                              << "there is no tasklist named \"Weekly\"";
    QTest::newRow("--prometheus without --last")
        << "" << QStringList{"--prometheus", "Nightly"} << "--prometheus goes with --last";
    QTest::newRow("--prometheus and --json") << "" << QStringList{"--last", "--prometheus", "--json", "Nightly"}
                                             << "--json, --monitoring and --prometheus cannot be used together";
    QTest::newRow("--prometheus, no store")
        << "nostore" << QStringList{"--last", "--prometheus", "--all"} << "does not exist";
    QTest::newRow("metrics without --service")
        << "" << QStringList{"--metrics-file", "/tmp/k.prom", "Nightly"}
        << "--metrics-file, --metrics-listen and --metrics-all go with --service";
    QTest::newRow("--metrics-all alone") << "" << QStringList{"--service", "--metrics-all"}
                                         << "--metrics-all goes with --metrics-file or --metrics-listen";
    QTest::newRow("--metrics-listen by host name") << "" << QStringList{"--service", "--metrics-listen", "db01:9464"}
                                                   << "--metrics-listen takes an IP address and a port";
}

void TestRunner::badInputGivesStatus3()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    RunnerFolder folder;
    folder.tasklist(1, QStringLiteral("Nightly"));
    folder.task(1, 10, folder.datafile(QStringLiteral("f.dbf")));
    // Applies the damage for the row. An unknown kind falls through all branches and leaves a
    // folder in which the run would succeed, so a misspelt kind shows up as a wrong exit status.
    if (kind == QLatin1String("nostore")) {
        QVERIFY(QFile::remove(folder.env.storePath()));
    } else if (kind == QLatin1String("damaged")) {
        QVERIFY(QFile::remove(folder.env.storePath()));
        QVERIFY(writeFile(folder.env.storePath(), "not a store at all"));
    } else if (kind == QLatin1String("newer")) {
        // user_version is the number SQLite keeps in the file for the application's own use. With
        // 999 the store looks as if a later program had written it.
        execSql(folder.env.storePath(), QStringLiteral("PRAGMA user_version = 999"));
    } else if (kind == QLatin1String("noprogram")) {
        folder.setProgram(folder.env.path(QStringLiteral("nowhere/dbv")));
    } else if (kind == QLatin1String("sqlplus")) {
        // /bin/sh exists and can be run, so this gets past the test for a missing program and
        // reaches the one that asks whether the program is a dbverify.
        folder.setProgram(QStringLiteral("/bin/sh"));
    } else if (kind == QLatin1String("storesetting")) {
        QVERIFY(writeFile(folder.configDir() + QStringLiteral("/zizudove/Kestrix.conf"),
                          "[General]\nstore=/srv/kestrix.db\n"));
    } else if (kind == QLatin1String("settings")) {
        QVERIFY(writeFile(folder.configDir() + QStringLiteral("/zizudove/Kestrix.conf"),
                          "[General]\nstartblock=first\n"));
    }
    const RunnerFolder::Result result = folder.run(arguments);
    QCOMPARE(result.status, 3);
    // The program's name in front makes the message recognisable in a cron mail or a journal, and
    // the next comparison holds it to a single line.
    QVERIFY2(result.err.startsWith(QStringLiteral("kestrix-run: ")) && result.err.contains(error),
             qPrintable(result.err));
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    // Asked in all rows, though just one of them has a password in its address: the message may
    // quote the address, but not the password.
    QVERIFY2(!result.err.contains(QLatin1String("s3cret")), qPrintable(result.err));
    // Without --monitoring nothing may appear on standard output, so that a script reading results
    // is not handed an error message as one of them.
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
    // One list with tasks is enough for success. The empty one costs a line on standard error but
    // does not change the status.
    const RunnerFolder::Result both = folder.run({QStringLiteral("Empty"), QStringLiteral("Full")});
    QCOMPARE(both.status, 0);
    QCOMPARE(both.err, QStringLiteral("kestrix-run: tasklist \"Empty\" has no tasks; skipped\n"));
    const RunnerFolder::Result alone = folder.run({QStringLiteral("Empty")});
    // With nothing left to check, the same situation is an error: a run that checked nothing must
    // not look like one that found everything clean.
    QCOMPARE(alone.status, 3);
}

void TestRunner::sigtermEndsTheCheckAndLeavesNoProcess_data()
{
    QTest::addColumn<int>("parallel");
    QTest::newRow("one at a time") << 1;
    // The task behind the two was claimed ahead of them.
    QTest::newRow("two at once") << 2;
}

void TestRunner::sigtermEndsTheCheckAndLeavesNoProcess()
{
#ifdef Q_OS_LINUX
    QFETCH(int, parallel);
    RunnerFolder folder;
    folder.tasklist(1, QStringLiteral("Slow"));
    // Ids count down from 10, so two at once gives tasks 10 and 9. Tasks run from the highest id
    // down, which puts task 1 behind the hanging ones; it must not start.
    for (int id = 10; id > 10 - parallel; --id)
        folder.task(1, id,
                    folder.datafile(QStringLiteral("hang%1.dbf").arg(id), {}, {"spawn_child=1", "hang_after=5"}));
    folder.task(1, 1, folder.datafile(QStringLiteral("next.dbf")));
    QProcess runner;
    folder.start(runner, {QStringLiteral("--json"), QStringLiteral("--parallel"), QString::number(parallel),
                          QStringLiteral("Slow")});
    QVERIFY(runner.waitForStarted());
    // The stand-in and the child it started both carry the runner's parameter file.
    const QByteArray marker = "kestrix-run-" + QByteArray::number(runner.processId());
    QTRY_COMPARE_WITH_TIMEOUT(processesWith(marker).size(), 2 * parallel, 30000);

    ::kill(pid_t(runner.processId()), SIGTERM);
    QVERIFY(runner.waitForFinished(30000));
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    // An interrupted run did not finish what it was asked to do, so it ends with 3 and by itself,
    // not killed by the signal.
    QCOMPARE(runner.exitCode(), 3);
    // Asked repeatedly, since the processes of a check may take a moment to disappear after the
    // runner has ended.
    QTRY_VERIFY(processesWith(marker).isEmpty());
    const QList<QByteArray> lines = runner.readAllStandardOutput().trimmed().split('\n');
    // One line for each check that was started. The waiting task gets none, as it has no result.
    QCOMPARE(lines.size(), parallel);
    for (const QByteArray &line : lines)
        QCOMPARE(QJsonDocument::fromJson(line).object().value(QStringLiteral("outcome")).toString(),
                 QStringLiteral("terminated"));
    // The terminated runs' logs are stored; the next task never started.
    QCOMPARE(folder.logCount(), parallel);
    Store store;
    store.open(folder.env.storePath());
    QSqlQuery log = store.prepare(QStringLiteral("SELECT content FROM tasklog WHERE taskid=10"));
    Store::exec(log);
    QVERIFY(log.next());
    // The output gathered up to the signal is kept, and the closing line tells a reader of the log
    // that the check was cut short.
    QVERIFY(log.value(0).toByteArray().endsWith("\r\n Terminated!\r\n"));
    // The claim of the task that did not start has to go as well. One left behind would make other
    // programs hold off from the datafile for a while.
    QCOMPARE(countRows(folder.env.storePath(), QStringLiteral("SELECT count(*) FROM taskclaim")), 0);
#else
    QSKIP("process groups and signals are POSIX");
#endif
}

void TestRunner::windowAndRunnerShareTheStore()
{
    RunnerFolder folder;
    folder.tasklist(1, QStringLiteral("Many"));
    // Twenty short checks give the runner many separate writes, spread over the time in which the
    // loop below writes too.
    for (int id = 1; id <= 20; ++id)
        folder.task(1, id, folder.datafile(QStringLiteral("f%1.dbf").arg(id)));
    QProcess runner;
    folder.start(runner, {QStringLiteral("Many")});
    QVERIFY(runner.waitForStarted());

    // Meanwhile this process stores logs as the window does, on its own connection.
    Store store;
    store.open(folder.env.storePath());
    int stored = 0;
    // Goes on until the runner has ended and at least 50 logs are stored, so there is a fair
    // amount of writing even when the runner is quick.
    while (runner.state() != QProcess::NotRunning || stored < 50) {
        const QDateTime now = QDateTime::currentDateTime();
        // Only writes reported as stored are counted, so the count further down catches a log that
        // was reported stored and then lost. The task ids go round from 1 to 20, for example 1
        // again after 20.
        if (storeTaskLog(store, {stored % 20 + 1, 1, QByteArray("from the window\r\n"), now, now, 0}).has_value())
            ++stored;
        // A short pause that also lets QProcess notice the end of its child. There is no event
        // loop here, so without this call state() would not change and the loop would not end.
        runner.waitForFinished(5);
    }
    QVERIFY2(runner.exitCode() == 0, runner.readAll().constData());
    // The content is a blob, and the cast lets LIKE compare it as text. The two counts split the
    // table: the logs from this process, and the 20 of the runner.
    QCOMPARE(countRows(folder.env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog WHERE CAST(content AS TEXT) LIKE 'from the window%'")),
             stored);
    QCOMPARE(countRows(folder.env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog WHERE CAST(content AS TEXT) NOT LIKE 'from the window%'")),
             20);
    QSqlQuery check = store.prepare(QStringLiteral("PRAGMA integrity_check"));
    Store::exec(check);
    QVERIFY(check.next());
    QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
}

void TestRunner::lastReportsTheStoreWithoutRunning_data()
{
    QTest::addColumn<QString>("stored");        // what the store holds of users01.dbf
    QTest::addColumn<QStringList>("arguments"); // after --last
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");          // in the plain line of users01.dbf
    QTest::addColumn<QString>("verdict");       // its JSON verdict
    QTest::addColumn<bool>("stale");
    QTest::addColumn<QString>("monitoring");    // the whole status line
    QTest::addColumn<QString>("warning");       // on standard error: a tasklist not covered within its days
    // The part of the performance data that is the same in each row, as none of them stores a
    // check that ended in an error or is incomplete.
    const QString zeros = "'influx'=0;;;0 'error'=0;;;0 'incomplete'=0;;;0";
    // The store holds a corrupt result from ten days ago and a clean one from half an hour ago.
    // Only the later one counts, so the status is 0.
    QTest::newRow("latest of two logs, fresh")
        << "fresh" << QStringList{"--max-age", "25h", "Nightly"} << 0 << ": Clean, last checked 30 minutes ago ("
        << "clean" << false
        << "KESTRIX OK - 1 of 1 datafile clean, the oldest check 30 minutes ago | 'clean'=1;;;0 'corrupt'=0;;;0 "
               + zeros + " 'stale'=0;;;0\n"
        << QString();
    // Three days are more than 25 hours, so a clean result still gives status 2. The verdict stays
    // clean; it is the stale flag that turns the report critical.
    QTest::newRow("older than --max-age")
        << "old" << QStringList{"--max-age", "25h", "--id", "1"} << 2 << ": Clean, last checked 3 days ago ("
        << "clean" << true
        << "KESTRIX CRITICAL - 1 of 1 datafile not checked within 25 hours (users01.dbf: last checked 3 days ago) | "
           "'clean'=1;;;0 'corrupt'=0;;;0 "
               + zeros + " 'stale'=1;;;0\n"
        << QString();
    // The same store as in the row before, without a limit on age. Three days lie within the 7
    // that the tasklist allows, so there is neither a stale flag nor a warning.
    QTest::newRow("old, no --max-age") << "old" << QStringList{"Nightly"} << 0 << ": Clean, last checked 3 days ago ("
                                       << "clean" << false
                                       << "KESTRIX OK - 1 of 1 datafile clean, the oldest check 3 days ago"
                                       << QString();
    // Never checked, so not covered either.
    QTest::newRow("never checked")
        << "none" << QStringList{"Nightly"} << 2 << ": never checked"
        << "never" << true
        << "KESTRIX CRITICAL - 1 of 1 datafile never checked (users01.dbf); Nightly: 1 datafile "
           "overdue: not checked completely within 7 days | 'clean'=0;;;0 'corrupt'=0;;;0 "
               + zeros + " 'stale'=1;;;0\n"
        << "kestrix-run: warning: Nightly: 1 datafile overdue: not checked completely within 7 "
           "days\n";
    QTest::newRow("corrupt") << "corrupt" << QStringList{"--max-age", "1h", "Nightly"} << 2
                             << ": 1 corrupt page, last checked 30 minutes ago ("
                             << "corrupt" << false
                             << "KESTRIX CRITICAL - 1 of 1 datafile corrupt (users01.dbf: 1 page) | 'clean'=0;;;0 "
                                "'corrupt'=1;;;0 "
                                    + zeros + " 'stale'=0;;;0\n"
                             << QString();
    // --all brings in the second tasklist, whose datafile has no stored check. One list in good
    // order does not make up for the other: the status is 2.
    QTest::newRow("every tasklist")
        << "fresh" << QStringList{"--all"} << 2 << ": Clean, last checked 30 minutes ago ("
        << "clean" << false
        << "KESTRIX CRITICAL - 1 of 2 datafiles never checked (other.dbf); Other: 1 datafile "
           "overdue: not checked completely within 7 days | 'clean'=1;;;0"
        << "kestrix-run: warning: Other: 1 datafile overdue: not checked completely within 7 "
           "days\n";
}

void TestRunner::lastReportsTheStoreWithoutRunning()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, line);
    QFETCH(QString, verdict);
    QFETCH(bool, stale);
    QFETCH(QString, monitoring);
    QFETCH(QString, warning);
    RunnerFolder folder;
    // Were a check started, the stand-in would note it here.
    const QString record = folder.env.path(QStringLiteral("started.txt"));
    const QString users = folder.datafile(QStringLiteral("users01.dbf"), {}, {"record=" + record});
    folder.tasklist(1, QStringLiteral("Nightly"));
    folder.task(1, 10, users);
    folder.tasklist(2, QStringLiteral("Other"));
    folder.task(2, 20, folder.datafile(QStringLiteral("other.dbf"), {}, {"record=" + record}));
    // A row that stores "none" matches no branch and leaves the task without a log.
    if (stored == QLatin1String("fresh")) {
        folder.log(1, 10, 10 * 86400, 2, 2, QStringLiteral("3,4"));
        // The few seconds beyond the full half hour keep the age from falling short of the 30
        // minutes that the expected text names.
        folder.log(1, 10, 30 * 60 + 5, 1);
    } else if (stored == QLatin1String("old")) {
        folder.log(1, 10, 3 * 86400 + 300, 1);
    } else if (stored == QLatin1String("corrupt")) {
        folder.log(1, 10, 30 * 60 + 5, 2, 1, QStringLiteral("7"));
    }
    // Read back from the store rather than computed again, so it is exactly the value the runner
    // sees. It is empty for the task without a log.
    const QString begin =
        rawValue(folder.env.storePath(),
                 QStringLiteral("SELECT begintime FROM tasklog WHERE taskid=10 ORDER BY begintime DESC LIMIT 1"))
            .toString();
    const int logs = folder.logCount();
    arguments.prepend(QStringLiteral("--last"));

    const RunnerFolder::Result plain = folder.run(arguments);
    QCOMPARE(plain.status, status);
    QVERIFY2(plain.out.contains(users + line), qPrintable(plain.out));
    QCOMPARE(plain.err, warning);

    const RunnerFolder::Result json = folder.run(arguments + QStringList{QStringLiteral("--json")});
    QCOMPARE(json.status, status);
    QJsonObject object;
    // With --all there is a line for each tasklist's datafile. The task id picks the one the row
    // describes.
    for (const QString &text : json.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject one = QJsonDocument::fromJson(text.toUtf8()).object();
        if (one.value(QStringLiteral("taskid")).toInt() == 10)
            object = one;
    }
    QCOMPARE(object.value(QStringLiteral("verdict")).toString(), verdict);
    QCOMPARE(object.value(QStringLiteral("stale")).toBool(), stale);
    QCOMPARE(object.value(QStringLiteral("tasklist")).toString(), QStringLiteral("Nightly"));
    if (begin.isEmpty()) {
        // The field has to be present and null. A missing field would give an undefined value, for
        // which isNull() is false.
        QVERIFY(object.value(QStringLiteral("begin")).isNull());
    } else {
        // The store writes a blank between date and time, and JSON a "T" with the offset behind.
        // "2024-05-01 10:00:00.000", for example, becomes "2024-05-01T10:00:00.000+00:00"; the
        // offset is fixed because the tests run in UTC.
        QCOMPARE(object.value(QStringLiteral("begin")).toString(),
                 QString(begin).replace(QLatin1Char(' '), QLatin1Char('T')) + QStringLiteral("+00:00"));
    }

    const RunnerFolder::Result plugin = folder.run(arguments + QStringList{QStringLiteral("--monitoring")});
    QCOMPARE(plugin.status, status);
    QVERIFY2(plugin.out.startsWith(monitoring), qPrintable(plugin.out));
    QVERIFY2(PerfData.match(plugin.out).hasMatch(), qPrintable(plugin.out));

    // Prometheus' form says the same, and exits 0 once written: a file that
    // cron writes must not be held back by what it says.
    const RunnerFolder::Result metrics = folder.run(arguments + QStringList{QStringLiteral("--prometheus")});
    QCOMPARE(metrics.status, 0);
    // The output goes through promtool's own rules, so a form that Prometheus would refuse fails
    // here even if the samples compared below are right.
    const QString problems = promtoolProblems(metrics.out.toUtf8());
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    const ExpositionSamples samples = readSamples(metrics.out.toUtf8());
    const QString nightly = QStringLiteral("host=\"%1\",tasklist=\"Nightly\"").arg(thisHostName());
    QCOMPARE(samples.value(
                 QStringLiteral("kestrix_datafile_result{%1,file=\"%2\",result=\"%3\"}").arg(nightly, users, verdict)),
             QStringLiteral("1"));
    // Overdue past --max-age, as stale is; without it after the Overview's 2 days.
    QCOMPARE(samples.value(QStringLiteral("kestrix_tasklist_overdue_datafiles{%1}").arg(nightly)),
             stale || stored == QLatin1String("old") ? QStringLiteral("1") : QStringLiteral("0"));
    // The second tasklist may appear only when --all asks for it. Its datafile has no check, so it
    // then counts as overdue.
    QCOMPARE(
        samples.value(
            QStringLiteral("kestrix_tasklist_overdue_datafiles{host=\"%1\",tasklist=\"Other\"}").arg(thisHostName())),
        arguments.contains(QStringLiteral("--all")) ? QStringLiteral("1") : QStringLiteral("absent"));

    // Nothing ran: no check, no parameter file, no new log.
    QVERIFY(!QFile::exists(record));
    QCOMPARE(folder.parFiles(), QStringList());
    QCOMPARE(folder.logCount(), logs);

    // Settings that would stop a run (no dbverify program, a broken value) do not matter.
    QVERIFY(writeFile(folder.configDir() + QStringLiteral("/zizudove/Kestrix.conf"),
                      "[General]\ndbvfilename=/nowhere/dbv\nstartblock=first\n"));
    // A report needs no dbverify program, so it must come out the same as before with settings
    // that a run would refuse.
    QCOMPARE(folder.run(arguments).out, plain.out);
}

// In a plugin's output the bar separates the text from the performance data, and a line break ends
// the status line. A name that holds either must not be taken for structure: the bar is shown as
// "!" and the line break as a backslash and an "n".
void TestRunner::monitoringLineStaysOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("shown"); // how the name appears
    QTest::addColumn<bool>("perfdata");
    QTest::newRow("in a file name") << QStringList{"--last", "--monitoring", "Nightly"} << "we!ird\\nname.dbf" << true;
    QTest::newRow("in a tasklist name") << QStringList{"--last", "--monitoring", "no|such\r\nlist"}
                                        << "\"no!such\\r\\nlist\"" << false;
    QTest::newRow("in a usage error") << QStringList{"--monitoring", "--timeout", "1|2\n3", "Nightly"}
                                      << "\"1!2\\n3\"" << false;
}

void TestRunner::monitoringLineStaysOneLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, shown);
    QFETCH(bool, perfdata);
    RunnerFolder folder;
    folder.tasklist(1, QStringLiteral("Nightly"));
    // The path goes into the store only; no such file is made, as a report with --last does not
    // open it.
    folder.task(1, 10, folder.env.path(QStringLiteral("we|ird\nname.dbf")));
    const RunnerFolder::Result result = folder.run(arguments);
    // The datafile without a check gives 2 and the two kinds of bad input give 3, so the test
    // accepts both.
    QVERIFY(result.status >= 2);
    QVERIFY2(result.out.contains(shown), qPrintable(result.out));
    QCOMPARE(result.out.count(QLatin1Char('\n')), 1);
    QVERIFY(result.out.endsWith(QLatin1Char('\n')));
    // The one bar allowed is the separator before the performance data. An error message has no
    // such data, so there the count must be 0.
    QCOMPARE(result.out.count(QLatin1Char('|')), perfdata ? 1 : 0);
    QCOMPARE(PerfData.match(result.out).hasMatch(), perfdata);
}

void TestRunner::durationOptions_data()
{
    // Qt Test compares the type of each value with its column, which is why the numbers below
    // carry LL: a plain int would not match qint64.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<qint64>("timeout"); // -1: not set
    QTest::addColumn<qint64>("maxAge");  // -1: not set
    QTest::addColumn<QString>("error");
    using L = QStringList;
    QTest::newRow("none") << L{"Nightly"} << -1LL << -1LL << "";
    QTest::newRow("seconds") << L{"--timeout", "30s", "Nightly"} << 30LL << -1LL << "";
    QTest::newRow("minutes, short option") << L{"-t", "90m", "Nightly"} << 5400LL << -1LL << "";
    QTest::newRow("hours, with =") << L{"--timeout=2h", "Nightly"} << 7200LL << -1LL << "";
    // A limit of 0 is a value that was given and means no limit. It has to be told apart from an
    // option that was left out, which the rows write as -1.
    QTest::newRow("no limit") << L{"-t", "0s", "Nightly"} << 0LL << -1LL << "";
    // Two days are 2 * 86400 = 172800 seconds. Both durations are given here, to show that neither
    // ends up in the other's field.
    QTest::newRow("max age in days") << L{"--last", "--max-age", "2d", "-t", "10s", "--all"} << 10LL << 172800LL << "";
    QTest::newRow("no unit") << L{"--timeout", "90", "Nightly"} << -1LL << -1LL << "a whole number with a unit";
    QTest::newRow("unit alone") << L{"--timeout", "h", "Nightly"} << -1LL << -1LL << "a whole number with a unit";
    QTest::newRow("fraction") << L{"--timeout", "1.5h", "Nightly"} << -1LL << -1LL << "a whole number with a unit";
    QTest::newRow("negative") << L{"--timeout", "-5m", "Nightly"} << -1LL << -1LL << "a whole number with a unit";
    // Units are taken in lower case only. A capital M is refused, though the same letter is right
    // in a section size.
    QTest::newRow("unknown unit") << L{"--timeout", "5M", "Nightly"} << -1LL << -1LL << "a whole number with a unit";
    // Well formed, but too large once turned into seconds. It gets a message of its own instead of
    // a number that has overflowed.
    QTest::newRow("too long") << L{"--timeout", "99999999999d", "Nightly"} << -1LL << -1LL << "is too long";
    // A greatest age of 0 would make each result too old, so it is refused, while a time limit of
    // 0 is allowed.
    QTest::newRow("max age 0") << L{"--last", "--max-age", "0m", "--all"} << -1LL << -1LL << "longer than 0";
}

void TestRunner::durationOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(qint64, timeout);
    QFETCH(qint64, maxAge);
    QFETCH(QString, error);
    try {
        const RunnerOptions options = parseRunnerOptions(arguments);
        // Reached only when nothing was thrown. A row that expects an error therefore fails here,
        // with the word "accepted" as its reason.
        QVERIFY2(error.isEmpty(), "accepted");
        QCOMPARE(options.timeoutSeconds.value_or(-1), timeout);
        QCOMPARE(options.maxAgeSeconds.value_or(-1), maxAge);
    } catch (const UsageError &usage) {
        // The other way round: an error in a row that expects none fails too, and shows the
        // message that came.
        QVERIFY2(!error.isEmpty() && usage.message().contains(error), qPrintable(usage.message()));
    }
}

void TestRunner::listenAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("address"); // empty: refused
    QTest::newRow("a port: loopback") << "9464" << 9464 << "127.0.0.1";
    QTest::newRow("no address: loopback") << ":9464" << 9464 << "127.0.0.1";
    QTest::newRow("localhost") << "localhost:9464" << 9464 << "127.0.0.1";
    QTest::newRow("every address, asked for") << "0.0.0.0:9464" << 9464 << "0.0.0.0";
    QTest::newRow("IPv6") << "[::1]:9464" << 9464 << "::1";
    // Port 0 asks the system for a free port, so it is accepted. The refused rows also have 0 in
    // this column, but there the empty address decides and the port is not looked at.
    QTest::newRow("any free port") << "127.0.0.1:0" << 0 << "127.0.0.1";
    QTest::newRow("port too large") << "127.0.0.1:65536" << 0 << "";
    // A plain conversion to a number would take "+80", so the sign needs a check of its own.
    QTest::newRow("signed port") << "127.0.0.1:+80" << 0 << "";
    QTest::newRow("no port") << "127.0.0.1:" << 0 << "";
    QTest::newRow("a host name") << "db01:9464" << 0 << "";
    // Without brackets it cannot be told which colon separates the port, so the text is refused
    // rather than guessed at.
    QTest::newRow("IPv6 without brackets") << "::1" << 0 << "";
}

void TestRunner::listenAddresses()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    QFETCH(QString, address);
    try {
        const std::pair<QString, int> parsed = parseListenAddress(QStringLiteral("--metrics-listen"), text);
        QVERIFY2(!address.isEmpty(), qPrintable(parsed.first));
        QCOMPARE(parsed.first, address);
        QCOMPARE(parsed.second, port);
    } catch (const UsageError &error) {
        QVERIFY2(address.isEmpty(), qPrintable(error.message()));
        // The message quotes the text as it was typed, so that the user sees which value was
        // refused.
        QVERIFY(error.message().contains(QStringLiteral("\"%1\"").arg(text)));
    }
}

void TestRunner::progressLineNeedsACapableTerminal_data()
{
    QTest::addColumn<QString>("term"); // empty: not set
    QTest::addColumn<bool>("drawn");
    QTest::newRow("xterm") << "xterm" << true;
    QTest::newRow("dumb") << "dumb" << false;
    QTest::newRow("empty") << "" << false;
}

void TestRunner::progressLineNeedsACapableTerminal()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, term);
    QFETCH(bool, drawn);
    // Standard error on a terminal of the test's own.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // Some build machines offer no pseudo-terminals. The test is then skipped, as it could not say
    // anything about the runner.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        QSKIP("no pseudo-terminal here");
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    const int held = ::open(QFile::encodeName(slave).constData(), O_RDWR | O_NOCTTY); // keeps what was written readable
    QVERIFY(held >= 0);
    RunnerFolder folder;
    folder.tasklist(1, QStringLiteral("Nightly"));
    // Twenty pages at 20 ms each make the check last about 0.4 seconds, long enough for a progress
    // line to be drawn.
    folder.task(1, 10, folder.datafile(QStringLiteral("f.dbf"), {}, {"delay_ms_per_page=20"}));
    QProcess runner;
    // The slave side becomes the child's standard error, so the runner sees a terminal there. In
    // the other tests that output is a pipe and no progress is shown.
    runner.setStandardErrorFile(slave, QIODevice::Append);
    folder.extraEnvironment.insert(QStringLiteral("TERM"), term);
    folder.start(runner, {QStringLiteral("Nightly")});
    QVERIFY(runner.waitForFinished(60000));
    QCOMPARE(runner.exitCode(), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // The master was set not to block, so once everything has been read the next read() fails and
    // the loop ends. With the slave still held open, a blocking read would wait for more without
    // end.
    QByteArray written;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        written.append(buffer, n);
    ::close(held);
    ::close(master);
    // Both an escape sequence and the file's name are looked for, so a terminal that cannot move
    // its cursor must get neither the control codes nor a bare progress text.
    QCOMPARE(written.contains("\033["), drawn);
    QCOMPARE(written.contains("f.dbf"), drawn);
#else
    QSKIP("pseudo-terminals are POSIX");
#endif
}

void TestRunner::busyStoreIsWaitedFor()
{
    RunnerFolder folder;
    const QString record = folder.env.path(QStringLiteral("started.txt"));
    const QString gate = folder.env.path(QStringLiteral("go"));
    folder.tasklist(1, QStringLiteral("Nightly"));
    // The check notes its start and then waits for the gate. That gives the test a moment in which
    // the runner has begun its work but has no result to store yet.
    folder.task(1, 10, folder.datafile(QStringLiteral("f.dbf"), {}, {"record=" + record, "wait_for=" + gate}));
    QProcess runner;
    folder.start(runner, {QStringLiteral("Nightly")});
    // Locking the store before this point would hit the runner while it reads its tasks, which is
    // another case.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);

    // Another program takes the store for itself before the check ends...
    {
        // The inner block ends the life of the query and the connection before removeDatabase() is
        // called, as Qt requires: a connection still in use would stay open, with a warning.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        db.setDatabaseName(folder.env.storePath());
        QVERIFY(db.open());
        QSqlQuery lock(db);
        // An exclusive transaction keeps other connections from writing the store for as long as
        // it is open.
        QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        // With the lock held, the check is now allowed to end, so the runner meets the lock just
        // when it wants to store its log.
        QVERIFY(writeFile(gate, ""));
        // ...and keeps it for 10 s: the runner waits rather than drop the log.
        QVERIFY(!runner.waitForFinished(10000));
        QVERIFY(lock.exec(QStringLiteral("COMMIT")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    QVERIFY(runner.waitForFinished(60000));
    QCOMPARE(runner.exitCode(), 0);
    // A wait that ended well is not worth a message: cron would send a mail for anything written
    // here.
    QCOMPARE(runner.readAllStandardError(), QByteArray());
    QVERIFY(runner.readAllStandardOutput().contains(": Clean ["));
    QCOMPARE(folder.logCount(), 1);
}

// A corrupt result that waits in the outbox is still told once the store
// cannot be read at all: not OK from an older result, not merely UNKNOWN.
void TestRunner::waitingProblemIsToldWhenTheStoreIsGone()
{
    RunnerFolder folder;
    folder.tasklist(1, QStringLiteral("Nightly"));
    folder.task(1, 10, folder.datafile(QStringLiteral("f.dbf"), {QStringLiteral("--corrupt"), QStringLiteral("2")}));
    folder.task(1, 11, folder.datafile(QStringLiteral("g.dbf")));
    // The trigger refuses each new log while the store can still be read, with the wording SQLite
    // uses for a store that may not be written. The results then have to wait in the outbox.
    execSql(folder.env.storePath(), QStringLiteral("CREATE TRIGGER refuselog BEFORE INSERT ON tasklog BEGIN "
                                                   "SELECT RAISE(ABORT, 'attempt to write a readonly database'); END"));
    const RunnerFolder::Result run = folder.run({QStringLiteral("Nightly")});
    // The corrupt page decides the status, although neither result could be stored.
    QCOMPARE(run.status, 2);
    QCOMPARE(folder.logCount(), 0);
    const QStringList last{QStringLiteral("--last"), QStringLiteral("--monitoring"), QStringLiteral("--all")};

    // The store is gone; the clean result waiting beside it is not counted.
    QVERIFY(writeFile(folder.env.storePath(), "not a store"));
    const RunnerFolder::Result gone = folder.run(last);
    QCOMPARE(gone.status, 2);
    QVERIFY2(gone.out.startsWith(QStringLiteral("KESTRIX CRITICAL - 1 of 1 datafile corrupt (f.dbf: 1 page); "
                                                "1 result waiting for the store; the store cannot be read: ")),
             qPrintable(gone.out));
    QVERIFY2(gone.err.contains(QStringLiteral("waiting for the store in this host's outbox: %1: 1 corrupt page")
                                   .arg(folder.env.path(QStringLiteral("f.dbf")))),
             qPrintable(gone.err));

    const RunnerFolder::Result json =
        folder.run({QStringLiteral("--last"), QStringLiteral("--json"), QStringLiteral("--all")});
    QCOMPARE(json.status, 2);
    QCOMPARE(json.out.count(QLatin1Char('\n')), 1);
    QVERIFY2(json.out.contains(QStringLiteral("\"verdict\":\"corrupt\"")), qPrintable(json.out));

    // With nothing wrong waiting, a store that cannot be read is UNKNOWN as before.
    QVERIFY(QDir(folder.env.path(QStringLiteral("outbox"))).removeRecursively());
    const RunnerFolder::Result unknown = folder.run(last);
    QCOMPARE(unknown.status, 3);
    QVERIFY2(unknown.out.startsWith(QStringLiteral("KESTRIX UNKNOWN - ")), qPrintable(unknown.out));
}

void TestRunner::unstoredLogIsKept_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("out");
    QTest::newRow("plain") << QStringList{"Nightly"} << ": Clean [";
    QTest::newRow("json") << QStringList{"--json", "Nightly"} << "\"logstored\":false";
    // The datafile is clean, yet the line says UNKNOWN: with the log missing from the store, later
    // reports will not know of this check.
    QTest::newRow("monitoring") << QStringList{"--monitoring", "Nightly"}
                                << "KESTRIX UNKNOWN - 1 of 1 datafile clean; 1 log not stored | 'clean'=1;;;0";
}

void TestRunner::unstoredLogIsKept()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
    RunnerFolder folder;
    // The record and the gate lie outside the program folder. That folder is about to refuse
    // writes, and the test still has to create the gate.
    QTemporaryDir elsewhere;
    const QString record = elsewhere.filePath(QStringLiteral("started.txt"));
    const QString gate = elsewhere.filePath(QStringLiteral("go"));
    folder.tasklist(1, QStringLiteral("Nightly"));
    folder.task(1, 10, folder.datafile(QStringLiteral("f.dbf"), {}, {"record=" + record, "wait_for=" + gate}));
    // Nor can an outbox be made, as on a full disk.
    QVERIFY(writeFile(folder.env.path(QStringLiteral("outbox")), ""));
    QProcess runner;
    folder.start(runner, arguments);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
    // The store's folder refuses the journal: the log cannot be stored.
    const QString dir = folder.env.programDir();
    const bool locked = lockAgainstWriting(dir);
    QVERIFY(writeFile(gate, ""));
    // Some accounts cannot be kept from writing by any means. The gate is already open, so the
    // runner is left to finish before the test is skipped, and no process is cut off.
    if (!locked) {
        runner.waitForFinished(60000);
        QSKIP("this machine offers no way to refuse writes to the test's user");
    }
    const bool finished = runner.waitForFinished(120000);
    // Made writable again before anything is compared. A failed QVERIFY leaves the function at
    // once, and a folder still locked could not be cleaned up.
    unlockForWriting(dir);
    QVERIFY(finished);
    QCOMPARE(runner.exitCode(), 3);
    const QString stdOut = QString::fromUtf8(runner.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(runner.readAllStandardError());
    QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
    QCOMPARE(stdOut.count(QLatin1Char('\n')), 1);
    // What the check found is not lost: its output follows the reason.
    QVERIFY2(stdErr.contains(QStringLiteral("kestrix-run: the log was not stored: ")), qPrintable(stdErr));
    // With neither store nor outbox, standard error is the last place where the output of the
    // check can be kept.
    QVERIFY2(stdErr.contains(QStringLiteral("DBVERIFY - Verification complete")), qPrintable(stdErr));
    QCOMPARE(folder.logCount(), 0);
}

void TestRunner::deadRunnersParameterFilesAreRemoved()
{
#ifdef Q_OS_UNIX
    RunnerFolder folder;
    folder.tasklist(1, QStringLiteral("Nightly"));
    folder.task(1, 10, folder.datafile(QStringLiteral("f.dbf")));
    // Pids of processes that have ended.
    QList<qint64> dead;
    // Each shell is started and waited for, so its pid belongs to no running process afterwards.
    // Three different ones let the cases below fail independently of each other.
    for (int i = 0; i < 3; ++i) {
        QProcess gone;
        gone.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")});
        QVERIFY(gone.waitForStarted());
        dead << gone.processId();
        QVERIFY(gone.waitForFinished());
    }
    const QDir dir(Paths::parFileDir());
    const auto name = [](qint64 pid) { return QStringLiteral("kestrix-run-%1.par").arg(pid); };
    const auto window = [](qint64 pid) { return QStringLiteral("kestrix-%1.par").arg(pid); };
    // The third kind of name has sixteen hexadecimal digits after the pid. A login file without
    // them is among the files that must stay.
    const auto login = [](qint64 pid) { return QStringLiteral("kestrix-login-%1-00ff00ff00ff00ff.par").arg(pid); };
    // The file of one of several checks at once: <base>-<pid>-<serial>.par.
    const auto check = [](const QString &base, qint64 pid) {
        // chopped(4) takes off ".par". For pid 4711, the base "kestrix-run-4711.par" becomes
        // "kestrix-run-4711-4711-3.par".
        return QStringLiteral("%1-%2-3.par").arg(base.chopped(4)).arg(pid);
    };
    const qint64 self = QCoreApplication::applicationPid();
    // Target of the link made further down. Its size is compared at the end, which would show
    // whether it was written through the link.
    const QString target = folder.env.path(QStringLiteral("target.txt"));
    QVERIFY(writeFile(target, "not a parameter file"));
    for (const QString &file :
         {name(dead[0]), name(QCoreApplication::applicationPid()), name(dead[0]) + ".bak", window(dead[1]),
          window(QCoreApplication::applicationPid()), login(dead[2]), login(QCoreApplication::applicationPid()),
          QStringLiteral("kestrix-login-%1.par").arg(dead[2]), QStringLiteral("kestrix-run-x.par"),
          QStringLiteral("tmp.par"), check(name(dead[0]), dead[0]), check(window(dead[1]), dead[1]),
          check(name(self), self), check(name(dead[0]), self), check(name(dead[0]), 0),
          QStringLiteral("kestrix-run-%1-x-1.par").arg(dead[0])})
        QVERIFY(writeFile(dir.filePath(file), "file=/x.dbf\r\n"));
    // A link that bears the name of a dead runner's file. It must stay, since only plain files are
    // cleaned up.
    QVERIFY(QFile::link(target, dir.filePath(name(dead[1]))));
    // The same for a folder of such a name.
    QVERIFY(dir.mkdir(name(dead[2])));

    QCOMPARE(folder.run({QStringLiteral("Nightly")}).status, 0);
    // The pattern ends in a star to include the .bak file, and the filters take in links and
    // folders as well, so that anything left over is seen.
    QStringList left = dir.entryList({QStringLiteral("*.par*")}, QDir::AllEntries | QDir::System);
    left.sort();
    // Of 18 entries 13 stay. Gone are the runner's, the window's and the login file of a dead
    // process, and the two check files whose last pid is dead. In a check file the second number
    // decides: with a dead first pid but this test's pid second, the file is still in use. Pid 0
    // and "x" do not count as a dead process.
    QStringList kept{name(QCoreApplication::applicationPid()),
                     name(dead[0]) + ".bak",
                     name(dead[1]),
                     name(dead[2]),
                     window(QCoreApplication::applicationPid()),
                     login(QCoreApplication::applicationPid()),
                     QStringLiteral("kestrix-login-%1.par").arg(dead[2]),
                     QStringLiteral("kestrix-run-x.par"),
                     QStringLiteral("tmp.par"),
                     check(name(self), self),
                     check(name(dead[0]), self),
                     check(name(dead[0]), 0),
                     QStringLiteral("kestrix-run-%1-x-1.par").arg(dead[0])};
    kept.sort();
    QCOMPARE(left, kept);
    // 20 is the length of "not a parameter file".
    QCOMPARE(QFile(target).size(), qint64(20)); // what the link points to is untouched
#else
    QSKIP("pids and links are tested on POSIX");
#endif
}

void TestRunner::storedRunsRaiseAlertsAndKeepRetention_data()
{
    QTest::addColumn<QByteArray>("ending"); // how the alert program ends
    QTest::addColumn<QString>("note");      // what follows "On corruption, <program> " in the log
    QTest::addColumn<QString>("err");       // on standard error
    // The two rows differ in where the result is told: a success is noted in the log alone, with
    // the program's output, while a failure also appears on standard error.
    QTest::newRow("alert succeeds") << QByteArray("echo mailed") << "ended with exit code 0\r\nmailed" << "";
    QTest::newRow("alert fails") << QByteArray("exit 4") << "ended with exit code 4" << "ended with exit code 4\n";
}

void TestRunner::storedRunsRaiseAlertsAndKeepRetention()
{
    QFETCH(QByteArray, ending);
    QFETCH(QString, note);
    QFETCH(QString, err);
    RunnerFolder folder;
    // It records each call beside itself, and takes a while: the runner waits for it.
    const QString alert = folder.env.path(QStringLiteral("bin/on-corruption"));
    // The script notes two of its arguments and two variables from its environment, so both ways
    // of passing the result are tested. The pause of a second comes before its ending: a runner
    // that did not wait could not know the exit code.
    QVERIFY(writeFile(alert, "#!/bin/sh\nr=\"$(dirname \"$0\")/record\"\n"
                             "printf '%s|%s|%s|%s\\n' \"$2\" \"$3\" \"$KESTRIX_FILE\" \"$KESTRIX_VERDICT\" >> \"$r\"\n"
                             "sleep 1\n"
                                 + ending + "\n"));
    // The file is written without the right to be executed, and without that the runner could not
    // start it.
    QVERIFY(QFile::setPermissions(alert, QFile::permissions(alert) | QFile::ExeOwner));
    QVERIFY(writeFile(folder.configDir() + QStringLiteral("/zizudove/Kestrix.conf"),
                      "[General]\ndbvfilename=" + standInProgram().toUtf8() + "\nalertprogram=" + alert.toUtf8()
                          + "\nkeeplogdays=1\n"));
    const QString clean = folder.datafile(QStringLiteral("clean.dbf"));
    const QString bad = folder.datafile(QStringLiteral("bad.dbf"), {QStringLiteral("--corrupt"), QStringLiteral("4")});
    folder.tasklist(1, QStringLiteral("Nightly"));
    folder.task(1, 10, clean);
    folder.task(1, 11, bad);
    // Past the kept day: a clean log goes, one that found corruption stays.
    folder.log(1, 10, 3 * 86400, 1);
    folder.log(1, 11, 3 * 86400, 2, 1, QStringLiteral("4"));

    const RunnerFolder::Result result = folder.run({QStringLiteral("Nightly")});
    QCOMPARE(result.status, 2);
    if (err.isEmpty())
        QCOMPARE(result.err, QString());
    else
        QVERIFY2(result.err.endsWith(err), qPrintable(result.err));

    // Called once, for the corrupt file only, as the window calls it.
    QFile calls(folder.env.path(QStringLiteral("bin/record")));
    QVERIFY(calls.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = calls.readAll().split('\n');
    // One call gives one line, and splitting at its line end gives two parts, the second of them
    // empty. A call for the clean file as well would make it three.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), bad.toUtf8() + "|1 corrupt page: 4|" + bad.toUtf8() + "|corrupt");
    // Its end is noted in the run's log: the runner did not leave before it.
    const QByteArray log =
        rawValue(folder.env.storePath(),
                 QStringLiteral("SELECT content FROM tasklog WHERE taskid=11 ORDER BY begintime DESC LIMIT 1"))
            .toByteArray();
    QVERIFY2(log.contains(QStringLiteral("On corruption, %1 %2").arg(alert, note).toUtf8()), log.constData());

    // The old clean log is gone and the new one is there. For the corrupt file both remain, so the
    // count in the next line is 2.
    QCOMPARE(countRows(folder.env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog WHERE taskid=10")), 1);
    QCOMPARE(countRows(folder.env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog WHERE taskid=11")), 2);
}

// The kernel ends dbverify with a runner killed outright, which cannot.
void TestRunner::sigkillLeavesNoDbverify()
{
#ifdef Q_OS_LINUX
    RunnerFolder folder;
    folder.tasklist(1, QStringLiteral("Slow"));
    folder.task(1, 10, folder.datafile(QStringLiteral("hang.dbf"), {}, {"hang_after=5"}));
    QProcess runner;
    folder.start(runner, {QStringLiteral("Slow")});
    QVERIFY(runner.waitForStarted());
    // With one check at a time the file's name ends directly after the pid, so the marker can
    // include ".par".
    const QByteArray marker = "kestrix-run-" + QByteArray::number(runner.processId()) + ".par";
    QTRY_COMPARE_WITH_TIMEOUT(processesWith(marker).size(), 1, 30000);
    // On Linux kill() sends SIGKILL, which a process cannot handle. The runner gets no chance to
    // end its check.
    runner.kill();
    QVERIFY(runner.waitForFinished(10000));
    // Two seconds are enough for something the kernel does by itself, and too short for a hanging
    // check to have ended in another way.
    QTRY_VERIFY_WITH_TIMEOUT(processesWith(marker).isEmpty(), 2000);
#else
    QSKIP("the parent-death signal is Linux's");
#endif
}

void TestRunner::timeoutEndsAHungCheckAndRaisesTheAlert_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("whole file") << 20 << QStringList();
    // One section past the limit ends the others and times the check out.
    QTest::newRow("in sections") << 300 << QStringList{"--parallel", "2", "--section-size", "1M"};
}

// A check past --timeout is ended with its processes, stored as timed out,
// and alerts: a check that cannot finish is a problem.
void TestRunner::timeoutEndsAHungCheckAndRaisesTheAlert()
{
    QFETCH(int, pages);
    QFETCH(QStringList, options);
#ifdef Q_OS_LINUX
    RunnerFolder folder;
    const QString alert = folder.env.path(QStringLiteral("bin/on-corruption"));
    // Only the verdict and the detail are noted, one line for each call, so that the number of
    // calls can be seen as well.
    QVERIFY(writeFile(alert, "#!/bin/sh\nprintf '%s|%s\\n' \"$KESTRIX_VERDICT\" \"$KESTRIX_DETAIL\" "
                             ">> \"$(dirname \"$0\")/record\"\n"));
    QVERIFY(QFile::setPermissions(alert, QFile::permissions(alert) | QFile::ExeOwner));
    QVERIFY(
        writeFile(folder.configDir() + QStringLiteral("/zizudove/Kestrix.conf"),
                  "[General]\ndbvfilename=" + standInProgram().toUtf8() + "\nalertprogram=" + alert.toUtf8() + "\n"));
    folder.tasklist(1, QStringLiteral("Slow"));
    folder.task(
        1, 10, makeDatafile(folder.env.path(QStringLiteral("hang.dbf")), pages, {}, {"spawn_child=1", "hang_after=5"}));
    QProcess runner;
    folder.start(runner, options + QStringList{"--json", "-t", "2s", "Slow"});
    QVERIFY(runner.waitForFinished(60000));
    // A check that ran out of time gives 3, like one that was interrupted: nothing is known about
    // the pages it did not reach.
    QCOMPARE(runner.exitCode(), 3);
    // Its parameter files, one per process with checks at once.
    const QByteArray marker = "kestrix-run-" + QByteArray::number(runner.processId());
    QTRY_VERIFY(processesWith(marker).isEmpty());
    const QJsonObject object = QJsonDocument::fromJson(runner.readAllStandardOutput()).object();
    QCOMPARE(object.value(QStringLiteral("verdict")).toString(), QStringLiteral("incomplete"));
    QCOMPARE(rawValue(folder.env.storePath(), QStringLiteral("SELECT verdictdetail FROM tasklog WHERE taskid=10"))
                 .toString(),
             QStringLiteral("timed out after 2s"));
    QFile calls(folder.env.path(QStringLiteral("bin/record")));
    QVERIFY(calls.open(QIODevice::ReadOnly));
    // Exactly one line is expected, for the check in sections too: the alert belongs to the
    // datafile, not to each section that ran out of time.
    QCOMPARE(calls.readAll(),
             QByteArray("incomplete|The check ran past its time limit and was stopped (timed out after 2s)\n"));
    QCOMPARE(countRows(folder.env.storePath(), QStringLiteral("SELECT count(*) FROM taskclaim")), 0);
#else
    QSKIP("process groups are POSIX");
#endif
}

// The service runs the schedule that falls due (set while it runs, as from a
// window), writes the periodic log file at that minute, leaves a window's
// scheduler on the same store nothing to run, and ends on SIGTERM with the
// running check's log stored.
void TestRunner::serviceRunsDueSchedulesOnceAndEndsOnSigterm()
{
#ifdef Q_OS_LINUX
    RunnerFolder folder;
    const QString logDir = folder.env.path(QStringLiteral("logs"));
    QVERIFY(QDir().mkpath(logDir));
    folder.tasklist(1, QStringLiteral("Nightly"));
    const QString hang = folder.datafile(QStringLiteral("hang.dbf"), {}, {"hang_after=5"});
    // Tasks run from the highest id down, so the plain file is checked first and finishes, and the
    // hanging one is still running when the signal comes.
    folder.task(1, 9, hang);
    folder.task(1, 10, folder.datafile(QStringLiteral("users01.dbf")));
    QProcess service;
    folder.start(service, {QStringLiteral("--service")});
    QString err;
    // Reading takes the text out of the process, so each call adds it to err. The texts can then
    // be looked for in any order, even when they arrived long before.
    auto errHas = [&](const QString &text) {
        err += QString::fromUtf8(service.readAllStandardError());
        return err.contains(text);
    };
    QTRY_VERIFY_WITH_TIMEOUT(errHas(QStringLiteral("service started")), 30000);

    // The next minute: the service's start-up minute counts as handled. Close
    // to its end, the one after, so that the schedule is stored before the tick.
    const QDateTime now = QDateTime::currentDateTime();
    // The seconds are cut off and a minute is added. At 14:07:30 the schedule is set for 14:08; at
    // 14:07:57 it is 14:09, because three seconds might not be enough to store it in time.
    const QDateTime due = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()))
                              .addSecs(now.time().second() >= 55 ? 120 : 60);
    const int minute = due.time().minute();
    execSql(folder.env.storePath(), QStringLiteral("UPDATE tasklist SET scheduletable='%1' WHERE id=1")
                                        .arg(scheduleTableText(Schedule::hourly(minute))));
    // The settings change while the service runs, as a window would change them. The service has
    // to notice the log file's minute and folder without a restart.
    QVERIFY(writeFile(folder.configDir() + QStringLiteral("/zizudove/Kestrix.conf"),
                      "[General]\ndbvfilename=" + standInProgram().toUtf8() + "\ngeneratelogfile=1\nlogfileminute="
                          + QByteArray::number(minute) + "\nlogfiletype=1\nlogdir=" + logDir.toUtf8() + "\n"));

    QTRY_VERIFY_WITH_TIMEOUT(errHas(QStringLiteral("tasklist \"Nightly\" is due")), 120000);
    QTRY_VERIFY_WITH_TIMEOUT(errHas(QStringLiteral("log file written")), 10000);
    // The file's name is worked out from the minute that was due, so a log file written under
    // another time would not be found.
    QVERIFY(QFileInfo::exists(QDir(logDir).filePath(logFileName(due, 1))));
    QTRY_VERIFY_WITH_TIMEOUT(errHas(QStringLiteral("checking ") + hang), 30000);
    // No waiting is needed here: the hanging file was just reported as begun, and the other one
    // comes before it.
    QVERIFY2(err.contains(QStringLiteral("users01.dbf: Clean")), qPrintable(err));

    // A window's scheduler handling the same minute finds it claimed.
    Store store;
    store.open(folder.env.storePath());
    Settings settings;
    RunQueue queue(store, settings);
    TasklistScheduler window(store, queue, settings);
    // The window's scheduler starts from the minute before the due one, so its next tick covers
    // the same minute that the service has already handled.
    window.begin(due.addSecs(-60));
    const ScheduleTick tick = window.tick(QDateTime::currentDateTime());
    // The tick sees that tasklist 1 is due but taken by another program, and the queue stays
    // empty. Without the claim both programs would run the list.
    QCOMPARE(tick.claimedElsewhere, QList<int>{1});
    QCOMPARE(queue.count(), 0);

    const QByteArray marker = "kestrix-run-" + QByteArray::number(service.processId()) + ".par";
    ::kill(pid_t(service.processId()), SIGTERM);
    QVERIFY(service.waitForFinished(30000));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    // Being told to stop is the normal end of a service, so it gives 0, where a single run that is
    // interrupted gives 3.
    QCOMPARE(service.exitCode(), 0);
    QVERIFY2(errHas(QStringLiteral("service stopped")), qPrintable(err));
    QVERIFY(processesWith(marker).isEmpty());
    // One log for the finished check and one for the check that the signal ended.
    QCOMPARE(folder.logCount(), 2);
    QVERIFY(rawValue(folder.env.storePath(), QStringLiteral("SELECT content FROM tasklog WHERE taskid=9"))
                .toByteArray()
                .endsWith("\r\n Terminated!\r\n"));
#else
    QSKIP("signals are POSIX");
#endif
}

// A datafile's name in the store cannot add a line to the service's journal,
// nor act on the terminal that shows it: its control characters are written
// out.
void TestRunner::storeTextCannotForgeAJournalLine()
{
#ifdef Q_OS_UNIX
    RunnerFolder folder;
    insertTasklist(folder.env.storePath(), 1, QStringLiteral("Nightly"), QStringLiteral("0000"),
                   QStringLiteral("db01"));
    // The name holds a line break, then text that looks like a result of the runner, then an
    // escape sequence that would hide what follows it on a terminal.
    const QString forged =
        folder.env.path(QStringLiteral("a.dbf")) + QStringLiteral("\nkestrix-run: b.dbf: Clean\x1b[8m");
    folder.task(1, 5, forged);
    QProcess service;
    // The service runs under the host name that the tasklist belongs to, so that it answers
    // requests made for that host.
    folder.start(service, {QStringLiteral("--service"), QStringLiteral("--host"), QStringLiteral("db01")});
    QString err;
    auto errHas = [&](const QString &text) {
        err += QString::fromUtf8(service.readAllStandardError());
        return err.contains(text);
    };
    QTRY_VERIFY_WITH_TIMEOUT(errHas(QStringLiteral("service started")), 30000);
    Store store;
    store.open(folder.env.storePath());
    // Stands for a window on another machine, which leaves its request in the store. That is how
    // the path comes to be printed in the journal.
    RemoteRuns window(store);
    TTaskRec task;
    task.filename = forged;
    task.taskid = 5;
    task.tasklistid = 1;
    task.blocksize = 8192;
    window.request({task}, QStringLiteral("db01"));
    QTRY_VERIFY_WITH_TIMEOUT(errHas(QStringLiteral("asked for in a window")), 60000);
    ::kill(pid_t(service.processId()), SIGTERM);
    QVERIFY(service.waitForFinished(30000));
    // Called for what it reads, not for its answer: it adds the last of the output to err before
    // the comparisons.
    errHas(QString());

    // The line break and the escape character each appear as visible text, so the whole name stays
    // on the line it belongs to.
    QVERIFY2(err.contains(QStringLiteral("a.dbf\\nkestrix-run: b.dbf: Clean\\x1b[8m asked for in a window")),
             qPrintable(err));
    QVERIFY(!err.contains(QLatin1Char('\x1b')));
    // Looks at the beginnings of lines, since the text may well stand within a line. Only at the
    // start would it pass for a message of its own.
    for (const QString &line : err.split(QLatin1Char('\n')))
        QVERIFY2(!line.startsWith(QLatin1String("kestrix-run: b.dbf")), qPrintable(err));
#else
    QSKIP("signals are POSIX");
#endif
}

// Two runners on one tasklist at once: every task is claimed by one of them
// before any check may end, the other skips it and says who checks it, and
// each datafile is checked once.
void TestRunner::twoRunnersAtOnceCheckEachTaskOnce()
{
    RunnerFolder folder;
    const QString record = folder.env.path(QStringLiteral("started.txt"));
    const QString gate = folder.env.path(QStringLiteral("go"));
    folder.tasklist(1, QStringLiteral("Nightly"));
    // The datafiles share one record and one gate: no check can end before the test allows it, and
    // each start leaves a line.
    for (int id = 1; id <= 3; ++id)
        folder.task(1, id,
                    folder.datafile(QStringLiteral("f%1.dbf").arg(id), {}, {"record=" + record, "wait_for=" + gate}));
    QProcess runners[2];
    QString out[2];
    qint64 pids[2] = {};
    // Each runner may check three at once, so either of them alone could take the whole tasklist.
    // How the tasks are shared out is left to chance.
    for (int i = 0; i < 2; ++i)
        folder.start(runners[i], {QStringLiteral("--parallel"), QStringLiteral("3"), QStringLiteral("Nightly")});
    for (int i = 0; i < 2; ++i) {
        QVERIFY(runners[i].waitForStarted());
        // Taken while the process is running, since QProcess gives 0 once it has ended. The pid is
        // needed later to compare who was named as the holder.
        pids[i] = runners[i].processId();
    }
    // Gathers the output of both runners so far and counts the tasks that were skipped. It has to
    // be called again to see more, as it is after the runners have ended.
    const auto skips = [&] {
        for (int i = 0; i < 2; ++i)
            out[i] += QString::fromUtf8(runners[i].readAllStandardOutput());
        return (out[0] + out[1]).count(QStringLiteral("is being checked by pid"));
    };
    // The record does not exist before the first check starts; that counts as 0 and not as a
    // failure.
    const auto started = [&record] {
        QFile file(record);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    // Three starts and three skips mean that each runner has dealt with all the tasks. Opening the
    // gate sooner could free a claim early, and the slower runner would then rightly check that
    // file a second time.
    QTRY_VERIFY_WITH_TIMEOUT(started() == 3 && skips() == 3, 60000);
    QVERIFY(writeFile(gate, ""));
    // One that skipped every task may have ended already.
    for (QProcess &runner : runners)
        QVERIFY(runner.state() == QProcess::NotRunning || runner.waitForFinished(60000));
    skips();

    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList checked = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    checked.sort();
    // Sorted, the record must be exactly the three files. One checked twice would stand there
    // twice.
    QCOMPARE(checked, (QStringList{folder.env.path(QStringLiteral("f1.dbf")), folder.env.path(QStringLiteral("f2.dbf")),
                                   folder.env.path(QStringLiteral("f3.dbf"))}));
    QCOMPARE(folder.logCount(), 3);
    for (int i = 0; i < 2; ++i) {
        const int skipped = int(out[i].count(QStringLiteral("is being checked by pid")));
        // The split may be 3 to 0 or 2 to 1. A runner that skipped something ends with 3, even if
        // what it checked was clean.
        QCOMPARE(runners[i].exitCode(), skipped > 0 ? 3 : 0);
        // pids[1 - i] is the pid of the other runner, so each skipped task has to name the right
        // one.
        QCOMPARE(int(out[i].count(QStringLiteral("is being checked by pid %1 on this host").arg(pids[1 - i]))),
                 skipped);
        QCOMPARE(int(out[i].count(QStringLiteral(": Clean ["))), 3 - skipped);
    }
    QCOMPARE(countRows(folder.env.storePath(), QStringLiteral("SELECT count(*) FROM taskclaim")), 0);
}

void TestRunner::claimsOfOtherProgramsAreRespectedOrTakenOver_data()
{
    QTest::addColumn<QString>("host");   // empty: this host
    QTest::addColumn<qint64>("pid");     // -1: one that has ended; 0: this test's own
    // A negative number puts the time of the claim into the future, as the last two rows need it.
    QTest::addColumn<int>("minutesAgo"); // since the claim was last renewed
    QTest::addColumn<bool>("taken");
    const QString thisHost;
    // On the same host the runner can ask whether the process still exists, so a claim without its
    // process is taken over at once, however fresh it is.
    QTest::newRow("this host, pid gone") << thisHost << qint64(-1) << 0 << true;
    QTest::newRow("this host, pid runs") << thisHost << qint64(0) << 0 << false;
    // A pid on another host cannot be looked up from here. Only the time of the last renewal
    // counts: 10 minutes are respected, and 31 in the next row are not.
    QTest::newRow("another host, renewed lately") << "db2" << qint64(4711) << 10 << false;
    QTest::newRow("another host, not renewed for 31 minutes") << "db2" << qint64(4711) << 31 << true;
    // Another clock, a few minutes ahead; or a row only a writer of the store could have made.
    QTest::newRow("another host, dated 2 minutes ahead") << "db2" << qint64(4711) << -2 << false;
    // 32503680000000 is the start of the year 3000 in milliseconds. The difference in minutes is
    // about minus 500 million, which still fits an int. Respecting such a claim would keep the
    // datafile unchecked for centuries.
    QTest::newRow("another host, dated in the year 3000")
        << "db2" << qint64(4711) << int((QDateTime::currentMSecsSinceEpoch() - 32503680000000) / 60000) << true;
}

void TestRunner::claimsOfOtherProgramsAreRespectedOrTakenOver()
{
    QFETCH(QString, host);
    QFETCH(qint64, pid);
    QFETCH(int, minutesAgo);
    QFETCH(bool, taken);
    RunnerFolder folder;
    const QString record = folder.env.path(QStringLiteral("started.txt"));
    folder.tasklist(1, QStringLiteral("Nightly"));
    const QString users = folder.datafile(QStringLiteral("users01.dbf"), {}, {"record=" + record});
    folder.task(1, 10, users);
    qint64 holder = pid;
    if (pid == 0) {
        // This test runs for as long as the runner does, so its own pid is one that surely exists.
        holder = QCoreApplication::applicationPid();
    } else if (pid == -1) {
        QProcess ended;
        ended.start(QStringLiteral("true"), QStringList());
        QVERIFY(ended.waitForStarted());
        holder = ended.processId();
        QVERIFY(ended.waitForFinished());
    }
    // For a claim of this host the name must be the one the runner uses for itself, or the claim
    // would be judged as one from another machine.
    const QString claimHost = host.isEmpty() ? QSysInfo::machineHostName() : host;
    // The time is in milliseconds, so each minute counts 60000: for -2 the claim is dated 120000
    // ms ahead.
    execSql(folder.env.storePath(),
            QStringLiteral("INSERT INTO taskclaim (taskid, tasklistid, owner, pid, host, claimedat) "
                           "VALUES (10, 1, 'other', %1, '%2', %3)")
                .arg(holder)
                .arg(claimHost)
                .arg(QDateTime::currentMSecsSinceEpoch() - qint64(minutesAgo) * 60000));
    const QString claims = QStringLiteral("SELECT count(*) FROM taskclaim");

    if (taken) {
        const RunnerFolder::Result result = folder.run({QStringLiteral("Nightly")});
        QCOMPARE(result.status, 0);
        QVERIFY2(result.out.startsWith(users + QStringLiteral(": Clean [")), qPrintable(result.out));
        QVERIFY(QFile::exists(record));
        QCOMPARE(folder.logCount(), 1);
        // The runner replaced the old claim with its own and gave that up after the check, so none
        // is left.
        QCOMPARE(countRows(folder.env.storePath(), claims), 0);
        return;
    }
    // The holder's host is told as "this host" or by its name, and the same sentence is expected
    // in all three forms of output.
    const QString line = QStringLiteral("users01.dbf is being checked by pid %1 on %2")
                             .arg(holder)
                             .arg(host.isEmpty() ? QStringLiteral("this host") : QStringLiteral("host ") + host);
    const RunnerFolder::Result plain = folder.run({QStringLiteral("Nightly")});
    // A skipped datafile was not checked by this run, so the status is 3 and not 0, but nothing is
    // written to standard error.
    QCOMPARE(plain.status, 3);
    QCOMPARE(plain.out, users + QStringLiteral(": Not checked (") + line + QStringLiteral(")\n"));
    QCOMPARE(plain.err, QString());

    const RunnerFolder::Result json = folder.run({QStringLiteral("--json"), QStringLiteral("Nightly")});
    QCOMPARE(json.status, 3);
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(object.value(QStringLiteral("verdict")).toString(), QStringLiteral("skipped"));
    QCOMPARE(object.value(QStringLiteral("reason")).toString(), line);

    const RunnerFolder::Result plugin = folder.run({QStringLiteral("--monitoring"), QStringLiteral("Nightly")});
    QCOMPARE(plugin.status, 3);
    // The skipped count appears at the end of the performance data only when there is something to
    // count, as the other tests' pattern has no place for it.
    QCOMPARE(plugin.out, QStringLiteral("KESTRIX UNKNOWN - 1 of 1 datafile not checked (") + line
                             + QStringLiteral(") | 'clean'=0;;;0 'corrupt'=0;;;0 'influx'=0;;;0 'error'=0;;;0 "
                                              "'incomplete'=0;;;0 'skipped'=1;;;0\n"));

    // Nothing ran, nothing was stored, and the holder keeps its claim.
    QVERIFY(!QFile::exists(record));
    QCOMPARE(folder.logCount(), 0);
    QCOMPARE(rawValue(folder.env.storePath(), QStringLiteral("SELECT owner FROM taskclaim")).toString(),
             QStringLiteral("other"));
}

void TestRunner::datafileKeptFromItsChecksIsCritical()
{
    RunnerFolder folder;
    folder.tasklist(1, QStringLiteral("Nightly"));
    const QString users = folder.datafile(QStringLiteral("users01.dbf"));
    folder.task(1, 10, users);
    // A clean result one hour old, so that nothing but the claim can make the reports below
    // critical.
    folder.log(1, 10, 3600, 1);
    // A claim renewed by its holder that has kept every program from the
    // task for 2 hours: nobody may be checking the datafile.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // claimedat is now, so the claim is not old enough to be taken over. refusedat lies 2 *
    // 3600000 ms back, the time since which others have been turned away.
    execSql(folder.env.storePath(),
            QStringLiteral("INSERT INTO taskclaim (taskid, tasklistid, owner, pid, host, claimedat, refusedat) "
                           "VALUES (10, 1, 'other', 4711, 'db2', %1, %2)")
                .arg(now)
                .arg(now - 2 * 3600'000));
    const QString held = QStringLiteral("users01.dbf: skipped for 2 hours, claimed by pid 4711 on host db2");

    const RunnerFolder::Result run = folder.run({QStringLiteral("--monitoring"), QStringLiteral("Nightly")});
    // A claim met for the first time gives 3, as the test before shows. Here the refusals have
    // gone on for two hours, and the status rises to 2.
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QStringLiteral("KESTRIX CRITICAL - 1 of 1 datafile not being checked by anyone (") + held
                          + QStringLiteral(") | 'clean'=0;;;0 'corrupt'=0;;;0 'influx'=0;;;0 'error'=0;;;0 "
                                           "'incomplete'=0;;;0 'skipped'=1;;;0\n"));
    // Its last result is fresh and clean, yet no check follows it.
    const RunnerFolder::Result last =
        folder.run({QStringLiteral("--last"), QStringLiteral("--monitoring"), QStringLiteral("Nightly")});
    // The report counts the datafile as clean and is critical nevertheless, because the good
    // result will not be followed by a newer one.
    QCOMPARE(last.status, 2);
    QVERIFY2(last.out.startsWith(QStringLiteral("KESTRIX CRITICAL - 1 of 1 datafile not being checked by anyone (")
                                 + held + QStringLiteral(") | 'clean'=1;;;0")),
             qPrintable(last.out));
    const RunnerFolder::Result lines = folder.run({QStringLiteral("--last"), QStringLiteral("Nightly")});
    QCOMPARE(lines.status, 2);
    QVERIFY2(lines.out.contains(QStringLiteral(", last checked 1 hour ago (")), qPrintable(lines.out));
    QVERIFY2(lines.out.endsWith(QStringLiteral("; not being checked by anyone (") + held + QStringLiteral(")\n")),
             qPrintable(lines.out));
    // The log stored at the start is still the only one: neither the run nor the reports added
    // any.
    QCOMPARE(folder.logCount(), 1);
}

void TestRunner::rootRunsNothingFromTheSystemStore_data()
{
    QTest::addColumn<QStringList>("arguments"); // SHARED: the system store's folder
    QTest::addColumn<bool>("shared");           // the store is the system store
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("status");
    QTest::newRow("a run") << QStringList{"--all"} << true << true << 3;
    QTest::newRow("a run for monitoring") << QStringList{"--monitoring", "Nightly"} << true << true << 3;
    QTest::newRow("the service") << QStringList{"--service"} << true << true << 3;
    // The shared store can also be reached by naming its folder or its file. These two rows make
    // sure that the refusal depends on the store itself and not on how it was chosen.
    QTest::newRow("its folder as the program folder")
        << QStringList{"--program-dir", "SHARED", "--all"} << true << true << 3;
    QTest::newRow("its file as the store") << QStringList{"--store", "SHARED/kestrix.db", "--all"} << true << true << 3;
    // Reading it is fine.
    QTest::newRow("--list") << QStringList{"--list", "--all"} << true << false << 0;
    // The status is 2 because the datafile has no check yet. It shows that the report was made and
    // not refused.
    QTest::newRow("--last") << QStringList{"--last", "--monitoring", "--all"} << true << false << 2;
    QTest::newRow("--version") << QStringList{"--version"} << true << false << 0;
    QTest::newRow("--list-names") << QStringList{"--list-names"} << true << false << 0;
    // Past the check, the missing program stops the run.
    QTest::newRow("a run from a private store") << QStringList{"--all"} << false << false << 3;
}

// Every member of the system store's group may change its tasks, so root
// running them would check, as root, the paths they chose.
void TestRunner::rootRunsNothingFromTheSystemStore()
{
#ifdef Q_OS_UNIX
    if (::geteuid() != 0)
        QSKIP("only root is refused");
    QFETCH(QStringList, arguments);
    QFETCH(bool, shared);
    QFETCH(bool, refused);
    QFETCH(int, status);
    CoreEnv env;
    // A run that gets past the check ends at once, also on code without it.
    QVERIFY(writeFile(env.settingsPath(), "[General]\ndbvfilename=/nowhere/dbv\n"));
    insertTasklist(env.storePath(), 1, QStringLiteral("Nightly"), QString());
    execSql(env.storePath(),
            QStringLiteral("INSERT INTO task (id, tasklistid, filename) VALUES (10, 1, '/etc/shadow')"));
    if (shared) {
        env.shareStore();
        Paths::setRunsAsRoot(std::nullopt);
    }
    // Asked for after the store may have been shared, so that it is the path this row really uses.
    const QString store = env.storePath();
    // The table is filled before the folder is known, so the rows carry a word in its place.
    // Arguments without the word are unchanged.
    arguments.replaceInStrings(QStringLiteral("SHARED"), QFileInfo(store).path());

    const InProcessRun run = runHere(arguments);
    QCOMPARE(run.status, status);
    const QString sentence = QStringLiteral("Root does not run checks from the shared store %1, whose tasks every "
                                            "member of group ")
                                 .arg(store);
    // Compared in both directions: the sentence must be there when the row expects a refusal and
    // must be absent otherwise.
    QCOMPARE(run.err.contains(sentence), refused);
    if (refused) {
        QVERIFY2(run.err.contains(QStringLiteral("sudo -u kestrix kestrix-run")), qPrintable(run.err));
        if (arguments.contains(QStringLiteral("--monitoring")))
            QVERIFY2(run.out.startsWith(QStringLiteral("KESTRIX UNKNOWN - ")) && run.out.contains(sentence),
                     qPrintable(run.out));
    } else if (status == 3) {
        // The private store's run also ends with 3, so the status alone would not tell it from a
        // refusal. The message shows that it got as far as the program.
        QVERIFY2(run.err.contains(QStringLiteral("/nowhere/dbv does not exist")), qPrintable(run.err));
    }
    // Holds for all rows, whether they were refused, only read the store or failed on the program.
    QCOMPARE(countRows(store, QStringLiteral("SELECT count(*) FROM tasklog")), 0);
#else
    QSKIP("root is a POSIX account");
#endif
}

// Whoever may write the Oracle homes' list would choose the program that the
// service runs.
void TestRunner::serviceRunsOnlyTheProgramItsSettingsName()
{
#ifdef Q_OS_UNIX
    CoreEnv env;
    // The list names an Oracle home below the build folder, from which a dbverify program could be
    // picked up. The service must not use it.
    QVERIFY(writeFile(Paths::oratabPath(), "ORCL:" KESTRIX_BUILD_DIR "/oracle_home:N\n"));
    // The settings hold a key, but not dbvfilename, so the program would have to come from the
    // list.
    QVERIFY(writeFile(env.settingsPath(), "[General]\nlogdir=" + env.programDir().toUtf8() + "\n"));
    // A service that starts after all is ended at once rather than left running.
    QTimer stop;
    stop.setSingleShot(true);
    connect(&stop, &QTimer::timeout, this, [] { ::raise(SIGTERM); });
    // A timer of 0 ms fires as soon as an event loop runs. A service that is refused does not get
    // that far, while one that starts would handle the signal and stop.
    stop.start(0);

    const InProcessRun run = runHere({QStringLiteral("--service")});
    QCOMPARE(run.status, 3);
    // The message has to say which key to set and in which file; the next check wants the list
    // named too, so that the user learns what was not used.
    QVERIFY2(run.err.contains(QStringLiteral("set dbvfilename in %1").arg(env.settingsPath())), qPrintable(run.err));
    QVERIFY2(run.err.contains(Paths::oratabPath()), qPrintable(run.err));
    QVERIFY(!run.err.contains(QStringLiteral("service started")));
#else
    QSKIP("the service is started by systemd");
#endif
}

void TestRunner::passwordFileMustBePrivate_data()
{
    QTest::addColumn<bool>("named"); // by PGPASSFILE, else ~/.pgpass
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<bool>("refused");
    // Modes are written in octal. The rows cover reading by others, writing by the group, and the
    // two private modes, 0600 and 0400.
    QTest::newRow("PGPASSFILE readable by all") << true << 0644 << true << true;
    QTest::newRow("PGPASSFILE private") << true << 0600 << true << false;
    QTest::newRow("~/.pgpass writable by the group") << false << 0620 << true << true;
    QTest::newRow("~/.pgpass private") << false << 0400 << true << false;
    // The same open file is no obstacle for a store kept in a local file, as no password is read
    // for it.
    QTest::newRow("a store that needs no password") << true << 0644 << false << false;
}

// libpq passes over such a file; others than its owner should never see the
// store's password, and the service must not run on without it unnoticed.
void TestRunner::passwordFileMustBePrivate()
{
#ifdef Q_OS_UNIX
    QFETCH(bool, named);
    QFETCH(int, mode);
    QFETCH(bool, postgres);
    QFETCH(bool, refused);
    RunnerFolder folder;
    folder.tasklist(1, QStringLiteral("Nightly"));
    const QString home = folder.env.path(QStringLiteral("home"));
    const QString file = named ? folder.env.path(QStringLiteral("pgpass")) : home + QStringLiteral("/.pgpass");
    QVERIFY(writeFile(file, "127.0.0.1:1:kestrix:kestrix:secret\n"));
    // Set explicitly, because the mode of a new file depends on the umask of whoever runs the
    // tests.
    QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(mode)) == 0);
    // The child gets a home of the test's own, so it cannot find the password file of the user who
    // runs the tests.
    folder.extraEnvironment.insert(QStringLiteral("HOME"), home);
    // The variable is set in each row, to an empty value if need be, so that one inherited from
    // the user's environment does not take the place of ~/.pgpass.
    folder.extraEnvironment.insert(QStringLiteral("PGPASSFILE"), named ? file : QString());

    // Nothing listens on port 1: a start that gets past the file fails to connect.
    const QStringList store{QStringLiteral("--store"), QStringLiteral("postgresql://kestrix@127.0.0.1:1/kestrix")};
    const RunnerFolder::Result result = folder.run((postgres ? store : QStringList()) + QStringList{"--list"});
    // The mode is printed in base 8 after a fixed 0, so 0644 appears as "0644". The path stands in
    // the sentence twice, the second time in a command ready to be copied.
    const QString sentence = QStringLiteral("The password file %1 may be read or written by others than its owner "
                                            "(mode 0%2); make it private with \"chmod 600 %1\".")
                                 .arg(file)
                                 .arg(mode, 0, 8);
    QVERIFY2(result.err.contains(sentence) == refused, qPrintable(result.err));
    // A row that is not refused may not mention the file in any other wording either.
    QCOMPARE(result.err.contains(QStringLiteral("password file")), refused);
    // With the PostgreSQL address the status is 3 in any case, from the refusal or from the failed
    // connection, so it is the sentence that tells the two apart. The local store is listed
    // without trouble.
    QCOMPARE(result.status, postgres ? 3 : 0);
#else
    QSKIP("libpq checks the password file's mode on POSIX only");
#endif
}

// Makes a main() with a QCoreApplication, so the tests need no display either, and the
// application's pid and event loop are there for those that use them.
QTEST_GUILESS_MAIN(TestRunner)
#include "test_runner.moc"
