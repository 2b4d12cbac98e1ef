// A tasklist bound to a database: made from a read of its instance, kept in
// step by every read after it, and never changed by a read that failed or
// answered for another database.
#include "core/common/datetimetext.h"
#include "core/common/errors.h"
#include "core/oracle/datafilesync.h"
#include "core/store/oracledatabases.h"
#include "core/store/overview.h"
#include "core/store/schemaplan.h"
#include "core/store/store.h"
#include "core/store/storecopy.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"
#include "support/core/coreenv.h"
#include "support/core/fakeinstance.h"
#include "support/core/pgroles.h"
#include "support/core/pgtest.h"
#include "support/core/storesql.h"

#include <QTest>
#include <QUrl>

#include <functional>

namespace {

OracleDatabaseRow orcl(const QString &host = QString())
{
    OracleDatabaseRow row;
    row.host = host;
    row.name = QStringLiteral("ORCL");
    row.oracleHome = QStringLiteral("/u01/app/oracle/product/19.0.0/dbhome_1");
    row.sid = QStringLiteral("ORCL");
    return row;
}

void storeLog(const Store &store, const TaskRow &task)
{
    TaskLogRecord log{task.id,          task.tasklistid,  "Total Pages Marked Corrupt   : 0\n",
                      Clock::current(), Clock::current(), 1000};
    QVERIFY(storeTaskLog(store, log));
}

// The tasks of a tasklist in id order: "name blocksize size", with " gone"
// for a file no longer in the database.
QStringList tasksText(const Store &store, int tasklistid)
{
    QStringList lines;
    for (const TaskRow &task : loadTasks(store, tasklistid))
        lines << QStringLiteral("%1 %2 %3%4")
                     .arg(task.filename)
                     .arg(task.blocksize)
                     .arg(task.filesize)
                     .arg(task.dropped ? QStringLiteral(" gone") : QString());
    return lines;
}

QString file(int number)
{
    return QStringLiteral("/u01/oradata/ORCL/file%1.dbf").arg(number);
}

// 100 blocks of 8192 bytes and the header block.
const QString Size = QStringLiteral("8192 827392");

struct Reread {
    const char *name;
    // What the instance lists at the read before, if any, and at the re-read.
    std::function<void(DatabaseInfo &)> before;
    std::function<void(DatabaseInfo &)> change;
    QStringList tasks;
    const char *report;
};

const Reread Rereads[] = {
    {"a file added",
     {},
     [](DatabaseInfo &db) { db.files << FakeInstance::file(4, file(4)); },
     {file(1) + ' ' + Size, file(2) + ' ' + Size, file(3) + ' ' + Size, file(4) + ' ' + Size},
     "ORCL: 4 datafiles; 1 new"},
    {"a file moved",
     {},
     [](DatabaseInfo &db) { db.files[1].name = QStringLiteral("+DATA/ORCL/DATAFILE/users.259.1"); },
     {file(1) + ' ' + Size, QStringLiteral("+DATA/ORCL/DATAFILE/users.259.1 ") + Size, file(3) + ' ' + Size},
     "ORCL: 3 datafiles; 1 renamed or moved"},
    {"a file grown and one of another block size",
     {},
     [](DatabaseInfo &db) {
         db.files[0].bytes = 8192 * 200;
         db.files[2] = FakeInstance::file(3, file(3), 16384, 16384 * 50);
     },
     {file(1) + QStringLiteral(" 8192 1646592"), file(2) + ' ' + Size, file(3) + QStringLiteral(" 16384 835584")},
     "ORCL: 3 datafiles; 2 resized"},
    {"a file the instance cannot size keeps its size",
     {},
     [](DatabaseInfo &db) { db.files[0].bytes = 0; },
     {file(1) + ' ' + Size, file(2) + ' ' + Size, file(3) + ' ' + Size},
     "ORCL: 3 datafiles, no change"},
    {"a file dropped",
     {},
     [](DatabaseInfo &db) { db.files.removeAt(2); },
     {file(1) + ' ' + Size, file(2) + ' ' + Size, file(3) + ' ' + Size + QStringLiteral(" gone")},
     "ORCL: 2 datafiles; 1 no longer in the database"},
    {"a file dropped comes back",
     [](DatabaseInfo &db) { db.files.removeAt(2); },
     {},
     {file(1) + ' ' + Size, file(2) + ' ' + Size, file(3) + ' ' + Size},
     "ORCL: 3 datafiles; 1 back in the database"},
    {"the number of a dropped file given to a new one",
     [](DatabaseInfo &db) { db.files.removeAt(2); },
     [](DatabaseInfo &db) { db.files[2].name = QStringLiteral("/u02/oradata/ORCL/new.dbf"); },
     {file(1) + ' ' + Size, file(2) + ' ' + Size, file(3) + ' ' + Size + QStringLiteral(" gone"),
      QStringLiteral("/u02/oradata/ORCL/new.dbf ") + Size},
     "ORCL: 3 datafiles; 1 new"},
};

} // namespace

class TestDatafileSync : public QObject {
    Q_OBJECT

private slots:
    void readMakesATasklistWithTheDatabasesSizes();
    void rereadFollowsTheDatabaseAndKeepsHistory_data();
    void rereadFollowsTheDatabaseAndKeepsHistory();
    void tasksAddedByHandAreTakenOnByNameOrLeftAlone();
    void failedReadChangesNothingAndIsNoted();
    void anotherDbidIsRefusedUntilConfirmed();
    void droppedFilesAndFailedReadsShowOnTheOverview();
    void databaseGoesWithItsLastTasklist();
    void upgradedStoreKeepsItsTasksUnbound();
    void bindingComesAlongInACopy();
    void hostRoleChangesOnlyItsOwnDatabases();
};

void TestDatafileSync::readMakesATasklistWithTheDatabasesSizes()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    DatabaseInfo read = FakeInstance::database(1);
    read.files << FakeInstance::file(7, QStringLiteral("+DATA/ORCL/DATAFILE/users.259.1123456789"), 16384, 16384 * 64);

    const int tasklistid = addDatabaseTasklist(store, orcl(), read);

    const std::optional<TasklistRow> tasklist = findTasklist(store, tasklistid);
    QCOMPARE(tasklist->name, QStringLiteral("ORCL datafiles"));
    const std::optional<OracleDatabaseRow> database = findTasklistDatabase(store, tasklistid);
    QVERIFY(database);
    QCOMPARE(tasklist->databaseid, database->id);
    QCOMPARE(database->dbid, qint64(1692376488));
    QCOMPARE(database->lastRead, toStoreTime(Clock::current()));
    QCOMPARE(database->oracleHome, orcl().oracleHome);
    const QList<TaskRow> tasks = loadTasks(store, tasklistid);
    QCOMPARE(tasks.size(), 2);
    for (const TaskRow &task : tasks) {
        QCOMPARE(task.startblock, 0);
        QCOMPARE(task.endblock, 0);
    }
    QCOMPARE(tasks.at(0).filenumber, 1);
    QCOMPARE(tasks.at(1).filenumber, 7);
    QCOMPARE(tasksText(store, tasklistid),
             QStringList({file(1) + ' ' + Size, QStringLiteral("+DATA/ORCL/DATAFILE/users.259.1123456789 16384 "
                                                               "1064960")}));
}

void TestDatafileSync::rereadFollowsTheDatabaseAndKeepsHistory_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(Rereads)); ++i)
        QTest::newRow(Rereads[i].name) << i;
}

void TestDatafileSync::rereadFollowsTheDatabaseAndKeepsHistory()
{
    QFETCH(int, index);
    const Reread &reread = Rereads[index];
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    DatabaseInfo info = FakeInstance::database(3);
    const int tasklistid = addDatabaseTasklist(store, orcl(), info);
    const int databaseid = findTasklist(store, tasklistid)->databaseid;
    FakeInstance instance;
    if (reread.before) {
        DatabaseInfo earlier = info;
        reread.before(earlier);
        instance.answer(earlier);
        QVERIFY(refreshDatabase(store, databaseid, instance.reader()).succeeded());
    }
    for (const TaskRow &task : loadTasks(store, tasklistid))
        storeLog(store, task);
    const QList<TaskRow> before = loadTasks(store, tasklistid);

    if (reread.change)
        reread.change(info);
    instance.answer(info);
    const DatabaseRefresh refresh = refreshDatabase(store, databaseid, instance.reader());

    QCOMPARE(refresh.text(), QLatin1String(reread.report));
    QCOMPARE(tasksText(store, tasklistid), reread.tasks);
    // Every task that was there still is, under its id and with its log.
    const QHash<int, LastRun> runs = loadLastRuns(store, tasklistid);
    for (const TaskRow &task : before)
        QVERIFY2(findTask(store, task.id, tasklistid) && runs.contains(task.id), qPrintable(task.filename));
    // A file no longer in the database is not checked.
    for (const TaskRow &task : loadTasksToRun(store, tasklistid))
        QVERIFY2(!task.dropped, qPrintable(task.filename));
    const qsizetype gone = reread.tasks.filter(QStringLiteral(" gone")).size();
    QCOMPARE(loadTasksToRun(store, tasklistid).size(), reread.tasks.size() - gone);
}

void TestDatafileSync::tasksAddedByHandAreTakenOnByNameOrLeftAlone()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    const int tasklistid = addDatabaseTasklist(store, orcl(), FakeInstance::database(1));
    const int databaseid = findTasklist(store, tasklistid)->databaseid;
    const TaskRow byHand = addTask(store, tasklistid, file(2), 1, 50, 8192, 0);
    const TaskRow other = addTask(store, tasklistid, QStringLiteral("/backup/copy.dbf"), 0, 0, 8192, 4096);
    FakeInstance instance;
    instance.answer(FakeInstance::database(2));

    QVERIFY(refreshDatabase(store, databaseid, instance.reader()).succeeded());

    // The file's own task is the one added by hand, with its block range; the
    // task of a file outside the database is left as it was.
    const QList<TaskRow> tasks = loadTasks(store, tasklistid);
    QCOMPARE(tasks.size(), 3);
    const std::optional<TaskRow> taken = findTask(store, byHand.id, tasklistid);
    QCOMPARE(taken->filenumber, 2);
    QCOMPARE(taken->startblock, 1);
    QCOMPARE(taken->endblock, 50);
    QCOMPARE(taken->filesize, qint64(8192 * 101));
    const std::optional<TaskRow> left = findTask(store, other.id, tasklistid);
    QCOMPARE(left->filenumber, 0);
    QVERIFY(!left->dropped);
    QCOMPARE(left->filesize, qint64(4096));
}

void TestDatafileSync::failedReadChangesNothingAndIsNoted()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    const int tasklistid = addDatabaseTasklist(store, orcl(), FakeInstance::database(3));
    const int databaseid = findTasklist(store, tasklistid)->databaseid;
    const QStringList tasks = tasksText(store, tasklistid);
    FakeInstance instance;
    instance.fail(QStringLiteral("ORA-01034: ORACLE not available (the instance is down)"));

    const DatabaseRefresh failed = refreshDatabase(store, databaseid, instance.reader());

    QCOMPARE(failed.outcome, DatabaseRefresh::Outcome::ReadFailed);
    QCOMPARE(failed.text(),
             QStringLiteral("could not read the datafiles of ORCL: ORA-01034: ORACLE not available (the instance is "
                            "down)"));
    QCOMPARE(tasksText(store, tasklistid), tasks);
    const QList<DatabaseReadProblem> problems = loadDatabaseReadProblems(store);
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems.first().tasklistid, tasklistid);
    QCOMPARE(problems.first().text(), failed.text());
    const QString lastRead = findOracleDatabase(store, databaseid)->lastRead;

    // The next good read clears the problem.
    env.clock.advance(60000);
    instance.answer(FakeInstance::database(3));
    QVERIFY(refreshDatabase(store, databaseid, instance.reader()).succeeded());
    QVERIFY(loadDatabaseReadProblems(store).isEmpty());
    QVERIFY(findOracleDatabase(store, databaseid)->lastRead > lastRead);
}

void TestDatafileSync::anotherDbidIsRefusedUntilConfirmed()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    const int tasklistid = addDatabaseTasklist(store, orcl(), FakeInstance::database(2, 111));
    const int databaseid = findTasklist(store, tasklistid)->databaseid;
    const QStringList tasks = tasksText(store, tasklistid);
    FakeInstance instance;
    DatabaseInfo recreated = FakeInstance::database(3, 222);
    instance.answer(recreated);

    const DatabaseRefresh refused = refreshDatabase(store, databaseid, instance.reader());
    QCOMPARE(refused.outcome, DatabaseRefresh::Outcome::DbidChanged);
    QVERIFY2(refused.error.startsWith(QStringLiteral("ORCL now answers with DBID 222, but its datafiles were read "
                                                     "from DBID 111")),
             qPrintable(refused.error));
    QVERIFY(refused.error.contains(QStringLiteral("--confirm-dbid 222")));
    QCOMPARE(tasksText(store, tasklistid), tasks);
    QCOMPARE(findOracleDatabase(store, databaseid)->dbid, qint64(111));
    QCOMPARE(loadDatabaseReadProblems(store).size(), 1);
    // Refused again on the next read, and again when another DBID is confirmed.
    QCOMPARE(refreshDatabase(store, databaseid, instance.reader()).outcome, DatabaseRefresh::Outcome::DbidChanged);
    QCOMPARE(refreshDatabase(store, databaseid, instance.reader(), 333).outcome, DatabaseRefresh::Outcome::DbidChanged);

    // Confirmed, what was read is taken without reading again.
    const DatabaseRefresh taken = refreshDatabase(store, databaseid, {}, 222, refused.info);
    QVERIFY(taken.succeeded());
    QCOMPARE(taken.added, 1);
    QCOMPARE(findOracleDatabase(store, databaseid)->dbid, qint64(222));
    QVERIFY(loadDatabaseReadProblems(store).isEmpty());
    QCOMPARE(instance.reads(), 3);
}

void TestDatafileSync::droppedFilesAndFailedReadsShowOnTheOverview()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    const int tasklistid = addDatabaseTasklist(store, orcl(), FakeInstance::database(3));
    const int databaseid = findTasklist(store, tasklistid)->databaseid;
    storeLog(store, loadTasks(store, tasklistid).first());
    DatabaseInfo now = FakeInstance::database(3);
    now.files.removeLast();
    FakeInstance instance;
    instance.answer(now);
    QVERIFY(refreshDatabase(store, databaseid, instance.reader()).succeeded());
    instance.fail(QStringLiteral("ORA-12541: TNS:no listener"));
    refreshDatabase(store, databaseid, instance.reader());

    const QList<TasklistSummary> summaries = readTasklistSummaries(store);
    QCOMPARE(summaries.size(), 1);
    QCOMPARE(datafileCountsText(summaries.first()), QStringLiteral("1 incomplete, 1 never checked, 1 no longer in the "
                                                                   "database"));
    QCOMPARE(summaries.first().datafileCount(), 2);
    QCOMPARE(summaries.first().readProblem,
             QStringLiteral("could not read the datafiles of ORCL: ORA-12541: TNS:no listener"));
}

void TestDatafileSync::databaseGoesWithItsLastTasklist()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    const int tasklistid = addDatabaseTasklist(store, orcl(), FakeInstance::database(1));
    // The name is the database's, once per host.
    QVERIFY_THROWS_EXCEPTION(KestrixError, addDatabaseTasklist(store, orcl(), FakeInstance::database(1)));
    QCOMPARE(loadTasklists(store).size(), 1);
    const int other = addDatabaseTasklist(store, orcl(QStringLiteral("db02")), FakeInstance::database(1));
    QCOMPARE(loadOracleDatabases(store).size(), 2);

    QVERIFY(deleteTasklist(store, tasklistid));
    QCOMPARE(loadOracleDatabases(store).size(), 1);
    QVERIFY(findTasklistDatabase(store, other));
    emptyTasklists(store);
    QVERIFY(loadOracleDatabases(store).isEmpty());
}

void TestDatafileSync::upgradedStoreKeepsItsTasksUnbound()
{
    CoreEnv env;
    int tasklistid = 0;
    {
        Store store;
        store.open(env.storePath());
        tasklistid = addTasklist(store, QStringLiteral("before"), QString()).id;
        addTask(store, tasklistid, file(1), 0, 0, 8192, 0);
    }
    undoVersion10(env.storePath());

    Store store;
    store.open(env.storePath());
    QCOMPARE(store.version(), SchemaPlan::current().version);
    QCOMPARE(findTasklist(store, tasklistid)->databaseid, 0);
    const TaskRow task = loadTasks(store, tasklistid).first();
    QCOMPARE(task.filenumber, 0);
    QVERIFY(!task.dropped);
    QCOMPARE(loadTasksToRun(store, tasklistid).size(), 1);
    // Binding it follows the database from then on.
    const int bound = addDatabaseTasklist(store, orcl(), FakeInstance::database(1));
    QCOMPARE(loadTasks(store, bound).size(), 1);
}

void TestDatafileSync::bindingComesAlongInACopy()
{
    CoreEnv env;
    DatabaseInfo read = FakeInstance::database(2);
    read.files.removeLast();
    int tasklistid = 0;
    {
        Store store;
        store.open(env.storePath());
        tasklistid = addDatabaseTasklist(store, orcl(), FakeInstance::database(2));
        FakeInstance instance;
        instance.answer(read);
        QVERIFY(refreshDatabase(store, findTasklist(store, tasklistid)->databaseid, instance.reader()).succeeded());
    }
    // A file: from PostgreSQL, to the other backend.
    const QString copy = env.path(QStringLiteral("copy.db"));
    copyStore(env.storePath(), copy);

    Store store;
    store.open(copy);
    const std::optional<OracleDatabaseRow> database = findTasklistDatabase(store, tasklistid);
    QVERIFY(database);
    QCOMPARE(database->dbid, qint64(1692376488));
    QCOMPARE(tasksText(store, tasklistid), QStringList({file(1) + ' ' + Size, file(2) + ' ' + Size + " gone"}));
    QCOMPARE(loadTasks(store, tasklistid).last().filenumber, 2);
}

void TestDatafileSync::hostRoleChangesOnlyItsOwnDatabases()
{
    if (!PgTest::isBackend())
        QSKIP("roles are PostgreSQL's");
    // Made before the store's database, and dropped after it.
    PgTest::Role db01Role(QStringLiteral("pw-db01"));
    CoreEnv env;
    const QString name = QUrl(env.storePath()).path().mid(1);
    PgTest::grantHostRole(name, db01Role.name(), QStringLiteral("db01"));
    PgTest::grantDatabaseReads(name, db01Role.name());
    Store owner;
    owner.open(env.storePath());
    const int own = addDatabaseTasklist(owner, orcl(QStringLiteral("db01")), FakeInstance::database(2));
    const int other = addDatabaseTasklist(owner, orcl(QStringLiteral("db02")), FakeInstance::database(2));
    Store db01;
    db01.open(PgTest::address(name, db01Role.name()));
    FakeInstance instance;
    instance.answer(FakeInstance::database(3));

    // db01's service keeps its own tasklist in step...
    QVERIFY(refreshDatabase(db01, findTasklist(db01, own)->databaseid, instance.reader()).succeeded());
    QCOMPARE(loadTasks(owner, own).size(), 3);
    // ...but neither reads into db02's nor marks its read as failed.
    const int otherDatabase = findTasklist(db01, other)->databaseid;
    QCOMPARE(refreshDatabase(db01, otherDatabase, instance.reader()).outcome, DatabaseRefresh::Outcome::StoreFailed);
    QCOMPARE(loadTasks(owner, other).size(), 2);
    instance.fail(QStringLiteral("ORA-01017: invalid username/password; logon denied"));
    refreshDatabase(db01, otherDatabase, instance.reader());
    QVERIFY(findOracleDatabase(owner, otherDatabase)->lastError.isEmpty());
}

QTEST_GUILESS_MAIN(TestDatafileSync)
#include "test_datafilesync.moc"
