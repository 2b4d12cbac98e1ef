// Reading a database through the sqlplus stand-in: what is read, every
// failure as its sentence, and that a login reaches sqlplus on its standard
// input alone.

#include "core/common/paths.h"
#include "core/oracle/oracleinstances.h"
#include "core/oracle/readdatabase.h"
#include "core/oracle/sqlplusscript.h"
#include "support/core/coreenv.h"
#include "support/core/memorycredentials.h"
#include "support/core/simoraclehome.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(DatabaseLogin)

namespace {
// Blanks, '&' and '#' test the quoting of the CONNECT line.
const QString TestPassword = QStringLiteral("Kx7 pw&#y9");

const QByteArray Files = "file=1|8192|838860800|SYSTEM||/u01/oradata/ORCL/system01.dbf\n"
                         "file=7|16384|33554432|BIG16K|PDB1|/u01/oradata/ORCL/big|16k.dbf\n"
                         "file=4|8192|104857600|USERS|PDB1|+DATA/ORCL/DATAFILE/users.259.1123456789\n";

DatabaseLogin osLogin()
{
    return DatabaseLogin{};
}

QString readFailure(const OracleDatabaseRow &database, const CredentialStore &credentials, int timeLimitMs = 30000)
{
    try {
        readDatabase(database, credentials, timeLimitMs);
    } catch (const OracleError &error) {
        return error.message();
    }
    return QStringLiteral("(the read succeeded)");
}

QString sqlplusFailure(const QByteArray &output, const SqlplusEnd &end, const QString &password = {})
{
    OracleDatabaseRow database;
    database.name = database.sid = QStringLiteral("ORCL");
    database.login = passwordLogin();
    try {
        readSqlplusAnswer(output, end, database, password);
    } catch (const OracleError &error) {
        return error.message();
    }
    return {};
}

// Whether a process runs and is not a zombie waiting for its parent.
bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
}

// Points the stand-in at a file that records its arguments and environment.
class Recording {
public:
    Recording() : m_path(m_dir.filePath(QStringLiteral("record.txt")))
    {
        qputenv("SQLPLUSSIM_RECORD", m_path.toLocal8Bit());
    }
    ~Recording() { qunsetenv("SQLPLUSSIM_RECORD"); }
    QByteArray text() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QList<QByteArray> lines(const QByteArray &prefix) const
    {
        QList<QByteArray> found;
        for (const QByteArray &line : text().split('\n')) {
            if (line.startsWith(prefix))
                found << line.mid(prefix.size());
        }
        return found;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};
} // namespace

class TestReadDatabase : public QObject {
    Q_OBJECT

private slots:
    void readsDatafiles_data();
    void readsDatafiles();
    void failures_data();
    void failures();
    void loginOnlyOnStandardInput();
    void childEnvironment();
    void hangEndsWithItsProcessGroup();
    void answers_data();
    void answers();
    void scriptCarriesNothingOfItsOwn_data();
    void scriptCarriesNothingOfItsOwn();
    void connectLines_data();
    void connectLines();
    void oratab();
};

void TestReadDatabase::readsDatafiles_data()
{
    QTest::addColumn<QByteArray>("instance");
    QTest::addColumn<DatabaseLogin>("login");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("container");

    // VERSION_FULL from 18c on, containers from 12.1 on; the stand-in
    // refuses a column its release lacks.
    QTest::newRow("19c, with noise around the rows")
        << QByteArray("version=19.21.0.0.0\nnoise=1\n") << osLogin()
        << "ORCL (DBID 1692376488), 19.21.0.0.0, open read write, 3 datafiles, 1 in ASM"
        << "PDB1";
    QTest::newRow("12.2") << QByteArray("version=12.2.0.1.0\n") << osLogin()
                          << "ORCL (DBID 1692376488), 12.2.0.1.0, open read write, 3 datafiles, 1 in ASM"
                          << "PDB1";
    QTest::newRow("11.2") << QByteArray("version=11.2.0.4.0\n") << osLogin()
                          << "ORCL (DBID 1692376488), 11.2.0.4.0, open read write, 3 datafiles, 1 in ASM"
                          << "";
    QTest::newRow("mounted standby")
        << QByteArray("role=PHYSICAL STANDBY\nopen_mode=MOUNTED\n") << osLogin()
        << "ORCL (DBID 1692376488), 19.21.0.0.0, physical standby, mounted, 3 datafiles, 1 in ASM"
        << "PDB1";
    QTest::newRow("wallet alias") << QByteArray("alias=ORCL\nwallet=ORCL\n") << walletLogin()
                                  << "ORCL (DBID 1692376488), 19.21.0.0.0, open read write, 3 datafiles, 1 in ASM"
                                  << "PDB1";
    QTest::newRow("password from the keyring")
        << "alias=ORCL\nuser=scott/" + TestPassword.toUtf8() + "\n"
        << passwordLogin() << "ORCL (DBID 1692376488), 19.21.0.0.0, open read write, 3 datafiles, 1 in ASM"
        << "PDB1";
}

void TestReadDatabase::readsDatafiles()
{
    QFETCH(QByteArray, instance);
    QFETCH(DatabaseLogin, login);
    QFETCH(QString, summary);
    QFETCH(QString, container);
    SimOracleHome home;
    home.describe("[ORCL]\ndbid=1692376488\n" + instance + Files);
    MemoryCredentialStore credentials;
    const OracleDatabaseRow database = home.database(QStringLiteral("ORCL"), login);
    credentials.setPassword(database, TestPassword);

    DatabaseInfo info;
    try {
        info = readDatabase(database, credentials);
    } catch (const OracleError &error) {
        QFAIL(qPrintable(error.message()));
    }
    QCOMPARE(info.summary(), summary);
    QCOMPARE(info.files.size(), 3);
    // In file number order, block sizes as the database has them, a '|' in a name kept.
    const DatafileInfo &big = info.files.at(2);
    QCOMPARE(big.fileNumber, 7);
    QCOMPARE(big.blockSize, 16384);
    QCOMPARE(big.bytes, qint64(33554432));
    QCOMPARE(big.tablespace, QStringLiteral("BIG16K"));
    QCOMPARE(big.container, container);
    QCOMPARE(big.name, QStringLiteral("/u01/oradata/ORCL/big|16k.dbf"));
    QCOMPARE(info.files.at(0).name, QStringLiteral("/u01/oradata/ORCL/system01.dbf"));
    QVERIFY(info.files.at(1).inAsm());
}

void TestReadDatabase::failures_data()
{
    QTest::addColumn<QByteArray>("instance");
    QTest::addColumn<DatabaseLogin>("login");
    QTest::addColumn<QString>("kept"); // the password in the keyring
    QTest::addColumn<QString>("message");

    const QByteArray up = "[ORCL]\nalias=ORCL\nwallet=ORCL\nuser=scott/" + TestPassword.toUtf8() + "\n" + Files;
    QTest::newRow("instance down") << QByteArray("[ORCL]\nstate=down\n" + Files) << osLogin() << QString()
                                   << "ORA-01034: ORACLE not available (the instance ORCL is not running).";
    QTest::newRow("no instance of the SID") << QByteArray() << osLogin() << QString()
                                            << "ORA-01034: ORACLE not available (the instance ORCL is not running).";
    QTest::newRow("down, through an alias")
        << QByteArray("[ORCL]\nstate=down\nalias=ORCL\nwallet=ORCL\n") << walletLogin() << QString()
        << "ORA-01034: ORACLE not available (the instance behind ORCL is not running).";
    QTest::newRow("no SYSDBA right") << QByteArray("[ORCL]\nos_sysdba=no\n" + Files) << osLogin() << QString()
                                     << "ORA-01031: insufficient privileges (this account may not connect AS "
                                        "SYSDBA: it must be in the database's OSDBA group, usually dba).";
    QTest::newRow("wrong password") << up << passwordLogin() << "not the password"
                                    << "ORA-01017: invalid username/password; logon denied (the user name or the "
                                       "password kept in the keyring for scott@ORCL is wrong).";
    QTest::newRow("wallet without the alias") << up << walletLogin(QStringLiteral("ORCL_TCP")) << QString()
                                              << "ORA-12154: TNS:could not resolve the connect identifier specified "
                                                 "(the alias ORCL_TCP is not in this Oracle home's tnsnames.ora (or "
                                                 "TNS_ADMIN's)).";
    QTest::newRow("wallet with no credential for the alias")
        << QByteArray("[ORCL]\nalias=ORCL\n" + Files) << walletLogin() << QString()
        << "ORA-01017: invalid username/password; logon denied (the wallet's credential for /@ORCL is wrong).";
    QTest::newRow("wallet that cannot be opened")
        << QByteArray("[ORCL]\nalias=ORCL\nwallet=ORCL\nwallet_open=no\n") << walletLogin() << QString()
        << "ORA-28759: failure to open file (the wallet could not be opened: check WALLET_LOCATION in sqlnet.ora "
           "and that this account may read the wallet).";
    QTest::newRow("no listener") << QByteArray("[ORCL]\nalias=ORCL\nwallet=ORCL\nlistener=down\n") << walletLogin()
                                 << QString()
                                 << "ORA-12541: TNS:no listener (no listener answers at the address of ORCL).";
    QTest::newRow("no password kept") << up << passwordLogin() << QString()
                                      << "The keyring holds no password for scott@ORCL: give the database its "
                                         "login again.";
    QTest::newRow("a line break in the alias")
        << up << walletLogin(QStringLiteral("ORCL\nHOST id")) << QString()
        << "The alias \"ORCL\\nHOST id\" cannot be used: an alias has letters, digits and _ . - : / only.";
}

void TestReadDatabase::failures()
{
    QFETCH(QByteArray, instance);
    QFETCH(DatabaseLogin, login);
    QFETCH(QString, kept);
    QFETCH(QString, message);
    SimOracleHome home;
    home.describe(instance);
    MemoryCredentialStore credentials;
    const OracleDatabaseRow database = home.database(QStringLiteral("ORCL"), login);
    if (!kept.isEmpty())
        credentials.setPassword(database, kept);
    QCOMPARE(readFailure(database, credentials), message);
}

void TestReadDatabase::loginOnlyOnStandardInput()
{
    SimOracleHome home;
    home.describe("[ORCL]\nalias=ORCL\nuser=scott/" + TestPassword.toUtf8() + "\n" + Files);
    MemoryCredentialStore credentials;
    const OracleDatabaseRow database = home.database(QStringLiteral("ORCL"), passwordLogin());
    credentials.setPassword(database, TestPassword);
    {
        const Recording record;
        // It logged in, so the password reached it, on standard input.
        QCOMPARE(readDatabase(database, credentials).files.size(), 3);
        QCOMPARE(record.lines("arg "), (QList<QByteArray>{"-S", "-L", "/nolog"}));
        QVERIFY(!record.text().isEmpty());
        QVERIFY(!record.text().contains(TestPassword.toUtf8()));
    }

    // Neither the keyring's password nor the one that would be right is in the sentence.
    credentials.setPassword(database, TestPassword + QStringLiteral("0"));
    const QString message = readFailure(database, credentials);
    QVERIFY2(message.startsWith(QLatin1String("ORA-01017")), qPrintable(message));
    QVERIFY(!message.contains(TestPassword));

    // A password that would add a line to the script is refused, and not shown.
    credentials.setPassword(database, QStringLiteral("x\nHOST id"));
    QCOMPARE(readFailure(database, credentials),
             QStringLiteral("The password holds a control character (a line break, a tab), which no Oracle login can "
                            "carry."));
    credentials.unreachable = true;
    QCOMPARE(readFailure(database, credentials), QStringLiteral("No system keyring can be reached (test)."));
    // Without sqlplus there is no read.
    const SimOracleHome empty;
    const OracleDatabaseRow nowhere = empty.database(QStringLiteral("ORCL"));
    QVERIFY(QFile::remove(sqlplusProgram(nowhere.oracleHome)));
    QCOMPARE(readFailure(nowhere, credentials),
             QStringLiteral("There is no sqlplus in the Oracle home %1: %2 does not exist.")
                 .arg(QDir::toNativeSeparators(nowhere.oracleHome),
                      QDir::toNativeSeparators(sqlplusProgram(nowhere.oracleHome))));
}

void TestReadDatabase::childEnvironment()
{
    SimOracleHome home;
    home.describe("[ORCL]\n" + Files);
    MemoryCredentialStore credentials;
    qputenv("PGPASSWORD", "store secret");
    qputenv("TWO_TASK", "REMOTE");
    qputenv("NLS_LANG", "GERMAN_GERMANY.WE8ISO8859P1");
    qputenv("TNS_ADMIN", "/etc/oracle/network");
    const Recording record;
    readDatabase(home.database(QStringLiteral("ORCL")), credentials);
    const QList<QByteArray> environment = record.lines("env ");
    qunsetenv("PGPASSWORD");
    qunsetenv("TWO_TASK");
    qunsetenv("NLS_LANG");
    qunsetenv("TNS_ADMIN");
    QVERIFY(environment.contains("ORACLE_HOME=" + QDir::toNativeSeparators(home.path()).toLocal8Bit()));
    QVERIFY(environment.contains("ORACLE_SID=ORCL"));
    QVERIFY(environment.contains("NLS_LANG=AMERICAN_GERMANY.WE8ISO8859P1"));
    QVERIFY(environment.contains("TNS_ADMIN=/etc/oracle/network"));
    for (const QByteArray &variable : environment) {
        QVERIFY2(!variable.startsWith("PGPASSWORD=") && !variable.startsWith("TWO_TASK="), variable.constData());
    }
    // Unset, file names would lose every letter outside ASCII.
    QCOMPARE(
        oracleEnvironment(home.path(), QStringLiteral("ORCL"), QProcessEnvironment()).value(QStringLiteral("NLS_LANG")),
        QStringLiteral("AMERICAN_AMERICA.AL32UTF8"));
}

void TestReadDatabase::hangEndsWithItsProcessGroup()
{
#ifdef Q_OS_LINUX
    SimOracleHome home;
    home.describe("[ORCL]\nstate=hang\n" + Files);
    MemoryCredentialStore credentials;
    const Recording record;
    QCOMPARE(readFailure(home.database(QStringLiteral("ORCL")), credentials, 1000),
             QStringLiteral("sqlplus did not answer within 1 second and was stopped."));
    // sqlplus and the process it started, which held its output open.
    const QList<QByteArray> pids = record.lines("pid ");
    QCOMPARE(pids.size(), 2);
    for (const QByteArray &pid : pids)
        QTRY_VERIFY(!alive(pid.toLongLong()));
#else
    QSKIP("process groups are Linux's here");
#endif
}

void TestReadDatabase::answers_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<QString>("message"); // empty: the read succeeds

    const QByteArray db = "KXDB|1692376488|ORCL|PRIMARY|READ WRITE|19.21.0.0.0\n";
    const QByteArray file = "KXFILE|1|8192|838860800|SYSTEM||/u01/oradata/ORCL/system01.dbf\n";
    QTest::newRow("a warning at a good login")
        << "ERROR:\nORA-28002: the password will expire within 7 days\n\n" + db + file << 0 << false << QString();
    // A failed CONNECT does not end sqlplus, which then ends well.
    QTest::newRow("exit status 0, no answer")
        << QByteArray("ERROR:\nORA-01017: invalid username/password; logon denied\n\nSP2-0640: Not connected\n") << 0
        << false
        << "ORA-01017: invalid username/password; logon denied (the user name or the password kept in the keyring "
           "for scott@ORCL is wrong).";
    // The list of files would be cut short.
    QTest::newRow("datafile query failed") << db + "\nERROR at line 1:\nORA-00942: table or view does not exist\n"
                                           << 1 << false
                                           << "ORA-00942: table or view does not exist (scott@ORCL may not read "
                                              "V$DATABASE and V$DATAFILE: grant it SELECT_CATALOG_ROLE).";
    QTest::newRow("failing exit status alone")
        << db + file << 1 << false << "sqlplus ended with exit status 1 before it had answered.";
    QTest::newRow("crashed") << db << 0 << true << "sqlplus crashed before it had answered.";
    QTest::newRow("a datafile line cut short")
        << db + "KXFILE|2|8192|10485\n"
        << 0 << false << "sqlplus answered a line Kestrix cannot read: KXFILE|2|8192|10485";
    QTest::newRow("no datafile") << db << 0 << false << "sqlplus listed no datafiles of ORCL.";
    QTest::newRow("idle instance alone") << QByteArray("Connected to an idle instance.\n") << 0 << false
                                         << "Connected to an idle instance (the instance behind ORCL is not running).";
    QTest::newRow("network error") << QByteArray("TNS-12535: TNS:operation timed out\n") << 1 << false
                                   << "TNS-12535: TNS:operation timed out (the database could not be reached "
                                      "through ORCL).";
    QTest::newRow("sqlplus's own error") << QByteArray("SP2-0750: You may need to set ORACLE_HOME\n") << 1 << false
                                         << "SP2-0750: You may need to set ORACLE_HOME (sqlplus could not run "
                                            "Kestrix's script).";
    QTest::newRow("rows only lead their lines")
        << " " + db + "old   1: SELECT 'KXFILE|' ...\n"
        << 0 << false
        << "sqlplus gave no answer to Kestrix's queries; its last line was: old   1: SELECT 'KXFILE|' ....";
    // Whatever sqlplus repeats of its input never shows the password.
    QTest::newRow("password in the output")
        << "SP2-0306: Invalid option " + TestPassword.toUtf8() + "\n"
        << 1 << false << "SP2-0306: Invalid option <hidden> (sqlplus could not run Kestrix's script).";
}

void TestReadDatabase::answers()
{
    QFETCH(QByteArray, output);
    QFETCH(int, exitCode);
    QFETCH(bool, crashed);
    QFETCH(QString, message);
    SqlplusEnd end;
    end.exitCode = exitCode;
    end.crashed = crashed;
    QCOMPARE(sqlplusFailure(output, end, TestPassword), message);
}

void TestReadDatabase::scriptCarriesNothingOfItsOwn_data()
{
    QTest::addColumn<DatabaseLogin>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("problem");

    QTest::newRow("line break in the user")
        << DatabaseLogin{LoginMethod::Password, {}, QStringLiteral("scott\nHOST id")} << "tiger"
        << "The user name \"scott\\nHOST id\" cannot be used: a user "
           "name is a letter followed by letters, digits, _ $ and #.";
    QTest::newRow("'-' ending the alias, which continues the line")
        << walletLogin(QStringLiteral("ORCL-")) << QString()
        << "The alias \"ORCL-\" cannot be used: an alias has letters, digits and _ . - : / only.";
    QTest::newRow("wallet without alias") << walletLogin(QString()) << QString()
                                          << "A wallet login needs the alias the wallet keeps its credential under.";
    QTest::newRow("double quote in the password")
        << passwordLogin() << "ti\"ger"
        << "The password holds a double quote, which no Oracle login can carry.";
    QTest::newRow("empty password") << passwordLogin() << QString() << "The password is empty.";
}

void TestReadDatabase::scriptCarriesNothingOfItsOwn()
{
    QFETCH(DatabaseLogin, login);
    QFETCH(QString, password);
    QFETCH(QString, problem);
    QVERIFY_THROWS_EXCEPTION(OracleError, sqlplusScript(login, password));
    try {
        sqlplusScript(login, password);
    } catch (const OracleError &error) {
        QCOMPARE(error.message(), problem);
    }
}

void TestReadDatabase::connectLines_data()
{
    QTest::addColumn<DatabaseLogin>("login");
    QTest::addColumn<QByteArray>("connect");

    QTest::newRow("OS authentication") << osLogin() << QByteArray("CONNECT / AS SYSDBA");
    QTest::newRow("wallet") << walletLogin() << QByteArray("CONNECT /@ORCL");
    QTest::newRow("password") << passwordLogin() << QByteArray("CONNECT scott/\"Kx7 pw&#y9\"@ORCL");
    QTest::newRow("on the local SID") << passwordLogin(QString()) << QByteArray("CONNECT scott/\"Kx7 pw&#y9\"");
    QTest::newRow("SYS") << DatabaseLogin{LoginMethod::Password, QStringLiteral("ORCL"), QStringLiteral("sys")}
                         << QByteArray("CONNECT sys/\"Kx7 pw&#y9\"@ORCL AS SYSDBA");
}

void TestReadDatabase::connectLines()
{
    QFETCH(DatabaseLogin, login);
    QFETCH(QByteArray, connect);
    const QList<QByteArray> lines = sqlplusScript(login, TestPassword).split('\n');
    const qsizetype at = lines.indexOf(connect);
    QVERIFY2(at > 0, sqlplusScript(login, TestPassword).constData());
    // A password's '&' is no substitution variable.
    QCOMPARE(lines.at(at - 1), QByteArray("SET DEFINE OFF"));
    QCOMPARE(lines.at(0), QByteArray("WHENEVER SQLERROR EXIT FAILURE"));
}

void TestReadDatabase::oratab()
{
    CoreEnv env;
    const QString oratab = env.path(QStringLiteral("oratab"));
    QVERIFY(writeFile(oratab, "# comment\n"
                              "*:/u01/app/oracle/product/19c:N\n"
                              "+ASM:/u01/app/grid:N\n"
                              "ORCL:/u01/app/oracle/product/19c:Y   # line added by Agent\n"
                              "orcl:/u01/other:N\n"
                              "\n"
                              "ORCL:/u01/twice:N\n"
                              "TEST:/u01/app/oracle/product/12c:N\n"));
    QStringList sids;
    for (const LocalInstance &instance : oratabInstances(oratab))
        sids << instance.sid + QLatin1Char('=') + instance.oracleHome;
    QCOMPARE(sids,
             (QStringList{"ORCL=/u01/app/oracle/product/19c", "orcl=/u01/other", "TEST=/u01/app/oracle/product/12c"}));
#ifndef Q_OS_WIN
    // A database without a home of its own is read through its SID's.
    Paths::setOratabPath(oratab);
    OracleDatabaseRow database;
    database.sid = QStringLiteral("TEST");
    QCOMPARE(databaseOracleHome(database), QStringLiteral("/u01/app/oracle/product/12c"));
#endif
}

QTEST_GUILESS_MAIN(TestReadDatabase)
#include "test_readdatabase.moc"
