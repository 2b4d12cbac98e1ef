// Several hosts on one store: the host of each tasklist, what runs where, the
// history by host, runs asked for in a window carried out by the service of
// the tasklist's host, and the signs of life of each host's service.
#include "core/common/clock.h"
#include "core/exec/remoteruns.h"
#include "core/exec/requestserver.h"
#include "core/store/history.h"
#include "core/store/overview.h"
#include "core/store/runrequests.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"
#include "support/core/coreenv.h"
#include "support/core/queuefixture.h"
#include "support/core/storesql.h"

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// The tests stamp rows with this time, and passTime moves the clock it reads.
qint64 nowMs()
{
    return Clock::current().toMSecsSinceEpoch();
}

// Lets time pass for the store's clock, which decides who may act: the fixed
// clock on SQLite; on PostgreSQL, whose server's clock it is, every time
// stored grows older instead.
void passTime(CoreEnv &env, qint64 ms)
{
    // The fixed clock moves on both kinds of store, as the tests stamp their own times with it. A
    // negative ms moves it back, which liveServiceOfAHostIsKnown uses for marks dated ahead.
    env.clock.advance(ms);
    if (!env.isPostgres())
        return;
    // Taking the same amount from each time keeps the distances between rows. A service's start is
    // not shifted, so tests can compare it later. The blank before %1 matters: with a negative ms,
    // "--" would otherwise begin an SQL comment.
    for (const QString &sql :
         {QStringLiteral("UPDATE runrequest SET requestedat = requestedat - %1, updatedat = updatedat - %1"),
          QStringLiteral("UPDATE hostservice SET seenat = seenat - %1, clashat = clashat - %1")})
        execSql(env.storePath(), sql.arg(ms));
}

// The paths are only text to the store here; the tests that use this helper create no files. The
// last number is 81920, ten times 8192, in step with the ten pages in storeLog's text.
int newTask(const Store &store, int tasklistid, const QString &filename)
{
    return addTask(store, tasklistid, filename, 0, 0, 8192, 8192 * 10).id;
}

// A failing QVERIFY returns from this helper only: the test is marked as failed but goes on after
// the call.
void storeLog(const Store &store, int taskid, int tasklistid)
{
    TaskLogRecord log;
    log.taskid = taskid;
    log.tasklistid = tasklistid;
    // historyFiltersByHost searches for "Marked Corrupt", which has to occur in this text.
    log.content = "Total Pages Examined         : 10\nTotal Pages Marked Corrupt   : 0\n";
    // The begin comes from the test's clock, so logs stored without moving it in between share one
    // begin time.
    log.begintime = Clock::current();
    log.endtime = log.begintime.addSecs(1);
    log.duration = 1000;
    QVERIFY(storeTaskLog(store, log));
}

} // namespace

// Each test has a store of its own, through a CoreEnv or a QueueFixture. Hosts and services are
// plain names passed to the calls, so one process can play several machines. Claims and marks grow
// old through passTime and not by waiting, which keeps the tests of lapsed services quick.
class TestFleet : public QObject {
    Q_OBJECT

private slots:
    void upgradeGivesEveryTasklistNoHost();
    void hostDecidesWhatRunsHere_data();
    void hostDecidesWhatRunsHere();
    void historyFiltersByHost();
    void requestIsClaimedByItsHostOnce();
    void abandonedRequestIsTakenOver();
    void twoServicesClaimEachRequestOnce();
    void requestedRunIsCarriedOutAndEnds();
    void requestOfAnotherHostsTaskIsEndedUnrun_data();
    void requestOfAnotherHostsTaskIsEndedUnrun();
    void requestWithoutServiceIsShownStaleAndRemovable();
    void liveServiceOfAHostIsKnown_data();
    void liveServiceOfAHostIsKnown();
    void twoServicesOfOneHostAreToldAndShown();
};

void TestFleet::upgradeGivesEveryTasklistNoHost()
{
    CoreEnv env;
    {
        // The block closes the store before its schema is taken back; opening it again below is
        // what runs the upgrade.
        Store store;
        store.open(env.storePath());
        addTasklist(store, QStringLiteral("before"), QString());
    }
    // A store as version 6 left it.
    undoVersion7(env.storePath());

    Store store;
    store.open(env.storePath());
    // The upgrade has to go all the way to the current version and not stop at 7. The tasklist
    // survives with an empty host, and the tables for requests and services can be read and are
    // empty.
    QCOMPARE(store.version(), SchemaPlan::current().version);
    const QList<TasklistRow> rows = loadTasklists(store);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().host, QString());
    QVERIFY(loadRunRequests(store).isEmpty());
    QVERIFY(loadServicesAlive(store).isEmpty());
}

void TestFleet::hostDecidesWhatRunsHere_data()
{
    QTest::addColumn<QString>("tasklistHost");
    QTest::addColumn<bool>("runsOnSqlite");
    QTest::addColumn<bool>("runsOnPostgres");
    // The program runs as host "db01".
    QTest::newRow("own host") << "db01" << true << true;
    QTest::newRow("another host") << "db02" << false << false;
    // Without a host, a tasklist belongs to the machine of an SQLite store. On PostgreSQL, which
    // several hosts share, it runs nowhere until a host is named.
    QTest::newRow("no host") << "" << true << false;
    // Host names are compared exactly, so DB01 is another host than db01.
    QTest::newRow("host differing in case") << "DB01" << false << false;
}

void TestFleet::hostDecidesWhatRunsHere()
{
    QFETCH(QString, tasklistHost);
    QFETCH(bool, runsOnSqlite);
    QFETCH(bool, runsOnPostgres);
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    const int id = addTasklist(store, QStringLiteral("L"), QString(), tasklistHost).id;
    // Without a schedule the tasklist would not be among the scheduled ones, whatever its host,
    // and the count below would say nothing about hosts.
    QVERIFY(setTasklistSchedule(store, id, QStringLiteral("1111111000000000000000000000000000000000")));
    QCOMPARE(findTasklist(store, id)->host, tasklistHost);

    const bool expected = store.isPostgres() ? runsOnPostgres : runsOnSqlite;
    QCOMPARE(tasklistRunsOn(store, tasklistHost, QStringLiteral("db01")), expected);
    QCOMPARE(loadScheduledTasklists(store, QStringLiteral("db01")).size(), expected ? 1 : 0);

    // Moving it to another host moves its schedule there.
    updateTasklist(store, id, QStringLiteral("L"), QString(), QStringLiteral("db01"));
    // From here on the result is the same for each row and on both kinds of store, as the tasklist
    // now names db01. In the row that started on db02, that host must have lost it.
    QCOMPARE(loadScheduledTasklists(store, QStringLiteral("db01")).size(), 1);
    QCOMPARE(loadScheduledTasklists(store, QStringLiteral("db02")).size(), 0);
}

void TestFleet::historyFiltersByHost()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    const int here = addTasklist(store, QStringLiteral("here"), QString()).id;
    const int db01 = addTasklist(store, QStringLiteral("db01 files"), QString(), QStringLiteral("db01")).id;
    const int db02 = addTasklist(store, QStringLiteral("db02 files"), QString(), QStringLiteral("db02")).id;
    for (const int tasklist : {here, db01, db02, db01}) {
        storeLog(store, newTask(store, tasklist, QStringLiteral("/u01/f%1.dbf").arg(tasklist)), tasklist);
        // A second between the logs gives each its own begin time, so the order in which the
        // history lists them is certain.
        env.clock.advance(1000);
    }
    // Each host is listed once, although db01 has two logs, and the empty name stands for
    // tasklists without a host.
    QCOMPARE(loadTasklistHosts(store), (QStringList{QString(), QStringLiteral("db01"), QStringLiteral("db02")}));

    // The optional host tells two cases apart: nullopt sets no filter, while an empty name asks
    // for the logs of tasklists without a host. The chunk of 100 rows holds all four logs at once.
    auto hostsShown = [&store](const std::optional<QString> &host, const QString &text) {
        HistoryFilter filter;
        filter.host = host;
        filter.text = text;
        QStringList hosts;
        for (const HistoryRow &row : readHistoryChunk(store, filter, std::nullopt, 100).rows)
            hosts << row.host;
        return hosts;
    };
    // The newest log comes first. They were stored as no host, db01, db02, db01, so they are read
    // back as db01, db02, db01 and no host.
    QCOMPARE(hostsShown(std::nullopt, QString()),
             (QStringList{QStringLiteral("db01"), QStringLiteral("db02"), QStringLiteral("db01"), QString()}));
    QCOMPARE(hostsShown(QStringLiteral("db01"), QString()),
             (QStringList{QStringLiteral("db01"), QStringLiteral("db01")}));
    QCOMPARE(hostsShown(QString(), QString()), QStringList{QString()});
    // With a text to find too, on the path that reads the logs.
    QCOMPARE(hostsShown(QStringLiteral("db02"), QStringLiteral("Marked Corrupt")), QStringList{QStringLiteral("db02")});
    QCOMPARE(hostsShown(QStringLiteral("nowhere"), QString()), QStringList());
}

void TestFleet::requestIsClaimedByItsHostOnce()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    const int tasklist = addTasklist(store, QStringLiteral("db02 files"), QString(), QStringLiteral("db02")).id;
    const int task = newTask(store, tasklist, QStringLiteral("/u02/users01.dbf"));
    // A request is a pair of task and tasklist, addressed to a host; the ids of the new requests
    // are returned.
    const QList<qint64> ids = requestRuns(store, {{task, tasklist}}, QStringLiteral("db02"), nowMs());
    // A host nobody serves: its request waits, and is never lost or claimed elsewhere.
    requestRuns(store, {{task, tasklist}}, QStringLiteral("no-such-host.invalid"), nowMs());
    QCOMPARE(ids.size(), 1);

    QVERIFY(claimRunRequests(store, QStringLiteral("db01"), QStringLiteral("s1"), nowMs()).isEmpty());
    const QList<RunRequest> claimed = claimRunRequests(store, QStringLiteral("db02"), QStringLiteral("s2"), nowMs());
    // Two requests for the same task are waiting, but only the one addressed to db02 is handed
    // out.
    QCOMPARE(claimed.size(), 1);
    QCOMPARE(claimed.first().id, ids.first());
    QCOMPARE(claimed.first().taskid, task);
    QCOMPARE(claimed.first().state, RunRequestState::Claimed);
    // A claim that is still fresh keeps out other services of the same host too, not just other
    // hosts.
    QVERIFY(claimRunRequests(store, QStringLiteral("db02"), QStringLiteral("s3"), nowMs()).isEmpty());

    // Reporting progress is what moves a request from Claimed to Running; the test makes no
    // separate call for it.
    setRunRequestProgress(store, ids.first(), 40, nowMs());
    QList<RunRequest> all = loadRunRequests(store);
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.at(0).state, RunRequestState::Running);
    QCOMPARE(all.at(0).progress, 40);
    QCOMPARE(all.at(1).state, RunRequestState::Waiting);
    QCOMPARE(all.at(1).host, QStringLiteral("no-such-host.invalid"));

    // The 7 is the id of the log. No such log exists in this store, so the request keeps the
    // number as given.
    endRunRequest(store, ids.first(), 7, QString(), nowMs());
    all = loadRunRequests(store);
    QCOMPARE(all.at(0).state, RunRequestState::Ended);
    QCOMPARE(all.at(0).logid, 7);
    // An ended request is not claimed again.
    QVERIFY(claimRunRequests(store, QStringLiteral("db02"), QStringLiteral("s3"), nowMs()).isEmpty());
}

void TestFleet::abandonedRequestIsTakenOver()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    // The store holds no task 1 and no tasklist 1. A request can be made and claimed without them,
    // which is enough to test the claims.
    const qint64 id = requestRuns(store, {{1, 1}}, QStringLiteral("db02"), nowMs()).first();
    QCOMPARE(claimRunRequests(store, QStringLiteral("db02"), QStringLiteral("gone"), nowMs()).size(), 1);
    // Renewed by its service's mark of life, it stays with it.
    passTime(env, ServiceGoneAfterMs - 60000);
    // The mark renews the claims of the service too. Both waits add up to twice ServiceGoneAfterMs
    // less 120 seconds since the claim, but only ServiceGoneAfterMs less 60 seconds since this
    // mark, so "next" gets nothing.
    markServiceAlive(store, QStringLiteral("db02"), QStringLiteral("gone"), nowMs());
    passTime(env, ServiceGoneAfterMs - 60000);
    QVERIFY(claimRunRequests(store, QStringLiteral("db02"), QStringLiteral("next"), nowMs()).isEmpty());
    // Not renewed for longer, its service is gone: the next one takes it.
    passTime(env, 120000);
    // Another 120 seconds make it ServiceGoneAfterMs plus 60 seconds since the last mark, so the
    // claim has lapsed. The request keeps its id when it changes hands.
    const QList<RunRequest> taken = claimRunRequests(store, QStringLiteral("db02"), QStringLiteral("next"), nowMs());
    QCOMPARE(taken.size(), 1);
    QCOMPARE(taken.first().id, id);
    // Handed back at the service's end, it waits again.
    returnRunRequests(store, {id});
    QCOMPARE(loadRunRequests(store).first().state, RunRequestState::Waiting);
    // One renewed ahead of the store's clock beyond the clocks' skew would
    // never lapse: it is taken at once.
    execSql(env.storePath(), QStringLiteral("UPDATE runrequest SET state = 1, claimedby = 'forged', progress = -1, "
                                            "updatedat = 32503680000000"));
    QCOMPARE(claimRunRequests(store, QStringLiteral("db02"), QStringLiteral("next"), nowMs()).size(), 1);
}

void TestFleet::twoServicesClaimEachRequestOnce()
{
    CoreEnv env;
    constexpr int Requests = 60;
    {
        // The requests are written and this connection is closed before the two services open
        // theirs.
        Store store;
        store.open(env.storePath());
        QList<std::pair<int, int>> keys;
        for (int i = 1; i <= Requests; ++i)
            keys.append({i, 1});
        requestRuns(store, keys, QStringLiteral("db02"), nowMs());
    }
    // Two services of one host, each on its own connection, claiming one
    // request at a time as fast as they can.
    const QString address = env.storePath();
    const qint64 now = nowMs();
    // The gate holds both threads until each has been started. Without it, the first could empty
    // the list before the second begins.
    std::atomic<bool> go{false};
    QList<qint64> claimed[2];
    QString failures[2];
    std::unique_ptr<QThread> threads[2];
    for (int t = 0; t < 2; ++t) {
        // The index is captured by value, as the loop changes it while the first thread runs. The
        // rest is captured by reference and has to outlive the threads.
        threads[t].reset(QThread::create([&, t] {
            try {
                // A Qt SQL connection may be used only in the thread that made it, so each thread
                // opens its own store.
                Store store;
                store.open(address);
                while (!go) {
                }
                // The limit of 1 in each claim makes the two services meet as often as possible.
                // An empty answer means that no request is left, and it ends the loop.
                for (;;) {
                    const QList<RunRequest> got =
                        claimRunRequests(store, QStringLiteral("db02"), QStringLiteral("service%1").arg(t), now, 1);
                    if (got.isEmpty())
                        break;
                    // Each thread writes only to its own list, and the main thread reads the lists
                    // after wait(), so no lock is needed.
                    for (const RunRequest &request : got)
                        claimed[t] << request.id;
                }
            } catch (const std::exception &error) {
                // An exception that left the thread would end the whole program. Its text is kept
                // instead, and the main thread compares it with an empty one.
                failures[t] = QString::fromUtf8(error.what());
            }
        }));
        threads[t]->start();
    }
    go = true;
    for (auto &thread : threads)
        QVERIFY(thread->wait(120000));
    QCOMPARE(failures[0], QString());
    QCOMPARE(failures[1], QString());
    QSet<qint64> all;
    // A request that both services got is found while the second list is compared with the first;
    // one that neither got leaves the set below 60.
    for (const auto &ids : claimed) {
        for (const qint64 id : ids)
            QVERIFY2(!all.contains(id), qPrintable(QStringLiteral("request %1 claimed twice").arg(id)));
        all.unite(QSet<qint64>(ids.cbegin(), ids.cend()));
    }
    QCOMPARE(all.size(), Requests);
}

void TestFleet::requestedRunIsCarriedOutAndEnds()
{
    QueueFixture f;
    const QString file = f.datafile(QStringLiteral("users01.dbf"), 64);
    f.addTasklist(5, QStringLiteral("db02 files"));
    // The fixture's call takes only an id and a name, so the host is set by an update. Without it
    // the service of db02 might refuse the run.
    updateTasklist(f.store, 5, QStringLiteral("db02 files"), QString(), QStringLiteral("db02"));
    const TTaskRec task = f.addTask(5, 1, file);

    // The window and the service, each on a connection of its own.
    Store windowStore;
    windowStore.open(f.env.storePath());
    RemoteRuns window(windowStore);
    // The spy has to exist before the poll that sees the end, since it records only signals sent
    // after it was made.
    QSignalSpy ended(&window, &RemoteRuns::logsChanged);
    window.request({task}, QStringLiteral("db02"));
    QCOMPARE(window.count(), 1);
    QCOMPARE(RemoteRuns::statusText(window.at(0)), QStringLiteral("waiting on db02"));
    QCOMPARE(window.at(0).task.filename, file);
    QVERIFY(window.canRemove(0));

    // Another host's service leaves it alone.
    RunQueue otherQueue(f.store, f.settings);
    RunRequestServer other(f.store, otherQueue, QStringLiteral("db01"));
    // This poll must take nothing. If it claimed the request, the service of db02 below would find
    // none to run.
    other.poll();
    QCOMPARE(otherQueue.count(), 0);

    RunRequestServer service(f.store, f.queue, QStringLiteral("db02"));
    // One poll claims the request and puts its task into the queue; openCount tells how many such
    // runs have not ended yet.
    service.poll();
    QCOMPARE(service.openCount(), 1);
    // The run's report comes once the check is over. By then the service must have stored the log
    // and closed the request, which brings openCount back to 0.
    QVERIFY(f.waitForReports(1));
    QVERIFY(f.reports.first().logStored);
    QCOMPARE(service.openCount(), 0);

    // The window learns of the end only by polling. It then drops the run from its list and sends
    // logsChanged with the task's id, 1, and the tasklist's id, 5.
    window.poll();
    QCOMPARE(window.count(), 0);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().at(0).toInt(), 1);
    QCOMPARE(ended.first().at(1).toInt(), 5);
    QCOMPARE(f.logContents().size(), 1);
    // The window that saw the end removed the request; the log stays.
    QVERIFY(loadRunRequests(f.store).isEmpty());
    // The service's poll also leaves its host's sign of life, though the test never marks it
    // directly.
    QVERIFY(loadServicesAlive(f.store).contains(QStringLiteral("db02")));
}

void TestFleet::requestOfAnotherHostsTaskIsEndedUnrun_data()
{
    QTest::addColumn<QString>("tasklistHost");
    QTest::addColumn<bool>("runsOnSqlite");
    QTest::addColumn<QString>("reason");
    QTest::newRow("another host's tasklist")
        << "db01" << false << "the tasklist \"db01 files\" belongs to host db01, not to db02";
    QTest::newRow("a tasklist without a host") << "" << true << "the tasklist \"db01 files\" names no host";
}

// The request is addressed to db02, but the host of the tasklist decides. The service has to look
// that up itself, as a row in the store may ask for any task.
void TestFleet::requestOfAnotherHostsTaskIsEndedUnrun()
{
    QFETCH(QString, tasklistHost);
    QFETCH(bool, runsOnSqlite);
    QFETCH(QString, reason);
    QueueFixture f;
    const QString file = f.datafile(QStringLiteral("shadow"), 16);
    f.addTasklist(5, QStringLiteral("db01 files"));
    updateTasklist(f.store, 5, QStringLiteral("db01 files"), QString(), tasklistHost);
    f.addTask(5, 1, file);
    // Whoever may write the store asks db02's service for a run of the task.
    const qint64 id = requestRuns(f.store, {{1, 5}}, QStringLiteral("db02"), nowMs()).first();

    RunRequestServer service(f.store, f.queue, QStringLiteral("db02"));
    QSignalSpy notes(&service, &RunRequestServer::note);
    service.poll();
    // Only the row without a host on SQLite gets here, and its run is carried out as usual. The
    // rest of the test is about refusals, hence the early return.
    if (runsOnSqlite && !f.store.isPostgres()) {
        // A store of one machine: a tasklist without a host is this machine's.
        QCOMPARE(f.queue.count(), 1);
        QVERIFY(f.waitForReports(1));
        return;
    }
    // The refusal comes before the queue: nothing is started, and the service has no open run to
    // follow.
    QCOMPARE(f.queue.count(), 0);
    QCOMPARE(service.openCount(), 0);
    const RunRequest ended = loadRunRequests(f.store).first();
    QCOMPARE(ended.id, id);
    // A refused request is ended and not left waiting, or each poll would meet it again. A logid
    // of 0 says that there is no log, and the message tells the requester why.
    QCOMPARE(ended.state, RunRequestState::Ended);
    QCOMPARE(ended.logid, 0);
    QVERIFY2(ended.message.startsWith(reason), qPrintable(ended.message));
    // The service reports the refusal once, with the file and the same message that the request
    // carries.
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first().first().toString(),
             QStringLiteral("a run of %1 asked for this host was refused: %2").arg(file, ended.message));
    QVERIFY(f.logContents().isEmpty());
}

void TestFleet::requestWithoutServiceIsShownStaleAndRemovable()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    const int tasklist = addTasklist(store, QStringLiteral("far"), QString(), QStringLiteral("db09")).id;
    const int task = newTask(store, tasklist, QStringLiteral("/u09/system01.dbf"));
    const int served = addTasklist(store, QStringLiteral("near"), QString(), QStringLiteral("db03")).id;
    const int servedTask = newTask(store, served, QStringLiteral("/u03/system01.dbf"));

    RemoteRuns window(store);
    window.request({TTaskRec{QStringLiteral("/u09/system01.dbf"), 0, 0, 0, 8192, task, tasklist}},
                   QStringLiteral("db09"));
    window.request({TTaskRec{QStringLiteral("/u03/system01.dbf"), 0, 0, 0, 8192, servedTask, served}},
                   QStringLiteral("db03"));
    passTime(env, 4 * 60 * 1000);
    markServiceAlive(store, QStringLiteral("db03"), QStringLiteral("s"), nowMs());
    // The request to db09 is now 6 minutes and 5 seconds old with no sign of life, hence "6
    // minutes". The mark of db03 was set after 4 minutes and is only 2 minutes and 5 seconds old,
    // so its equally old request is not stale.
    passTime(env, 2 * 60 * 1000 + 5000);
    window.poll();
    QCOMPARE(window.count(), 2);
    QVERIFY(window.at(0).stale);
    QCOMPARE(RemoteRuns::statusText(window.at(0)), QStringLiteral("no service on db09 for 6 minutes"));
    QVERIFY(!window.at(1).stale);
    QCOMPARE(RemoteRuns::statusText(window.at(1)), QStringLiteral("waiting on db03"));
    // A sign of life dated far ahead of the store's clock is none.
    execSql(env.storePath(),
            QStringLiteral("INSERT INTO hostservice (host, seenat, pid) VALUES ('db09', 32503680000000, 4711)"));
    window.poll();
    QVERIFY(window.at(0).stale);

    // Claimed by db03's service, it waits there until the check starts, and
    // may no longer be taken back...
    const QList<RunRequest> claimed = claimRunRequests(store, QStringLiteral("db03"), QStringLiteral("s"), nowMs());
    QCOMPARE(claimed.size(), 1);
    window.poll();
    QCOMPARE(RemoteRuns::statusText(window.at(1)), QStringLiteral("waiting on db03"));
    QCOMPARE(RemoteRuns::percentText(window.at(1)), QString());
    // The status still says waiting, but a claimed request belongs to the service, which may start
    // it at any moment.
    QVERIFY(!window.canRemove(1));
    // A progress of 0 already counts as running and shows as "0%", whereas the claimed request had
    // no percentage at all.
    setRunRequestProgress(store, claimed.first().id, 0, nowMs());
    window.poll();
    QCOMPARE(RemoteRuns::statusText(window.at(1)), QStringLiteral("running on db03"));
    QCOMPARE(RemoteRuns::percentText(window.at(1)), QStringLiteral("0%"));
    QVERIFY(!window.canRemove(1));
    // ...while the stale one may.
    QVERIFY(window.canRemove(0));
    window.remove(0);
    // Removing the run takes it out of the store as well as the window's list, and the request to
    // db03 stays.
    QCOMPARE(window.count(), 1);
    QCOMPARE(loadRunRequests(store).size(), 1);
    QCOMPARE(loadRunRequests(store).first().host, QStringLiteral("db03"));
}

// Whether a second service of a host would start beside a live one: by the
// last mark of the host's row, read by the store's clock.
void TestFleet::liveServiceOfAHostIsKnown_data()
{
    QTest::addColumn<QString>("owner"); // empty: no row; "-": stopped
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("pid");  // "dead", "running", or "own": this program's
    QTest::addColumn<qint64>("ageMs"); // of its mark; below 0 dated ahead
    QTest::addColumn<bool>("alive");
    const QString here = thisHostName();
    const QString elsewhere = QStringLiteral("db01b");
    const QString own = QStringLiteral("own");
    // Qt Test checks the type of each value against its column, so the ages are written as
    // qint64(0) and not as a plain 0, which is an int.
    QTest::newRow("none") << QString() << QString() << own << qint64(0) << false;
    // The pid says nothing about another machine, so only the age of the mark counts there. This
    // program's own pid is alive here, while the same pid on this host is not.
    QTest::newRow("elsewhere, a minute ago") << "a" << elsewhere << own << qint64(60000) << true;
    QTest::newRow("elsewhere, before it counts as gone")
        << "a" << elsewhere << own << ServiceGoneAfterMs - 60000 << true;
    // The limit itself already counts as gone; the row above stays a minute below it.
    QTest::newRow("elsewhere, gone") << "a" << elsewhere << own << ServiceGoneAfterMs << false;
    QTest::newRow("dated ahead beyond the skew") << "a" << elsewhere << own << -(ClockSkewAllowedMs + 60000) << false;
    QTest::newRow("stopped") << "-" << elsewhere << own << qint64(1000) << false;
    // On this host the pid is looked up as well, so a mark only a second old counts only if its
    // process still runs.
    QTest::newRow("here, its pid runs") << "a" << here << "running" << qint64(1000) << true;
    QTest::newRow("here, its pid ended") << "a" << here << "dead" << qint64(1000) << false;
    // A pid of an earlier boot that this program has now.
    QTest::newRow("here, this program's pid") << "a" << here << own << qint64(1000) << false;
}

void TestFleet::liveServiceOfAHostIsKnown()
{
    QFETCH(QString, owner);
    QFETCH(QString, machine);
    QFETCH(QString, pid);
    QFETCH(qint64, ageMs);
    QFETCH(bool, alive);
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    // A process that ends at once, or when its input does.
    QProcess other;
    // The shell's "read x" waits for a line that never comes and so stays alive until its input is
    // closed. With "exit 0" it ends at once.
    other.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), pid == QLatin1String("dead") ? QStringLiteral("exit 0") : QStringLiteral("read x")});
    QVERIFY(other.waitForStarted());
    // The pid has to be read before waitForFinished, as QProcess gives 0 once the process has
    // ended.
    const qint64 markedPid = pid == QLatin1String("own") ? QCoreApplication::applicationPid() : other.processId();
    // Waiting makes sure that the process is really gone, so that its pid no longer names a
    // running one when liveService looks.
    if (pid == QLatin1String("dead"))
        QVERIFY(other.waitForFinished());
    // Closing the input ends the waiting shell. The guard does this also when a failed check
    // returns early.
    const auto end = qScopeGuard([&other] {
        other.closeWriteChannel();
        other.waitForFinished();
    });
    if (!owner.isEmpty()) {
        ServiceMark mark{QStringLiteral("db01"), owner, 0, machine, 0, 0};
        QVERIFY(!markServiceAlive(store, mark, nowMs()));
        passTime(env, ageMs);
        // markServiceAlive records this program's own pid, so the pid of the row under test is
        // written over it afterwards.
        execSql(env.storePath(), QStringLiteral("UPDATE hostservice SET pid = %1").arg(markedPid));
        if (owner == QLatin1String("-"))
            markServiceStopped(store, mark);
    }
    const std::optional<ServiceMark> found = liveService(store, QStringLiteral("db01"), nowMs());
    QCOMPARE(found.has_value(), alive);
    if (alive) {
        QCOMPARE(found->machine, machine);
        QCOMPARE(found->pid, markedPid);
        QVERIFY2(
            serviceMarkText(*found).startsWith(QStringLiteral("pid %1 on %2, started ").arg(markedPid).arg(machine)),
            qPrintable(serviceMarkText(*found)));
    }
    // Only db01 can have a mark here, so db02 must have no live service in any row.
    QVERIFY(!liveService(store, QStringLiteral("db02"), nowMs()));
}

// Two services started for one host overwrite each other's mark: each says
// so, the row keeps the clash for the Overview, and it lapses once one stops.
void TestFleet::twoServicesOfOneHostAreToldAndShown()
{
    CoreEnv env;
    {
        Store store;
        store.open(env.storePath());
        addTasklist(store, QStringLiteral("db01 files"), QString(), QStringLiteral("db01"));
        addTasklist(store, QStringLiteral("db02 files"), QString(), QStringLiteral("db02"));
        // This form of the call takes only names and the time. The row it leaves is then taken
        // back to the form of version 8.
        markServiceAlive(store, QStringLiteral("db02"), QStringLiteral("old"), nowMs());
    }
    // A store of version 8 keeps its rows; its marks name no service.
    undoVersion9(env.storePath());
    Store store;
    store.open(env.storePath());
    QCOMPARE(store.version(), SchemaPlan::current().version);
    // After the upgrade the old mark is still a sign of life for its host, but it names no
    // service, so liveService cannot return one.
    QVERIFY(loadServicesAlive(store).contains(QStringLiteral("db02")));
    QVERIFY(!liveService(store, QStringLiteral("db02"), nowMs()));

    // Both marks begin with a start time of 0. The first call of markServiceAlive fills it in,
    // which is why the marks are not const.
    ServiceMark first{QStringLiteral("db01"), QStringLiteral("first"), 0, QStringLiteral("db01a"), 0, 0};
    ServiceMark second{QStringLiteral("db01"), QStringLiteral("second"), 0, QStringLiteral("db01b"), 0, 0};
    QVERIFY(!markServiceAlive(store, first, nowMs()));
    const qint64 firstStarted = first.startedAtMs;
    QVERIFY(firstStarted > 0);
    passTime(env, 30000);
    // The call returns the live mark of another service that it replaces. The second service
    // therefore learns of the first at once, and the first learns of the second only when it
    // renews its own mark.
    std::optional<ServiceMark> other = markServiceAlive(store, second, nowMs());
    QVERIFY(other);
    QCOMPARE(other->owner, QStringLiteral("first"));
    QCOMPARE(other->machine, QStringLiteral("db01a"));
    QCOMPARE(other->startedAtMs, firstStarted);
    passTime(env, 30000);
    other = markServiceAlive(store, first, nowMs());
    QVERIFY(other);
    QCOMPARE(other->owner, QStringLiteral("second"));
    // A renewal keeps the start, whoever wrote the row between.
    QCOMPARE(first.startedAtMs, firstStarted);

    // The two services have each noticed the other, but that makes one clash for the host and not
    // two.
    const QList<ServiceClash> clashes = loadServiceClashes(store, nowMs());
    QCOMPARE(clashes.size(), 1);
    const QString text = serviceClashText(clashes.first());
    // Both marks carry this program's pid, as one process plays both services; the machine names
    // tell them apart in the text.
    QVERIFY2(text.startsWith(QStringLiteral("2 services run for host db01 at once: pid %1 on db01a, started ")
                                 .arg(QCoreApplication::applicationPid())),
             qPrintable(text));
    QVERIFY2(text.contains(QLatin1String(", and pid ")) && text.contains(QLatin1String(" on db01b, started ")),
             qPrintable(text));
    // The Overview shows it on the host's tasklists only.
    for (const TasklistSummary &summary : readTasklistSummaries(store))
        QCOMPARE(summary.serviceClash, summary.host == QLatin1String("db01") ? text : QString());

    // One stops; the other's renewals find nobody; the clash lapses.
    markServiceStopped(store, first);
    // The first service wrote the row last, so its stop leaves the host without a live service
    // until the second renews its mark.
    QVERIFY(!liveService(store, QStringLiteral("db01"), nowMs()));
    QVERIFY(!markServiceAlive(store, second, nowMs()));
    // The clash outlasts the stop for a while, so that the Overview can still show it. It lapses
    // after ServiceGoneAfterMs in which no service met another.
    QCOMPARE(loadServiceClashes(store, nowMs()).size(), 1);
    passTime(env, ServiceGoneAfterMs);
    // The mark of the second service has aged as well, so it is renewed first. The renewal finds
    // nobody and must not bring the clash back.
    QVERIFY(!markServiceAlive(store, second, nowMs()));
    QVERIFY(loadServiceClashes(store, nowMs()).isEmpty());
}

QTEST_GUILESS_MAIN(TestFleet)
#include "test_fleet.moc"
