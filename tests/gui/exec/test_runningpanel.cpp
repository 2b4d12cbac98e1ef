// The running list and the run commands of the window, end to end with the
// stand-in as a real child process: what the rows show, which commands are
// enabled, and how a failure is told.
#include "core/common/datetimetext.h"
#include "core/common/paths.h"
#include "core/common/verdict.h"
#include "core/settings/settings.h"
#include "gui/exec/runningpanel.h"
#include "gui/store/tasklisttreepanel.h"
#include "gui/store/taskspanel.h"
#include "support/gui/dialogs.h"
#include "support/gui/runfixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

namespace {
QByteArray readFile(const QString &path)
{
    // A file that cannot be opened reads as empty, which the callers' comparisons then report as a
    // mismatch.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A poll may catch a live run in either state, so tests that only need it under way accept both.
bool startingOrRunning(const QString &status)
{
    return status == QLatin1String("starting") || status == QLatin1String("running");
}
} // namespace

class TestRunningPanel : public QObject {
    Q_OBJECT

private slots:
    void cleanRunIsShownAndStored();
    void percentShowsEveryProgressStep();
    void terminateFromTheList();
    void terminateActsOnTheSelectedRunningRows();
    void tasklistIsQueuedOnceInDescendingIdOrder();
    void emptyTasklistSaysSo();
    void removeWaitingRowsAndEnabling();
    void programMustBeADbverifyProgram();
    void failureIsToldWithItsCause_data();
    void failureIsToldWithItsCause();
    void failureToPrepareHoldsNoRunBack();
    void closingDuringRunsAsksAndEndsThem();
    void refusedLogIsTold();
    void parameterFileIsPrivateAndOwn_data();
    void parameterFileIsPrivateAndOwn();
};

void TestRunningPanel::cleanRunIsShownAndStored()
{
    RunFixture f;
    const QString data = f.datafile(QStringLiteral("users01.dbf"), 20, {"--corrupt", "4,9"});
    f.addTasklist(1, QStringLiteral("Nightly"));
    f.addTask(1, 10, data);
    f.runTasks(1, {0});
    QCOMPARE(child<QTabWidget>(f.window.get(), "PageControl1")->currentWidget()->objectName(), QStringLiteral("TsRunningTasks"));
    QCOMPARE(f.status(0), QStringLiteral("waiting"));
    QCOMPARE(f.percent(0), QString());
    // The row names its tasklist and who started it; times come with the check.
    const auto shown = [&f](const QString &header) {
        const QTreeWidgetItem *head = f.running()->headerItem();
        for (int column = 0; column < head->columnCount(); ++column) {
            if (head->text(column) == header)
                return f.running()->topLevelItem(0)->text(column);
        }
        return QStringLiteral("no column %1").arg(header);
    };
    QCOMPARE(shown(QStringLiteral("Tasklist")), QStringLiteral("Nightly"));
    QCOMPARE(shown(QStringLiteral("Source")), QStringLiteral("by hand"));
    QCOMPARE(shown(QStringLiteral("Started")), QString());
    QCOMPARE(shown(QStringLiteral("Elapsed")), QString());

    QVERIFY(f.dispatchUntil([&] { return f.status(0) == QLatin1String("finish"); }));
    QCOMPARE(f.percent(0), QStringLiteral("100%"));
    // Today's check by its time, the date in the tooltip.
    QCOMPARE(shown(QStringLiteral("Started")), QStringLiteral("08:00:00"));
    QCOMPARE(shown(QStringLiteral("Elapsed")), QStringLiteral("0:00"));
    QCOMPARE(shown(QStringLiteral("Left")), QString());
    // The window's parameter file is its own and goes with the run.
    QTRY_COMPARE(QDir(Paths::parFileDir()).entryList({QStringLiteral("*.par")}, QDir::Files), QStringList());

    QTRY_COMPARE(f.logs().size(), 1);
    const RunFixture::Log log = f.logs().first();
    QCOMPARE(log.taskid, 10);
    QVERIFY(log.content.contains("DBVERIFY: Release 8.1.7.0.0")); // short dot runs are text
    QVERIFY(log.content.contains("Total Pages Marked Corrupt   : 2"));
    QVERIFY(!log.content.contains("..."));
    QCOMPARE(log.begintime, QStringLiteral("2026-12-14 08:00:00.000"));

    // The marker is cleared and the next tick removes the finished row.
    QVERIFY(f.runQueueDry());
    QCOMPARE(f.window->queue().runningCount(), 0);

    // The stored log shows at once in the log list of the selected task, and
    // a later run's log comes on top, selected.
    auto *logList = child<QTreeWidget>(f.window.get(), "LvTasklog");
    QCOMPARE(logList->topLevelItemCount(), 1);
    f.env.clock.advance(60'000);
    f.window->tasks()->AcRunTaskExecute();
    QVERIFY(f.runQueueDry());
    QCOMPARE(logList->topLevelItemCount(), 2);
    QVERIFY(logList->topLevelItem(0)->isSelected());
    QVERIFY(child<QPlainTextEdit>(f.window.get(), "MmTaskLog")->toPlainText().contains(QStringLiteral("Verification complete")));
    QCOMPARE(f.logs().last().begintime, QStringLiteral("2026-12-14 08:01:00.000"));
}

void TestRunningPanel::percentShowsEveryProgressStep()
{
    RunFixture f;
    // 300 pages at feedback 3: one dot per 3 pages, slow enough to watch.
    f.addTasklist(1, QStringLiteral("L"));
    // 300 pages at 2 ms each take at least about 600 ms, long enough for the polling to see values
    // between the ends.
    f.addTask(1, 10, f.datafile(QStringLiteral("slow.dbf"), 300, {}, {"delay_ms_per_page=2"}));
    f.addTask(1, 11, f.datafile(QStringLiteral("chatty.dbf"), 50, {}, {"extra_chars=700", "delay_ms_per_page=20"}));
    f.runTasks(1, {0});

    QStringList seen;
    // The condition doubles as the sampler: it notes the percent cell on each poll, before the
    // status is tested, so the final sample belongs to the finished row.
    QVERIFY(f.dispatchUntil([&] {
        seen << f.percent(0);
        return f.status(0) == QLatin1String("finish");
    }));
    seen.removeDuplicates();
    // Accepts only true intermediate values: "42%" loses its last character and gives 42, while
    // "0%", "100%", an empty cell and "unknown" do not count.
    const bool between = std::any_of(seen.cbegin(), seen.cend(), [](const QString &p) {
        return p.endsWith(QLatin1Char('%')) && p.chopped(1).toInt() > 0 && p.chopped(1).toInt() < 100;
    });
    QVERIFY2(between, qPrintable(seen.join(QLatin1Char(' '))));
    QCOMPARE(seen.last(), QStringLiteral("100%"));
    // The finished row has to be gone first, so that row 0 of the running list is the second
    // file's run below.
    QVERIFY(f.runQueueDry());

    f.runTasks(1, {1});
    // Samples of the first run must not count for the second.
    seen.clear();
    QVERIFY(f.dispatchUntil([&] {
        seen << f.percent(0);
        return f.status(0) == QLatin1String("finish");
    }));
    // With the additional output the percentage cannot be told at some point of the run, yet the
    // finished row must still end at 100%.
    QVERIFY2(seen.contains(QStringLiteral("unknown")), qPrintable(seen.join(QLatin1Char(' '))));
    QCOMPARE(f.percent(0), QStringLiteral("100%"));
}

void TestRunningPanel::terminateFromTheList()
{
    RunFixture f;
    f.addTasklist(1, QStringLiteral("L"));
    f.addTask(1, 10, f.datafile(QStringLiteral("hang.dbf"), 10, {}, {"hang_after=2"}));
    f.runTasks(1, {0});
    QVERIFY(f.dispatchUntil([&] { return startingOrRunning(f.status(0)); }));

    QAction *terminate = child<QAction>(f.window.get(), "AcTerminateRunningtask");
    // The enabled state follows the selection: a live row allows terminate and rules out removal,
    // which is for waiting rows.
    f.running()->topLevelItem(0)->setSelected(true);
    QVERIFY(terminate->isEnabled());
    QVERIFY(!child<QAction>(f.window.get(), "AcDelWaitingTask")->isEnabled());
    terminate->trigger();

    QVERIFY(f.dispatchUntil([&] { return f.status(0) == QLatin1String("finish"); }));
    QCOMPARE(f.percent(0), QStringLiteral("Terminated"));
    // The row is still selected, but it is finished now, so the command has to switch itself off.
    QVERIFY(!terminate->isEnabled());
    QTRY_COMPARE(f.logs().size(), 1);
    // A terminated run still stores its log, with this note as the very end of the content.
    QVERIFY(f.logs().first().content.endsWith("\r\n Terminated!\r\n"));
    QVERIFY(f.runQueueDry());
}

// Two checks at once: each row runs on its own, and terminate ends only the
// selected running rows, or every one when none is selected.
void TestRunningPanel::terminateActsOnTheSelectedRunningRows()
{
    RunFixture f;
    // Set before anything is queued. With three hanging tasks and two places, the third has to
    // stay waiting.
    f.window->settings().change([](SettingsValues &v) { v.parallelchecks = 2; });
    f.addTasklist(1, QStringLiteral("L"));
    for (int id : {10, 11, 12})
        f.addTask(1, id, f.datafile(QStringLiteral("hang%1.dbf").arg(id), 10, {}, {"hang_after=2"}));
    f.runTasks(1, {0, 1, 2});
    // Both rows must be under way before the count is taken, as one poll may catch only the first.
    QVERIFY(f.dispatchUntil([&] { return startingOrRunning(f.status(0)) && startingOrRunning(f.status(1)); }));
    RunQueue &queue = f.window->queue();
    QCOMPARE(queue.runningCount(), 2);
    QCOMPARE(queue.at(2).state, RunState::Waiting);

    // A waiting row selected: nothing to terminate, and nothing ends.
    QAction *terminate = child<QAction>(f.window.get(), "AcTerminateRunningtask");
    f.running()->topLevelItem(2)->setSelected(true);
    QVERIFY(!terminate->isEnabled());
    // Calls the handler directly, since triggering a disabled action would do nothing. A selection
    // that holds only a waiting row must not be treated like an empty selection, which would end
    // both runs.
    f.window->running()->AcTerminateRunningtaskExecute();

    // The second running row alone ends; the waiting row takes its place.
    const int ended = queue.at(1).task.taskid;
    // The id was read beforehand because rows move up once a run has ended and left the list.
    f.running()->clearSelection();
    f.running()->topLevelItem(1)->setSelected(true);
    QVERIFY(terminate->isEnabled());
    terminate->trigger();
    // Exactly one log shows that neither the handler call above nor this trigger ended the other
    // run.
    QTRY_COMPARE(f.logs().size(), 1);
    QCOMPARE(f.logs().first().taskid, ended);
    // The count falls to 1 when the run ends. The ticks given here let the waiting row start and
    // bring it back to 2.
    QVERIFY(f.dispatchUntil([&] { return queue.runningCount() == 2; }));

    // Nothing selected: every run ends.
    f.running()->clearSelection();
    QVERIFY(terminate->isEnabled());
    terminate->trigger();
    QVERIFY(f.runQueueDry());
    // One log from the single termination and two from this one make three, and all must carry the
    // note.
    QTRY_COMPARE(f.logs().size(), 3);
    for (const RunFixture::Log &log : f.logs())
        QVERIFY(log.content.endsWith(" Terminated!\r\n"));
}

void TestRunningPanel::tasklistIsQueuedOnceInDescendingIdOrder()
{
    RunFixture f;
    f.addTasklist(1, QStringLiteral("L"));
    const QString data = f.datafile(QStringLiteral("a.dbf"), 5);
    // Inserted out of order, so that neither insertion order nor ascending ids could pass for the
    // expected 30, 20, 10.
    for (const int id : {30, 10, 20})
        f.addTask(1, id, data);
    f.selectTasklist(1);
    f.window->tree()->AcRunTasklistExecute();
    // No tick lies between the two calls, so all three tasks are still waiting and the second call
    // must add no row.
    f.window->tree()->AcRunTasklistExecute();
    QStringList ids;
    // Column 3 of the running list holds the task id.
    for (int row = 0; row < f.running()->topLevelItemCount(); ++row)
        ids << f.running()->topLevelItem(row)->text(3);
    QCOMPARE(ids, (QStringList{"30", "20", "10"}));
    QCOMPARE(child<QTabWidget>(f.window.get(), "PageControl1")->currentWidget()->objectName(), QStringLiteral("TsRunningTasks"));
}

void TestRunningPanel::emptyTasklistSaysSo()
{
    RunFixture f;
    f.addTasklist(1, QStringLiteral("L"));
    f.selectTasklist(1);
    f.window->tree()->AcRunTasklistExecute();
    QCOMPARE(f.env.prompt.texts(), QStringList{"No existing task in this tasklist!"});
    QCOMPARE(f.env.prompt.asked.first().icon, QMessageBox::Information);
    // With nothing queued the window must stay on the task page and not switch to the running
    // list.
    QCOMPARE(child<QTabWidget>(f.window.get(), "PageControl1")->currentWidget()->objectName(), QStringLiteral("TsTasks"));
}

void TestRunningPanel::removeWaitingRowsAndEnabling()
{
    RunFixture f;
    f.addTasklist(1, QStringLiteral("L"));
    f.addTask(1, 10, f.datafile(QStringLiteral("hang.dbf"), 10, {}, {"hang_after=1"}));
    f.addTask(1, 11, f.datafile(QStringLiteral("b.dbf"), 5));
    f.addTask(1, 12, f.datafile(QStringLiteral("c.dbf"), 5));
    f.runTasks(1, {0, 1, 2});
    QVERIFY(f.dispatchUntil([&] { return startingOrRunning(f.status(0)); }));
    QAction *remove = child<QAction>(f.window.get(), "AcDelWaitingTask");
    QAction *terminate = child<QAction>(f.window.get(), "AcTerminateRunningtask");

    // The running row first among the selected: only terminate.
    f.running()->topLevelItem(0)->setSelected(true);
    f.running()->topLevelItem(2)->setSelected(true);
    QVERIFY(terminate->isEnabled());
    QVERIFY(!remove->isEnabled());

    // "No" keeps everything; "Yes" removes the waiting rows only.
    f.running()->clearSelection();
    f.running()->topLevelItem(1)->setSelected(true);
    f.running()->topLevelItem(2)->setSelected(true);
    QVERIFY(remove->isEnabled());
    QVERIFY(!terminate->isEnabled());
    f.env.prompt.answers << QMessageBox::No;
    remove->trigger();
    QCOMPARE(f.running()->topLevelItemCount(), 3);
    // The Delete key in the list, as the menu names it.
    QCOMPARE(remove->shortcut(), QKeySequence(QKeySequence::Delete));
    f.env.prompt.answers << QMessageBox::Yes;
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.running()->setFocus();
    QTest::keyClick(f.running(), Qt::Key_Delete);
    QCOMPARE(f.env.prompt.texts(), (QStringList{"Delete waiting task?", "Delete waiting task?"}));
    QCOMPARE(f.env.prompt.asked.last().defaultButton, QMessageBox::No);
    QCOMPARE(f.running()->topLevelItemCount(), 1);

    f.window->running()->AcTerminateRunningtaskExecute();
    QVERIFY(f.dispatchUntil([&] { return f.status(0) == QLatin1String("finish"); }));
    f.running()->topLevelItem(0)->setSelected(true);
    QVERIFY(!remove->isEnabled());
    QVERIFY(!terminate->isEnabled());
    QVERIFY(f.runQueueDry());
}

void TestRunningPanel::programMustBeADbverifyProgram()
{
    RunFixture f;
    f.addTasklist(1, QStringLiteral("L"));
    f.addTask(1, 10, f.datafile(QStringLiteral("a.dbf"), 5));
    f.window->settings().change([&](SettingsValues &v) { v.dbvfilename = f.env.path(QStringLiteral("missing/dbv")); });
    f.runTasks(1, {0});
    f.selectTasklist(1);
    f.window->tree()->AcRunTasklistExecute();
    QCOMPARE(f.running()->topLevelItemCount(), 0);
    // Running a selected task and running the whole tasklist both check the program first, so each
    // asks once and neither queues a row.
    QCOMPARE(f.env.prompt.asked.size(), 2);
    QVERIFY(f.env.prompt.lastText().endsWith(QStringLiteral(" not exists")));
}

// Each row names a kind of failure that the test below sets up, and what it must show. $DATA
// stands for the datafile's path, which is known only once the fixture exists.
void TestRunningPanel::failureIsToldWithItsCause_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("status"); // the status bar's outcome after "a.dbf: "
    QTest::newRow("block size 0") << "blocksize0" << "Failed" << "Not started: The block size of $DATA is 0.";
    // The expected text stops at the bracket, since what follows is the system's own reason. The
    // test compares only the start of the label.
    QTest::newRow("program cannot start") << "noexec" << "Failed"
                                          << "Not started: the dbverify program could not be run (";
    QTest::newRow("program crashes") << "crash" << "Failed" << "the dbverify program crashed";
    // Not a failure of the run, but its verdict is told the same way.
    QTest::newRow("dbv reports an error") << "nofile" << "100%" << "DBV-00100: Specified FILE ($DATA)";
}

void TestRunningPanel::failureIsToldWithItsCause()
{
    QFETCH(QString, kind);
    QFETCH(QString, percent);
    QFETCH(QString, status);
    RunFixture f;
    auto *outcome = child<QLabel>(f.window.get(), "StsRunOutcome");
    // Text left by a previous run has to be replaced by this run's outcome.
    outcome->setText(QStringLiteral("an earlier failure"));
    f.addTasklist(1, QStringLiteral("L"));
    QString data = f.datafile(QStringLiteral("a.dbf"), 10);
    int blocksize = 8192;
    // Only the task row gets the bad block size. The datafile itself is an ordinary one.
    if (kind == QLatin1String("blocksize0")) {
        blocksize = 0;
    } else if (kind == QLatin1String("noexec")) {
        // Named like the program and executable, but not a program at all.
        const QString program = f.env.path(QStringLiteral("bin/dbv"));
        QVERIFY(writeFile(program, "not a program\n"));
        // With the executable bit set the start is not refused for want of permission but for the
        // file's content.
        QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
        f.window->settings().change([&](SettingsValues &v) { v.dbvfilename = program; });
    } else if (kind == QLatin1String("crash")) {
        // Made again under the same name, so that the outcome still begins with "a.dbf: ".
        data = f.datafile(QStringLiteral("a.dbf"), 10, {}, {"crash_after=3"});
    } else if (kind == QLatin1String("nofile")) {
        data = f.env.path(QStringLiteral("a.dbf"));
        QVERIFY(QFile::remove(data));
    }
    // The size is given outright as 10 pages of 8192 bytes, 81920. Read from disk it would be 0 in
    // the case where the file has just been removed.
    f.addTask(1, 10, data, 81920, blocksize);
    f.runTasks(1, {0});

    QVERIFY(f.dispatchUntil([&] { return f.status(0) == QLatin1String("finish"); }));
    QCOMPARE(f.percent(0), percent);
    // A failed run leaves a log as well, even one whose program never started.
    QTRY_COMPARE(f.logs().size(), 1);
    // Told in the status bar, never in a box that waits for an answer.
    QCOMPARE(f.env.prompt.texts(), QStringList());
    status.replace(QStringLiteral("$DATA"), data);
    if (status.isEmpty())
        QTRY_COMPARE(outcome->text(), QString());
    else
        QTRY_VERIFY2(outcome->text().startsWith(QStringLiteral("a.dbf: ") + status), qPrintable(outcome->text()));
    QVERIFY(f.runQueueDry());
}

// At night nobody answers a message: a run that cannot even be prepared is
// told without one, and the runs behind it go on at once.
void TestRunningPanel::failureToPrepareHoldsNoRunBack()
{
    RunFixture f;
    f.addTasklist(1, QStringLiteral("Nightly"));
    const QString bad = f.datafile(QStringLiteral("a.dbf"), 10);
    f.addTask(1, 30, bad, 81920, 0); // block size 0: runs first
    f.addTask(1, 20, f.datafile(QStringLiteral("b.dbf"), 5));
    f.addTask(1, 10, f.datafile(QStringLiteral("c.dbf"), 5));
    // Any message box stays open until the other runs have stored their logs.
    f.env.prompt.whileAsking = [&f] { static_cast<void>(QTest::qWaitFor([&f] { return f.logs().size() == 3; }, 20000)); };
    // The whole tasklist is queued by descending id, which puts the bad task 30 ahead of 20 and
    // 10.
    f.selectTasklist(1);
    f.window->tree()->AcRunTasklistExecute();
    QCOMPARE(f.running()->topLevelItem(0)->text(3), QStringLiteral("30"));

    f.window->queue().TimerTaskSchedulerTimer(); // one tick; no more come
    // Waiting here handles events but gives no ticks, so the two later runs must be started by the
    // queue itself as each run before them ends.
    QTRY_COMPARE_WITH_TIMEOUT(f.logs().size(), 3, 30000);
    QVERIFY2(f.env.prompt.asked.isEmpty(), qPrintable(f.env.prompt.texts().join(QLatin1Char('|'))));
    // The clock has not moved, so the three logs share a begintime and the first is the one stored
    // first, that of the failed run.
    QVERIFY(f.logs().first().content.contains("The block size of " + bad.toUtf8() + " is 0."));
    // The failure stays in the status bar after the clean runs that followed.
    QTRY_COMPARE(f.running()->topLevelItemCount(), 1);
    // The two clean runs that finished later must not have cleared or replaced this text.
    QCOMPARE(child<QLabel>(f.window.get(), "StsRunOutcome")->text(),
             QStringLiteral("a.dbf: Not started: The block size of %1 is 0.").arg(bad));
    QVERIFY(f.runQueueDry());
}

// A log the store refuses is told in the status bar and in a box that waits
// for nobody; the next one refused counts in the same box, not in one
// behind it; nothing passes for their results.
void TestRunningPanel::refusedLogIsTold()
{
    RunFixture f;
    f.addTasklist(1, QStringLiteral("L"));
    f.addTask(1, 10, f.datafile(QStringLiteral("a.dbf"), 10));
    f.addTask(1, 20, f.datafile(QStringLiteral("b.dbf"), 10));
    f.sql(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON tasklog BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
    f.runTasks(1, {0});
    QVERIFY(f.dispatchUntil([&] { return !f.env.prompt.notices.isEmpty(); }, 30000));
    const QString text = f.env.prompt.notices.first().text;
    QVERIFY2(text.startsWith(QStringLiteral("The log of a run could not be stored: "))
                 && text.contains(QStringLiteral("refused by test")),
             qPrintable(text));
    QCOMPARE(f.env.prompt.notices.first().icon, QMessageBox::Critical);
    QCOMPARE(f.window->statusBar()->currentMessage(), text);
    f.runTasks(1, {1});
    QVERIFY(f.dispatchUntil([&] { return f.env.prompt.notices.size() == 2; }, 30000));
    QVERIFY2(f.env.prompt.notices.last().text.startsWith(
                 QStringLiteral("The logs of 2 runs could not be stored; the last one: ")),
             qPrintable(f.env.prompt.notices.last().text));
    QCOMPARE(f.env.prompt.noticeBoxesOpened, 1);
    QVERIFY(f.env.prompt.asked.isEmpty());
    QVERIFY(f.runQueueDry());
    QCOMPARE(f.logs().size(), 0);
}

// Closing would end the checks under way: it asks first, and Enter keeps
// them. Those it ends say so in their logs, not as if a person ended them.
void TestRunningPanel::closingDuringRunsAsksAndEndsThem()
{
    RunFixture f;
    f.window->settings().change([](SettingsValues &v) { v.parallelchecks = 2; });
    f.addTasklist(1, QStringLiteral("L"));
    f.addTask(1, 10, f.datafile(QStringLiteral("hang1.dbf"), 10, {}, {"hang_after=1"}));
    f.addTask(1, 11, f.datafile(QStringLiteral("hang2.dbf"), 10, {}, {"hang_after=1"}));
    f.runTasks(1, {0, 1});
    QVERIFY(f.dispatchUntil([&] { return startingOrRunning(f.status(0)) && startingOrRunning(f.status(1)); }));

    f.env.prompt.answers << QMessageBox::No;
    QVERIFY(!f.window->close());
    QCOMPARE(f.env.prompt.asked.size(), 1);
    const ScriptedPrompt::Asked asked = f.env.prompt.asked.first();
    QCOMPARE(asked.text, QStringLiteral("2 checks are running. Stop them and quit?"));
    QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(asked.defaultButton, QMessageBox::No);
    QVERIFY(f.window->isVisible());
    QCOMPARE(f.window->queue().runningCount(), 2);
    QVERIFY(f.logs().isEmpty());

    f.env.prompt.answers << QMessageBox::Yes;
    QVERIFY(f.window->close());
    f.endWindow();
    QCOMPARE(f.logs().size(), 2);
    for (const RunFixture::Log &log : f.logs())
        QCOMPARE(Verdict::fromOutput(log.content).description(),
                 QStringLiteral("The check was stopped when Kestrix was closed"));
}

void TestRunningPanel::parameterFileIsPrivateAndOwn_data()
{
    QTest::addColumn<bool>("sharedStore");
    QTest::newRow("self-contained folder") << false;
    QTest::newRow("shared store") << true;
}

void TestRunningPanel::parameterFileIsPrivateAndOwn()
{
    // A parameter file in a folder others may write could be swapped under a
    // run: it goes to this user's runtime folder, named for this window so
    // that another window of the same user never reads it.
    QFETCH(bool, sharedStore);
    RunFixture f(sharedStore);
    const QString data = f.datafile(QStringLiteral("hang.dbf"), 10, {}, {"hang_after=2"});
    f.addTasklist(1, QStringLiteral("L"));
    f.addTask(1, 10, data);
    f.runTasks(1, {0});
    QVERIFY(f.dispatchUntil([&] { return startingOrRunning(f.status(0)); }));

    const QDir privateDir(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/kestrix"));
    const QStringList parFiles = privateDir.entryList({QStringLiteral("*.par")}, QDir::Files);
    QCOMPARE(parFiles, QStringList{QStringLiteral("kestrix-%1.par").arg(QCoreApplication::applicationPid())});
    QVERIFY(readFile(privateDir.filePath(parFiles.first())).startsWith("file=" + data.toUtf8() + "\r\n"));
    QCOMPARE(QFile::permissions(privateDir.path()) & (QFile::WriteGroup | QFile::WriteOther | QFile::ReadOther),
             QFile::Permissions());
    for (const QString &folder : {f.env.programDir(), QFileInfo(f.env.storePath()).path()})
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.par")}, QDir::Files), QStringList());

    f.running()->topLevelItem(0)->setSelected(true);
    child<QAction>(f.window.get(), "AcTerminateRunningtask")->trigger();
    QVERIFY(f.dispatchUntil([&] { return f.status(0) == QLatin1String("finish"); }));
    QTRY_COMPARE(f.logs().size(), 1);
    QCOMPARE(privateDir.entryList({QStringLiteral("*.par")}, QDir::Files), QStringList());
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestRunningPanel)
#include "test_runningpanel.moc"
