// What the Overview reads: each tasklist's datafiles by the state their
// latest check left them in, the oldest of those checks, and the runs per day
// by result; read in steps of any size with the same outcome.
#include "core/store/overview.h"
#include "core/store/runrequests.h"
#include "core/store/store.h"
#include "support/core/coreenv.h"
#include "support/core/overviewstore.h"
#include "support/core/storesql.h"

#include <QLocale>
#include <QTest>

namespace {
// "name: worst | counts | oldest check[ | worst datafile]" for each tasklist, in id order.
QStringList described(const QList<TasklistSummary> &summaries)
{
    QStringList lines;
    for (const TasklistSummary &s : summaries) {
        const QString worst = worstDatafileText(s);
        lines << QStringLiteral("%1: %2 | %3 | %4")
                         .arg(s.name, checkStateWord(s.worst()), datafileCountsText(s), s.oldestCheck)
                     + (worst.isEmpty() ? QString() : QStringLiteral(" | ") + worst);
    }
    return lines;
}

QList<TasklistSummary> readInSteps(const Store &store, int tasks, std::optional<int> only = std::nullopt)
{
    SummaryReader reader(only);
    int steps = 0;
    while (!reader.step(store, tasks)) {
        if (++steps > 1000) // a cursor that does not move must not hang the test
            return {};
    }
    return reader.summaries();
}

QList<DayRuns> readDays(const Store &store, const QDate &first, const QDate &last, int days)
{
    DailyRunsReader reader(first, last);
    while (!reader.step(store, days)) {
    }
    return reader.days();
}
} // namespace

class TestOverview : public QObject {
    Q_OBJECT

private slots:
    void summariesInAnyStepSize_data();
    void summariesInAnyStepSize();
    void oneTasklist();
    void worstDatafileIsNamed_data();
    void worstDatafileIsNamed();
    void texts_data();
    void texts();
    void runsPerDay();
    void datafilesKeptFromTheirChecksAreTold();
    void resultsWaitingOnAHostAreTold();
};

void TestOverview::summariesInAnyStepSize_data()
{
    QTest::addColumn<int>("tasks");
    QTest::newRow("one task a step") << 1;
    QTest::newRow("two tasks a step") << 2;
    QTest::newRow("all at once") << 1000;
}

void TestOverview::summariesInAnyStepSize()
{
    QFETCH(int, tasks);
    CoreEnv env;
    fillOverviewStore(env.storePath());
    Store store;
    store.open(env.storePath());
    QCOMPARE(described(readInSteps(store, tasks)),
             (QStringList{"Nightly: Corrupt | 1 corrupt, 2 clean | 2026-12-13 02:00:00.000 | b.dbf: Corrupt",
                          "Archive: Influx | 1 influx, 1 clean | 2026-12-10 03:00:00.000 | b.dbf: Influx",
                          "Reports: Incomplete | 1 incomplete, 1 never checked | 2026-12-14 06:00:00.000 | a.dbf: "
                          "Incomplete",
                          "Empty: Never checked | no datafiles | ",
                          "billing: Error | 1 error | 2026-12-14 07:00:00.000 | a.dbf: Error",
                          "Accounts: Clean | 1 clean | 2026-12-14 07:30:00.000"}));
}

void TestOverview::oneTasklist()
{
    CoreEnv env;
    fillOverviewStore(env.storePath());
    Store store;
    store.open(env.storePath());
    // The tasks of the tasklists beside it, whose ids are the same, are not counted.
    QCOMPARE(described(readInSteps(store, 1, 2)),
             QStringList{"Archive: Influx | 1 influx, 1 clean | 2026-12-10 03:00:00.000 | b.dbf: Influx"});
    QCOMPARE(described(readInSteps(store, 100, 4)), QStringList{"Empty: Never checked | no datafiles | "});
    QVERIFY(readInSteps(store, 100, 77).isEmpty());
}

void TestOverview::worstDatafileIsNamed_data()
{
    QTest::addColumn<int>("tasks");
    QTest::newRow("one task a step") << 1;
    QTest::newRow("all at once") << 100;
}

// The worst state first, then the most bad pages; a file no longer in the
// database is not checked and names nothing.
void TestOverview::worstDatafileIsNamed()
{
    QFETCH(int, tasks);
    CoreEnv env;
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'PROD'), (2, 'TEST')"));
    execSql(env.storePath(),
            QStringLiteral("INSERT INTO task (id, tasklistid, filename, dbstate) VALUES (1, 1, '/u01/oradata/PROD/"
                           "undotbs01.dbf', 0), (2, 1, '/u01/oradata/PROD/system01.dbf', 0), (3, 1, '/u01/oradata/PROD/"
                           "users01.dbf', 0), (4, 1, '/u01/oradata/PROD/old01.dbf', 1), (5, 1, '/u01/oradata/PROD/"
                           "tools01.dbf', 0), (1, 2, '/u02/test01.dbf', 0)"));
    execSql(env.storePath(),
            QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, begintime, verdict, badpages) VALUES "
                           "(1, 1, 1, '2026-12-13 01:00:00.000', 3, 3), (2, 2, 1, '2026-12-13 02:00:00.000', 2, 2), "
                           "(3, 3, 1, '2026-12-13 03:00:00.000', 2, 5), (4, 4, 1, '2026-12-13 04:00:00.000', 2, 9), "
                           "(5, 5, 1, '2026-12-13 05:00:00.000', 4, 0), (6, 1, 2, '2026-12-13 06:00:00.000', 1, 0)"));
    Store store;
    store.open(env.storePath());
    const QList<TasklistSummary> summaries = readInSteps(store, tasks);
    QCOMPARE(summaries.size(), 2);
    QCOMPARE(worstDatafileText(summaries.at(0)), QStringLiteral("users01.dbf: 5 corrupt pages"));
    QCOMPARE(summaries.at(0).worstFile, QStringLiteral("/u01/oradata/PROD/users01.dbf"));
    QCOMPARE(worstDatafileText(summaries.at(1)), QString());
}

void TestOverview::texts_data()
{
    QTest::addColumn<QString>("oldest");    // stored time of the oldest latest check; empty for none
    QTest::addColumn<int>("never");         // datafiles never checked
    QTest::addColumn<QString>("age");
    QTest::addColumn<bool>("overdue");      // after 2 days

    QTest::newRow("seconds") << "2026-12-14 07:59:30.000" << 0 << "oldest check just now" << false;
    QTest::newRow("one minute") << "2026-12-14 07:59:00.000" << 0 << "oldest check 1 minute ago" << false;
    QTest::newRow("hours") << "2026-12-13 09:00:00.000" << 0 << "oldest check 23 hours ago" << false;
    QTest::newRow("two days to the millisecond") << "2026-12-12 08:00:00.000" << 0 << "oldest check 2 days ago" << false;
    QTest::newRow("just over two days") << "2026-12-12 07:59:59.999" << 0 << "oldest check 2 days ago" << true;
    QTest::newRow("a datafile never checked") << "2026-12-14 07:00:00.000" << 1 << "oldest check: never" << true;
    QTest::newRow("clock set back") << "2026-12-15 09:00:00.000" << 0 << "oldest check just now" << false;
}

void TestOverview::texts()
{
    QFETCH(QString, oldest);
    QFETCH(int, never);
    QFETCH(QString, age);
    QFETCH(bool, overdue);
    TasklistSummary summary;
    summary.datafiles[size_t(CheckState::Clean)] = 2;
    summary.datafiles[size_t(CheckState::NeverChecked)] = never;
    summary.oldestCheck = oldest;
    const QDateTime now(QDate(2026, 12, 14), QTime(8, 0));
    QCOMPARE(oldestCheckText(summary, now), age);
    QCOMPARE(summary.isOverdue(now, 2), overdue);
}

void TestOverview::runsPerDay()
{
    CoreEnv env;
    fillOverviewStore(env.storePath());
    Store store;
    store.open(env.storePath());
    const QDate first(2026, 11, 15);
    const QDate last(2026, 12, 14);
    // "day: clean corrupt influx error incomplete" for the days with runs.
    const auto busyDays = [](const QList<DayRuns> &days) {
        QStringList lines;
        for (const DayRuns &day : days) {
            if (day.total() > 0)
                lines << QStringLiteral("%1: %2 %3 %4 %5 %6")
                             .arg(day.day.toString(Qt::ISODate))
                             .arg(day.runs[0])
                             .arg(day.runs[1])
                             .arg(day.runs[2])
                             .arg(day.runs[3])
                             .arg(day.runs[4]);
        }
        return lines;
    };
    const QList<DayRuns> oneByOne = readDays(store, first, last, 1);
    QCOMPARE(oneByOne.size(), 30);
    QCOMPARE(oneByOne.first().day, first);
    // A run counts on the day it began; one without a verdict is Incomplete,
    // and one whose task is gone is still a run.
    QCOMPARE(busyDays(oneByOne), (QStringList{"2026-11-15: 0 0 0 1 0", "2026-12-10: 1 1 0 0 0",
                                              "2026-12-12: 1 0 0 0 1", "2026-12-13: 3 1 1 0 0",
                                              "2026-12-14: 1 1 0 1 1"}));
    QCOMPARE(busyDays(readDays(store, first, last, 7)), busyDays(oneByOne));
    QCOMPARE(busyDays(readDays(store, first, last, 30)), busyDays(oneByOne));
}

void TestOverview::datafilesKeptFromTheirChecksAreTold()
{
    CoreEnv env;
    fillOverviewStore(env.storePath());
    // The store's clock in SQL: the test's on SQLite, the server's on PostgreSQL.
    const QString now = env.isPostgres() ? QStringLiteral("(extract(epoch FROM clock_timestamp()) * 1000)::bigint")
                                         : QString::number(env.clock.now().toMSecsSinceEpoch());
    // Claims that have kept other programs from a task for 2 hours, renewed
    // by their holders; one that refused a program 10 minutes ago, one
    // whose holder stopped renewing it (the next claim takes it) and one of a
    // task that is gone tell nothing.
    execSql(env.storePath(),
            QStringLiteral("INSERT INTO taskclaim (taskid, tasklistid, owner, pid, host, claimedat, refusedat) VALUES "
                           "(1, 6, 'o', 4711, 'elsewhere', %1, %1 - 7200000), "
                           "(2, 1, 'o', 4712, 'elsewhere', %1 - 60000, %1 - 7200000), "
                           "(3, 1, 'o', 4713, 'elsewhere', %1, %1 - 600000), "
                           "(1, 2, 'o', 4714, 'elsewhere', %1 - 3600000, %1 - 7200000), "
                           "(9, 1, 'o', 4715, 'elsewhere', %1, %1 - 7200000)")
                .arg(now));
    Store store;
    store.open(env.storePath());
    QStringList told;
    for (const TasklistSummary &summary : readInSteps(store, 2)) {
        for (const QString &unchecked : summary.unchecked)
            told << summary.name + QStringLiteral(": ") + unchecked;
    }
    QCOMPARE(told, (QStringList{"Nightly: b.dbf: skipped for 2 hours, claimed by pid 4712 on host elsewhere",
                                "Accounts: a.dbf: skipped for 2 hours, claimed by pid 4711 on host elsewhere"}));
    QCOMPARE(readInSteps(store, 100, 6).first().unchecked.size(), 1);
    QCOMPARE(uncheckedText(2), QStringLiteral("2 datafiles not being checked by anyone"));
}

// A host's service whose results wait for the store says so in its sign of
// life; the tiles of that host's tasklists tell it, and no other's.
void TestOverview::resultsWaitingOnAHostAreTold()
{
    CoreEnv env;
    fillOverviewStore(env.storePath());
    execSql(env.storePath(), QStringLiteral("UPDATE tasklist SET host = 'db01' WHERE id IN (1, 2)"));
    execSql(env.storePath(), QStringLiteral("UPDATE tasklist SET host = 'db02' WHERE id = 6"));
    Store store;
    store.open(env.storePath());
    const QDateTime since = env.clock.now().addSecs(-1800);
    markServiceAlive(store, QStringLiteral("db01"), QStringLiteral("s1"), env.clock.now().toMSecsSinceEpoch(),
                     since.toMSecsSinceEpoch());
    markServiceAlive(store, QStringLiteral("db02"), QStringLiteral("s2"), env.clock.now().toMSecsSinceEpoch());
    QStringList told;
    for (const TasklistSummary &summary : readInSteps(store, 3)) {
        if (summary.resultsWaitingSince.isValid())
            told << summary.host + QStringLiteral(" ") + summary.name + QStringLiteral(": ")
                        + resultsWaitingText(summary, env.clock.now());
    }
    const QString time = QLocale().toString(since.time(), QLocale::ShortFormat);
    QCOMPARE(told, (QStringList{"db01 Nightly: results waiting since " + time,
                                "db01 Archive: results waiting since " + time}));
    // Delivered: the next sign of life says none wait.
    markServiceAlive(store, QStringLiteral("db01"), QStringLiteral("s1"), env.clock.now().toMSecsSinceEpoch());
    for (const TasklistSummary &summary : readInSteps(store, 100))
        QVERIFY(!summary.resultsWaitingSince.isValid());
}

QTEST_GUILESS_MAIN(TestOverview)
#include "test_overview.moc"
