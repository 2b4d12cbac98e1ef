// The register of bad blocks: what each run found, kept with its log, and
// how a datafile's blocks stand over a sequence of runs; the upgrade that
// works it out from logs already stored; what reads it (History, Overview).
#include "core/blocks/blockranges.h"
#include "core/common/datetimetext.h"
#include "core/store/badblocks.h"
#include "core/store/history.h"
#include "core/store/overview.h"
#include "core/store/store.h"
#include "core/store/storecopy.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"
#include "support/core/coreenv.h"
#include "support/core/pgtest.h"
#include "support/core/storesql.h"

#include <QSqlQuery>
#include <QTest>

namespace {

const QByteArray Banner = "\nDBVERIFY: Release 19.0.0.0.0 - Production\n\n"
                          "DBVERIFY - Verification starting : FILE = /u02/oradata/users01.dbf\n";
const QByteArray Summary = "\n\nDBVERIFY - Verification complete\n\nTotal Pages Examined         : 4000\n"
                           "Total Pages Failing   (Data) : 0\nTotal Pages Marked Corrupt   : 0\n"
                           "Total Pages Influx           : 0\n";
const QByteArray Terminated = "\r\n Terminated!";

// The output of one check that found the blocks, complete or cut short.
QByteArray checkOutput(const QList<qint64> &corrupt, bool complete = true)
{
    QByteArray out = Banner;
    for (const qint64 block : corrupt)
        out += "Page " + QByteArray::number(block) + " is marked corrupt\n"
               + "Corrupt block relative dba: 0x0 (file 4, block " + QByteArray::number(block) + ")\n";
    return complete ? out + Summary : out + Terminated;
}

// A log of sections, each a range checked with the blocks it found.
struct Section {
    BlockRange range;
    QList<qint64> corrupt;
};
QByteArray sectionsOutput(const QList<Section> &sections)
{
    QByteArray out;
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const Section &s = sections.at(i);
        out += "Section " + QByteArray::number(i + 1) + " of " + QByteArray::number(sections.size()) + ": blocks "
               + QByteArray::number(s.range.first) + " to " + QByteArray::number(s.range.last) + "\r\n"
               + checkOutput(s.corrupt) + "\r\n";
    }
    return out;
}

const QDateTime Start(QDate(2026, 3, 1), QTime(1, 0));

// The minute after Start a stored time is.
int minuteOf(const QString &stored)
{
    return stored.isEmpty() ? -1 : int(Start.secsTo(fromStoreTime(stored)) / 60);
}

struct Fixture {
    CoreEnv env;
    Store store;
    int tasklistid = 0;
    int taskid = 0;

    Fixture()
    {
        store.open(env.storePath());
        tasklistid = addTasklist(store, QStringLiteral("Production"), QString()).id;
        taskid = addTask(store, tasklistid, QStringLiteral("/u02/oradata/users01.dbf"), 0, 0, 8192, 0).id;
    }

    // A run begun at the minute after Start.
    TaskLogKey run(int minute, const QByteArray &output, int task = 0)
    {
        TaskLogRecord log;
        log.taskid = task ? task : taskid;
        log.tasklistid = tasklistid;
        log.content = output;
        log.begintime = Start.addSecs(minute * 60);
        log.endtime = log.begintime.addSecs(30);
        log.duration = 30000;
        const std::optional<TaskLogKey> key = storeTaskLog(store, log);
        if (!key)
            qFatal("the log was not stored");
        return *key;
    }

    // "17 still bad 1-5; 500-502 gone 1-2 at 3": each range as it stands,
    // the minutes it was first and last found, and when it was found good.
    QString registerText(int task = 0) const
    {
        QList<RegisterRange> ranges;
        for (const RegisterBlock &block : readRegister(store, task ? task : taskid, tasklistid, -1, 100000))
            addToRanges(ranges, block);
        QStringList parts;
        for (const RegisterRange &range : ranges) {
            QString part = QStringLiteral("%1 %2%3 %4-%5")
                               .arg(rangeText(range.blocks),
                                    range.kind == BlockKind::Influx ? QStringLiteral("influx ") : QString(),
                                    blockStateText(range.state))
                               .arg(minuteOf(range.firstFound))
                               .arg(minuteOf(range.lastFound));
            if (!range.goneAt.isEmpty())
                part += QStringLiteral(" at %1").arg(minuteOf(range.goneAt));
            parts << part;
        }
        return parts.join(QStringLiteral("; "));
    }

    int count(const QString &sql) const
    {
        QSqlQuery query = store.prepare(sql);
        Store::exec(query);
        return query.next() ? query.value(0).toInt() : -1;
    }
};

} // namespace

class TestBlockRegister : public QObject {
    Q_OBJECT

private slots:
    void rangesAreShownAsRanges_data();
    void rangesAreShownAsRanges();
    void registerFollowsTheRuns();
    void logsGoWithTheirBlocksAndTasksWithTheirRegister();
    void aLogDeliveredLaterCountsAsOneStoredAtOnce();
    void upgradeFindsWhatStoringFinds();
    void historyAndOverviewCountBlocksStillBad();
    void copyKeepsTheRegister();
};

void TestBlockRegister::rangesAreShownAsRanges_data()
{
    QTest::addColumn<QList<qint64>>("blocks");
    QTest::addColumn<int>("most");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QList<qint64>{} << -1 << "";
    QTest::newRow("the demo's") << QList<qint64>{17, 500, 501, 502, 3999} << -1 << "17, 500-502, 3999";
    QTest::newRow("two in a row") << QList<qint64>{8, 9} << -1 << "8-9";
    QTest::newRow("the rest left out") << QList<qint64>{1, 3, 4, 7, 9} << 2 << "1, 3-4, ...";
}

void TestBlockRegister::rangesAreShownAsRanges()
{
    QFETCH(QList<qint64>, blocks);
    QFETCH(int, most);
    QFETCH(QString, text);
    QCOMPARE(blocksText(blocks, most), text);
}

// Each run changes the blocks it checked to their end, and only those: a
// block it found is still bad, one it checked and did not find is gone.
void TestBlockRegister::registerFollowsTheRuns()
{
    Fixture f;
    const int other = addTask(f.store, f.tasklistid, QStringLiteral("/u02/oradata/system01.dbf"), 0, 0, 8192, 0).id;
    f.run(0, checkOutput({5}), other);

    struct Step {
        const char *what;
        QByteArray output;
        int taskEnd = 0; // the task's end block during the run
        const char *register_;
    };
    const QList<Step> steps{
        {"found", checkOutput({17, 500, 501, 502}), 0, "17 still bad 1-1; 500-502 still bad 1-1"},
        {"found again, one gone, one new", checkOutput({500, 501, 502, 3999}), 0,
         "17 gone 1-1 at 2; 500-502 still bad 1-2; 3999 still bad 2-2"},
        {"a run of blocks 1 to 1000 leaves 3999 as it was", checkOutput({}), 1000,
         "17 gone 1-1 at 2; 500-502 gone 1-2 at 3; 3999 still bad 2-2"},
        {"a terminated run checked nothing to the end", checkOutput({}, false), 0,
         "17 gone 1-1 at 2; 500-502 gone 1-2 at 3; 3999 still bad 2-2"},
        {"a terminated run still found what it found", checkOutput({3999}, false), 0,
         "17 gone 1-1 at 2; 500-502 gone 1-2 at 3; 3999 still bad 2-5"},
        {"found bad again after it was gone", checkOutput({17}), 0,
         "17 still bad 1-6; 500-502 gone 1-2 at 3; 3999 gone 2-5 at 6"},
        {"checked again alone and found good", sectionsOutput({{{17, 17}, {}}}), 0,
         "17 gone (transient) 1-6 at 7; 500-502 gone 1-2 at 3; 3999 gone 2-5 at 6"},
        {"sections of the whole file, influx in one",
         sectionsOutput({{{1, 2000}, {}}, {{2001, 4000}, {}}})
             .replace("Section 2 of 2: blocks 2001 to 4000\r\n" + Banner,
                      "Section 2 of 2: blocks 2001 to 4000\r\n" + Banner
                          + "Page 2500 is influx - most likely media "
                            "corrupt\n"),
         0, "17 gone (transient) 1-6 at 7; 500-502 gone 1-2 at 3; 2500 influx still bad 8-8; 3999 gone 2-5 at 6"},
    };
    for (int i = 0; i < steps.size(); ++i) {
        const Step &step = steps.at(i);
        QVERIFY(updateTaskBlocks(f.store, f.taskid, f.tasklistid, 0, step.taskEnd, 8192));
        f.run(i + 1, step.output);
        QVERIFY2(f.registerText() == QLatin1String(step.register_),
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step.what), f.registerText())));
    }
    // The other datafile's register is its own.
    QCOMPARE(f.registerText(other), QStringLiteral("5 still bad 0-0"));
    const QList<TaskBlocksStillBad> stillBad = loadBlocksStillBad(f.store);
    QCOMPARE(stillBad.size(), 1); // an influx block is no bad block
    QCOMPARE(stillBad.first().taskid, other);
}

void TestBlockRegister::logsGoWithTheirBlocksAndTasksWithTheirRegister()
{
    Fixture f;
    const TaskLogKey first = f.run(1, checkOutput({17, 18}));
    const TaskLogKey second = f.run(2, checkOutput({18}));
    QCOMPARE(blocksText([&] {
                 QList<qint64> blocks;
                 for (const FoundBlock &found : loadLogBlocks(f.store, first))
                     blocks << found.block;
                 return blocks;
             }()),
             QStringLiteral("17-18"));
    QList<LoggedBlock> states = loadLogBlockStates(f.store, first);
    QCOMPARE(states.size(), 2);
    QCOMPARE(states.at(0).now, BlockState::Gone);
    QCOMPARE(states.at(1).now, BlockState::StillBad);

    // A log deleted takes its blocks along; the register keeps what was found.
    deleteTaskLogRows(f.store, {first});
    QCOMPARE(loadLogBlocks(f.store, first).size(), 0);
    QCOMPARE(f.registerText(), QStringLiteral("17 gone 1-1 at 2; 18 still bad 1-2"));
    emptyTaskLogs(f.store);
    QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM logblock")), 0);
    QCOMPARE(loadLogBlocks(f.store, second).size(), 0);
    QCOMPARE(f.registerText(), QStringLiteral("17 gone 1-1 at 2; 18 still bad 1-2"));
    // A log stored after the emptying has its blocks kept again, and goes with them.
    const TaskLogKey third = f.run(3, checkOutput({19}));
    deleteTaskLogRows(f.store, {third});
    QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM logblock")), 0);

    // A task deleted takes its register: a new task of the same id starts without one.
    QVERIFY(deleteTasks(f.store, {{f.taskid, f.tasklistid}}).first());
    QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM badblock")), 0);
}

// A result that waited in an outbox brings its blocks along when it is
// delivered, once however often it is delivered.
void TestBlockRegister::aLogDeliveredLaterCountsAsOneStoredAtOnce()
{
    Fixture f;
    f.run(1, checkOutput({17, 500}));
    const QByteArray output = sectionsOutput({{{17, 17}, {}}, {{500, 500}, {500}}});
    const TaskLogRecord log{f.taskid, f.tasklistid, output, Start.addSecs(120), Start.addSecs(150), 30000};
    QCOMPARE(deliverTaskLog(f.store, log, QStringLiteral("delivery-1"), false), DeliveryOutcome::Stored);
    QCOMPARE(deliverTaskLog(f.store, log, QStringLiteral("delivery-1"), false), DeliveryOutcome::AlreadyStored);
    QCOMPARE(f.registerText(), QStringLiteral("17 gone (transient) 1-1 at 2; 500 still bad 1-2"));
    QCOMPARE(f.count(QStringLiteral("SELECT count(*) FROM logblock")), 3);
}

// A store of an older version gets the blocks of its logs and the register
// they make, as storing the same logs one by one makes them.
void TestBlockRegister::upgradeFindsWhatStoringFinds()
{
    Fixture f;
    const int ranged = addTask(f.store, f.tasklistid, QStringLiteral("/u02/oradata/undo01.dbf"), 1, 100, 8192, 0).id;
    f.run(1, checkOutput({17, 500, 501, 502, 3999}));
    f.run(2, checkOutput({500, 501, 502}, false));
    f.run(3, Banner + "Page 8 is influx - most likely media corrupt\n" + Summary);
    f.run(4, sectionsOutput({{{1, 1000}, {500}}, {{1001, 2000}, {}}}));
    f.run(5, checkOutput({}));
    f.run(6, checkOutput({3999}));
    f.run(7, checkOutput({}, false));
    f.run(2, checkOutput({50, 150}), ranged);
    f.run(3, checkOutput({}), ranged);
    // A log of a task that is gone keeps its blocks and makes no register.
    execRawSql(f.env.storePath(), QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, "
                                                 "verdict, badpages) VALUES (7, 999, %1, '%2', '2026-03-01', 2, 1)")
                                      .arg(f.tasklistid)
                                      .arg(QString::fromLatin1(checkOutput({77}))));
    const QString logBlocks =
        QStringLiteral("SELECT tasklistid || ':' || taskid || ':' || logid || ':' || block || ':' || kind FROM "
                       "logblock");
    const QString registerRows = QStringLiteral(
        "SELECT tasklistid || ':' || taskid || ':' || block || ':' || kind || ':' || firstfound || ':' || firstlogid "
        "|| ':' || lastfound || ':' || lastlogid || ':' || coalesce(goneat, '-') || ':' || coalesce(gonelogid, 0) || "
        "':' || transient FROM badblock");
    const auto rows = [&f](const QString &sql) {
        QSqlQuery query = f.store.prepare(sql);
        Store::exec(query);
        QStringList values;
        while (query.next())
            values << query.value(0).toString();
        values.sort();
        return values;
    };
    QStringList blocksStored = rows(logBlocks) << QStringLiteral("%1:999:7:77:2").arg(f.tasklistid);
    blocksStored.sort();
    const QStringList registerStored = rows(registerRows);
    QCOMPARE(f.registerText(), QStringLiteral("8 influx gone 3-3 at 4; 17 gone 1-1 at 3; 500 gone 1-4 at 5; "
                                              "501-502 gone 1-2 at 3; 3999 still bad 1-6"));
    QCOMPARE(f.registerText(ranged), QStringLiteral("50 gone 2-2 at 3; 150 still bad 2-2"));
    f.store.close();

    // As version 6 left it, the verdicts read.
    undoVersion7(f.env.storePath());
    QCOMPARE(rawValue(f.env.storePath(), f.env.isPostgres() ? QStringLiteral("SELECT version FROM kestrix_schema")
                                                            : QStringLiteral("PRAGMA user_version"))
                 .toInt(),
             6);
    f.store.open(f.env.storePath());
    QCOMPARE(rows(logBlocks), blocksStored);
    QCOMPARE(rows(registerRows), registerStored);
    // The upgraded store goes on as a new one does.
    f.run(8, checkOutput({}));
    QCOMPARE(f.registerText(), QStringLiteral("8 influx gone 3-3 at 4; 17 gone 1-1 at 3; 500 gone 1-4 at 5; "
                                              "501-502 gone 1-2 at 3; 3999 gone 1-6 at 8"));
}

void TestBlockRegister::historyAndOverviewCountBlocksStillBad()
{
    Fixture f;
    const TaskLogKey old = f.run(1, checkOutput({17, 500}));
    const TaskLogKey influx = f.run(2, Banner + "Page 9 is influx - most likely media corrupt\n" + Summary);
    const TaskLogKey recent = f.run(3, checkOutput({500, 501}));
    f.run(4, sectionsOutput({{{1, 50}, {}}, {{51, 100}, {}}}));
    const int other = addTasklist(f.store, QStringLiteral("Other"), QString()).id;
    const int otherTask = addTask(f.store, other, QStringLiteral("/u03/a.dbf"), 0, 0, 8192, 0).id;
    TaskLogRecord log{otherTask, other, checkOutput({3}), Start, Start, 0};
    storeTaskLog(f.store, log);

    // Runs that found a block still bad: 500 and 501 are, 17 is gone.
    HistoryFilter filter;
    filter.verdict = Verdict::Kind::Corrupt;
    filter.stillBad = true;
    filter.tasklistid = f.tasklistid;
    QList<int> found;
    std::optional<HistoryCursor> after;
    do {
        const HistoryChunk chunk = readHistoryChunk(f.store, filter, after, 1);
        for (const HistoryRow &row : chunk.rows)
            found << row.key.id;
        after = chunk.next;
    } while (after);
    QCOMPARE(found, (QList<int>{recent.id, old.id}));
    Q_UNUSED(influx);

    QCOMPARE(loadBlocksStillBadByTasklist(f.store), (QHash<int, qint64>{{f.tasklistid, 2}, {other, 1}}));
    SummaryReader reader(f.tasklistid);
    while (!reader.step(f.store, 10)) {
    }
    QCOMPARE(reader.summaries().size(), 1);
    QCOMPARE(reader.summaries().first().blocksStillBad, qint64(2));
    QCOMPARE(blocksStillBadText(reader.summaries().first().blocksStillBad), QStringLiteral("2 blocks still bad"));
}

void TestBlockRegister::copyKeepsTheRegister()
{
    Fixture f;
    f.run(1, checkOutput({17, 500}));
    f.run(2, sectionsOutput({{{17, 17}, {}}}));
    const QString expected = f.registerText();
    const QString copy = f.env.path(QStringLiteral("copy.db"));
    copyStore(f.env.storePath(), copy);
    Store copied;
    copied.open(copy);
    QSqlQuery query = copied.prepare(QStringLiteral("SELECT count(*) FROM logblock"));
    Store::exec(query);
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 2);
    QList<RegisterRange> ranges;
    for (const RegisterBlock &block : readRegister(copied, f.taskid, f.tasklistid, -1, 100))
        addToRanges(ranges, block);
    QCOMPARE(ranges.size(), 2);
    QCOMPARE(ranges.first().state, BlockState::GoneTransient);
    QCOMPARE(expected, QStringLiteral("17 gone (transient) 1-1 at 2; 500 still bad 1-1"));
}

QTEST_GUILESS_MAIN(TestBlockRegister)
#include "test_blockregister.moc"
