// kestrix-run --add-database, --sync and --add-datafiles, run in this
// process against a fake instance, and the warning of a failed read beside
// the checks and the last results.
#include "core/common/datetimetext.h"
#include "core/oracle/datafilesync.h"
#include "core/store/oracledatabases.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"
#include "runner/runner.h"
#include "support/core/coreenv.h"
#include "support/core/fakeinstance.h"
#include "support/core/simoraclehome.h"
#include "support/core/storesql.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTest>

namespace {

const QString Password = QStringLiteral("tiger-Kx7!q");

struct Folder {
    Folder()
    {
        QSettings(env.settingsPath(), QSettings::IniFormat).setValue(QStringLiteral("dbvfilename"), standInProgram());
        instance.answer(FakeInstance::database(3));
        access = OracleAccess{instance.reader(),
                              [this](const OracleDatabaseRow &database, const QString &password) {
                                  if (!keyring.isEmpty())
                                      throw KestrixError(keyring);
                                  kept << database.login.text() + QLatin1Char('=') + password;
                              },
                              [] {
                                  return QList<InstanceChoice>{{QStringLiteral("ORCL"), QStringLiteral("/u01/app/19")}};
                              },
                              {},
                              {}};
    }

    struct Result {
        int status;
        QString out;
        QString err;
    };

    Result run(const QStringList &arguments)
    {
        Result result{};
        QTextStream out(&result.out);
        QTextStream err(&result.err);
        Runner runner(parseRunnerOptionsOrNot(arguments, result), out, err, access);
        runner.setPasswordPrompt([this](const QString &) { return typed; });
        if (result.status == 0)
            result.status = runner.exec();
        return result;
    }

    static RunnerOptions parseRunnerOptionsOrNot(const QStringList &arguments, Result &result)
    {
        try {
            return parseRunnerOptions(arguments);
        } catch (const UsageError &error) {
            result.status = 3;
            result.err = error.message();
            return RunnerOptions();
        }
    }

    // A database made as --add-database makes it.
    int database(const QString &name, const DatabaseInfo &info = FakeInstance::database(3))
    {
        Store store;
        store.open(env.storePath());
        OracleDatabaseRow row;
        row.host = defaultTasklistHost(store);
        row.name = name;
        row.sid = name;
        return addDatabaseTasklist(store, row, info);
    }

    CoreEnv env;
    FakeInstance instance;
    OracleAccess access;
    QStringList kept;
    QString keyring; // why the keyring refuses; empty when it takes passwords
    std::optional<QString> typed = Password;
};

int count(const QString &store, const char *table)
{
    return countRows(store, QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)));
}

} // namespace

class TestDatabaseCommands : public QObject {
    Q_OBJECT

private slots:
    void addDatabaseReadsAndMakesItsTasklist_data();
    void addDatabaseReadsAndMakesItsTasklist();
    void addDatabaseThatCannotBeDoneAddsNothing_data();
    void addDatabaseThatCannotBeDoneAddsNothing();
    void syncTellsEachDatabase();
    void anotherDbidIsTakenWithItsConfirmation();
    void addDatafilesTakesBlockSizesFromTheFiles();
    void failedReadIsAWarningBesideTheChecks();
    void kestrixRunReadsTheStandInsDatabase();
};

void TestDatabaseCommands::addDatabaseReadsAndMakesItsTasklist_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("out");
    QTest::newRow("os authentication")
        << QStringList() << QStringLiteral("OS authentication")
        << QStringLiteral("added ORCL with the tasklist \"ORCL datafiles\": ORCL (DBID 1692376488), 19.21.0.0.0, open "
                          "read write, 3 datafiles\n");
    QTest::newRow("wallet alias") << QStringList{QStringLiteral("--login"), QStringLiteral("/@ORCL_DG")}
                                  << QStringLiteral("wallet alias /@ORCL_DG") << QString();
    QTest::newRow("password, as json")
        << QStringList{QStringLiteral("--login"), QStringLiteral("kestrix@ORCL"), QStringLiteral("--json")}
        << QStringLiteral("kestrix@ORCL")
        << QStringLiteral("{\"database\":\"ORCL\",\"datafiles\":3,\"dbid\":1692376488,\"in_asm\":0,\"login\":"
                          "\"kestrix@ORCL\",\"summary\":\"ORCL (DBID 1692376488), 19.21.0.0.0, open read write, 3 "
                          "datafiles\",\"tasklist\":\"ORCL datafiles\",\"tasklistid\":@ID@}\n");
    QTest::newRow("monitoring") << QStringList{QStringLiteral("--monitoring")} << QStringLiteral("OS authentication")
                                << QStringLiteral("KESTRIX OK - added ORCL with the tasklist \"ORCL datafiles\": ORCL "
                                                  "(DBID 1692376488), 19.21.0.0.0, open read write, 3 datafiles\n");
}

void TestDatabaseCommands::addDatabaseReadsAndMakesItsTasklist()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, login);
    QFETCH(QString, out);
    Folder f;

    const Folder::Result run = f.run(QStringList{QStringLiteral("--add-database"), QStringLiteral("ORCL"),
                                                 QStringLiteral("--sid"), QStringLiteral("ORCL")}
                                     + arguments);

    QCOMPARE(run.status, 0);
    Store store;
    store.open(f.env.storePath());
    const QList<TasklistRow> tasklists = loadTasklists(store);
    QCOMPARE(tasklists.size(), 1);
    if (!out.isEmpty())
        QCOMPARE(run.out, QString(out).replace(QStringLiteral("@ID@"), QString::number(tasklists.first().id)));
    const std::optional<OracleDatabaseRow> database = findTasklistDatabase(store, tasklists.first().id);
    QCOMPARE(database->login.text(), login);
    QCOMPARE(database->oracleHome, QStringLiteral("/u01/app/19"));
    QCOMPARE(loadTasks(store, tasklists.first().id).size(), 3);
    if (login.contains(QLatin1Char('@')) && !login.startsWith(QLatin1String("wallet"))) {
        QCOMPARE(f.kept, QStringList{login + QLatin1Char('=') + Password});
        QVERIFY(!run.out.contains(Password) && !run.err.contains(Password));
        store.close();
        QVERIFY(!foundIn(f.env.programDir(), Password.toUtf8()));
    } else {
        QVERIFY(f.kept.isEmpty());
    }
}

void TestDatabaseCommands::addDatabaseThatCannotBeDoneAddsNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("failure"); // "read", "no terminal", "keyring", or empty
    QTest::addColumn<QString>("err");
    const QStringList orcl{QStringLiteral("--add-database"), QStringLiteral("ORCL"), QStringLiteral("--sid"),
                           QStringLiteral("ORCL")};
    QTest::newRow("the read fails")
        << orcl << QStringLiteral("read")
        << QStringLiteral("kestrix-run: could not read the datafiles of ORCL: ORA-01031: insufficient privileges; "
                          "nothing was added\n");
    QTest::newRow("no terminal for the password")
        << orcl + QStringList{QStringLiteral("--login"), QStringLiteral("kestrix@ORCL")}
        << QStringLiteral("no terminal")
        << QStringLiteral("kestrix-run: the password of kestrix@ORCL is asked on a terminal, and there is none here; a "
                          "wallet alias needs no password (--login /@ALIAS)\n");
    QTest::newRow("no keyring")
        << orcl + QStringList{QStringLiteral("--login"), QStringLiteral("kestrix@ORCL")} << QStringLiteral("keyring")
        << QStringLiteral("kestrix-run: the password of kestrix@ORCL cannot be kept: The Secret Service cannot be "
                          "reached. Use a wallet alias instead (--login /@ALIAS), which needs no keyring; nothing was "
                          "added\n");
    QTest::newRow("an instance not in oratab")
        << QStringList{QStringLiteral("--add-database"), QStringLiteral("TEST"), QStringLiteral("--sid"),
                       QStringLiteral("TEST")}
        << QString()
        << QStringLiteral("kestrix-run: TEST is not an instance of this machine's oratab: give its Oracle home with "
                          "--oracle-home DIR\n");
    QTest::newRow("a password on the command line")
        << orcl + QStringList{QStringLiteral("--login"), QStringLiteral("scott/tiger@ORCL")} << QString()
        << QStringLiteral("--login takes os, /@ALIAS or USER@ALIAS (never a password), not \"scott/tiger@ORCL\"");
}

void TestDatabaseCommands::addDatabaseThatCannotBeDoneAddsNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, failure);
    QFETCH(QString, err);
    Folder f;
    if (failure == QLatin1String("read"))
        f.instance.fail(QStringLiteral("ORA-01031: insufficient privileges"));
    if (failure == QLatin1String("no terminal"))
        f.typed.reset();
    if (failure == QLatin1String("keyring"))
        f.keyring = QStringLiteral("The Secret Service cannot be reached.");

    const Folder::Result run = f.run(arguments);

    QCOMPARE(run.status, 3);
    QCOMPARE(run.err, err);
    QCOMPARE(count(f.env.storePath(), "tasklist"), 0);
    QCOMPARE(count(f.env.storePath(), "oracledatabase"), 0);
    // Nothing is read before the password is kept.
    QCOMPARE(f.instance.reads(), failure == QLatin1String("read") ? 1 : 0);
}

void TestDatabaseCommands::syncTellsEachDatabase()
{
    Folder f;
    f.database(QStringLiteral("ORCL"), FakeInstance::database(2));
    f.database(QStringLiteral("TEST"), FakeInstance::database(3));

    // Both read the instance's three files.
    Folder::Result run = f.run({QStringLiteral("--sync"), QStringLiteral("--all")});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QStringLiteral("ORCL: 3 datafiles; 1 new\nTEST: 3 datafiles, no change\n"));

    f.instance.fail(QStringLiteral("ORA-01034: ORACLE not available"));
    run = f.run({QStringLiteral("--sync"), QStringLiteral("TEST"), QStringLiteral("--monitoring")});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QStringLiteral("KESTRIX WARNING - could not read the datafiles of TEST: ORA-01034: ORACLE not "
                                     "available\n"));

    run = f.run({QStringLiteral("--sync"), QStringLiteral("ORCL"), QStringLiteral("--json")});
    QCOMPARE(run.status, 1);
    const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(object.value(QStringLiteral("outcome")).toString(), QStringLiteral("read-failed"));
    QCOMPARE(object.value(QStringLiteral("error")).toString(),
             QStringLiteral("could not read the datafiles of ORCL: ORA-01034: ORACLE not available"));

    run = f.run({QStringLiteral("--sync"), QStringLiteral("PROD")});
    QCOMPARE(run.status, 3);
    QCOMPARE(run.err, QStringLiteral("kestrix-run: there is no database named \"PROD\"\n"));
}

void TestDatabaseCommands::anotherDbidIsTakenWithItsConfirmation()
{
    Folder f;
    const int tasklistid = f.database(QStringLiteral("ORCL"), FakeInstance::database(2, 111));
    f.instance.answer(FakeInstance::database(3, 222));

    Folder::Result run = f.run({QStringLiteral("--sync"), QStringLiteral("ORCL")});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains(QStringLiteral("--sync ORCL --confirm-dbid 222")), qPrintable(run.err));
    run = f.run(
        {QStringLiteral("--sync"), QStringLiteral("ORCL"), QStringLiteral("--confirm-dbid"), QStringLiteral("333")});
    QCOMPARE(run.status, 1);
    run = f.run(
        {QStringLiteral("--sync"), QStringLiteral("ORCL"), QStringLiteral("--confirm-dbid"), QStringLiteral("222")});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QStringLiteral("ORCL: 3 datafiles; 1 new\n"));
    QCOMPARE(
        countRows(f.env.storePath(), QStringLiteral("SELECT count(*) FROM task WHERE tasklistid=%1").arg(tasklistid)),
        3);
}

void TestDatabaseCommands::addDatafilesTakesBlockSizesFromTheFiles()
{
    Folder f;
    {
        Store store;
        store.open(f.env.storePath());
        addTasklist(store, QStringLiteral("Nightly"), QString());
    }
    const QString big = makeDatafile(f.env.path(QStringLiteral("users16k.dbf")), 10,
                                     {QStringLiteral("--blocksize"), QStringLiteral("16384")});
    const QString plain = f.env.path(QStringLiteral("notes.txt"));
    writeFile(plain, QByteArray(4096, 'x'));

    Folder::Result run = f.run(
        {QStringLiteral("--add-datafiles"), QStringLiteral("Nightly"), big, f.env.path(QStringLiteral("missing.dbf"))});
    QCOMPARE(run.status, 3);
    QVERIFY2(run.err.contains(QStringLiteral("missing.dbf (no such file)")), qPrintable(run.err));
    QCOMPARE(count(f.env.storePath(), "task"), 0);

    run = f.run({QStringLiteral("--add-datafiles"), QStringLiteral("Nightly"), big});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QStringLiteral("%1: added to \"Nightly\" with block size 16384 from the file\n").arg(big));

    run = f.run({QStringLiteral("--add-datafiles"), QStringLiteral("Nightly"), plain, QStringLiteral("--monitoring")});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QStringLiteral("KESTRIX WARNING - block size from Options, not read from the file: notes.txt; 1 "
                                     "datafile added to \"Nightly\"\n"));
    QCOMPARE(countRows(f.env.storePath(), QStringLiteral("SELECT blocksize FROM task WHERE filename='%1'").arg(plain)),
             8192);
}

void TestDatabaseCommands::failedReadIsAWarningBesideTheChecks()
{
    Folder f;
    const int tasklistid = f.database(QStringLiteral("ORCL"), FakeInstance::database(1));
    execSql(
        f.env.storePath(),
        QStringLiteral("UPDATE task SET filename='%1'").arg(makeDatafile(f.env.path(QStringLiteral("file1.dbf")), 20)));
    f.instance.fail(QStringLiteral("ORA-01034: ORACLE not available"));
    QCOMPARE(f.run({QStringLiteral("--sync"), QStringLiteral("ORCL")}).status, 1);

    Folder::Result run = f.run({QStringLiteral("--monitoring"), QStringLiteral("ORCL datafiles")});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.startsWith(QStringLiteral("KESTRIX WARNING - could not read the datafiles of ORCL: ORA-01034: "
                                               "ORACLE not available; 1 of 1 datafile clean | ")),
             qPrintable(run.out));
    QVERIFY2(run.err.contains(QStringLiteral("; checking the datafiles known")), qPrintable(run.err));

    run = f.run({QStringLiteral("--last"), QStringLiteral("--monitoring"), QStringLiteral("--id"),
                 QString::number(tasklistid)});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.startsWith(QStringLiteral("KESTRIX WARNING - could not read the datafiles of ORCL")),
             qPrintable(run.out));
}

// kestrix-run itself, with the stand-in for sqlplus: no fake in between.
void TestDatabaseCommands::kestrixRunReadsTheStandInsDatabase()
{
    CoreEnv env;
    SimOracleHome home;
    QByteArray description = "[DEMO]\ndbid=3210987654\nalias=DEMO\nwallet=DEMO\nnoise=1\n"
                             "file=1|8192|819200|SYSTEM||/u01/oradata/DEMO/system01.dbf\n"
                             "file=2|16384|1638400|BIG16K||/u01/oradata/DEMO/big16k01.dbf\n";
    home.describe(description);
    const auto run = [&env](const QStringList &arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), env.path(QStringLiteral("config")));
        process.setProcessEnvironment(environment);
        process.start(
            QStringLiteral(KESTRIX_BUILD_DIR "/kestrix-run"),
            QStringList{QStringLiteral("--program-dir"), env.programDir(), QStringLiteral("--store"), env.storePath()}
                + arguments);
        process.closeWriteChannel();
        if (!process.waitForFinished(120000))
            qFatal("kestrix-run did not end");
        return Folder::Result{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                              QString::fromUtf8(process.readAllStandardError())};
    };
    const QStringList add{QStringLiteral("--add-database"), QStringLiteral("DEMO"),          QStringLiteral("--sid"),
                          QStringLiteral("DEMO"),           QStringLiteral("--oracle-home"), home.path()};

    // A password is asked on a terminal only; there is none here.
    Folder::Result result = run(add + QStringList{QStringLiteral("--login"), QStringLiteral("scott@DEMO")});
    QCOMPARE(result.status, 3);
    QVERIFY2(result.err.contains(QStringLiteral("is asked on a terminal, and there is none here")),
             qPrintable(result.err));

    result = run(add + QStringList{QStringLiteral("--login"), QStringLiteral("/@DEMO"), QStringLiteral("--json")});
    QCOMPARE(result.status, 0);
    const QJsonObject added = QJsonDocument::fromJson(result.out.toUtf8()).object();
    QCOMPARE(added.value(QStringLiteral("summary")).toString(),
             QStringLiteral("DEMO (DBID 3210987654), 19.21.0.0.0, open read write, 2 datafiles"));
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM task WHERE blocksize=16384")), 1);

    home.describe(description + "file=3|8192|81920|USERS||+DATA/DEMO/DATAFILE/users.259.1123456789\n");
    result = run({QStringLiteral("--sync"), QStringLiteral("DEMO")});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, QStringLiteral("DEMO: 3 datafiles; 1 new\n"));

    home.describe(description + "state=down\n");
    result = run({QStringLiteral("--sync"), QStringLiteral("--all"), QStringLiteral("--monitoring")});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.out.startsWith(QStringLiteral("KESTRIX WARNING - could not read the datafiles of DEMO: ORA-01034")),
             qPrintable(result.out));
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM task")), 3);
}

QTEST_GUILESS_MAIN(TestDatabaseCommands)
#include "test_databasecommands.moc"
