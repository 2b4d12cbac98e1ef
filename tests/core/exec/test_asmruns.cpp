// Checks of datafiles in ASM: dbverify's login is in a private parameter file
// of the run alone, gone when the run has ended however it ended, and a task
// without a usable login is not started.

#include "core/common/paths.h"
#include "core/oracle/dbvlogin.h"
#include "support/core/memorycredentials.h"
#include "support/core/queuefixture.h"
#include "support/core/simoraclehome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(DatabaseLogin)

namespace {
const QString AsmName = QStringLiteral("+DATA/ORCL/DATAFILE/users.259.1123456789");
const QString TestPassword = QStringLiteral("Kx7 pw&#y9");

// A database whose instance keeps AsmName in a local file, and a task of it.
class AsmFixture : public QueueFixture {
public:
    AsmFixture(const DatabaseLogin &login, const QStringList &misbehaviour = {})
        : database(home.database(QStringLiteral("ORCL"), login))
    {
        const QString local = datafile(QStringLiteral("users.dbf"), 10, {}, misbehaviour);
        home.describe("[ORCL]\nalias=ORCL\nwallet=ORCL\nuser=scott/" + TestPassword.toUtf8()
                      + "\nasm=" + AsmName.toUtf8() + "|" + local.toUtf8() + "\n");
        credentials.setPassword(database, TestPassword);
        addTasklist(1);
        task = addTask(1, 1, AsmName);
        task.filesize = QFileInfo(local).size();
        QSqlQuery size = store.prepare(QStringLiteral("UPDATE task SET filesize = ?"));
        size.addBindValue(task.filesize);
        Store::exec(size);
        queue.setDbvLoginResolver([this](const TTaskRec &) { return dbvLogin(database, credentials); });
    }

    // The parameter files holding a login, in the private run folder.
    QStringList loginFiles() const
    {
        return QDir(Paths::parFileDir()).entryList({QStringLiteral("kestrix-login-*.par")}, QDir::Files);
    }

    SimOracleHome home;
    MemoryCredentialStore credentials;
    OracleDatabaseRow database;
    TTaskRec task;
};

// The files under dir (the program's folder: the store, its journal, the
// settings) that hold text.
QStringList filesHolding(const QString &dir, const QByteArray &text)
{
    QStringList holding;
    QDirIterator files(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            holding << file.fileName();
    }
    return holding;
}
} // namespace

class TestAsmRuns : public QObject {
    Q_OBJECT

private slots:
    void loginOnlyInAPrivateFile_data();
    void loginOnlyInAPrivateFile();
    void loginFileGoneHoweverTheRunEnds_data();
    void loginFileGoneHoweverTheRunEnds();
    void withoutLoginNotStarted_data();
    void withoutLoginNotStarted();
    void refusedLoginIsAnError();
};

void TestAsmRuns::loginOnlyInAPrivateFile_data()
{
    QTest::addColumn<DatabaseLogin>("login");
    QTest::addColumn<QByteArray>("userid");

    QTest::newRow("wallet alias") << walletLogin() << QByteArray("userid=/@ORCL\r\n");
    QTest::newRow("password from the keyring")
        << passwordLogin() << "userid=scott/\"" + TestPassword.toUtf8() + "\"@ORCL\r\n";
}

void TestAsmRuns::loginOnlyInAPrivateFile()
{
    QFETCH(DatabaseLogin, login);
    QFETCH(QByteArray, userid);
    const QTemporaryDir dir;
    const QString gate = dir.filePath(QStringLiteral("go"));
    AsmFixture f(login, {"wait_for=" + gate});
    f.queue.enqueue(f.task);
    f.queue.dispatch();

    // While dbverify runs: one file of the run's own, the owner's alone.
    QStringList files;
    QTRY_COMPARE_WITH_TIMEOUT((files = f.loginFiles()).size(), 1, 30000);
    QFile parfile(QDir(Paths::parFileDir()).filePath(files.first()));
    QCOMPARE(parfile.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(parfile.open(QIODevice::ReadOnly));
    const QByteArray text = parfile.readAll();
    QVERIFY2(text.startsWith("file=" + AsmName.toUtf8() + "\r\n"), text.constData());
    QVERIFY2(text.endsWith(userid), text.constData());
    parfile.close();

    QVERIFY(QFile(gate).open(QIODevice::WriteOnly));
    QVERIFY(f.waitForReports(1));
    QCOMPARE(f.reports.first().verdict.kind(), Verdict::Kind::Clean);
    QVERIFY(f.loginFiles().isEmpty());
    // dbverify named the file by its ASM name.
    QVERIFY(f.logContents().first().contains("FILE = " + AsmName.toUtf8()));
    // The store, its write-ahead log and the settings; the search finds what is there.
    QCOMPARE(filesHolding(f.env.programDir(), TestPassword.toUtf8()), QStringList());
    QVERIFY(!filesHolding(f.home.path(), TestPassword.toUtf8()).isEmpty());
    QVERIFY(!f.reports.first().log.content.contains(TestPassword.toUtf8()));
}

void TestAsmRuns::loginFileGoneHoweverTheRunEnds_data()
{
    QTest::addColumn<QStringList>("misbehaviour");
    QTest::addColumn<bool>("terminate");
    QTest::addColumn<QString>("verdict");

    QTest::newRow("terminated") << QStringList{"hang_after=5"} << true << "Terminated";
    QTest::newRow("dbverify crashed") << QStringList{"crash_after=2"} << false << "Crashed";
    QTest::newRow("past the time limit") << QStringList{"hang_after=2"} << false << "Timed out after 1s";
}

void TestAsmRuns::loginFileGoneHoweverTheRunEnds()
{
    QFETCH(QStringList, misbehaviour);
    QFETCH(bool, terminate);
    QFETCH(QString, verdict);
    AsmFixture f(passwordLogin(), misbehaviour);
    if (!terminate)
        f.queue.setTimeLimit(1);
    f.queue.enqueue(f.task);
    f.queue.dispatch();
    if (terminate) {
        QTRY_COMPARE_WITH_TIMEOUT(f.loginFiles().size(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(f.queue.at(0).state, RunState::Running, 30000);
        QVERIFY(f.queue.terminate(0));
    }
    QVERIFY(f.waitForReports(1));
    QCOMPARE(f.reports.first().verdict.text(), verdict);
    QVERIFY(f.loginFiles().isEmpty());
}

void TestAsmRuns::withoutLoginNotStarted_data()
{
    QTest::addColumn<int>("setup");
    QTest::addColumn<QString>("detail");

    const QString give = QStringLiteral("Not started: users.259.1123456789 is in ASM; give its database a login");
    QTest::newRow("no database") << 0 << give;
    QTest::newRow("OS authentication, which USERID cannot carry") << 1 << give;
    QTest::newRow("no password in the keyring")
        << 2
        << "Not started: users.259.1123456789 is in ASM, and its database's login cannot be used: The keyring holds "
           "no password for scott@ORCL: give the database its login again.";
}

void TestAsmRuns::withoutLoginNotStarted()
{
    QFETCH(int, setup);
    QFETCH(QString, detail);
    const QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("started.txt"));
    AsmFixture f(setup == 1 ? DatabaseLogin{} : passwordLogin(), {"record=" + record});
    if (setup == 0)
        f.queue.setDbvLoginResolver([](const TTaskRec &) { return std::nullopt; });
    if (setup == 2)
        f.credentials.entries.clear();
    f.queue.enqueue(f.task);
    f.queue.dispatch();
    QVERIFY(f.waitForReports(1));
    const Verdict verdict = f.reports.first().verdict;
    QCOMPARE(verdict.kind(), Verdict::Kind::Error);
    QCOMPARE(verdict.text(), QStringLiteral("Not started"));
    QCOMPARE(verdict.storedDetail(), detail);
    QVERIFY(!QFile::exists(record)); // dbverify was never started
}

void TestAsmRuns::refusedLoginIsAnError()
{
    AsmFixture f(passwordLogin());
    f.credentials.setPassword(f.database, QStringLiteral("not it"));
    f.queue.enqueue(f.task);
    f.queue.dispatch();
    QVERIFY(f.waitForReports(1));
    const Verdict verdict = f.reports.first().verdict;
    QCOMPARE(verdict.kind(), Verdict::Kind::Error);
    QCOMPARE(verdict.errorCode(), QStringLiteral("ORA-01017"));
    QCOMPARE(verdict.errorMessage(), QStringLiteral("ORA-01017: invalid username/password; logon denied"));
    QVERIFY(f.loginFiles().isEmpty());
}

QTEST_GUILESS_MAIN(TestAsmRuns)
#include "test_asmruns.moc"
