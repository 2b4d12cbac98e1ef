// One tick of the schedule timer: which tasklists it queues, in which order,
// and the periodic log file it writes on the same tick.
#include "core/exec/runqueue.h"
#include "core/schedule/scheduler.h"
#include "core/settings/settings.h"
#include "core/store/store.h"
#include "support/core/coreenv.h"
#include "support/core/storesql.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTest>
#include <QTimeZone>

namespace {

QDateTime at(int hour, int minute, int second = 0, int ms = 0)
{
    // The result is in the local time of the machine that runs the test; berlin() below is the one
    // helper that fixes a zone.
    return QDateTime(QDate(2026, 12, 14), QTime(hour, minute, second, ms));
}

QDateTime onDay(int day, int hour, int minute, int second = 0, int ms = 0)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second, ms));
}

// Berlin moves forward on 2026-03-29 (02:00 CET -> 03:00 CEST) and back on
// 2026-10-25 (03:00 CEST -> 02:00 CET); times are given in UTC so that a
// repeated wall-clock time names one moment.
QDateTime berlin(int month, int day, int hour, int minute, int ms = 0)
{
    // The moment is set in UTC and then shown on the Berlin clock: berlin(3, 29, 1, 0) reads 03:00
    // CEST, and berlin(10, 25, 1, 30) reads 02:30 CET, one hour after the first 02:30 of that
    // night.
    return QDateTime(QDate(2026, month, day), QTime(hour, minute, 0, ms), Qt::UTC)
        .toTimeZone(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
}

class Fixture {
public:
    // Members are built in the order of their declaration, so the queue and the scheduler are
    // handed a store and settings that already exist. The store is opened last, so neither
    // constructor may count on an open store.
    Fixture() : queue(store, settings), scheduler(store, queue, settings) { store.open(env.storePath()); }

    // A tasklist with two tasks, ids 1 and 2; a null code is stored as null.
    void tasklist(int id, const QString &code)
    {
        insertTasklist(env.storePath(), id, QStringLiteral("L"), code);
        for (int task = 1; task <= 2; ++task)
            insertTask(env.storePath(), id, task, QStringLiteral("/u01/%1-%2.dbf").arg(id).arg(task), 81920);
    }

    // "tasklist/task" of every row, in queue order.
    QStringList queued() const
    {
        QStringList rows;
        for (int row = 0; row < queue.count(); ++row)
            rows << QStringLiteral("%1/%2").arg(queue.at(row).task.tasklistid).arg(queue.at(row).task.taskid);
        return rows;
    }

    // Declared first and so destroyed last: the folder the store lives in must outlast the store,
    // the queue and the scheduler.
    CoreEnv env;
    Store store;
    Settings settings;
    RunQueue queue;
    TasklistScheduler scheduler;
};

} // namespace

class TestScheduler : public QObject {
    Q_OBJECT

private slots:
    void queuesTasklistsDueThisMinute_data();
    void queuesTasklistsDueThisMinute();
    void higherTasklistFirstAndQueuedTasksNotAgain();
    void everyMinuteOnceWhateverTheClock_data();
    void everyMinuteOnceWhateverTheClock();
    void logFileOnTheSameTick_data();
    void logFileOnTheSameTick();
    void failuresAreReportedAndTheTickGoesOn();
    void dueTasklistRunsInOneSchedulerOfAStore();
    void dueMinuteWaitsForTheStore_data();
    void dueMinuteWaitsForTheStore();
};

// The rows show how a code reads: the first two digits are the minute plus one, the last two are
// 01 for every hour or else the hour plus two. A code that does not fit this form is passed over
// without an error.
void TestScheduler::queuesTasklistsDueThisMinute_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("due");
    // 31 - 1 gives minute 30 and 01 stands for every hour, so 10:30 and 00:30 are both due.
    QTest::newRow("3101 at 10:30") << "3101" << at(10, 30) << true;
    QTest::newRow("3101 at 00:30") << "3101" << at(0, 30) << true;
    QTest::newRow("3101 at 10:31") << "3101" << at(10, 31) << false;
    QTest::newRow("0102 at 00:00") << "0102" << at(0, 0) << true;
    // 16 - 1 gives minute 15 and 11 - 2 gives hour 9, so 10:15 is an hour too late.
    QTest::newRow("1611 at 09:15") << "1611" << at(9, 15) << true;
    QTest::newRow("1611 at 10:15") << "1611" << at(10, 15) << false;
    // The minute part 00 would give minute -1, which no clock shows, so the code is not due even
    // at midnight.
    QTest::newRow("0001 never") << "0001" << at(0, 0) << false;
    QTest::newRow("0000 never") << "0000" << at(0, 0) << false;
    QTest::newRow("null never") << QString() << at(0, 0) << false;
    QTest::newRow("short never") << "31" << at(10, 30) << false;
    QTest::newRow("letters never") << "ab01" << at(10, 30) << false;
    // Reading just the first four characters would give 1611, due at exactly this time. The length
    // has to be checked as well.
    QTest::newRow("16110 never, not 1611") << "16110" << at(9, 15) << false;
}

void TestScheduler::queuesTasklistsDueThisMinute()
{
    QFETCH(QString, code);
    QFETCH(QDateTime, now);
    QFETCH(bool, due);
    Fixture f;
    f.tasklist(7, code);
    // The minute of begin() counts as handled, so starting one minute earlier makes the minute of
    // now the first one the tick looks at.
    f.scheduler.begin(now.addSecs(-60));
    const ScheduleTick tick = f.scheduler.tick(now.addMSecs(300));
    // A run of the whole tasklist queues its tasks highest id first; so does a schedule.
    QCOMPARE(f.queued(), due ? QStringList({"7/2", "7/1"}) : QStringList());
    QCOMPARE(tick.queuedTasks, due ? 2 : 0);
    QVERIFY(tick.errors.isEmpty());
}

// Tasklists are taken from the highest id down and so are the tasks within each. Task 1 of
// tasklist 3 is waiting already, so it keeps its place at the front and the tick adds three tasks,
// not four.
void TestScheduler::higherTasklistFirstAndQueuedTasksNotAgain()
{
    Fixture f;
    f.tasklist(3, QStringLiteral("1611"));
    f.tasklist(9, QStringLiteral("1601")); // every hour at 15
    f.tasklist(5, QStringLiteral("1612")); // 10:15, not due
    // Just the two ids are set, so the check for a task that is already queued has to work without
    // the file name or block range.
    TTaskRec queuedBefore;
    queuedBefore.taskid = 1;
    queuedBefore.tasklistid = 3;
    QVERIFY(f.queue.enqueue(queuedBefore));

    f.scheduler.begin(at(9, 14));
    const ScheduleTick tick = f.scheduler.tick(at(9, 15, 0, 300));
    QCOMPARE(tick.tasklists, (QList<int>{9, 3}));
    QCOMPARE(f.queued(), (QStringList{"3/1", "9/2", "9/1", "3/2"}));
    QCOMPARE(tick.queuedTasks, 3);
}

void TestScheduler::everyMinuteOnceWhateverTheClock_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QList<QDateTime>>("ticks"); // the first is the start-up
    QTest::addColumn<QList<int>>("due");         // tasklists found due, per further tick
    QTest::newRow("on time, then a second tick in the minute")
        << "3101" << QList<QDateTime>{at(10, 29, 10), at(10, 30, 0, 300), at(10, 30, 59, 900), at(10, 31, 0, 300)}
        << QList<int>{1, 0, 0};
    QTest::newRow("start-up in the due minute does not run it")
        << "3101" << QList<QDateTime>{at(10, 30, 20), at(10, 31, 0, 300)} << QList<int>{0};
    QTest::newRow("late tick handles the missed minute")
        << "3101" << QList<QDateTime>{at(10, 28, 0, 300), at(10, 32, 40)} << QList<int>{1};
    QTest::newRow("a stopped process: twenty minutes late")
        << "3101" << QList<QDateTime>{at(10, 20, 0, 300), at(10, 40, 0, 300)} << QList<int>{1};
    // Yesterday's 09:15 lies beyond the day; today's is run, once.
    QTest::newRow("a suspended machine: more than a day late")
        << "1611" << QList<QDateTime>{onDay(13, 9, 0, 10), onDay(14, 9, 16, 0, 300)} << QList<int>{1};
    // 02:30 every day: skipped on 29 March, twice on 25 October.
    QTest::newRow("clock forward: a skipped minute runs after the gap")
        << "3104" << QList<QDateTime>{berlin(3, 29, 0, 59, 300), berlin(3, 29, 1, 0, 300), berlin(3, 29, 1, 1, 300)}
        << QList<int>{1, 0};
    QTest::newRow("clock back: a repeated minute runs once")
        << "3104"
        << QList<QDateTime>{berlin(10, 25, 0, 29, 300), berlin(10, 25, 0, 30, 300), berlin(10, 25, 1, 29, 300),
                            berlin(10, 25, 1, 30, 300), berlin(10, 25, 1, 31, 300)}
        << QList<int>{1, 0, 0, 0};
    // The clock itself is set back, as NTP does with a clock that ran fast:
    // the minutes of the new time are handled, each once.
    QTest::newRow("clock set back three hours")
        << "3101"
        << QList<QDateTime>{at(12, 29, 10), at(12, 30, 0, 300), at(9, 29, 0, 300), at(9, 30, 0, 300),
                            at(9, 30, 59, 900), at(9, 31, 0, 300), at(10, 30, 0, 300)}
        << QList<int>{1, 0, 1, 0, 0, 1};
    QTest::newRow("clock set back a day")
        << "1611"
        << QList<QDateTime>{onDay(15, 9, 14, 10), onDay(15, 9, 15, 0, 300), onDay(14, 9, 14, 0, 300),
                            onDay(14, 9, 15, 0, 300), onDay(14, 9, 16, 0, 300), onDay(15, 9, 15, 0, 300)}
        << QList<int>{1, 0, 1, 0, 1};
}

// Schedules are driven by the minute clock: each wall-clock minute once.
void TestScheduler::everyMinuteOnceWhateverTheClock()
{
    QFETCH(QString, code);
    QFETCH(QList<QDateTime>, ticks);
    QFETCH(QList<int>, due);
    Fixture f;
    f.tasklist(1, code);
    f.scheduler.begin(ticks.first());
    // With a single tasklist in the store each entry is 0 or 1. Comparing whole lists also fails a
    // row whose number of expected counts does not match its ticks.
    QList<int> found;
    for (qsizetype i = 1; i < ticks.size(); ++i)
        found << int(f.scheduler.tick(ticks.at(i)).tasklists.size());
    QCOMPARE(found, due);
}

void TestScheduler::logFileOnTheSameTick_data()
{
    QTest::addColumn<bool>("hourly");
    QTest::addColumn<bool>("daily");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("file"); // empty: none
    // The file name is built from month, day, hour and minute: 14 December, 09:15 gives
    // 12140915.txt.
    QTest::newRow("hourly at minute 15") << true << false << at(9, 15, 0, 300) << "12140915.txt";
    QTest::newRow("hourly, another minute") << true << false << at(9, 16, 0, 300) << "";
    // The minute setting is 15 in each row, yet the daily file is due at 06:00 and not at 06:15:
    // the daily period goes by the hour alone.
    QTest::newRow("daily at 06:00, minute plays no part") << false << true << at(6, 0, 0, 300) << "12140600.txt";
    QTest::newRow("daily, 06:15") << false << true << at(6, 15, 0, 300) << "";
    QTest::newRow("neither") << false << false << at(9, 15, 0, 300) << "";
}

void TestScheduler::logFileOnTheSameTick()
{
    QFETCH(bool, hourly);
    QFETCH(bool, daily);
    QFETCH(QDateTime, now);
    QFETCH(QString, file);
    Fixture f;
    f.settings.change([&](SettingsValues &v) {
        v.enablelog = true;
        v.logeveryhour = hourly;
        v.logeveryday = daily;
        v.logfileminute = 15;
        v.logfilehour = 6;
        v.logdir = f.env.programDir();
    });
    // Due at minute 15 of every hour, so in the 09:15 rows the log file and the queueing fall on
    // one tick.
    f.tasklist(1, QStringLiteral("1601"));
    f.scheduler.begin(now.addSecs(-60));
    const ScheduleTick tick = f.scheduler.tick(now);
    const QStringList expected =
        file.isEmpty() ? QStringList() : QStringList{QDir::toNativeSeparators(f.env.path(file))};
    QCOMPARE(tick.logFiles, expected);
    // The folder is read as well, so a path that is reported without a file behind it fails, and
    // so does a file that is written without being reported.
    QCOMPARE(QDir(f.env.programDir()).entryList({QStringLiteral("*.txt")}), file.isEmpty() ? QStringList() : QStringList(file));
    QVERIFY(tick.errors.isEmpty());
}

// A failing log file does not keep the schedules from running, nor a broken
// store the log file from being tried; both say why.
void TestScheduler::failuresAreReportedAndTheTickGoesOn()
{
    Fixture f;
    f.settings.change([&](SettingsValues &v) {
        v.enablelog = true;
        v.logeveryhour = true;
        v.logfileminute = 15;
        v.logdir = f.env.path(QStringLiteral("plain"));
    });
    QVERIFY(writeFile(f.settings.values().logdir, "x"));
    f.tasklist(1, QStringLiteral("1601"));
    f.scheduler.begin(at(9, 14));
    ScheduleTick tick = f.scheduler.tick(at(9, 15, 0, 300));
    QCOMPARE(f.queued().size(), 2);
    QCOMPARE(tick.errors.size(), 1);
    QVERIFY2(tick.errors.first().contains(QDir::toNativeSeparators(f.settings.values().logdir)),
             qPrintable(tick.errors.first()));

    f.settings.change([&](SettingsValues &v) { v.logdir = f.env.programDir(); });
    execSql(f.env.storePath(), QStringLiteral("DROP TABLE task"));
    tick = f.scheduler.tick(at(10, 15, 0, 300));
    QCOMPARE(tick.errors.size(), 2);
    QVERIFY2(tick.errors.first().startsWith(QStringLiteral("tasklist \"L\" due at 10:15 could not be queued: ")),
             qPrintable(tick.errors.first()));
    QCOMPARE(f.queued().size(), 2);
}

// A window and a service on one store: whoever handles the due minute first
// runs the tasklist, the other skips it, minute by minute.
void TestScheduler::dueTasklistRunsInOneSchedulerOfAStore()
{
    // The two schedulers have separate queues, settings and Store objects and share just the store
    // file, so the claim on a due minute has to be kept in that file.
    Fixture window;
    window.tasklist(1, QStringLiteral("1601")); // every hour at 15
    Store store;
    store.open(window.env.storePath());
    Settings settings;
    RunQueue queue(store, settings);
    TasklistScheduler service(store, queue, settings);
    window.scheduler.begin(at(9, 14));
    service.begin(at(9, 14, 30));

    const ScheduleTick first = window.scheduler.tick(at(9, 15, 0, 300));
    // A late tick reaches back into the same minute.
    const ScheduleTick second = service.tick(at(9, 17, 10));
    QCOMPARE(first.tasklists, QList<int>{1});
    QCOMPARE(second.tasklists, QList<int>());
    QCOMPARE(second.claimedElsewhere, QList<int>{1});
    QCOMPARE(queue.count(), 0);

    // A claim covers one minute of a tasklist, not the tasklist for good: the one taken at 09:15
    // does not stop 10:15. This time the service comes first and the window has to skip.
    QCOMPARE(service.tick(at(10, 15, 0, 300)).tasklists, QList<int>{1});
    const ScheduleTick late = window.scheduler.tick(at(10, 15, 1));
    QCOMPARE(late.claimedElsewhere, QList<int>{1});
    QCOMPARE(window.queued(), (QStringList{"1/2", "1/1"}));
    QCOMPARE(queue.count(), 2);
}

void TestScheduler::dueMinuteWaitsForTheStore_data()
{
    QTest::addColumn<bool>("otherRanIt"); // another scheduler of the store queued the minute in time
    QTest::addColumn<QDateTime>("back");  // when the store takes the claim again
    QTest::addColumn<QList<int>>("late");
    QTest::addColumn<QString>("error"); // the line of the tick when it is back; empty: none
    QTest::newRow("back two minutes later") << false << at(9, 17, 0, 300) << QList<int>{1} << "";
    // The claim is dated by the minute, not by the late moment it is made at.
    QTest::newRow("queued in time by another scheduler") << true << at(9, 45, 0, 300) << QList<int>() << "";
    // That day's 09:15 is beyond the day; the next day's comes with the late tick.
    QTest::newRow("back more than a day later")
        << false << onDay(15, 9, 20, 0, 300) << QList<int>()
        << "tasklist \"L\" due at 2026-12-14 09:15 was not run: the store did not take it within a day";
}

// A due minute whose tasklist the store cannot take is kept, said once, and
// queued when it takes it again, by one scheduler of the store only.
void TestScheduler::dueMinuteWaitsForTheStore()
{
    QFETCH(bool, otherRanIt);
    QFETCH(QDateTime, back);
    QFETCH(QList<int>, late);
    QFETCH(QString, error);
    Fixture f;
    f.tasklist(1, QStringLiteral("1601")); // every hour at 15
    Store otherStore;
    otherStore.open(f.env.storePath());
    Settings otherSettings;
    RunQueue otherQueue(otherStore, otherSettings);
    TasklistScheduler other(otherStore, otherQueue, otherSettings);
    other.begin(at(9, 14));
    f.scheduler.begin(at(9, 13));
    // The schedules as last read name the tasklists the store cannot tell.
    QVERIFY(f.scheduler.tick(at(9, 14, 0, 300)).errors.isEmpty());
    if (otherRanIt)
        QCOMPARE(other.tick(at(9, 15, 0, 300)).tasklists, QList<int>{1});

    f.store.close();
    ScheduleTick tick = f.scheduler.tick(at(9, 15, 0, 300));
    QCOMPARE(tick.tasklists, QList<int>());
    QCOMPARE(tick.errors, QStringList(QStringLiteral("tasklist \"L\" due at 09:15 could not be queued: The store is "
                                                     "not open; will queue it when it is back")));
    QVERIFY(f.scheduler.tick(at(9, 16, 0, 300)).errors.isEmpty());
    QCOMPARE(f.queue.count(), 0);

    f.store.open(f.env.storePath());
    tick = f.scheduler.tick(back);
    QCOMPARE(tick.queuedLate, late);
    QCOMPARE(tick.claimedElsewhere, otherRanIt ? QList<int>{1} : QList<int>());
    QCOMPARE(tick.errors, error.isEmpty() ? QStringList() : QStringList(error));
    QCOMPARE(tick.notes, late.isEmpty() ? QStringList()
                                        : QStringList(QStringLiteral("tasklist \"L\" due at 09:15 is queued now "
                                                                     "that the store takes it")));
    // Queued once, by one scheduler: the minute is done.
    QCOMPARE(f.queue.count() + otherQueue.count(), 2);
    QVERIFY(f.scheduler.tick(back.addSecs(60)).tasklists.isEmpty());
    QCOMPARE(f.scheduler.waitingMinutes(), 0);
}

QTEST_GUILESS_MAIN(TestScheduler)
#include "test_scheduler.moc"
