// Loading and saving the settings, the search for the dbverify program in the
// Oracle home, and the test that recognises a dbverify program.
#include "core/common/errors.h"
#include "core/common/paths.h"
#include "core/settings/dbvprogram.h"
#include "core/settings/oraclehome.h"
#include "core/settings/settingsstore.h"
#include "support/core/settingsfields.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTest>

namespace {

// The stored form of every value, as the settings file holds it.
QMap<QString, QString> storedValues(const QString &path)
{
    // Keys of the [General] section come back without a group prefix. A value that QSettings reads
    // as a list of several items turns into an empty string here, so a comma that was saved
    // without quoting shows up as a mismatch.
    const QSettings file(path, QSettings::IniFormat);
    QMap<QString, QString> values;
    for (const QString &key : file.allKeys())
        values[key] = file.value(key).toString();
    return values;
}

// Where a test's oratab points when it needs an Oracle home.
QString homeDir(const CoreEnv &env)
{
    return env.path(QStringLiteral("home"));
}

// Bytes from a fixed seed, so a failure can be repeated.
QByteArray randomBytes(int size)
{
    QRandomGenerator random(20261214);
    // The array starts with undefined contents; the loop below writes each byte before it is read.
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    // No section header may survive by chance.
    bytes.replace('[', '(');
    return bytes;
}

} // namespace

// Qt Test runs each test once per row of the function with the same name and _data at the end.
// Each test makes its own CoreEnv and takes its paths from it. The tests need no order among
// themselves; programThatIsCheckedIsTheOneThatRuns also changes the working directory and PATH,
// and puts both back.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void load_data();
    void load();
    void wrongTypeFailsToLoad_data();
    void wrongTypeFailsToLoad();
    void saveWritesEveryValue_data();
    void saveWritesEveryValue();
    void oracleHomeSearch_data();
    void oracleHomeSearch();
    void dbvProgramCheck_data();
    void dbvProgramCheck();
    void programThatIsCheckedIsTheOneThatRuns();
};

// The changes are field=value pairs parted by semicolons, laid over the values of a first start.
// They name fields, not keys of the file: the key generatelogfile shows up as enablelog with
// logeveryhour or logeveryday. An empty text means that the result equals a first start.
void TestSettings::load_data()
{
    QTest::addColumn<QByteArray>("file");  // null: no settings file
    QTest::addColumn<QString>("changes"); // from the values of a first start

    QTest::newRow("first start") << QByteArray() << "";
    // The key version has no counterpart among the changes. With generatelogfile=1, both enablelog
    // and logeveryhour must come out as 1.
    QTest::newRow("every value stored")
        << QByteArray("[General]\ndbvfilename=/opt/oracle/bin/dbv\nlogdir=/var/log/kx\nstartblock=10\n"
                      "endblock=20\nblocksize=4096\nlogfileminute=15\nlogfilehour=3\nlogfiletype=2\n"
                      "generatelogfile=1\nversion=100\ntipsnumber=4\ntipsatstartup=0\n"
                      "alertprogram=/usr/local/bin/page-dba\nkeeplogdays=30\nkeepcorruptlogs=0\ncheckoverduedays=5\n"
                      "parallelchecks=4\nsectionsizemb=2048\nlowpriority=1\nchecklimitminutes=120\n")
        << "dbvfilename=/opt/oracle/bin/dbv;logdir=/var/log/kx;startblock=10;endblock=20;blocksize=4096;"
           "logfileminute=15;logfilehour=3;logfiletype=2;enablelog=1;logeveryhour=1;tipsnumber=4;tipsatstartup=0;"
           "alertprogram=/usr/local/bin/page-dba;keeplogdays=30;keepcorruptlogs=0;checkoverduedays=5;"
           "parallelchecks=4;sectionsizemb=2048;lowpriority=1;checklimitminutes=120";
    // A key that is present but empty is a stored choice. If the search ran all the same, the path
    // would be the home's bin/dbverf73 instead of an empty one.
    QTest::newRow("empty program path skips the search") << QByteArray("[General]\ndbvfilename=\n")
                                                         << "dbvfilename=";
    // A number outside the range becomes 0: 9 and -1 are both replaced, while 8, the largest
    // allowed, stays.
    QTest::newRow("tipsnumber 9") << QByteArray("[General]\ntipsnumber=9\n") << "tipsnumber=0";
    QTest::newRow("tipsnumber -1") << QByteArray("[General]\ntipsnumber=-1\n") << "tipsnumber=0";
    QTest::newRow("tipsnumber 8") << QByteArray("[General]\ntipsnumber=8\n") << "tipsnumber=8";
    // Minute and hour are each one past their end and are each set to 0, without touching
    // generatelogfile in the same file. The row with 59 and 23 holds the largest values that are
    // kept.
    QTest::newRow("log file at minute 60, hour 24")
        << QByteArray("[General]\nlogfileminute=60\nlogfilehour=24\ngeneratelogfile=1\n")
        << "logfileminute=0;logfilehour=0;enablelog=1;logeveryhour=1";
    QTest::newRow("log file at minute -1, hour -1")
        << QByteArray("[General]\nlogfileminute=-1\nlogfilehour=-1\ngeneratelogfile=2\n")
        << "logfileminute=0;logfilehour=0;enablelog=1;logeveryday=1";
    QTest::newRow("log file at minute 59, hour 23")
        << QByteArray("[General]\nlogfileminute=59\nlogfilehour=23\n") << "logfileminute=59;logfilehour=23";
    QTest::newRow("generatelogfile 2") << QByteArray("[General]\ngeneratelogfile=2\n")
                                       << "enablelog=1;logeveryday=1";
    // Only 1 and 2 select a period in these rows. A 3 changes nothing, so both the switch and the
    // period stay as on a first start.
    QTest::newRow("generatelogfile 3") << QByteArray("[General]\ngeneratelogfile=3\n") << "";
    QTest::newRow("logfiletype 7 kept") << QByteArray("[General]\nlogfiletype=7\n") << "logfiletype=7";
    QTest::newRow("any nonzero is true") << QByteArray("[General]\ntipsatstartup=-5\n") << "tipsatstartup=1";
    QTest::newRow("negative days keep everything") << QByteArray("[General]\nkeeplogdays=-3\n") << "keeplogdays=0";
    // Here a value out of range falls back to that of a first start, not to the nearest limit: 0
    // and 17 both do, while 16 is kept.
    QTest::newRow("no checks at once") << QByteArray("[General]\nparallelchecks=0\n") << "";
    QTest::newRow("more checks at once than allowed") << QByteArray("[General]\nparallelchecks=17\n") << "";
    QTest::newRow("sixteen checks at once") << QByteArray("[General]\nparallelchecks=16\n") << "parallelchecks=16";
    QTest::newRow("negative section size") << QByteArray("[General]\nsectionsizemb=-512\n") << "";
    QTest::newRow("negative time limit") << QByteArray("[General]\nchecklimitminutes=-5\n") << "";
    QTest::newRow("time limit past its range") << QByteArray("[General]\nchecklimitminutes=100001\n") << "";
    // The range ends at 365 days. Both 0 and 366 give the value of a first start, and no error is
    // raised for them.
    QTest::newRow("overdue after 0 days mended") << QByteArray("[General]\ncheckoverduedays=0\n") << "";
    QTest::newRow("overdue after 366 days mended") << QByteArray("[General]\ncheckoverduedays=366\n") << "";
    QTest::newRow("overdue after 365 days") << QByteArray("[General]\ncheckoverduedays=365\n")
                                            << "checkoverduedays=365";
    // Both ends of the 32-bit range must load unchanged. One step further, 2147483648 or
    // -2147483649, is an error in wrongTypeFailsToLoad.
    QTest::newRow("32-bit limits") << QByteArray("[General]\nstartblock=-2147483648\nendblock=2147483647\n")
                                   << "startblock=-2147483648;endblock=2147483647";
    // The header lacks its closing bracket, so nothing below it counts: startblock stays as on a
    // first start, and blocksize=abc raises no error, though letters in a number do under an
    // intact header.
    QTest::newRow("damaged file counts as empty") << QByteArray("[General\nstartblock=5\nblocksize=abc\n") << "";
    // This text is a marker and not file contents: load() makes a folder at the path of the
    // settings file when it meets it.
    QTest::newRow("unreadable store counts as empty") << QByteArray("<directory>") << "";
    QTest::newRow("random bytes count as empty") << randomBytes(4096) << "";
}

void TestSettings::load()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, changes);
    CoreEnv env;
    // A home without programs: the search, when it runs, gives the last name.
    QVERIFY(writeFile(env.path(QStringLiteral("oratab")), "ORCL:" + homeDir(env).toLocal8Bit() + ":N\n"));
    if (file == "<directory>")
        QVERIFY(QDir().mkpath(env.settingsPath()));
    else if (!file.isNull())
        QVERIFY(writeFile(env.settingsPath(), file));

    // The defaults of SettingsValues are a first start except for two fields that depend on the
    // test's folder: the program path that the search finds, and the log directory, which is the
    // program's own folder.
    SettingsValues firstStart;
    firstStart.dbvfilename = homeDir(env) + QStringLiteral("/bin/dbverf73");
    firstStart.logdir = env.programDir();

    // openSettingsStore takes no path, so the test relies on the CoreEnv above to lead it to
    // env.settingsPath(). The file and the oratab must be in place before this call and the load
    // that follows.
    const std::unique_ptr<QSettings> store = openSettingsStore();
    QCOMPARE(settingsFields(loadSettings(*store)),
             withChanges(settingsFields(firstStart), changes, env.programDir()));
}

// These texts cannot be read as the type of their key, and loading must throw. That differs from a
// whole number outside its meaning, such as minute 60, which load() shows being replaced silently.
// Numbers must be plain decimal integers within 32 bits.
void TestSettings::wrongTypeFailsToLoad_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("letters") << "startblock" << QByteArray("abc");
    QTest::newRow("trailing letters") << "endblock" << QByteArray("12abc");
    QTest::newRow("empty") << "blocksize" << QByteArray("");
    QTest::newRow("above 32 bits") << "logfileminute" << QByteArray("2147483648");
    QTest::newRow("below 32 bits") << "logfilehour" << QByteArray("-2147483649");
    QTest::newRow("fraction") << "logfiletype" << QByteArray("1.5");
    QTest::newRow("hexadecimal") << "tipsnumber" << QByteArray("0x1");
    // The switches are stored as integers, with any nonzero one counting as true, so the word
    // "true" is as wrong as any other word.
    QTest::newRow("boolean word") << "tipsatstartup" << QByteArray("true");
    QTest::newRow("log period word") << "generatelogfile" << QByteArray("hourly");
    // QSettings splits an unquoted value at its commas, so "a, b" arrives as a list of two items
    // and not as one path.
    QTest::newRow("list for the program") << "dbvfilename" << QByteArray("a, b");
    QTest::newRow("list for the log directory") << "logdir" << QByteArray("/x,/y");
    QTest::newRow("days in words") << "keeplogdays" << QByteArray("thirty");
    QTest::newRow("overdue days in words") << "checkoverduedays" << QByteArray("two");
    QTest::newRow("list for the alert program") << "alertprogram" << QByteArray("/x,/y");
    QTest::newRow("checks at once in words") << "parallelchecks" << QByteArray("two");
    QTest::newRow("section size with a unit") << "sectionsizemb" << QByteArray("2G");
}

void TestSettings::wrongTypeFailsToLoad()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, text);
    CoreEnv env;
    // The startblock=1 line gives the file a valid entry beside the wrong one. In the row for
    // startblock the key stands twice, and the test relies on the later line counting.
    QVERIFY(writeFile(env.settingsPath(), "[General]\nstartblock=1\n" + key.toLatin1() + "=" + text + "\n"));
    const std::unique_ptr<QSettings> store = openSettingsStore();
    // The result is dropped, as only the exception matters. Its message must contain the key, so
    // that the user can find the entry to correct.
    try {
        loadSettings(*store);
        QFAIL("a value of the wrong type was accepted");
    } catch (const KestrixError &error) {
        QVERIFY2(error.message().contains(key), qPrintable(error.message()));
    }
}

void TestSettings::saveWritesEveryValue_data()
{
    QTest::addColumn<bool>("enablelog");
    QTest::addColumn<bool>("logeveryhour");
    QTest::addColumn<bool>("logeveryday");
    QTest::addColumn<QString>("generatelogfile");
    // The switch outranks the period: logeveryhour is set, yet 0 is written because enablelog is
    // off.
    QTest::newRow("log files off") << false << true << false << "0";
    QTest::newRow("every hour") << true << true << false << "1";
    QTest::newRow("every day") << true << false << true << "2";
    QTest::newRow("on without a period") << true << false << false << "0";
}

void TestSettings::saveWritesEveryValue()
{
    QFETCH(bool, enablelog);
    QFETCH(bool, logeveryhour);
    QFETCH(bool, logeveryday);
    QFETCH(QString, generatelogfile);
    CoreEnv env;
    SettingsValues values;
    // A comma or blanks at the ends survive an INI file only if the value is quoted. This path,
    // the log directory and the alert program check that saving does so.
    values.dbvfilename = QStringLiteral("/u01/a,b/bin/dbv");
    values.logdir = QStringLiteral(" @logs ");
    values.startblock = -1;
    values.endblock = 2147483647;
    values.blocksize = 2048;
    values.logfileminute = 59;
    values.logfilehour = 23;
    values.logfiletype = 7;
    values.enablelog = enablelog;
    values.logeveryhour = logeveryhour;
    values.logeveryday = logeveryday;
    values.tipsnumber = 8;
    values.tipsatstartup = false;
    values.alertprogram = QStringLiteral("/opt/alert,now");
    values.keeplogdays = 90;
    values.keepcorruptlogs = false;
    values.parallelchecks = 16;
    values.sectionsizemb = 1;
    values.lowpriority = true;
    values.checklimitminutes = 90;
    values.checkoverduedays = 7;

    {
        // The store lives in a block of its own because QSettings may hold changes back until it
        // is destroyed. At the closing brace they are on disk, and storedValues can read them.
        const std::unique_ptr<QSettings> store = openSettingsStore();
        saveSettings(*store, values);
    }
    // The whole map is compared, so a missing key fails the test as much as a surplus one. The
    // keys version and blocklookupminutes are not set above, yet must be written as 100 and 10.
    const QMap<QString, QString> expected{
        {"dbvfilename", "/u01/a,b/bin/dbv"},
        {"logdir", " @logs "},
        {"startblock", "-1"},
        {"endblock", "2147483647"},
        {"blocksize", "2048"},
        {"logfileminute", "59"},
        {"logfilehour", "23"},
        {"logfiletype", "7"},
        {"generatelogfile", generatelogfile},
        {"version", "100"},
        {"tipsnumber", "8"},
        {"tipsatstartup", "0"},
        {"alertprogram", "/opt/alert,now"},
        {"keeplogdays", "90"},
        {"keepcorruptlogs", "0"},
        {"parallelchecks", "16"},
        {"sectionsizemb", "1"},
        {"lowpriority", "1"},
        {"checklimitminutes", "90"},
        {"checkoverduedays", "7"},
        {"blocklookupminutes", "10"},
    };
    QCOMPARE(storedValues(env.settingsPath()), expected);

    // What was written reads back as written.
    const std::unique_ptr<QSettings> store = openSettingsStore();
    // The three log flags are stored as one number and cannot all come back. In "log files off"
    // logeveryhour is true but 0 is stored, so the expected flags are derived from that number.
    SettingsValues normalised = values;
    decodeGenerateLogFile(generatelogfile.toInt(), normalised);
    QCOMPARE(settingsFields(loadSettings(*store)), settingsFields(normalised));
}

void TestSettings::oracleHomeSearch_data()
{
    QTest::addColumn<QByteArray>("oratab"); // null: no oratab; $HOME: the test's home
    QTest::addColumn<QStringList>("present"); // below $HOME/bin; a trailing / makes a folder
    QTest::addColumn<QString>("expected");

    const QStringList all{"dbv", "dbverf80", "dbverf73"};
    const QByteArray plain("ORCL:$HOME:N\n");
    // Without an oratab the answer is the bare name, to be looked up later, even though all three
    // programs exist in the home.
    QTest::newRow("no oratab") << QByteArray() << all << "dbv";
    QTest::newRow("only comments and blanks") << QByteArray("# ORCL:$HOME:N\n\n   \n") << all << "dbv";
    QTest::newRow("all three: dbv first") << plain << all << "$HOME/bin/dbv";
    QTest::newRow("only dbverf80") << plain << QStringList{"dbverf80"} << "$HOME/bin/dbverf80";
    QTest::newRow("only dbverf73") << plain << QStringList{"dbverf73"} << "$HOME/bin/dbverf73";
    // If the home holds none of the names, the last one tried is returned with its full path,
    // although no such file exists.
    QTest::newRow("none present") << plain << QStringList() << "$HOME/bin/dbverf73";
    QTest::newRow("a folder called dbv") << plain << QStringList{"dbv/", "dbverf80"} << "$HOME/bin/dbverf80";
    QTest::newRow("comments, blanks and CRLF before the entry")
        << QByteArray("# oratab\r\n\r\n  # ORCL:/elsewhere:N\r\nORCL:$HOME:Y\r\nOTHER:/elsewhere:N\r\n") << all
        << "$HOME/bin/dbv";
    // The first entry decides alone. As its home is empty, the result is the bare name, and the
    // usable home of the second entry is not tried.
    QTest::newRow("first entry without a home") << QByteArray("ORCL::N\nOTHER:$HOME:N\n") << all << "dbv";
    QTest::newRow("entry without fields") << QByteArray("ORCL\n") << all << "dbv";
}

void TestSettings::oracleHomeSearch()
{
    QFETCH(QByteArray, oratab);
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    CoreEnv env;
    const QString home = homeDir(env);
    // The files get no execute bit here, unlike in dbvProgramCheck, so the search goes by whether
    // a file exists and not by whether it can run.
    for (const QString &name : present) {
        const QString path = home + QStringLiteral("/bin/") + name;
        if (name.endsWith(QLatin1Char('/')))
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(writeFile(path, "#!/bin/sh\n"));
    }
    if (!oratab.isNull())
        QVERIFY(writeFile(env.path(QStringLiteral("oratab")), oratab.replace("$HOME", home.toLocal8Bit())));

    QCOMPARE(findDbvProgram(), expected.replace(QStringLiteral("$HOME"), home));
}

// The results are 0 for a usable program, -1 if there is no file at the path, -2 if the name is
// not a known one, and -3 if the file may not be executed. Names are compared whole and without
// regard to case, so dbv.exe.bak fails although it begins with dbv.exe.
void TestSettings::dbvProgramCheck_data()
{
    QTest::addColumn<QString>("name");   // below the test's folder; empty: an empty path
    QTest::addColumn<QString>("create"); // program, plain (no execute bit), folder or nothing
    QTest::addColumn<int>("result");

    QTest::newRow("dbv without extension") << "dbv" << "program" << 0;
    QTest::newRow("dbv.exe") << "dbv.exe" << "program" << 0;
    QTest::newRow("capitals") << "DBV.EXE" << "program" << 0;
    QTest::newRow("dbverf80.exe") << "dbverf80.exe" << "program" << 0;
    QTest::newRow("dbverf73 without extension") << "Dbverf73" << "program" << 0;
    QTest::newRow("folder part plays no part") << "sqlplus/dbv" << "program" << 0;
    QTest::newRow("backup copy") << "dbv.exe.bak" << "program" << -2;
    QTest::newRow("other extension") << "dbv.sh" << "program" << -2;
    QTest::newRow("other program") << "sqlplus" << "program" << -2;
    QTest::newRow("no such file") << "dbv" << "nothing" << -1;
    QTest::newRow("a folder") << "dbv.exe" << "folder" << -1;
    QTest::newRow("empty path") << "" << "nothing" << -1;
    QTest::newRow("no execute bit") << "dbv" << "plain" << -3;
}

void TestSettings::dbvProgramCheck()
{
    QFETCH(QString, name);
    QFETCH(QString, create);
    QFETCH(int, result);
    CoreEnv env;
    // The empty name has to reach the check as an empty path, so it does not go through env.path.
    const QString path = name.isEmpty() ? QString() : env.path(name);
    if (create == QLatin1String("program") || create == QLatin1String("plain")) {
        QVERIFY(writeFile(path, "#!/bin/sh\n"));
        // The execute bit is added to the permissions the file already has; the "plain" rows skip
        // this step to get -3.
        if (create == QLatin1String("program"))
            QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner));
    } else if (create == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    }
    QCOMPARE(int(checkDbvProgramPath(path)), result);
}

void TestSettings::programThatIsCheckedIsTheOneThatRuns()
{
    CoreEnv env;
    const QString program = env.path(QStringLiteral("oracle/bin/dbv"));
    QVERIFY(writeFile(program, "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));

    // A relative path counts from the program's folder, not from where the
    // program was started.
    const QString before = QDir::currentPath();
    // No oracle/bin/dbv is expected below the temporary folder, so a match can come only from the
    // program's folder. The old directory is restored further down.
    QDir::setCurrent(QDir::tempPath());
    QCOMPARE(resolveDbvProgram(QStringLiteral("oracle/bin/dbv")), program);
    QCOMPARE(int(checkDbvProgramPath(QStringLiteral("oracle/bin/dbv"))), 0);
    QDir::setCurrent(before);
    QCOMPARE(resolveDbvProgram(QStringLiteral("elsewhere/dbv")), QString());

    // A bare name comes from the program's folder first, then from PATH.
    const QString inProgramDir = env.path(QStringLiteral("dbv"));
    QVERIFY(writeFile(inProgramDir, "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(inProgramDir, QFile::permissions(inProgramDir) | QFile::ExeOwner));
    QCOMPARE(resolveDbvProgram(QStringLiteral("dbv")), inProgramDir);
    // With the copy in the program's folder gone, the bare name has to be found through PATH.
    QVERIFY(QFile::remove(inProgramDir));
    const QByteArray path = qgetenv("PATH");
    // PATH is replaced and not extended, so that a dbv installed on the machine cannot be found in
    // place of the test's own.
    qputenv("PATH", env.path(QStringLiteral("oracle/bin")).toLocal8Bit());
    QCOMPARE(resolveDbvProgram(QStringLiteral("dbv")), program);
    qputenv("PATH", path);
    QCOMPARE(resolveDbvProgram(program), program);
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The class is
// declared in a source file, which is why moc's output has to be included after it.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
