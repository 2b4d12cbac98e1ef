// Checks in windows: the order of need, a window that closes on running
// checks, a tasklist covered over several windows, days of the week, runs
// missed while nothing ran, and coverage against the rows themselves.
#include "core/common/checkedranges.h"
#include "core/common/datetimetext.h"
#include "core/common/logsections.h"
#include "core/exec/alertprogram.h"
#include "core/exec/runqueue.h"
#include "core/schedule/scheduler.h"
#include "core/settings/settings.h"
#include "core/store/claims.h"
#include "core/store/missedruns.h"
#include "core/store/schemaplan.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"
#include "core/windows/coverage.h"
#include "core/windows/missednotice.h"
#include "core/windows/windoworder.h"
#include "core/windows/windowrun.h"
#include "support/core/coreenv.h"
#include "support/core/queuefixture.h"
#include "support/core/storesql.h"

#include <QFile>
#include <QSqlQuery>
#include <QTest>
#include <QTimeZone>

namespace {

const QByteArray Summary = "\r\n\r\nDBVERIFY - Verification complete\r\n\r\n"
                           "Total Pages Examined         : 10\r\nTotal Pages Processed (Data) : 0\r\n"
                           "Total Pages Failing   (Data) : 0\r\nTotal Pages Processed (Index): 0\r\n"
                           "Total Pages Failing   (Index): 0\r\nTotal Pages Processed (Other): 10\r\n"
                           "Total Pages Processed (Seg)  : 0\r\nTotal Pages Failing   (Seg)  : 0\r\n"
                           "Total Pages Empty            : 0\r\nTotal Pages Marked Corrupt   : %1\r\n"
                           "Total Pages Influx           : 0\r\nHighest block SCN            : 0 (0.0)\r\n";

QByteArray output(const QByteArray &kind)
{
    const QByteArray banner = "DBVERIFY - Verification starting : FILE = /u01/a.dbf\r\n";
    if (kind == "clean")
        return banner + QByteArray(Summary).replace("%1", "0");
    if (kind == "corrupt")
        return banner + "Page 3 is marked corrupt\r\n" + QByteArray(Summary).replace("%1", "1");
    return banner + "\r\n Terminated!"; // incomplete
}

QDateTime day(int n, int hour = 3)
{
    return QDateTime(QDate(2026, 12, n), QTime(hour, 0));
}

// Stores a log of a task's sections (numbers, each with its output kind),
// ended on a day; sections of 10 blocks, as the order's section size makes
// them; number 0 for the whole task.
void storeLog(const Store &store, int tasklistid, int taskid, const QList<std::pair<int, QByteArray>> &sections,
              const QDateTime &end, int count = 4)
{
    QByteArray content;
    for (const auto &[number, kind] : sections) {
        if (number == 0) {
            content = output(kind);
            break;
        }
        content += sectionHeading(number, count, 1 + 10 * (number - 1), 10 * number) + "\r\n" + output(kind) + "\r\n";
    }
    QVERIFY(storeTaskLog(store, TaskLogRecord{taskid, tasklistid, content, end.addSecs(-60), end, 60000}));
}

// 40 blocks after the header: four sections of 10 with the section size below.
constexpr qint64 FileSize = 41 * 8192;
constexpr qint64 SectionBytes = 10 * 8192;

QString orderText(const WindowPlan &plan, const QHash<int, QString> &names)
{
    QStringList order;
    for (const WindowRow &row : plan.rows()) {
        for (const CheckPiece &piece : row.pieces)
            order << names.value(piece.taskid) + (piece.number ? QString::number(piece.number) : QString());
    }
    return order.join(QLatin1Char(' '));
}

// Berlin moves forward on Sunday 2026-03-29 (02:00 CET -> 03:00 CEST) and back
// on Sunday 2026-10-25; times given in UTC name one moment each.
QDateTime berlin(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::UTC)
        .toTimeZone(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
}

int addScheduledTasklist(const Store &store, const QString &code, const ScheduleWindow &window, const QDateTime &since)
{
    const TasklistRow row = addTasklist(store, QStringLiteral("Nightly"), QString(), defaultTasklistHost(store));
    setTasklistSchedule(store, row.id, code, window, since);
    addTask(store, row.id, QStringLiteral("/u01/a.dbf"), 0, 0, 8192, FileSize);
    return row.id;
}

} // namespace

class TestWindows : public QObject {
    Q_OBJECT

private slots:
    void orderOfNeed_data();
    void orderOfNeed();
    void windowClosesOnRunningChecks_data();
    void windowClosesOnRunningChecks();
    void tasklistCoveredOverThreeWindows();
    void daysOfTheWeekAcrossClockChanges_data();
    void daysOfTheWeekAcrossClockChanges();
    void missedRunsNoticedOnce();
    void coverageAgreesWithTheRows();
    void storeOfVersion11IsUpgraded();
};

void TestWindows::orderOfNeed_data()
{
    // Logs of two datafiles of four sections each, A (task 1) and B (task 2):
    // "A 1 clean 5" is a log of A's section 1, clean, ended on day 5; section
    // 0 is the file in one piece. A run of the tasklist takes B before A.
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<QString>("order");
    QTest::newRow("never checked first, then the oldest")
        << QStringList{"A 1 clean 3", "A 2 clean 1", "B 1 clean 2", "B 2 clean 1",
                       "B 3 clean 1", "B 4 clean 1", "A 3 clean 1"}
        << "A4 B2 B3 B4 A2 A3 B1 A1";
    QTest::newRow("one day counts as one, then the order of a run") << QStringList{} << "B1 B2 B3 B4 A1 A2 A3 A4";
    QTest::newRow("an incomplete check counts for nothing")
        << QStringList{"A 1 clean 1", "A 2 clean 2", "A 3 clean 2", "A 4 clean 2",     "B 1 clean 2",
                       "B 2 clean 2", "B 3 clean 2", "B 4 clean 2", "A 1 incomplete 5"}
        << "A1 B1 B2 B3 B4 A2 A3 A4";
    QTest::newRow("corruption recorded counts as checked")
        << QStringList{"A 1 corrupt 4", "A 2 clean 2", "A 3 clean 2", "A 4 clean 2",
                       "B 1 clean 3",   "B 2 clean 3", "B 3 clean 3", "B 4 clean 3"}
        << "A2 A3 A4 B1 B2 B3 B4 A1";
    QTest::newRow("the whole file checked counts for each section")
        << QStringList{"A 0 clean 2", "A 3 clean 4", "B 0 clean 3"} << "A1 A2 A4 B1 B2 B3 B4 A3";
}

void TestWindows::orderOfNeed()
{
    QFETCH(QStringList, logs);
    QFETCH(QString, order);
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    const int tasklist = addTasklist(store, QStringLiteral("L"), QString()).id;
    const QHash<QString, int> tasks{
        {QStringLiteral("A"), addTask(store, tasklist, "/u01/a.dbf", 0, 0, 8192, FileSize).id},
        {QStringLiteral("B"), addTask(store, tasklist, "/u01/b.dbf", 0, 0, 8192, FileSize).id}};
    QHash<int, QString> names;
    for (auto it = tasks.cbegin(); it != tasks.cend(); ++it)
        names.insert(it.value(), it.key());
    // A run takes the tasks by descending id.
    QVERIFY(tasks.value(QStringLiteral("B")) > tasks.value(QStringLiteral("A")));
    for (const QString &log : logs) {
        const QStringList parts = log.split(QLatin1Char(' '));
        storeLog(store, tasklist, tasks.value(parts.at(0)), {{parts.at(1).toInt(), parts.at(2).toLatin1()}},
                 day(parts.at(3).toInt()));
    }
    QCOMPARE(orderText(readWindowPlan(store, tasklist, SectionBytes), names), order);
}

void TestWindows::windowClosesOnRunningChecks_data()
{
    QTest::addColumn<bool>("stop");
    QTest::addColumn<int>("heldPages");
    QTest::addColumn<int>("piecesLeft");
    QTest::newRow("let them finish") << false << 20 << 1;
    QTest::newRow("stop them") << true << 20 << 1;
    // Sections of 1 MB: the held file's second and third never begin.
    QTest::newRow("let a sectioned check finish") << false << 384 << 3;
}

void TestWindows::windowClosesOnRunningChecks()
{
    QFETCH(bool, stop);
    QFETCH(int, heldPages);
    QFETCH(int, piecesLeft);
    QueueFixture f;
    f.settings.change([](SettingsValues &values) { values.sectionsizemb = 1; });
    f.env.clock.set(day(14, 1));
    const QString record = f.env.path(QStringLiteral("started.txt"));
    const QString release = f.env.path(QStringLiteral("release"));
    f.addTasklist(1);
    // The first in order (the higher id) runs until it is released.
    f.addTask(1, 1, f.datafile(QStringLiteral("second.dbf"), 20, {}, {"record=" + record}));
    f.addTask(1, 2, f.datafile(QStringLiteral("held.dbf"), heldPages, {}, {"record=" + record, "wait_for=" + release}));
    AlertProgram alerts(f.store);
    QList<WindowReport> closed;
    WindowKeeper keeper(f.store, f.queue, f.settings);
    connect(&keeper, &WindowKeeper::closed, [&closed](const WindowReport &report) { closed << report; });

    keeper.open({1, QStringLiteral("Nightly"), day(14, 6), stop});
    QVERIFY(f.tickUntil([&] { return f.queue.count() > 0 && f.queue.at(0).state == RunState::Running; }));
    f.env.clock.set(day(14, 6).addSecs(1));
    keeper.closeEnded();
    QCOMPARE(closed.size(), 1);
    if (!stop)
        QVERIFY(QFile(release).open(QIODevice::WriteOnly));
    QVERIFY(f.waitForReports(1));
    QVERIFY(f.tickUntil([&] { return f.queue.count() == 0 && !f.queue.isBusy(); }));

    // Nothing started after the end; the check running then finished or stopped.
    QFile started(record);
    QVERIFY(started.open(QIODevice::ReadOnly));
    QCOMPARE(started.readAll().count('\n'), 1);
    QCOMPARE(f.reports.size(), 1);
    const RunReport &report = f.reports.first();
    QCOMPARE(report.task.taskid, 2);
    QCOMPARE(report.verdict.kind(), stop ? Verdict::Kind::Incomplete : Verdict::Kind::Clean);
    QCOMPARE(report.verdict.windowClosed(), stop);
    if (stop) {
        QCOMPARE(report.verdict.text(), QStringLiteral("Window closed"));
        // Expected, not a fault: no alert.
        QVERIFY(!alerts.start(QStringLiteral("/bin/true"), report));
    }
    QCOMPARE(closed.first().checksStopped, stop ? 1 : 0);
    QCOMPARE(closed.first().checksRunning, stop ? 0 : 1);
    QCOMPARE(closed.first().piecesLeft, piecesLeft);

    // The stopped check, or the sections it never began, are first in line
    // next time; a finished one is done.
    const WindowPlan next = readWindowPlan(f.store, 1, 0);
    QCOMPARE(next.rows().first().task.taskid, stop || piecesLeft > 1 ? 2 : 1);
}

void TestWindows::tasklistCoveredOverThreeWindows()
{
    QueueFixture f;
    f.settings.change([](SettingsValues &values) { values.sectionsizemb = 1; });
    f.addTasklist(1);
    // Three files of three sections each, 1 MB apiece.
    for (int task = 1; task <= 3; ++task)
        f.addTask(1, task, f.datafile(QStringLiteral("f%1.dbf").arg(task), 384));
    const qint64 sectionBytes = 1024 * 1024;
    QCOMPARE(readPieces(f.store, 1, sectionBytes).size(), 9);

    WindowKeeper keeper(f.store, f.queue, f.settings);
    QSet<QPair<int, qint64>> checkedBefore;
    for (int window = 1; window <= 3; ++window) {
        f.env.clock.set(day(10 + window, 1));
        // Each window has the time for one file's three sections: its end
        // comes as the first run ends, before the next one could start.
        int checked = 0;
        const QMetaObject::Connection ends = connect(&f.queue, &RunQueue::rowChanged, [&](int row) {
            if (f.queue.at(row).state == RunState::Finished)
                f.env.clock.set(day(10 + window, 6));
        });
        const QMetaObject::Connection counts = connect(&f.queue, &RunQueue::runEnded, [&](const RunReport &report) {
            checked += int(checkedRanges(report.log.content, report.verdict).size());
        });
        keeper.open({1, QStringLiteral("Rolling"), day(10 + window, 5), false});
        QVERIFY(f.tickUntil([&] { return keeper.openCount() == 0 && f.queue.count() == 0 && !f.queue.isBusy(); }));
        disconnect(ends);
        disconnect(counts);
        QCOMPARE(checked, 3);

        // No section checked twice before every one was checked once.
        QSqlQuery rows = f.store.prepare(QStringLiteral("SELECT taskid, firstblock FROM sectioncheck"));
        Store::exec(rows);
        QSet<QPair<int, qint64>> now;
        while (rows.next())
            now.insert({rows.value(0).toInt(), rows.value(1).toLongLong()});
        QCOMPARE(now.size(), 3 * window);
        QVERIFY(now.contains(checkedBefore));
        checkedBefore = now;
        const TasklistCoverage coverage = tasklistCoverage(f.store, 1, sectionBytes, f.env.clock.now());
        QCOMPARE(coverage.coveredBlocks * 3, coverage.blocks * window);
    }
    QCOMPARE(countRows(f.env.storePath(), QStringLiteral("SELECT count(*) FROM sectioncheck")), 9);
}

void TestWindows::daysOfTheWeekAcrossClockChanges_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QDateTime>("tick"); // a tick one minute after the one before
    QTest::addColumn<QDateTime>("end");  // the window's end; invalid: not due
    const int sunday = dayBit(7);
    // The clock goes from 02:00 to 03:00: 02:30 runs at 03:00 CEST, its window to 05:30 CEST.
    QTest::newRow("Sunday 02:30, on the spring Sunday")
        << "3104" << sunday << 180 << berlin(3, 29, 1, 0) << berlin(3, 29, 3, 30);
    QTest::newRow("Mon-Fri, not on a Sunday")
        << "3104" << int(ScheduleWindow::Weekdays) << 180 << berlin(3, 29, 1, 0) << QDateTime();
    // Saturday 23:00 for 5 h ends at 04:00 on the wall clock: four hours that night.
    QTest::newRow("Saturday night into the short Sunday")
        << "0125" << dayBit(6) << 300 << berlin(3, 28, 22, 0) << berlin(3, 29, 2, 0);
    // 02:30 comes twice in October: the window opens at the first and lasts to 04:30 on the wall clock.
    QTest::newRow("Sunday 02:30, on the autumn Sunday")
        << "3104" << sunday << 120 << berlin(10, 25, 0, 30) << berlin(10, 25, 3, 30);
    QTest::newRow("Sunday 02:30, not on the Saturday")
        << "3104" << sunday << 120 << berlin(10, 24, 0, 30) << QDateTime();
}

void TestWindows::daysOfTheWeekAcrossClockChanges()
{
    QFETCH(QString, code);
    QFETCH(int, days);
    QFETCH(int, minutes);
    QFETCH(QDateTime, tick);
    QFETCH(QDateTime, end);
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    Settings settings;
    RunQueue queue(store, settings);
    WindowKeeper keeper(store, queue, settings);
    TasklistScheduler scheduler(store, queue, settings);
    scheduler.setWindowKeeper(&keeper);
    const int id = addScheduledTasklist(store, code, ScheduleWindow{days, minutes, false}, tick.addDays(-1));
    // A tick a minute for the hours around it.
    scheduler.begin(tick.addSecs(-60));
    QDateTime opened;
    for (QDateTime at = tick; at < tick.addSecs(4 * 3600) && !opened.isValid(); at = at.addSecs(60)) {
        env.clock.set(at.addMSecs(300));
        const ScheduleTick result = scheduler.tick(at.addMSecs(300));
        QCOMPARE(result.errors, QStringList());
        opened = result.windows.value(id);
        // A window's checks wait in the queue, not the whole tasklist.
        QCOMPARE(queue.count(), opened.isValid() ? 1 : 0);
    }
    QCOMPARE(opened.isValid(), end.isValid());
    if (end.isValid())
        QCOMPARE(opened.toMSecsSinceEpoch(), end.toMSecsSinceEpoch());
}

void TestWindows::missedRunsNoticedOnce()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    // Every day at 02:15 but Saturday, set on the 10th at noon.
    const ScheduleWindow window{ScheduleWindow::EveryDay & ~dayBit(6), 0, false};
    const int id = addScheduledTasklist(store, QStringLiteral("1604"), window, day(10, 12));
    QCOMPARE(QDate(2026, 12, 12).dayOfWeek(), 6);
    // The 11th ran; the 12th (a Saturday) has no run; the 13th and 14th came while nothing ran.
    QVERIFY(claimScheduledRun(store, id, QStringLiteral("2026-12-11 02:15"), QStringLiteral("service"),
                              day(11, 2).toMSecsSinceEpoch()));

    const QList<NoticedMissedRuns> first = noticeMissedRuns(store, thisHostName(), day(14, 8));
    QCOMPARE(first.size(), 1);
    QCOMPARE(first.first().missed.count, 2);
    QCOMPARE(first.first().text,
             QStringLiteral("Nightly: missed 2 runs, the last 02:15 on 14 Dec: Kestrix was not running"));
    // The next start, of a window or a service, raises nothing more.
    QCOMPARE(noticeMissedRuns(store, thisHostName(), day(14, 9)).size(), 0);
    QCOMPARE(loadMissedRuns(store, id).value(id).count, 2);
    QCOMPARE(tasklistCoverage(store, id, 0, day(14, 9)).missed.last, QStringLiteral("2026-12-14 02:15"));

    // Once the tasklist has run, they are history.
    storeLog(store, id, addTask(store, id, QStringLiteral("/u01/b.dbf"), 0, 0, 8192, FileSize).id, {{0, "clean"}},
             day(14, 10));
    QCOMPARE(loadMissedRuns(store, id).value(id).count, 0);
}

void TestWindows::coverageAgreesWithTheRows()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    const int tasklist = addTasklist(store, QStringLiteral("L"), QString()).id;
    setTasklistCoverageDays(store, tasklist, 3);
    QList<int> tasks;
    for (int i = 0; i < 5; ++i)
        tasks << addTask(store, tasklist, QStringLiteral("/u01/f%1.dbf").arg(i), 0, 0, 8192, FileSize).id;
    // Checks spread over ten days, some incomplete, of sections and of whole files.
    const char *const kinds[] = {"clean", "corrupt", "incomplete"};
    for (int i = 0; i < 40; ++i) {
        const int number = (i * 7) % 5; // 0: the whole file
        storeLog(store, tasklist, tasks.at(i % 5), {{number, kinds[i % 3]}}, day(1 + i % 10, 1 + i % 20));
    }
    const QDateTime now = day(11, 12);
    const TasklistCoverage coverage = tasklistCoverage(store, tasklist, SectionBytes, now);

    // The same from the rows: each section's latest complete check, by its
    // own range or by the file's as a whole.
    QSqlQuery query = store.prepare(QStringLiteral(
        "WITH s(n) AS (VALUES (1), (2), (3), (4)), pieces AS (SELECT t.id AS taskid, s.n, "
        "(SELECT max(c.checkedat) FROM sectioncheck c WHERE c.tasklistid = t.tasklistid AND c.taskid = t.id AND "
        "((c.firstblock = 0 AND c.lastblock = 0) OR (c.firstblock = 1 + 10 * (s.n - 1) AND c.lastblock = 10 * s.n))) "
        "AS latest FROM task t CROSS JOIN s WHERE t.tasklistid = ?) "
        "SELECT sum(CASE WHEN latest >= ? THEN 10 ELSE 0 END), sum(CASE WHEN latest >= ? THEN 0 ELSE 1 END), "
        "count(DISTINCT CASE WHEN latest >= ? THEN NULL ELSE taskid END), count(*) FROM pieces"));
    const QString cutoff = toStoreTime(now.addDays(-3));
    query.addBindValue(tasklist);
    query.addBindValue(cutoff);
    query.addBindValue(cutoff);
    query.addBindValue(cutoff);
    Store::exec(query);
    QVERIFY(query.next());
    QCOMPARE(coverage.pieces, query.value(3).toInt());
    QCOMPARE(coverage.blocks, 10 * qint64(coverage.pieces));
    QCOMPARE(coverage.coveredBlocks, query.value(0).toLongLong());
    QCOMPARE(coverage.overduePieces, query.value(1).toInt());
    QCOMPARE(coverage.overdueDatafiles, query.value(2).toInt());
    // Neither all nor nothing, or the fixture shows little.
    QVERIFY(coverage.coveredBlocks > 0 && coverage.overduePieces > 0);
}

// A store of the version before windows takes them with its logs: the ranges
// each stored log checked completely are found in its content, and the
// schedules keep their times with every day, no window and 7 days.
void TestWindows::storeOfVersion11IsUpgraded()
{
    CoreEnv env;
    int tasklist = 0;
    {
        Store store;
        store.open(env.storePath());
        tasklist = addScheduledTasklist(store, QStringLiteral("1611"), {}, day(1));
        const int task = loadTasks(store, tasklist).first().id;
        storeLog(store, tasklist, task, {{0, "clean"}}, day(2));
        storeLog(store, tasklist, task, {{1, "clean"}, {2, "corrupt"}, {3, "incomplete"}}, day(5));
    }
    undoVersion12(env.storePath());
    QCOMPARE(rawValue(env.storePath(), env.isPostgres() ? QStringLiteral("SELECT version FROM kestrix_schema")
                                                        : QStringLiteral("PRAGMA user_version"))
                 .toInt(),
             11);

    Store store;
    store.open(env.storePath());
    QCOMPARE(store.version(), SchemaPlan::current().version);
    QSqlQuery query = store.prepare(QStringLiteral("SELECT firstblock, lastblock, checkedat FROM sectioncheck WHERE "
                                                   "tasklistid = ? ORDER BY checkedat, firstblock"));
    query.addBindValue(tasklist);
    Store::exec(query);
    QStringList ranges;
    while (query.next())
        ranges << QStringLiteral("%1-%2 %3")
                      .arg(query.value(0).toString(), query.value(1).toString(), query.value(2).toString().left(10));
    // The whole file once; then sections 1 and 2, not the one cut short.
    QCOMPARE(ranges, (QStringList{"0-0 2026-12-02", "1-10 2026-12-05", "11-20 2026-12-05"}));
    const std::optional<TasklistRow> row = findTasklist(store, tasklist);
    QVERIFY(row);
    QCOMPARE(row->scheduletable, QStringLiteral("1611"));
    QVERIFY(row->window.isPlain());
    QCOMPARE(row->coveragedays, DefaultCoverageDays);
    // New logs go on filling the ranges: within 3 days, sections 1, 2 and 4.
    storeLog(store, tasklist, loadTasks(store, tasklist).first().id, {{4, "clean"}}, day(6));
    QVERIFY(setTasklistCoverageDays(store, tasklist, 3));
    QCOMPARE(tasklistCoverage(store, tasklist, SectionBytes, day(7)).coveredBlocks, 30);
}

QTEST_GUILESS_MAIN(TestWindows)
#include "test_windows.moc"
