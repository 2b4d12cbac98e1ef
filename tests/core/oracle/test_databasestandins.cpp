// A tasklist bound to a database, end to end through the stand-ins for
// sqlplus and dbv: read with the files' exact block sizes, checked Clean
// (the one in ASM through the database's login), read again after the
// database changed, and left alone by a read that failed.
#include "core/oracle/datafilesync.h"
#include "core/oracle/readdatabase.h"
#include "core/oracle/tasklogin.h"
#include "core/store/oracledatabases.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"
#include "support/core/memorycredentials.h"
#include "support/core/queuefixture.h"
#include "support/core/simoraclehome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

const QString AsmName = QStringLiteral("+DATA/ORCL/DATAFILE/users.259.1123456789");

struct Fixture : QueueFixture {
    Fixture()
    {
        system = datafile(QStringLiteral("system01.dbf"), 40);
        big = makeDatafile(env.path(QStringLiteral("big16k01.dbf")), 20,
                           {QStringLiteral("--blocksize"), QStringLiteral("16384")});
        asm_ = datafile(QStringLiteral("asm-users.dbf"), 30);
        describe({file(1, 8192, system), file(2, 16384, big), file(3, 8192, asm_, AsmName)});
        access.read = [this](const OracleDatabaseRow &row) { return readDatabase(row, credentials, 30000); };
        access.dbvLogin = [this](const OracleDatabaseRow &row) { return dbvLogin(row, credentials); };
        queue.setDbvLoginResolver(tasklistDbvLogin(store, access));
    }

    // A file= line as V$DATAFILE lists it: its bytes leave out block 0.
    static QByteArray file(int number, int blockSize, const QString &path, const QString &name = QString())
    {
        return QStringLiteral("file=%1|%2|%3|USERS||%4\n")
            .arg(number)
            .arg(blockSize)
            .arg(QFileInfo(path).size() - blockSize)
            .arg(name.isEmpty() ? path : name)
            .toUtf8();
    }

    void describe(const QList<QByteArray> &files, const QByteArray &more = QByteArray())
    {
        QByteArray text = "[ORCL]\ndbid=1692376488\nalias=ORCL\nwallet=ORCL\nnoise=1\nasm=" + AsmName.toUtf8() + '|'
                          + asm_.toUtf8() + '\n' + more;
        for (const QByteArray &line : files)
            text += line;
        home.describe(text);
    }

    OracleDatabaseRow database() const
    {
        OracleDatabaseRow row = home.database(QStringLiteral("ORCL"), walletLogin());
        row.host = defaultTasklistHost(store);
        return row;
    }

    // "file blocksize size" of each task, with " gone" for one no longer in the database.
    QStringList tasks(int tasklistid) const
    {
        QStringList lines;
        for (const TaskRow &task : loadTasks(store, tasklistid))
            lines << QStringLiteral("%1 %2 %3%4")
                         .arg(QFileInfo(task.filename).fileName())
                         .arg(task.blocksize)
                         .arg(task.filesize)
                         .arg(task.dropped ? QStringLiteral(" gone") : QString());
        return lines;
    }

    QString size(const QString &path) const { return QString::number(QFileInfo(path).size()); }

    SimOracleHome home;
    MemoryCredentialStore credentials;
    OracleAccess access;
    QString system;
    QString big;
    QString asm_;
};

} // namespace

class TestDatabaseStandIns : public QObject {
    Q_OBJECT

private slots:
    void readDatabaseChecksCleanWithNoBlockSizeTyped();
    void rereadFollowsTheChangedDatabase();
    void failedReadsChangeNothing_data();
    void failedReadsChangeNothing();
};

void TestDatabaseStandIns::readDatabaseChecksCleanWithNoBlockSizeTyped()
{
    Fixture f;
    const DatabaseInfo info = f.access.read(f.database());
    QCOMPARE(info.summary(),
             QStringLiteral("ORCL (DBID 1692376488), 19.21.0.0.0, open read write, 3 datafiles, 1 in ASM"));
    const int tasklistid = addDatabaseTasklist(f.store, f.database(), info);
    QCOMPARE(f.tasks(tasklistid), QStringList({QStringLiteral("system01.dbf 8192 ") + f.size(f.system),
                                               QStringLiteral("big16k01.dbf 16384 ") + f.size(f.big),
                                               QStringLiteral("users.259.1123456789 8192 ") + f.size(f.asm_)}));

    for (const TaskRow &task : loadTasksToRun(f.store, tasklistid))
        f.queue.enqueue(taskRec(task));
    f.queue.dispatch();
    QVERIFY(f.waitForReports(3));
    for (const RunReport &report : std::as_const(f.reports))
        QVERIFY2(report.verdict.kind() == Verdict::Kind::Clean,
                 qPrintable(report.task.filename + QStringLiteral(": ") + report.verdict.text()));
}

void TestDatabaseStandIns::rereadFollowsTheChangedDatabase()
{
    Fixture f;
    const int tasklistid = addDatabaseTasklist(f.store, f.database(), f.access.read(f.database()));
    const int databaseid = findTasklist(f.store, tasklistid)->databaseid;
    // The 16 KB file moved, system01 grew, the file in ASM was dropped, and
    // a new one was added.
    const QString moved = f.env.path(QStringLiteral("moved/big16k01.dbf"));
    QDir().mkpath(QFileInfo(moved).path());
    QVERIFY(QFile::rename(f.big, moved));
    makeDatafile(f.system, 60);
    const QString added = f.datafile(QStringLiteral("users02.dbf"), 10);
    f.describe({Fixture::file(1, 8192, f.system), Fixture::file(2, 16384, moved), Fixture::file(5, 8192, added)});

    const DatabaseRefresh refresh = refreshDatabase(f.store, databaseid, f.access.read);

    QCOMPARE(refresh.text(),
             QStringLiteral("ORCL: 3 datafiles; 1 new, 1 renamed or moved, 1 resized, 1 no longer in the database"));
    QCOMPARE(f.tasks(tasklistid),
             QStringList({QStringLiteral("system01.dbf 8192 ") + f.size(f.system),
                          QStringLiteral("big16k01.dbf 16384 ") + f.size(moved),
                          QStringLiteral("users.259.1123456789 8192 ") + f.size(f.asm_) + QStringLiteral(" gone"),
                          QStringLiteral("users02.dbf 8192 ") + f.size(added)}));
    QCOMPARE(loadTasks(f.store, tasklistid).at(1).filename, moved);
}

void TestDatabaseStandIns::failedReadsChangeNothing_data()
{
    QTest::addColumn<QByteArray>("instance");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("instance down") << QByteArray("state=down\n") << QStringLiteral("ORA-01034");
    QTest::newRow("wallet cannot be opened") << QByteArray("wallet_open=no\n") << QStringLiteral("ORA-28759");
    QTest::newRow("no listener") << QByteArray("listener=down\n") << QStringLiteral("ORA-12541");
    QTest::newRow("another DBID") << QByteArray("dbid=222\n")
                                  << QStringLiteral("ORCL now answers with DBID 222, but its datafiles were read from "
                                                    "DBID 1692376488");
}

void TestDatabaseStandIns::failedReadsChangeNothing()
{
    QFETCH(QByteArray, instance);
    QFETCH(QString, sentence);
    Fixture f;
    const int tasklistid = addDatabaseTasklist(f.store, f.database(), f.access.read(f.database()));
    const QStringList before = f.tasks(tasklistid);
    // The database lost a file too: nothing of it may be taken.
    QByteArray description = "[ORCL]\nalias=ORCL\nwallet=ORCL\n" + Fixture::file(1, 8192, f.system);
    if (!instance.startsWith("dbid="))
        description += "dbid=1692376488\n";
    f.home.describe(description + instance);

    const DatabaseRefresh refresh =
        refreshDatabase(f.store, findTasklist(f.store, tasklistid)->databaseid, f.access.read);

    QVERIFY(!refresh.succeeded());
    QVERIFY2(refresh.error.contains(sentence), qPrintable(refresh.error));
    QCOMPARE(f.tasks(tasklistid), before);
    const QList<DatabaseReadProblem> problems = loadDatabaseReadProblems(f.store);
    QCOMPARE(problems.size(), 1);
    // It goes on in other sentences ("...; its runs go on the datafiles known").
    QVERIFY2(!problems.first().text().endsWith(QLatin1Char('.')), qPrintable(problems.first().text()));
}

QTEST_GUILESS_MAIN(TestDatabaseStandIns)
#include "test_databasestandins.moc"
