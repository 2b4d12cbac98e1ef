// The register of bad blocks in the window: under the Tasks page, above a
// log's text, on the Overview tiles and in History; Check These Blocks Again
// with the stand-in, whose transient block is found good the second time;
// what the blocks belong to, asked of the stand-in database off the window's
// thread, and what to do about them.
#include "core/oracle/blocklookup.h"
#include "core/settings/settings.h"
#include "core/store/oracledatabases.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"
#include "gui/blocks/blockregistermodel.h"
#include "gui/blocks/blockregisterpanel.h"
#include "gui/blocks/repairadvicepane.h"
#include "gui/exec/runningpanel.h"
#include "gui/history/historymodel.h"
#include "gui/history/historypanel.h"
#include "gui/overview/overviewmodel.h"
#include "gui/overview/overviewpanel.h"
#include "support/core/coreenv.h"
#include "support/core/memorycredentials.h"
#include "support/core/simoraclehome.h"
#include "support/core/storesql.h"
#include "support/gui/dialogs.h"
#include "support/gui/runfixture.h"

#include <QtTest>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

namespace {

// Joins the Blocks and State cells of each row with a space, top to bottom, so that one comparison
// checks the texts, their order and the number of rows at once.
QStringList registerRows(const BlockRegisterModel *model)
{
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, BlockRegisterModel::Blocks).data().toString() + QLatin1Char(' ')
                    + model->index(row, BlockRegisterModel::State).data().toString();
    return rows;
}

// Row is the position in the task list, not a task id: row 1 of tasklist 1 can be task 11. It must
// exist, as the item is used without a null check. The tasklist comes first because it decides
// which tasks are listed, and the old selection is cleared so that a single task stays selected.
void selectTask(RunFixture &f, int tasklistid, int row)
{
    f.selectTasklist(tasklistid);
    auto *tasks = child<QTreeWidget>(f.window.get(), "lvtasks");
    tasks->clearSelection();
    tasks->topLevelItem(row)->setSelected(true);
}

} // namespace

// Every test builds its own fixture or store, so the tests share no data and do not depend on
// their order.
class TestBadBlocks : public QObject {
    Q_OBJECT

private slots:
    void checkTheBlocksAgain();
    void onlyADatafileWithBadBlocksShowsItsRegister();
    void aLongRegisterIsReadInParts();
    void whatTheBlocksBelongTo();
};

// Follows the same five bad blocks through two runs. The first fills the register, the second
// reads those blocks alone, and after each the register, the summary and the line above the log
// must agree.
void TestBadBlocks::checkTheBlocksAgain()
{
    RunFixture f;
    f.addTasklist(1, QStringLiteral("Demo"));
    // Block 30 is being written when the first check reads it.
    const QString data =
        f.datafile(QStringLiteral("users01.dbf"), 40, {"--corrupt", "17,20-22"}, {"transient_pages=30"});
    f.addTask(1, 10, data);
    f.runTasks(1, {0});
    QVERIFY(f.runQueueDry());

    selectTask(f, 1, 0);
    auto *panel = f.window->badBlocks();
    const BlockRegisterModel *model = panel->model();
    // The register is loaded after the selection returns, so the test turns the event loop until
    // it is done before it reads any rows.
    QTRY_VERIFY(!model->isLoading());
    QVERIFY(panel->isVisible());
    // Neighbouring blocks in the same state share a row: 20, 21 and 22 become 20-22. The summary
    // below counts blocks and not rows, hence 1 + 3 + 1 = 5.
    QCOMPARE(registerRows(model), (QStringList{"17 still bad", "20-22 still bad", "30 still bad"}));
    auto *summary = child<QLabel>(f.window.get(), "LbBadBlocks");
    QCOMPARE(summary->text(), QStringLiteral("users01.dbf: 5 blocks still bad: 17, 20-22, 30"));
    auto *logBlocks = child<QLabel>(f.window.get(), "LbLogBlocks");
    QCOMPARE(logBlocks->text(),
             QStringLiteral("This run found 5 corrupt blocks: 17, 20-22, 30. Now still bad: 17, 20-22, 30."));
    auto *pages = child<QTabWidget>(f.window.get(), "PageControl1");
    pages->setCurrentWidget(f.window->overview());
    QTRY_COMPARE(f.window->overview()->model()->index(0).data(OverviewModel::BlocksRole).toString(),
                 QStringLiteral("5 blocks still bad"));
    pages->setCurrentIndex(1);

    // The blocks alone, as sections of one run.
    f.env.clock.advance(60'000);
    auto *again = child<QPushButton>(f.window.get(), "BtCheckBlocksAgain");
    QVERIFY(again->isEnabled());
    QTest::mouseClick(again, Qt::LeftButton);
    QCOMPARE(pages->currentWidget(), f.window->running());
    QVERIFY(f.runQueueDry());
    // The recheck is the newest log. Its sections follow the register's ranges, so three rows give
    // three sections, and a lone block is a range that starts and ends at itself.
    const QByteArray recheck = f.logs().last().content;
    QVERIFY2(recheck.startsWith("Section 1 of 3: blocks 17 to 17\r\n"), recheck.constData());
    QVERIFY(recheck.contains("Section 2 of 3: blocks 20 to 22\r\n"));
    QVERIFY(recheck.contains("Section 3 of 3: blocks 30 to 30\r\n"));

    QTRY_VERIFY(!model->isLoading() && model->rowCount() == 3);
    // A block found good keeps its row and changes its state, so there are still three rows. The
    // summary then splits the five blocks into 4 still bad and 1 gone.
    QCOMPARE(registerRows(model), (QStringList{"17 still bad", "20-22 still bad", "30 gone (transient)"}));
    QCOMPARE(summary->text(), QStringLiteral("users01.dbf: 4 blocks still bad: 17, 20-22; 1 block gone (transient)"));
    // The log shown is now the recheck's, which read block 30 as good, so 30 is missing from what
    // was found as well as from what is still bad.
    QCOMPARE(logBlocks->text(),
             QStringLiteral("This run found 4 corrupt blocks: 17, 20-22. Now still bad: 17, 20-22."));

    // History's "Still bad": both runs found blocks that still are.
    pages->setCurrentWidget(f.window->history());
    child<QComboBox>(f.window.get(), "CmbHistoryResult")->setCurrentText(QStringLiteral("Still bad"));
    const HistoryModel *history = f.window->history()->model();
    // The row count means something only when the search has ended and no further rows are left to
    // fetch.
    QTRY_VERIFY(!history->isSearching() && history->atEnd());
    // The first run counts although its block 30 is gone, because 17 and 20-22 from it are still
    // bad.
    QCOMPARE(history->rowCount(), 2);
}

// Stores finished logs directly instead of running checks: task 10 is clean, task 11 is corrupt,
// and task 20 is corrupt with the same path as task 11 but in a tasklist of host db02.
void TestBadBlocks::onlyADatafileWithBadBlocksShowsItsRegister()
{
    RunFixture f;
    f.addTasklist(1, QStringLiteral("Here"));
    f.addTask(1, 10, QStringLiteral("/u02/clean.dbf"), 0);
    f.addTask(1, 11, QStringLiteral("/u02/users01.dbf"), 0);
    insertTasklist(f.env.storePath(), 2, QStringLiteral("There"), QString(), QStringLiteral("db02"));
    f.addTask(2, 20, QStringLiteral("/u02/users01.dbf"), 0);
    const QByteArray corrupt = "Page 17 is marked corrupt\r\nDBVERIFY - Verification complete\r\n"
                               "Total Pages Marked Corrupt   : 1\r\nTotal Pages Influx           : 0\r\n";
    const QByteArray clean = "DBVERIFY - Verification complete\r\nTotal Pages Marked Corrupt   : 0\r\n"
                             "Total Pages Influx           : 0\r\n";
    Store &store = f.window->store();
    const QDateTime now = f.env.clock.now();
    for (const auto &[task, tasklist, output] :
         {std::tuple{10, 1, clean}, std::tuple{11, 1, corrupt}, std::tuple{20, 2, corrupt}})
        QVERIFY(storeTaskLog(store, TaskLogRecord{task, tasklist, output, now, now, 0}));

    auto *panel = f.window->badBlocks();
    auto *again = child<QAction>(f.window.get(), "AcCheckBlocksAgain");
    selectTask(f, 1, 0);
    // Waits for the load to end first: a panel that is hidden while still loading would prove
    // nothing about a clean datafile.
    QTRY_VERIFY(!panel->model()->isLoading());
    QVERIFY(!panel->isVisible());
    selectTask(f, 1, 1);
    QTRY_VERIFY(panel->isVisible());
    QVERIFY(again->isEnabled());
    // Another host's datafile is checked by that host's service.
    selectTask(f, 2, 0);
    QTRY_VERIFY(!panel->model()->isLoading() && panel->isVisible());
    QCOMPARE(registerRows(panel->model()), QStringList{"17 still bad"});
    // The register of the other host's datafile is still shown; just the action is disabled, and
    // its tooltip has to mention the service.
    QVERIFY(!again->isEnabled());
    QVERIFY(again->toolTip().contains(QStringLiteral("service")));
}

// A register far longer than one part is read between turns of the event
// loop, its rows joined across parts.
void TestBadBlocks::aLongRegisterIsReadInParts()
{
    RunFixture f;
    f.addTasklist(1, QStringLiteral("Big"));
    f.addTask(1, 10, QStringLiteral("/u02/big.dbf"), 0);
    // Writes one record per block, 1 to 30000, straight into the table. Those above 29990 get a
    // goneat time, so the last ten are gone and the rest still bad.
    f.sql(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
                       "INSERT INTO badblock (tasklistid, taskid, block, kind, firstfound, firstlogid, lastfound, "
                       "lastlogid, goneat) SELECT 1, 10, i, 2, '2026-03-01 01:00:00.000', 1, "
                       "'2026-03-01 02:00:00.000', 2, CASE WHEN i > 29990 THEN '2026-03-01 03:00:00.000' END FROM n"));
    const BlockRegisterModel *model = f.window->badBlocks()->model();
    selectTask(f, 1, 0);
    // No event has been handled since the selection, so a register read in one go inside that call
    // would already be finished here and fail the test.
    QVERIFY(model->isLoading());
    QTRY_VERIFY(!model->isLoading());
    // The rows break where the state changes, between 29990 and 29991, and not where one part of
    // the reading ends.
    QCOMPARE(registerRows(model), (QStringList{"1-29990 still bad", "29991-30000 gone"}));
    // This counts blocks, while the ranges below count unbroken runs: 29990 blocks in 1 range.
    QCOMPARE(model->stillBad(), qint64(29990));
    QCOMPARE(model->stillBadRanges().size(), 1);
}

// Asked by itself the first time the register is shown, without holding the
// window; kept; asked again on demand; a lookup that never answers is
// stopped with the panel.
void TestBadBlocks::whatTheBlocksBelongTo()
{
    CoreEnv env;
    Store store;
    store.open(env.storePath());
    SimOracleHome home;
    // The extents start at block 16 and block 496 and are 8 long, so they cover 16 to 23 and 496
    // to 503. Block 17 therefore falls in the table and 500 to 501 in the index. The file's
    // 32768000 bytes at 8192 a block make the 4000 pages of the log below.
    const QByteArray instance = "[ORCL]\nalias=ORCL\nwallet=ORCL\nfile=4|8192|32768000|USERS||/u02/users01.dbf\n"
                                "extent=4|16|8|SCOTT|EMP|TABLE|\nextent=4|496|8|SCOTT|PK_EMP|INDEX|\n";
    home.describe(instance + "block_lookup=hang\n");
    OracleDatabaseRow row =
        home.database(QStringLiteral("ORCL"), {LoginMethod::WalletAlias, QStringLiteral("ORCL"), {}});
    // The stored row is taken back because its id is needed to tie the tasklist to the database.
    row = addOracleDatabase(store, row);
    const int tasklistid = addTasklist(store, QStringLiteral("ORCL datafiles"), QString()).id;
    setTasklistDatabase(store, tasklistid, row.id);
    const int taskid = addTask(store, tasklistid, QStringLiteral("/u02/users01.dbf"), 0, 0, 8192, 0).id;
    execSql(env.storePath(), QStringLiteral("UPDATE task SET filenumber = 4"));
    TaskLogRecord log{taskid,
                      tasklistid,
                      "DBVERIFY - Verification starting : FILE = /u02/users01.dbf\nPage 17 is marked corrupt\n"
                      "Page 500 is marked corrupt\nPage 501 is marked corrupt\n\nDBVERIFY - Verification complete\n\n"
                      "Total Pages Examined         : 4000\nTotal Pages Marked Corrupt   : 3\n",
                      QDateTime(QDate(2026, 3, 1), QTime(1, 0)),
                      QDateTime(QDate(2026, 3, 1), QTime(1, 1)),
                      60000};
    QVERIFY(storeTaskLog(store, log));

    MemoryCredentialStore credentials;
    OracleAccess oracle;
    // Adds the credentials, which the panel's call does not carry, and hands on the cancel flag,
    // through which a running lookup can be stopped. The credentials are captured by reference and
    // so must outlive the panel; being declared before it, they do.
    oracle.lookUpBlocks = [&credentials](const OracleDatabaseRow &database, int fileNumber,
                                         const QList<BlockRange> &ranges, int timeLimitMs,
                                         const std::atomic<bool> *cancel) {
        return lookUpBlocks(database, credentials, fileNumber, ranges, timeLimitMs, cancel);
    };
    Settings settings;
    RunQueue queue(store, settings);
    // Held by pointer so that the test can destroy the panel in the middle of a lookup and build
    // another on the same store.
    auto panel = std::make_unique<BlockRegisterPanel>(store, queue, settings, oracle);
    panel->resize(1000, 500);
    panel->show();
    auto *owners = child<QLabel>(panel.get(), "LbBelongsTo");
    auto *lookUp = child<QPushButton>(panel.get(), "BtLookUpBlocks");

    // The lookup never answers, and the window goes on meanwhile.
    panel->showTask(TaskKey{taskid, tasklistid});
    // The text is polled by turning the event loop on this thread, which could not happen if the
    // hanging lookup were running here.
    QTRY_COMPARE(owners->text(), QStringLiteral("Looking up what the blocks belong to in ORCL\u2026"));
    QVERIFY(!lookUp->isEnabled());
    // With no owners known, the one piece of advice for all three bad blocks is to look them up
    // first.
    QCOMPARE(panel->advicePane()->advice().size(), 1);
    QCOMPARE(panel->advicePane()->advice().first().kind, RepairAdvice::Kind::LookUpFirst);
    // Closing the panel stops it.
    panel.reset();

    home.describe(instance);
    panel = std::make_unique<BlockRegisterPanel>(store, queue, settings, oracle);
    panel->show();
    // The labels and buttons belonged to the destroyed panel, so they are fetched again from the
    // new one.
    owners = child<QLabel>(panel.get(), "LbBelongsTo");
    lookUp = child<QPushButton>(panel.get(), "BtLookUpBlocks");
    panel->showTask(TaskKey{taskid, tasklistid});
    // Nothing was clicked: the new panel asks by itself, as the stopped lookup left no answer. The
    // rest of the text depends on the time of the answer, so just its start is compared.
    QTRY_VERIFY(owners->text().startsWith(QStringLiteral("What they belong to: as ORCL answered on ")));
    const BlockRegisterModel *model = panel->model();
    QTRY_VERIFY(!model->isLoading());
    QStringList rows;
    for (int r = 0; r < model->rowCount(); ++r)
        rows << model->index(r, BlockRegisterModel::Blocks).data().toString() + QLatin1Char(' ')
                    + model->index(r, BlockRegisterModel::BelongsTo).data().toString();
    QCOMPARE(rows, (QStringList{"17 SCOTT.EMP TABLE", "500-501 SCOTT.PK_EMP INDEX"}));
    QStringList commands;
    for (const RepairAdvice &item : panel->advicePane()->advice())
        commands << item.command;
    // The owner decides the repair: the table's block is recovered by file and block number, while
    // the index is rebuilt whole, one command for both of its blocks.
    QCOMPARE(commands, (QStringList{"RECOVER DATAFILE 4 BLOCK 17;", "ALTER INDEX SCOTT.PK_EMP REBUILD ONLINE;"}));

    // The index moved: asked again, the register follows.
    home.describe("[ORCL]\nalias=ORCL\nwallet=ORCL\nfile=4|8192|32768000|USERS||/u02/users01.dbf\n"
                  "extent=4|16|8|SCOTT|EMP|TABLE|\nfree=4|496|8\n");
    // The button is enabled again once the answer is in. Blocks 496 to 503 are now free, but the
    // panel shows the earlier answer until it is asked.
    QVERIFY(lookUp->isEnabled());
    QTest::mouseClick(lookUp, Qt::LeftButton);
    // Row 1 is 500-501. The index is made afresh at every poll, so none is kept across a reload of
    // the model.
    QTRY_COMPARE(model->index(1, BlockRegisterModel::BelongsTo).data().toString(), QStringLiteral("free space"));
    QTRY_COMPARE(panel->advicePane()->advice().last().kind, RepairAdvice::Kind::NothingToRepair);
}

QTEST_MAIN(TestBadBlocks)
#include "test_badblocks.moc"
