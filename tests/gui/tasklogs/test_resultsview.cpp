// Results at a glance in the window: the Result column of the log list, the
// last result and run of each task, the mark of a tasklist whose latest
// results hold a problem, what a corrupt run tells and starts, and removing
// old logs.
#include "core/common/datetimetext.h"
#include "core/exec/runqueue.h"
#include "core/settings/settingsvalues.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"
#include "gui/exec/runningpanel.h"
#include "gui/history/historymodel.h"
#include "gui/history/historypanel.h"
#include "gui/overview/overviewpanel.h"
#include "gui/store/taskcolumns.h"
#include "gui/store/tasklisttreepanel.h"
#include "gui/tasklogs/tasklogpanel.h"
#include "support/core/storesql.h"
#include "support/gui/dialogs.h"
#include "support/gui/runfixture.h"

#include <QtTest>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// All three outputs end their lines in CRLF. This one reports zero corrupt and zero influx pages,
// which the views must show as "Clean".
const QByteArray Clean = "DBVERIFY - Verification complete\r\n\r\nTotal Pages Marked Corrupt   : 0\r\n"
                         "Total Pages Influx           : 0\r\n";
// Names two pages and gives a total of 2. The short result "2 corrupt pages" needs the count, the
// tooltip "2 corrupt pages: 17, 500" the page lines too.
const QByteArray Corrupt = "Page 17 is marked corrupt\r\nPage 500 is marked corrupt\r\n"
                           "DBVERIFY - Verification complete\r\nTotal Pages Marked Corrupt   : 2\r\n"
                           "Total Pages Influx           : 0\r\n";
// Has no summary lines, just the refusal, so a run that ends like this must count as an error and
// not as corruption.
const QByteArray BlockSize = "DBV-00103: Specified BLOCKSIZE (8192) differs from actual (16384)\r\n";

// Fixed times make the order of the stored runs plain from the arguments: at(12, 1) is later than
// at(10, 1), whatever order they are stored in.
QDateTime at(int day, int hour)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, 0));
}

// Stores a finished run without starting a check, so a test can choose its output and its age. It
// is no test function, so a failed store ends the whole program through qFatal rather than letting
// the caller go on with a run missing.
void storeRun(Store &store, int taskid, int tasklistid, const QByteArray &output, const QDateTime &begin)
{
    if (!storeTaskLog(store, TaskLogRecord{taskid, tasklistid, output, begin, begin.addSecs(90), 90'000}))
        qFatal("the task of a run is missing");
}

// The mark column of each tasklist node, by name.
QMap<QString, QString> marks(QTreeWidget *tree)
{
    // The map is sorted by name, so comparing it does not depend on the order of the nodes. Two
    // tasklists of the same name would fall into one entry, so the tests give them different
    // names.
    QMap<QString, QString> result;
    // The tasklists hang below one root node. The tree must be loaded before this call, as
    // topLevelItem(0) is null in an empty tree.
    const QTreeWidgetItem *root = tree->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i)
        result.insert(root->child(i)->text(0), root->child(i)->text(1));
    return result;
}

// Keeps the order of the rows, so comparing the list with an expected one also checks how the rows
// are sorted. An empty list gives no texts.
QStringList column(QTreeWidget *list, int column)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

// Writes a shell script that stands in for the alert program and returns its path. The script
// writes its second and third argument and two environment variables, parted by "|", to its own
// path plus ".called". A test thus learns from that file whether an alert ran and what it was
// told.
QString fakeAlertProgram(const CoreEnv &env)
{
    const QString path = env.path(QStringLiteral("alert/page-dba"));
    // The permissions are changed after the write, since the file must exist by then, and the
    // owner's execute bit is added to those it has. The printf ends without a newline, so tests
    // can compare the whole file; "paged" goes to standard output, which ends up in the task log.
    if (!writeFile(path, "#!/bin/sh\nprintf '%s|%s|%s|%s' \"$2\" \"$3\" \"$KESTRIX_VERDICT\" \"$KESTRIX_DETAIL\" "
                         "> \"$0.called\"\n"
                         "echo paged\n")
        || !QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner))
        qFatal("cannot write the alert program");
    return path;
}

} // namespace

// Checks the window through its widgets, found by object name. Two tests fill the store by hand
// and open a window on a TestEnv; the others let a RunFixture send real datafiles through the run
// queue. Every test builds its own environment, so none depends on what another left behind. Qt
// Test calls the private slots in the order declared and takes the rows of a test from the slot of
// the same name with "_data" added.
class TestResultsView : public QObject {
    Q_OBJECT

private slots:
    void listsAndTreeShowResults();
    void corruptRunIsToldEverywhere();
    void problemToldGivesWayToABetterResult_data();
    void problemToldGivesWayToABetterResult();
    void runThatCannotStartIsAProblem();
    void wrongBlockSizeIsAnErrorFixedWithOneClick();
    void timeLimitFromOptionsStopsAHungCheck();
    void oldLogsGoAtStartAndOnceADay();
};

// Follows the results down from the tasklist tree to the task list and on to the log list, then
// deletes logs and checks that the upper two follow.
void TestResultsView::listsAndTreeShowResults()
{
    TestEnv env;
    auto window = env.startWindow();
    QVERIFY(window);
    Store &store = window->store();
    // These rows go in beside the open window, which is why the tree is loaded by hand before its
    // marks are read.
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'Nightly'), (2, 'Weekly'), "
                                            "(3, 'Quiet')"));
    const TaskRow users = addTask(store, 1, QStringLiteral("/u02/users01.dbf"), 0, 0, 8192, 0);
    const TaskRow system = addTask(store, 1, QStringLiteral("/u02/system01.dbf"), 0, 0, 8192, 0);
    const TaskRow data = addTask(store, 2, QStringLiteral("/u03/data01.dbf"), 0, 0, 8192, 0);
    addTask(store, 3, QStringLiteral("/u04/never.dbf"), 0, 0, 8192, 0);
    // Each of these three tasks gets two runs with different results, so a view that took the
    // older one would show it. For Nightly, users01 goes from clean to corrupt and system01 from
    // corrupt to clean, so its mark can come from users01 alone.
    storeRun(store, users.id, 1, Clean, at(10, 1));
    storeRun(store, users.id, 1, Corrupt, at(12, 1));
    storeRun(store, system.id, 1, Corrupt, at(10, 2));
    storeRun(store, system.id, 1, Clean, at(11, 2));
    storeRun(store, data.id, 2, Corrupt, at(9, 3));
    storeRun(store, data.id, 2, BlockSize, at(12, 3));

    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    window->tree()->LoadTasklistTree();
    // Weekly shows "Error" because the refusal of day 12 replaces the corruption of day 9. Quiet
    // has a task that never ran, which leaves the mark empty.
    QCOMPARE(marks(tree), (QMap<QString, QString>{{"Nightly", "Corrupt"}, {"Weekly", "Error"}, {"Quiet", ""}}));
    QVERIFY(!tree->topLevelItem(0)->child(0)->icon(1).isNull());

    // Making the node current fills the task list, so this must come before its columns are read.
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    auto *tasks = child<QTreeWidget>(window.get(), "lvtasks");
    QCOMPARE(column(tasks, TaskColumn::LastResult), (QStringList{"2 corrupt pages", "Clean"}));
    QCOMPARE(column(tasks, TaskColumn::LastRun),
             (QStringList{dateTimeText(at(12, 1)), dateTimeText(at(11, 2))}));
    QCOMPARE(tasks->topLevelItem(0)->toolTip(TaskColumn::LastResult), QStringLiteral("2 corrupt pages: 17, 500"));
    // The hidden keys stay where the commands read them.
    QCOMPARE(tasks->topLevelItem(0)->text(TaskColumn::TaskId), QString::number(users.id));
    QVERIFY(tasks->isColumnHidden(TaskColumn::TaskId) && !tasks->isColumnHidden(TaskColumn::LastResult));

    tasks->topLevelItem(0)->setSelected(true);
    auto *logs = child<QTreeWidget>(window.get(), "LvTasklog");
    // Column 5 holds the result. The newest run stands first: the corrupt one of day 12 above the
    // clean one of day 10.
    QCOMPARE(column(logs, 5), (QStringList{"2 corrupt pages", "Clean"}));
    QVERIFY(!logs->topLevelItem(0)->icon(5).isNull());

    // Without the corrupt run the tasklist is no longer marked.
    child<QAction>(window.get(), "AcDelAllTaskLog")->trigger();
    QCOMPARE(marks(tree).value(QStringLiteral("Nightly")), QString());
    // Both logs of users01 are gone, so its result is empty and does not fall back to the clean
    // run of day 10. system01 was not selected and keeps its result.
    QCOMPARE(column(tasks, TaskColumn::LastResult), (QStringList{"", "Clean"}));
    QCOMPARE(column(tasks, TaskColumn::LastRun), (QStringList{"", dateTimeText(at(11, 2))}));
}

// Takes one corrupt and one clean datafile through the queue and then looks for the corrupt result
// in the status bar, the tree, both lists, the alert program and the history.
void TestResultsView::corruptRunIsToldEverywhere()
{
    RunFixture f;
    const QString program = fakeAlertProgram(f.env);
    // Set before any task runs, so that the first result already finds an alert program to start.
    f.window->settings().change([&](SettingsValues &v) { v.alertprogram = program; });
    f.addTasklist(1, QStringLiteral("Nightly"));
    const QString data = f.datafile(QStringLiteral("users01.dbf"), 20, {"--corrupt", "4,9"});
    f.addTask(1, 10, data);
    f.addTask(1, 11, f.datafile(QStringLiteral("system01.dbf"), 20));
    // The numbers are positions in the tasklist, not ids: 0 and 1 stand for tasks 10 and 11. The
    // corrupt file comes first, so the clean result has the chance to hide its message.
    f.runTasks(1, {0, 1});
    QVERIFY(f.runQueueDry());

    // Without a system tray the status bar tells it, and a clean run right
    // after does not hide it.
    QCOMPARE(child<QLabel>(f.window.get(), "StsRunOutcome")->text(),
             QStringLiteral("users01.dbf: 2 corrupt pages: 4, 9"));
    auto *tree = child<QTreeWidget>(f.window.get(), "TvwTips");
    QCOMPARE(marks(tree), (QMap<QString, QString>{{"Nightly", "Corrupt"}}));
    auto *tasks = child<QTreeWidget>(f.window.get(), "lvtasks");
    QCOMPARE(column(tasks, TaskColumn::LastResult), (QStringList{"2 corrupt pages", "Clean"}));
    // Cleared first so that row 0 alone decides what the log list shows, whatever the run left
    // selected.
    tasks->clearSelection();
    tasks->topLevelItem(0)->setSelected(true);
    QCOMPARE(child<QTreeWidget>(f.window.get(), "LvTasklog")->topLevelItem(0)->text(5),
             QStringLiteral("2 corrupt pages"));

    // The alert program ran with the datafile and the verdict, and its end is in the log.
    const auto corruptLog = [&f] { return f.logs().value(0).taskid == 10 ? f.logs().value(0) : f.logs().value(1); };
    // The alert program is a process of its own and may end after the queue is dry. Its end is
    // added to a log already stored, so the test polls for it while events go on being handled.
    QTRY_VERIFY_WITH_TIMEOUT(corruptLog().content.contains("ended with exit code 0"), 20000);
    QFile called(program + QStringLiteral(".called"));
    QVERIFY(called.open(QIODevice::ReadOnly));
    // In the script's order: the datafile, the message, the verdict as one word and the detail.
    // For corruption the message and the detail are the same text.
    QCOMPARE(called.readAll(), (data + "|2 corrupt pages: 4, 9|corrupt|2 corrupt pages: 4, 9").toUtf8());
    QVERIFY(corruptLog().content.endsWith("On corruption, " + program.toUtf8() + " ended with exit code 0\r\npaged\n"));

    // History with "Problems only" lists it.
    auto *pages = child<QTabWidget>(f.window.get(), "PageControl1");
    pages->setCurrentWidget(f.window->history());
    child<QComboBox>(f.window.get(), "CmbHistoryResult")->setCurrentText(QStringLiteral("Problems only"));
    const HistoryModel *history = f.window->history()->model();
    // Two runs were stored, but the clean one of system01 is filtered out.
    QCOMPARE(history->rowCount(), 1);
    QCOMPARE(history->data(history->index(0, HistoryModel::File)).toString(), data);
    QCOMPARE(history->data(history->index(0, HistoryModel::Result)).toString(), QStringLiteral("2 corrupt pages"));
}

// A scheduled check that can never run must be noticed: it is marked and
// alerts like an error; a terminated one does neither.
void TestResultsView::problemToldGivesWayToABetterResult_data()
{
    // Names what happens after the corrupt result; the test branches on this word. "newer" and
    // "older" share a branch and differ in the time of the inserted log.
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("gone"); // the corrupt result is no longer told
    QTest::newRow("checked again, clean") << "repaired" << true;
    QTest::newRow("a newer clean result from another host") << "newer" << true;
    QTest::newRow("an older clean result from another host") << "older" << false;
    QTest::newRow("another datafile checked clean") << "other" << false;
}

// The status bar tells no alarm that a later check of the same datafile has
// answered, and always counts the datafiles whose latest result is a problem.
void TestResultsView::problemToldGivesWayToABetterResult()
{
    QFETCH(QString, then);
    QFETCH(bool, gone);
    RunFixture f;
    f.addTasklist(1, QStringLiteral("Nightly"));
    const QString users = f.datafile(QStringLiteral("users01.dbf"), 20, {"--corrupt", "4,9"});
    f.addTask(1, 10, users);
    f.addTask(1, 11, f.datafile(QStringLiteral("system01.dbf"), 20));
    // Runs users01 alone, so system01 has no result yet and the count of problems starts at 1.
    f.runTasks(1, {0});
    QVERIFY(f.runQueueDry());
    auto *outcome = child<QLabel>(f.window.get(), "StsRunOutcome");
    auto *problems = child<QToolButton>(f.window.get(), "StsProblems");
    const QString told = QStringLiteral("users01.dbf: 2 corrupt pages: 4, 9");
    QCOMPARE(outcome->text(), told);
    QCOMPARE(problems->text(), QStringLiteral("Problems: 1"));

    if (then == QLatin1String("repaired")) {
        // Writes the datafile again under the same name, this time without corrupt pages, so the
        // second run of the same task comes out clean.
        f.datafile(QStringLiteral("users01.dbf"), 20);
        f.runTasks(1, {0});
    } else if (then == QLatin1String("other")) {
        f.runTasks(1, {1});
    } else {
        // One hour after or before the test clock, which puts the inserted result on either side
        // of the corrupt run.
        const QDateTime begin = f.env.clock.now().addSecs(then == QLatin1String("newer") ? 3600 : -3600);
        // Goes straight into the store, as a result from another host would. Verdict 1 with no bad
        // pages reads as clean, and id 99 keeps clear of the log the run has stored.
        f.sql(QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, begintime, verdict, badpages) VALUES "
                             "(99, 10, 1, '%1', 1, 0)")
                  .arg(toStoreTime(begin)));
        // The window has no part in the insert above, so the signal is sent by hand. Its arguments
        // match the task 10 and tasklist 1 of the new row.
        emit f.window->remoteRuns().logsChanged(10, 1);
    }
    QVERIFY(f.runQueueDry());
    // A clean result clears the message if it is newer and belongs to the same datafile. The older
    // one and the one for system01 must leave both the message and the count as they were.
    QCOMPARE(outcome->text(), gone ? QString() : told);
    QCOMPARE(problems->text(), gone ? QStringLiteral("Problems: 0") : QStringLiteral("Problems: 1"));

    auto *pages = child<QTabWidget>(f.window.get(), "PageControl1");
    // Moves to the last tab first, so the check after the click does not rest on the page that
    // happened to be open.
    pages->setCurrentIndex(pages->count() - 1);
    problems->click();
    QCOMPARE(pages->currentWidget(), static_cast<QWidget *>(f.window->overview()));
}

// Compares two runs without a usable result. One is refused before it starts and must be marked,
// told and alerted like an error; the other is terminated by hand and must leave no mark and start
// no alert.
void TestResultsView::runThatCannotStartIsAProblem()
{
    RunFixture f;
    const QString program = fakeAlertProgram(f.env);
    f.window->settings().change([&](SettingsValues &v) { v.alertprogram = program; });
    f.addTasklist(1, QStringLiteral("Nightly"));
    f.addTasklist(2, QStringLiteral("Weekly"));
    const QString data = f.datafile(QStringLiteral("users01.dbf"), 20);
    // The last argument is the block size. Zero cannot be checked with, so the run is refused with
    // the reason expected below.
    f.addTask(1, 10, data, -1, 0);
    // The setting makes the check hang, so it is still running when the test terminates it.
    f.addTask(2, 20, f.datafile(QStringLiteral("slow.dbf"), 20, {}, {"hang_after=1"}));
    f.runTasks(1, {0});
    QVERIFY(f.runQueueDry());

    // The same text must reach the status bar, the tooltip and the alert program; the result
    // column shortens it to "Not started".
    const QString reason = QStringLiteral("Not started: The block size of %1 is 0.").arg(data);
    QCOMPARE(child<QLabel>(f.window.get(), "StsRunOutcome")->text(), QStringLiteral("users01.dbf: ") + reason);
    auto *tree = child<QTreeWidget>(f.window.get(), "TvwTips");
    QCOMPARE(marks(tree).value(QStringLiteral("Nightly")), QStringLiteral("Error"));
    f.selectTasklist(1);
    auto *tasks = child<QTreeWidget>(f.window.get(), "lvtasks");
    QCOMPARE(column(tasks, TaskColumn::LastResult), QStringList{"Not started"});
    QCOMPARE(tasks->topLevelItem(0)->toolTip(TaskColumn::LastResult), reason);
    QFile called(program + QStringLiteral(".called"));
    QTRY_VERIFY_WITH_TIMEOUT(called.exists(), 20000);
    QVERIFY(called.open(QIODevice::ReadOnly));
    QCOMPARE(called.readAll(), (data + "|" + reason + "|error|" + reason).toUtf8());
    // Removed so that the check at the end speaks of the terminated run and not of this alert.
    QVERIFY(called.remove());

    f.runTasks(2, {0});
    // Waits until the status is neither empty nor "waiting", so that the terminate command meets a
    // running check and not one still in the queue.
    QVERIFY(f.dispatchUntil([&] { return !f.status(0).isEmpty() && f.status(0) != QLatin1String("waiting"); }));
    f.window->running()->AcTerminateRunningtaskExecute();
    QVERIFY(f.runQueueDry());
    QCOMPARE(marks(tree).value(QStringLiteral("Weekly")), QString());
    QCOMPARE(column(tasks, TaskColumn::LastResult), QStringList{"Terminated"});
    QVERIFY(!QFile::exists(program + QStringLiteral(".called")));
}

// A 16 KB datafile checked at 8 KB is refused by dbverify: an error that names
// the file's block size, never corruption, and the task takes it with a click.
void TestResultsView::wrongBlockSizeIsAnErrorFixedWithOneClick()
{
    RunFixture f;
    const QString program = fakeAlertProgram(f.env);
    f.window->settings().change([&](SettingsValues &v) { v.alertprogram = program; });
    f.addTasklist(1, QStringLiteral("Nightly"));
    // The file is made with 16384-byte blocks while its task below says 8192, which brings about
    // the refusal.
    const QString data = f.datafile(QStringLiteral("users16k01.dbf"), 20, {"--blocksize", "16384"});
    f.addTask(1, 10, data, -1, 8192);
    f.addTask(1, 11, f.datafile(QStringLiteral("system01.dbf"), 20));
    f.runTasks(1, {0, 1});
    QVERIFY(f.runQueueDry());

    // The detail joins the message of dbverify with the block size read from the file. The column
    // shows just the code "DBV-00103", the tooltip the whole text.
    const QString detail =
        QStringLiteral("DBV-00103: Specified BLOCKSIZE (8192) differs from actual (16384); the file says 16384");
    QCOMPARE(child<QLabel>(f.window.get(), "StsRunOutcome")->text(), QStringLiteral("users16k01.dbf: ") + detail);
    auto *tree = child<QTreeWidget>(f.window.get(), "TvwTips");
    QCOMPARE(marks(tree), (QMap<QString, QString>{{"Nightly", "Error"}}));
    auto *tasks = child<QTreeWidget>(f.window.get(), "lvtasks");
    QCOMPARE(column(tasks, TaskColumn::LastResult), (QStringList{"DBV-00103", "Clean"}));
    QCOMPARE(tasks->topLevelItem(0)->toolTip(TaskColumn::LastResult), detail);
    QFile called(program + QStringLiteral(".called"));
    QTRY_VERIFY_WITH_TIMEOUT(called.exists(), 20000);
    QVERIFY(called.open(QIODevice::ReadOnly));
    QCOMPARE(called.readAll(), (data + "|" + detail + "|error|" + detail).toUtf8());

    // Offered for the refused task only.
    auto *fix = child<QWidget>(f.window.get(), "PnlBlockSizeFix");
    auto *use = child<QPushButton>(f.window.get(), "BtUseBlockSize");
    tasks->clearSelection();
    tasks->topLevelItem(1)->setSelected(true);
    // isHidden() asks whether the panel itself was hidden, while isVisible() would also be false
    // whenever a parent is not on screen.
    QVERIFY(fix->isHidden());
    tasks->clearSelection();
    tasks->topLevelItem(0)->setSelected(true);
    QVERIFY(!fix->isHidden());
    QCOMPARE(child<QLabel>(f.window.get(), "LbBlockSizeFix")->text(),
             QStringLiteral("users16k01.dbf: dbverify refused block size 8192; the file says 16384."));
    QCOMPARE(use->text(), QStringLiteral("Use 16384"));

    // The click must change the row in the list and the stored task, so the store is read with SQL
    // of its own. The second run then proves that the new size reaches the check, as it comes out
    // clean and clears the mark.
    use->click();
    QVERIFY(fix->isHidden());
    QCOMPARE(tasks->topLevelItem(0)->text(TaskColumn::Blocksize), QStringLiteral("16384"));
    QCOMPARE(rawValue(f.env.storePath(), QStringLiteral("SELECT blocksize FROM task WHERE id = 10")).toInt(), 16384);
    f.runTasks(1, {0});
    QVERIFY(f.runQueueDry());
    QCOMPARE(column(tasks, TaskColumn::LastResult), (QStringList{"Clean", "Clean"}));
    QCOMPARE(marks(tree), (QMap<QString, QString>{{"Nightly", ""}}));
}

// Sets up logs on both sides of the rules for keeping them, lets the window remove the old ones at
// its start, and then moves the test clock to see when it looks again.
void TestResultsView::oldLogsGoAtStartAndOnceADay()
{
    TestEnv env;
    // Must be in place before the window starts, as the first removal happens during the start.
    QVERIFY(writeFile(env.settingsPath(), "[General]\nkeeplogdays=10\nkeepcorruptlogs=1\n"));
    const QDateTime now = env.clock.now();
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'Nightly')"));
    execSql(env.storePath(), QStringLiteral("INSERT INTO task (id, tasklistid, filename, startblock, endblock, "
                                            "blocksize, filesize) VALUES (1, 1, '/u02/users01.dbf', 0, 0, 8192, 0)"));
    // Inserts a log with the verdict and page count given, so no output has to be read to get
    // them. All belong to task 1, which makes them compete for being its latest run.
    const auto addLog = [&env](int id, const QDateTime &begin, int verdict, int badpages, const QString &detail) {
        execSql(env.storePath(), QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, begintime, verdict, "
                                                "badpages, verdictdetail) VALUES (%1, 1, 1, '%2', %3, %4, '%5')")
                                     .arg(id)
                                     .arg(toStoreTime(begin))
                                     .arg(verdict)
                                     .arg(badpages)
                                     .arg(detail));
    };
    // A corrupt run, then a clean re-check of the repaired file: both older
    // than the days kept.
    addLog(1, now.addDays(-30), 4, 0, QStringLiteral("DBV-00103: x"));
    // Older than ten days, but corrupt, so keepcorruptlogs=1 holds it back.
    addLog(2, now.addDays(-12), 2, 5, QStringLiteral("17,500"));
    // Also too old, by one day, but the latest run of the task.
    addLog(3, now.addDays(-11), 1, 0, QString());

    auto window = env.startWindow();
    QVERIFY(window);
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Removed 1 task log older than 10 days"));
    // Told before the window was shown, the message still takes the panels' place.
    QVERIFY(!child<QLabel>(window.get(), "StsRunOutcome")->isVisible());
    // Of the three logs only the error of 30 days ago is removed: the corrupt one stays by the
    // setting, the clean one as the latest.
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog")), 2);
    // The latest run stays, and with it the clean result: no old alarm comes back.
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    QCOMPARE(marks(tree), (QMap<QString, QString>{{"Nightly", ""}}));
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    auto *tasks = child<QTreeWidget>(window.get(), "lvtasks");
    QCOMPARE(column(tasks, TaskColumn::LastResult), QStringList{"Clean"});

    // Later the same day nothing is looked at again; the next day it is.
    addLog(4, now.addDays(-20), 1, 0, QString());
    // The clock counts in milliseconds: three hours here, a full day further below. The timer's
    // slot is called directly, so the test does not wait for the timer and checks how the slot
    // itself judges the time passed.
    env.clock.advance(3 * 3600 * 1000);
    window->TimerLogRetentionTimer();
    // The two logs kept at the start and the new log 4, which is old enough to go but has not been
    // looked at yet.
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog")), 3);
    env.clock.advance(24 * 3600 * 1000);
    window->TimerLogRetentionTimer();
    // Log 4 is 20 days old, clean and not the latest run, so nothing holds it back. Logs 2 and 3
    // stay for the same reasons as before.
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog")), 2);
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Removed 1 task log older than 10 days"));
    QCOMPARE(marks(tree), (QMap<QString, QString>{{"Nightly", ""}}));
    QCOMPARE(column(tasks, TaskColumn::LastResult), QStringList{"Clean"});
}

// The limit set in Options reaches the window's queue: a hung check is ended
// at it, stored as timed out, told and alerted, unlike one a person ends.
void TestResultsView::timeLimitFromOptionsStopsAHungCheck()
{
    RunFixture f;
    const QString program = fakeAlertProgram(f.env);
    f.window->settings().change([&](SettingsValues &v) { v.alertprogram = program; });
    {
        // The handler must be set up before the action is triggered, because the dialog is modal
        // and the trigger does not return until it is closed. The block ends the handler's life
        // before the rest of the test.
        const ExpectModal options([](QWidget *dialog) {
            child<QSpinBox>(dialog, "UdChecklimitminutes")->setValue(1);
            child<QPushButton>(dialog, "BtOk")->click();
        });
        child<QAction>(f.window.get(), "MnuOptions")->trigger();
    }
    QCOMPARE(f.window->settings().values().checklimitminutes, 1);
    // One minute in the options arrives in the queue as 60 seconds. This has to be read before the
    // length of a minute is changed below.
    QCOMPARE(f.window->queue().timeLimitSeconds(), 60);

    // A minute of a second, so that the test need not wait one.
    f.window->queue().setSecondsPerLimitMinute(1);
    f.addTasklist(1, QStringLiteral("Nightly"));
    const QString data = f.datafile(QStringLiteral("hang.dbf"), 20, {}, {"hang_after=2"});
    f.addTask(1, 10, data);
    f.runTasks(1, {0});
    QVERIFY(f.runQueueDry());

    QCOMPARE(f.logs().size(), 1);
    QVERIFY(f.logs().first().content.endsWith(" Timed out after 1s!\r\n"));
    const QString detail = QStringLiteral("The check ran past its time limit and was stopped (timed out after 1s)");
    QCOMPARE(child<QLabel>(f.window.get(), "StsRunOutcome")->text(), QStringLiteral("hang.dbf: ") + detail);
    QFile called(program + QStringLiteral(".called"));
    QTRY_VERIFY_WITH_TIMEOUT(called.exists(), 20000);
    QVERIFY(called.open(QIODevice::ReadOnly));
    // A check stopped at its limit is alerted as "incomplete", a verdict apart from the "error" of
    // a refused one.
    QCOMPARE(called.readAll(), (data + "|" + detail + "|incomplete|" + detail).toUtf8());
}

// Supplies main() with the application object that the widgets need. The moc file is included
// after it because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestResultsView)
#include "test_resultsview.moc"
