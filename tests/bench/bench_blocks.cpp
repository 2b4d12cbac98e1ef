// Bad blocks on large stores. The upgrade that reads the blocks of a store of
// 1,000,000 logs, 10,000 of which found 100 bad blocks each, against a bare
// pass over the same logs with the same reader; and the register of one
// datafile of 100,000 bad blocks read as the Tasks page reads it, against a
// bare indexed query of the same rows, with the longest pause of the event
// loop meanwhile. Prints the figures; asserts nothing about time.
// KESTRIX_BENCH_LOGS sets the number of logs (1,000,000 by default).
#include "core/blocks/logblocks.h"
#include "core/exec/runqueue.h"
#include "core/oracle/oracleaccess.h"
#include "core/settings/settings.h"
#include "core/store/badblocks.h"
#include "core/store/schemaplan.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"
#include "gui/blocks/blockregistermodel.h"
#include "gui/blocks/blockregisterpanel.h"
#include "support/core/benchline.h"
#include "support/core/coreenv.h"
#include "support/core/storesql.h"
#include "support/gui/testenv.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

int logCount()
{
    const int n = qEnvironmentVariableIntValue("KESTRIX_BENCH_LOGS");
    return n > 0 ? n : 1'000'000;
}

constexpr int Rounds = 3;
constexpr int BadBlocksPerLog = 100;
constexpr int RegisterRuns = 1000; // of 100 blocks each: 100,000 blocks

// The bare pass: the contents the upgrade reads, each read by the same reader.
qint64 barePass(const Store &store)
{
    QSqlQuery query =
        store.prepare(QStringLiteral("SELECT content FROM tasklog WHERE verdict IN (2, 3, 4, 5) OR verdict IS NULL"));
    Store::exec(query);
    qint64 blocks = 0;
    while (query.next())
        blocks += readLogBlocks(query.value(0).toByteArray()).found.size();
    return blocks;
}

// The first time as a store of the version before the blocks is; after that
// only the register the round before made.
void dropBlockTables(const QString &path, bool first)
{
    if (first)
        undoVersion11(path);
    else
        dropBlockRegister(path);
}

} // namespace

class BenchBlocks : public QObject {
    Q_OBJECT

private slots:
    void upgradeOfAMillionLogs();
    void registerOfOneDatafile();
};

void BenchBlocks::upgradeOfAMillionLogs()
{
    const int logs = logCount();
    const int badLogs = logs / 100;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kestrix.db"));
    QElapsedTimer clock;
    clock.start();
    const QStringList args{QStringLiteral(KESTRIX_SCHEMA_PATH),
                           path,
                           QStringLiteral("100"),
                           QStringLiteral("1000"),
                           QString::number(logs),
                           QStringLiteral("0"),
                           QStringLiteral("0"),
                           QString::number(badLogs),
                           QString::number(BadBlocksPerLog)};
    QCOMPARE(QProcess::execute(QStringLiteral(KESTRIX_BUILD_DIR "/tools/kestrix-mkbigstore"), args), 0);
    std::printf("store of %d logs, %d with %d bad blocks each, made in %lld ms (%lld MB)\n", logs, badLogs,
                BadBlocksPerLog, static_cast<long long>(clock.elapsed()),
                static_cast<long long>(QFile(path).size() >> 20));

    double bare = 1e12;
    double upgrade = 1e12;
    qint64 blocks = 0;
    for (int round = 0; round < Rounds; ++round) {
        // As a store of the version before the blocks is.
        dropBlockTables(path, round == 0);
        Store store;
        store.open(path, SchemaPlan{SchemaPlan::current().version - 1, {}});
        clock.restart();
        blocks = barePass(store);
        bare = std::min(bare, clock.nsecsElapsed() / 1e6);
        clock.restart();
        store.transaction([&] { addBlockRegister(store); });
        upgrade = std::min(upgrade, clock.nsecsElapsed() / 1e6);
        QSqlQuery rows = store.prepare(QStringLiteral("SELECT count(*) FROM logblock"));
        Store::exec(rows);
        QVERIFY(rows.next());
        QCOMPARE(rows.value(0).toLongLong(), blocks);
    }
    // What an upgrade that read every log would have to read.
    double everyLog = 1e12;
    {
        Store store;
        store.open(path, SchemaPlan{SchemaPlan::current().version - 1, {}});
        for (int round = 0; round < Rounds; ++round) {
            clock.restart();
            QSqlQuery query = store.prepare(QStringLiteral("SELECT content FROM tasklog"));
            Store::exec(query);
            while (query.next())
                readLogBlocks(query.value(0).toByteArray());
            everyLog = std::min(everyLog, clock.nsecsElapsed() / 1e6);
        }
    }
    std::printf("the upgrade that fills logblock (%lld rows) and the register: %.0f ms; the bare pass over the same "
                "%d logs: %.0f ms; %.2fx (goal 1.5); a bare pass over every log: %.0f ms\n",
                static_cast<long long>(blocks), upgrade, badLogs, bare, upgrade / bare, everyLog);
    benchLine("blocks_upgrade_ratio", upgrade / bare, 1.5);
}

void BenchBlocks::registerOfOneDatafile()
{
    TestEnv env;
    Store store;
    store.open(env.storePath());
    const int tasklistid = addTasklist(store, QStringLiteral("Big"), QString()).id;
    const int taskid = addTask(store, tasklistid, QStringLiteral("/u02/oradata/big01.dbf"), 0, 0, 8192, 0).id;
    // Each run finds 100 blocks no other run found, each with its neighbours
    // good: 100,000 blocks, each a row of its own.
    QElapsedTimer clock;
    clock.start();
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
    for (int run = 0; run < RegisterRuns; ++run) {
        QByteArray output = "DBVERIFY - Verification starting : FILE = /u02/oradata/big01.dbf\n";
        for (int i = 0; i < BadBlocksPerLog; ++i)
            output += "Page " + QByteArray::number(2 * (run * BadBlocksPerLog + i) + 1) + " is marked corrupt\n";
        output += "DBVERIFY - Verification complete\nTotal Pages Marked Corrupt   : 100\nTotal Pages Influx : 0\n";
        TaskLogRecord log{taskid, tasklistid, output, start.addSecs(run * 60), start.addSecs(run * 60 + 30), 30000};
        QVERIFY(storeTaskLog(store, log));
    }
    std::printf("%d runs of %d bad blocks stored in %lld ms\n", RegisterRuns, BadBlocksPerLog,
                static_cast<long long>(clock.elapsed()));

    // The bare indexed query: the same rows and columns, nothing made of them.
    double bare = 1e12;
    for (int round = 0; round < Rounds; ++round) {
        clock.restart();
        QSqlQuery query = store.prepare(
            QStringLiteral("SELECT block, kind, firstfound, firstlogid, lastfound, lastlogid, goneat, gonelogid, "
                           "transient FROM badblock WHERE tasklistid=? AND taskid=? ORDER BY block"));
        query.addBindValue(tasklistid);
        query.addBindValue(taskid);
        Store::exec(query);
        int rows = 0;
        while (query.next()) {
            for (int c = 0; c < 9; ++c)
                query.value(c);
            ++rows;
        }
        bare = std::min(bare, clock.nsecsElapsed() / 1e6);
        QCOMPARE(rows, RegisterRuns * BadBlocksPerLog);
    }

    // The register as the Tasks page reads it: a part at a time from the event
    // loop, the rows shown; the loop's turns timed meanwhile.
    QWidget page;
    Settings settings;
    RunQueue queue(store, settings);
    const OracleAccess oracle;
    BlockRegisterPanel panel(store, queue, settings, oracle, &page);
    page.resize(900, 400);
    page.show();
    BlockRegisterModel *model = panel.model();
    double read = 1e12;
    double longest = 1e12;
    for (int round = 0; round < Rounds; ++round) {
        QEventLoop loop;
        QElapsedTimer sinceTurn;
        double roundLongest = 0;
        QTimer heartbeat;
        heartbeat.setInterval(0);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            roundLongest = std::max(roundLongest, sinceTurn.nsecsElapsed() / 1e6);
            sinceTurn.restart();
            if (!model->isLoading())
                loop.quit();
        });
        clock.restart();
        sinceTurn.start();
        panel.showTask(TaskKey{taskid, tasklistid});
        heartbeat.start();
        loop.exec();
        read = std::min(read, clock.nsecsElapsed() / 1e6);
        longest = std::min(longest, roundLongest);
        QCOMPARE(model->rowCount(), RegisterRuns * BadBlocksPerLog);
    }
    std::printf("register of %d blocks: %.1f ms as the page reads it, %.1f ms the bare query, %.2fx (goal 2); "
                "longest pause %.1f ms (goal 16)\n",
                RegisterRuns * BadBlocksPerLog, read, bare, read / bare, longest);
    benchLine("block_register_ratio", read / bare, 2);
    benchLine("block_register_pause_ms", longest, 16);
}

QTEST_MAIN(BenchBlocks)
#include "bench_blocks.moc"
