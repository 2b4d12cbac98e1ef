// The outbox: a log the store refuses waits on this machine and reaches the
// store once, with its own times, and the claims its queue left behind are
// released when the store is back; on both backends.
#include "core/common/datetimetext.h"
#include "core/outbox/outagetext.h"
#include "core/outbox/outbox.h"
#include "core/store/claims.h"
#include "support/core/queuefixture.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

namespace {

// The store refuses new logs and the release of claims, as one whose rights
// to write were revoked does; or takes them again.
void refuseWrites(const Store &store, bool refuse)
{
    if (store.isPostgres()) {
        if (refuse) {
            store.execute(QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                         "RAISE EXCEPTION 'permission denied for table %', TG_TABLE_NAME; END $$"));
            store.execute(QStringLiteral(
                "CREATE TRIGGER refuse BEFORE INSERT ON tasklog FOR EACH ROW EXECUTE FUNCTION refuse()"));
            store.execute(QStringLiteral(
                "CREATE TRIGGER refuse BEFORE DELETE ON taskclaim FOR EACH ROW EXECUTE FUNCTION refuse()"));
        } else {
            store.execute(QStringLiteral("DROP TRIGGER refuse ON tasklog"));
            store.execute(QStringLiteral("DROP TRIGGER refuse ON taskclaim"));
            store.execute(QStringLiteral("DROP FUNCTION refuse()"));
        }
        return;
    }
    if (refuse) {
        store.execute(QStringLiteral("CREATE TRIGGER refuselog BEFORE INSERT ON tasklog BEGIN "
                                     "SELECT RAISE(ABORT, 'attempt to write a readonly database'); END"));
        store.execute(QStringLiteral("CREATE TRIGGER refuseclaim BEFORE DELETE ON taskclaim BEGIN "
                                     "SELECT RAISE(ABORT, 'attempt to write a readonly database'); END"));
    } else {
        store.execute(QStringLiteral("DROP TRIGGER refuselog"));
        store.execute(QStringLiteral("DROP TRIGGER refuseclaim"));
    }
}

QList<QVariantList> rows(const Store &store, const QString &sql)
{
    QSqlQuery query = store.prepare(sql);
    Store::exec(query);
    QList<QVariantList> result;
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < query.record().count(); ++i)
            row << query.value(i);
        result << row;
    }
    return result;
}

qint64 claimedAt(const Store &store, int taskid)
{
    const QList<QVariantList> found =
        rows(store, QStringLiteral("SELECT claimedat FROM taskclaim WHERE taskid = %1").arg(taskid));
    return found.isEmpty() ? -1 : found.first().first().toLongLong();
}

// The pid of a process that has ended.
qint64 endedPid()
{
    QProcess gone;
    gone.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")});
    gone.waitForFinished();
    return gone.processId();
}

// Writes into an outbox behind its back, as a program that was killed left it.
void rawOutbox(const QString &path, const QStringList &statements)
{
    const QString name = QStringLiteral("raw-outbox");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

class TestOutbox : public QObject {
    Q_OBJECT

private slots:
    void refusedLogWaitsAndIsDeliveredOnce();
    void cutOffDeliveriesAndTracesAreStoredOnce();
    void claimsLeftBehindAreReleased();
    void logsOfAnOlderOutboxAreKept();
    void reachableAgainLine_data();
    void reachableAgainLine();
};

// A check finds corruption while the store refuses its log: the log waits in
// the outbox (its run told so), stays while the store still refuses, and is
// then stored once, with the times of its run rather than those of the
// delivery.
void TestOutbox::refusedLogWaitsAndIsDeliveredOnce()
{
    QueueFixture f;
    f.addTasklist(1);
    const TTaskRec task = f.addTask(1, 1, f.datafile(QStringLiteral("users01.dbf"), 20, {"--corrupt", "3,7"}));
    refuseWrites(f.store, true);
    QSignalSpy failures(&f.queue, &RunQueue::storeFailed);
    QSignalSpy delivered(&f.queue, &RunQueue::delivered);
    f.queue.enqueue(task);
    f.queue.dispatch();
    QVERIFY(f.waitForReports(1));
    const RunReport report = f.reports.first();
    QVERIFY(!report.logStored);
    QVERIFY(report.logWaiting);
    QCOMPARE(report.verdict.kind(), Verdict::Kind::Corrupt);
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().first().toString().contains(QStringLiteral("waits in")),
             qPrintable(failures.first().first().toString()));
    QCOMPARE(f.queue.waiting().count, 1);
    QCOMPARE(f.queue.waiting().since, report.log.endtime);
    QVERIFY(f.logContents().isEmpty());

    // Still refused: it stays.
    f.queue.deliverWaiting();
    QTRY_COMPARE(delivered.size(), 1);
    QCOMPARE(delivered.at(0).at(0).toInt(), 0);
    QVERIFY(!delivered.at(0).at(1).toString().isEmpty());
    QCOMPARE(f.queue.waiting().count, 1);

    f.env.clock.advance(3600 * 1000);
    refuseWrites(f.store, false);
    f.queue.deliverWaiting();
    QTRY_COMPARE(delivered.size(), 2);
    QCOMPARE(delivered.at(1).at(0).toInt(), 1);
    QCOMPARE(f.queue.waiting().count, 0);
    const QList<QVariantList> stored =
        rows(f.store, QStringLiteral("SELECT begintime, endtime, verdict, badpages, filesize FROM tasklog"));
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first(),
             (QVariantList{toStoreTime(report.log.begintime), toStoreTime(report.log.endtime), 2, 2, task.filesize}));
    QVERIFY(f.logContents().first().contains("Page 3 is marked corrupt"));

    f.queue.deliverWaiting();
    QTRY_COMPARE(delivered.size(), 3);
    QCOMPARE(delivered.at(2).at(0).toInt(), 0);
    QCOMPARE(f.logContents().size(), 1);
    QCOMPARE(rows(f.store, QStringLiteral("SELECT count(*) FROM taskclaim")).first().first().toInt(), 0);
}

// What a killed program leaves in the outbox: a log whose delivery reached
// the store but was not taken out of the outbox, the traces of checks under
// way (one of them followed by a later check that was stored), and a log for
// another store. Each goes where it belongs once, and only once.
void TestOutbox::cutOffDeliveriesAndTracesAreStoredOnce()
{
    QueueFixture f;
    f.addTasklist(1);
    for (int id = 1; id <= 3; ++id)
        f.addTask(1, id, f.datafile(QStringLiteral("f%1.dbf").arg(id), 10));
    const QString path = f.queue.outboxPath();
    const QString store = Outbox::storeKey(f.store.path());
    const QDateTime begun = f.env.clock.now().addSecs(-600);
    {
        Outbox box(path);
        box.open();
        TaskLogRecord log{1, 1, QByteArray("DBVERIFY - Verification complete\n"), begun, begun.addSecs(60), 60000};
        const QString id = Outbox::newDeliveryId();
        box.addLog(store, log, QStringLiteral("f1.dbf"), id);
        QCOMPARE(deliverTaskLog(f.store, log, id), DeliveryOutcome::Stored);
        box.addLog(QStringLiteral("/elsewhere/kestrix.db"), log, QStringLiteral("f1.dbf"), Outbox::newDeliveryId());
    }
    // Task 2 was checked again after its check was cut off, and that later log is in.
    QVERIFY(storeTaskLog(f.store, TaskLogRecord{2, 1, QByteArray("later"), begun.addSecs(120), begun.addSecs(180), 0}));
    const qint64 pid = endedPid();
    rawOutbox(path,
              {QStringLiteral("INSERT INTO outowner (owner, store, pid, service) VALUES ('gone', '%1', %2, 'db01')")
                   .arg(store)
                   .arg(pid),
               QStringLiteral("INSERT INTO outrow VALUES ('gone', 2, 1, 'f2.dbf', '%1')").arg(toStoreTime(begun)),
               QStringLiteral("INSERT INTO outrow VALUES ('gone', 3, 1, 'f3.dbf', '%1')").arg(toStoreTime(begun)),
               QStringLiteral("INSERT INTO outrow VALUES ('gone', 1, 1, 'f1.dbf', NULL)")});

    // A program that is not that host's service leaves a service's rows alone.
    {
        Outbox other(path);
        other.open();
        QCOMPARE(other.recover(store).running.size(), 0);
    }
    RunQueue service(f.store, f.settings);
    service.setServiceHost(QStringLiteral("db01"));
    QSignalSpy delivered(&service, &RunQueue::delivered);
    const OutboxRecovery found = service.recoverAbandoned();
    QCOMPARE(found.running.size(), 2);
    QCOMPARE(found.waiting.size(), 1);
    QCOMPARE(found.waiting.first().taskid, 1);
    QTRY_COMPARE(delivered.size(), 1);
    QCOMPARE(delivered.first().at(0).toInt(), 2);
    QCOMPARE(delivered.first().at(1).toString(), QString());

    const QList<QVariantList> stored =
        rows(f.store, QStringLiteral("SELECT taskid, begintime, verdict FROM tasklog ORDER BY taskid, begintime"));
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.at(0).mid(0, 2), (QVariantList{1, toStoreTime(begun)}));
    QCOMPARE(stored.at(1).mid(0, 2), (QVariantList{2, toStoreTime(begun.addSecs(120))}));
    QCOMPARE(stored.at(2), (QVariantList{3, toStoreTime(begun), int(Verdict::Kind::Incomplete)}));
    const std::optional<QByteArray> trace = readTaskLogContent(
        f.store,
        TaskLogKey{rows(f.store, QStringLiteral("SELECT id FROM tasklog WHERE taskid = 3")).first().first().toInt(), 3,
                   1});
    QVERIFY(trace && trace->contains("the service ended during the check"));
    // The log for another store stays for it; nothing of the killed queue is left.
    Outbox box(path);
    box.open();
    QCOMPARE(box.waiting(store).count, 0);
    QCOMPARE(box.waiting(QStringLiteral("/elsewhere/kestrix.db")).count, 1);
    QCOMPARE(box.recover(store, QStringLiteral("db01")).running.size(), 0);
    QVERIFY(box.ownersToRelease(store).isEmpty());
}

// A check whose log and claim the store refuses leaves its claim behind:
// renewal passes it over while it renews the check still running, the next
// delivery after the store is back releases it, and a stopping queue lets go
// of every claim of its own, also one it does not know of.
// An outbox that an older version left, without the size of each run: a
// reader takes its logs as they are, and a writer adds the column, keeping them.
void TestOutbox::logsOfAnOlderOutboxAreKept()
{
    QueueFixture f;
    f.addTasklist(1);
    f.addTask(1, 1, f.datafile(QStringLiteral("f1.dbf"), 10));
    const QString path = f.queue.outboxPath();
    const QString store = Outbox::storeKey(f.store.path());
    rawOutbox(path, {QStringLiteral("CREATE TABLE outlog (id INTEGER PRIMARY KEY AUTOINCREMENT, store TEXT NOT NULL, "
                                    "deliveryid TEXT NOT NULL UNIQUE, taskid INTEGER NOT NULL, tasklistid INTEGER NOT "
                                    "NULL, filename TEXT, content BLOB, begintime TEXT, endtime TEXT, duration "
                                    "INTEGER, trace INTEGER NOT NULL DEFAULT 0)"),
                     QStringLiteral("INSERT INTO outlog (store, deliveryid, taskid, tasklistid, filename, content, "
                                    "begintime, endtime, duration) VALUES ('%1', 'old', 1, 1, 'f1.dbf', 'x', "
                                    "'2024-05-01 10:00:00.000', '2024-05-01 10:01:00.000', 60000)")
                         .arg(store),
                     QStringLiteral("PRAGMA user_version = 1")});
    {
        Outbox reader(path);
        QVERIFY(reader.openForReading());
        const QList<OutboxLog> logs = reader.waitingLogs(store);
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first().log.filesize, 0);
    }
    Outbox box(path);
    box.open();
    TaskLogRecord sized{1, 1, QByteArray("y"), f.env.clock.now(), f.env.clock.now(), 0, 8192 * 11};
    box.addLog(store, sized, QStringLiteral("f1.dbf"), Outbox::newDeliveryId());
    const QList<OutboxLog> logs = box.waitingLogs(store);
    QCOMPARE(logs.size(), 2);
    QCOMPARE(logs.at(0).deliveryId, QStringLiteral("old"));
    QCOMPARE(logs.at(0).log.filesize, 0);
    QCOMPARE(logs.at(1).log.filesize, 8192 * 11);
}

void TestOutbox::claimsLeftBehindAreReleased()
{
    QueueFixture f;
    f.settings.change([](SettingsValues &v) { v.parallelchecks = 2; });
    f.queue.setClaimRenewMs(0);
    f.addTasklist(1);
    const QString gate = f.env.path(QStringLiteral("go"));
    f.queue.enqueue(f.addTask(1, 1, f.datafile(QStringLiteral("a.dbf"), 10, {}, {"wait_for=" + gate})));
    f.queue.enqueue(f.addTask(1, 2, f.datafile(QStringLiteral("b.dbf"), 10, {}, {"hang_after=2"})));
    f.addTask(1, 3, f.datafile(QStringLiteral("c.dbf"), 10));
    f.queue.dispatch();
    QCOMPARE(f.queue.runningCount(), 2);
    const QString owner =
        rows(f.store, QStringLiteral("SELECT owner FROM taskclaim WHERE taskid = 1")).first().first().toString();

    refuseWrites(f.store, true);
    QVERIFY(writeFile(gate, ""));
    QVERIFY(f.waitForReports(1));
    QVERIFY(f.reports.first().logWaiting);
    refuseWrites(f.store, false);
    // Renewed: the check still running, not the claim left behind.
    const qint64 left = claimedAt(f.store, 1);
    QVERIFY(left >= 0);
    QTRY_VERIFY((f.env.clock.advance(60000), f.queue.dispatch(), claimedAt(f.store, 2) > left));
    QCOMPARE(claimedAt(f.store, 1), left);

    QSignalSpy delivered(&f.queue, &RunQueue::delivered);
    f.queue.deliverWaiting();
    QTRY_COMPARE(delivered.size(), 1);
    QVERIFY2(delivered.first().at(0).toInt() == 1, qPrintable(delivered.first().at(1).toString()));
    QCOMPARE(claimedAt(f.store, 1), qint64(-1));

    QVERIFY(f.queue.terminate(f.queue.FindRunningTask(2, 1)));
    QVERIFY(f.waitForReports(2));
    QTRY_COMPARE(claimedAt(f.store, 2), qint64(-1));
    // One whose release this queue lost track of.
    QVERIFY(!claimTask(f.store, 3, 1, owner, Clock::current().toMSecsSinceEpoch()));
    f.queue.stop();
    QCOMPARE(rows(f.store, QStringLiteral("SELECT count(*) FROM taskclaim")).first().first().toInt(), 0);
}

void TestOutbox::reachableAgainLine_data()
{
    QTest::addColumn<qint64>("awayMs");
    QTest::addColumn<int>("delivered");
    QTest::addColumn<int>("schedules");
    QTest::addColumn<QString>("line");
    QTest::newRow("minutes") << qint64(612'400) << 5 << 1
                             << "store reachable again after 10 min 12 s; 5 results delivered, 1 schedule queued";
    QTest::newRow("seconds") << qint64(45'000) << 1 << 0
                             << "store reachable again after 45 s; 1 result delivered, 0 schedules queued";
    QTest::newRow("hours") << qint64(7'530'000) << 0 << 2
                           << "store reachable again after 2 h 5 min; 0 results delivered, 2 schedules queued";
}

void TestOutbox::reachableAgainLine()
{
    QFETCH(qint64, awayMs);
    QFETCH(int, delivered);
    QFETCH(int, schedules);
    QFETCH(QString, line);
    QCOMPARE(reachableAgainText(awayMs, delivered, schedules), line);
}

QTEST_GUILESS_MAIN(TestOutbox)
#include "test_outbox.moc"
