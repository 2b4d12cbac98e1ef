// The run queue and the worker, end to end with the stand-in as a real child
// process.
#include "common/runstate.h"
#include "runfixture.h"
#include "settings/settingsvalues.h"
#include "support/dialogs.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <csignal>

namespace {

// A file that cannot be opened reads as empty, just as an empty one does, so a comparison with
// expected text fails in both cases instead of ending the test early.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Signal 0 delivers nothing and only asks whether the process can be signalled. A dead process
// that its parent has not yet reaped still counts as alive, so callers poll. On Windows the answer
// is a plain false, and a wait for the process to go ends at once.
bool processAlive(qint64 pid)
{
#ifdef Q_OS_WIN
    Q_UNUSED(pid);
    return false;
#else
    return ::kill(pid_t(pid), 0) == 0;
#endif
}

} // namespace

// Each test builds its own RunFixture, queues rows through the window and lets the queue advance
// with dispatchUntil or runQueueDry. Row arguments such as status(0) count from the top of the
// running list, so they mean another task once a finished row is removed.
class TestRunQueue : public QObject {
    Q_OBJECT

private slots:
    void cleanRunIsCapturedAndStored();
    void progressAndUnknownAreShown();
    void outputLimitEndsTheRun();
    void terminateEndsTheProcessAndItsChildren();
    void taskDeletedDuringItsRunLeavesNoLog();
    void waitingRowsRunOneAfterAnother();
    void tasklistIsQueuedOnceInDescendingIdOrder();
    void emptyTasklistSaysSo();
    void removeWaitingRowsAndEnabling();
    void programMustBeADbverifyProgram();
    void failuresEndTheRowAndTheQueueGoesOn_data();
    void failuresEndTheRowAndTheQueueGoesOn();
    void closingDuringARunEndsIt();
};

// Follows one run from the waiting row to the stored log, then repeats it a minute later to see
// how the two logs are listed.
void TestRunQueue::cleanRunIsCapturedAndStored()
{
    RunFixture f;
    // Two pages, 4 and 9, are marked corrupt, which gives the count of 2 and the message for page
    // 4 looked for in the log below.
    const QString data = f.datafile(QStringLiteral("users01.dbf"), 20, {QStringLiteral("--corrupt"), QStringLiteral("4,9")});
    f.addTasklist(1, QStringLiteral("Nightly"));
    f.addTask(1, 10, data);
    f.runTasks(1, {0});
    QCOMPARE(child<QTabWidget>(f.window.get(), "PageControl1")->currentIndex(), 1);
    QCOMPARE(f.status(0), QStringLiteral("waiting"));
    QCOMPARE(f.percent(0), QString());

    QVERIFY(f.dispatchUntil([&] { return f.status(0) == QLatin1String("finish"); }));
    QCOMPARE(f.percent(0), QStringLiteral("100%"));
    // The parameter file is compared byte for byte, CRLF line ends and order included. It is still
    // there after the row has finished.
    QCOMPARE(readFile(f.env.path(QStringLiteral("tmp.par"))),
             "file=" + data.toUtf8() + "\r\nblocksize=8192\r\nfeedback=1\r\n");

    // The row can read "finish" before its log can be read from the store, so the count is polled
    // and not compared once.
    QTRY_COMPARE(f.logs().size(), 1);
    const RunFixture::Log log = f.logs().first();
    QCOMPARE(log.taskid, 10);
    QVERIFY(log.content.contains("DBVERIFY: Release 8.1.7.0.0")); // short dot runs are text
    QVERIFY(log.content.contains("FILE = " + data.toUtf8()));
    QVERIFY(log.content.contains("Total Pages Marked Corrupt   : 2"));
    QVERIFY(log.content.contains("Page 4 is marked corrupt"));
    // Progress dots come in runs and must not reach the stored log, while the single dots of the
    // release number above must survive.
    QVERIFY(!log.content.contains("..."));
    QVERIFY(!log.content.contains('\0'));
    QVERIFY(log.content.endsWith("\r\n"));
    QCOMPARE(log.begintime, QStringLiteral("2026-12-14 08:00:00.000"));
    // The fixture's clock moves only when told to, so a run begins and ends at the same instant
    // however long the real process took.
    QCOMPARE(log.endtime, log.begintime);

    // The marker is cleared and the next tick removes the finished row.
    QVERIFY(f.runQueueDry());
    QCOMPARE(runningtaskid, 0);

    // The stored log shows at once in the log list of the selected task, and
    // a later run's log comes on top, selected.
    auto *logList = child<QTreeWidget>(f.window.get(), "LvTasklog");
    QCOMPARE(logList->topLevelItemCount(), 1);
    // 60'000 milliseconds move the clock from 08:00:00 to 08:01:00, the begin time expected of the
    // second log.
    f.env.clock.advance(60'000);
    f.window->AcRunTaskExecute();
    QVERIFY(f.runQueueDry());
    QCOMPARE(logList->topLevelItemCount(), 2);
    QVERIFY(logList->topLevelItem(0)->isSelected());
    // The numbers in column 2 must differ, which shows that the list holds two logs and not the
    // same one twice.
    QCOMPARE(logList->topLevelItem(0)->text(2).toInt() != logList->topLevelItem(1)->text(2).toInt(), true);
    QVERIFY(child<QPlainTextEdit>(f.window.get(), "MmTaskLog")->toPlainText().contains(QStringLiteral("Verification complete")));
    QCOMPARE(f.logs().last().begintime, QStringLiteral("2026-12-14 08:01:00.000"));
}

void TestRunQueue::progressAndUnknownAreShown()
{
    RunFixture f;
    // 300 pages at feedback 3: one dot per 3 pages, slow enough to watch.
    const QString slow = f.datafile(QStringLiteral("slow.dbf"), 300, {}, {QStringLiteral("delay_ms_per_page=2")});
    // 50 pages at 20 ms each take about a second, long enough for the passing "unknown" to be
    // sampled before the row ends at 100%.
    const QString chatty = f.datafile(QStringLiteral("chatty.dbf"), 50, {},
                                      {QStringLiteral("extra_chars=700"), QStringLiteral("delay_ms_per_page=20")});
    f.addTasklist(1, QStringLiteral("L"));
    f.addTask(1, 10, slow);
    f.addTask(1, 11, chatty);
    f.runTasks(1, {0});

    QStringList seen;
    // The condition also does the sampling: the percent is noted before the status is tested, so
    // the value shown at "finish" is in the list as well.
    QVERIFY(f.dispatchUntil([&] {
        seen << f.percent(0);
        return f.status(0) == QLatin1String("finish");
    }));
    // Only the first of equal values is kept, so the order of first appearance remains and last()
    // is the newest distinct value.
    seen.removeDuplicates();
    const bool between = std::any_of(seen.cbegin(), seen.cend(), [](const QString &p) {
        // The test for the percent sign has to come first: chopped(1) must not be called on the
        // empty text of a waiting row. "37%" becomes 37 and counts, "0%" and "100%" do not.
        return p.endsWith(QLatin1Char('%')) && p.chopped(1).toInt() > 0 && p.chopped(1).toInt() < 100;
    });
    QVERIFY2(between, qPrintable(seen.join(QLatin1Char(' '))));
    QCOMPARE(seen.last(), QStringLiteral("100%"));
    // 300 pages at one dot per 3 pages make 100 dots, so a lost or doubled dot would show here.
    QCOMPARE(percentcount, 100); // every dot counted, however they were posted
    QVERIFY(f.runQueueDry());

    // The queue had to run dry first, because row 0 would otherwise still be the finished slow
    // task and the samples would be taken from it.
    f.runTasks(1, {1});
    seen.clear();
    QVERIFY(f.dispatchUntil([&] {
        seen << f.percent(0);
        return f.status(0) == QLatin1String("finish");
    }));
    QVERIFY2(seen.contains(QStringLiteral("unknown")), qPrintable(seen.join(QLatin1Char(' '))));
    QCOMPARE(f.percent(0), QStringLiteral("100%"));
}

// A run that prints far more than a log may hold is stopped by the queue itself, and what was read
// up to then is still stored.
void TestRunQueue::outputLimitEndsTheRun()
{
    RunFixture f;
    const QString data = f.datafile(QStringLiteral("big.dbf"), 10, {}, {QStringLiteral("extra_chars=50000")});
    f.addTasklist(1, QStringLiteral("L"));
    f.addTask(1, 10, data);
    f.runTasks(1, {0});
    QVERIFY(f.dispatchUntil([&] { return f.status(0) == QLatin1String("finish"); }));
    QCOMPARE(f.percent(0), QStringLiteral("Terminated"));
    QTRY_COMPARE(f.logs().size(), 1);
    const QByteArray content = f.logs().first().content;
    QVERIFY(content.endsWith("\r\n log file is too big,break!\r\n Terminated!\r\n"));
    // Exactly 10241 bytes of output are kept and the 45 bytes of the two closing messages follow,
    // 10286 in all. An exact size also catches output added after the cut.
    QCOMPARE(content.size(), 10241 + qsizetype(strlen("\r\n log file is too big,break!\r\n Terminated!\r\n")));
}

void TestRunQueue::terminateEndsTheProcessAndItsChildren()
{
    RunFixture f;
    const QString data = f.datafile(QStringLiteral("hang.dbf"), 10, {},
                                    {QStringLiteral("spawn_child=1"), QStringLiteral("hang_after=2")});
    f.addTasklist(1, QStringLiteral("L"));
    f.addTask(1, 10, data);
    f.runTasks(1, {0});
    QVERIFY(f.dispatchUntil([&] { return f.status(0) == QLatin1String("starting") || f.status(0) == QLatin1String("running"); }));

    QAction *terminate = child<QAction>(f.window.get(), "AcTerminateRunningtask");
    f.running()->topLevelItem(0)->setSelected(true);
    QVERIFY(terminate->isEnabled());
    QVERIFY(!child<QAction>(f.window.get(), "AcDelWaitingTask")->isEnabled());
    QTest::qWait(300); // let the stand-in start its child
    terminate->trigger();

    QVERIFY(f.dispatchUntil([&] { return f.status(0) == QLatin1String("finish"); }));
    QCOMPARE(f.percent(0), QStringLiteral("Terminated"));
    QVERIFY(!terminate->isEnabled());
    QTRY_COMPARE(f.logs().size(), 1);
    const QByteArray content = f.logs().first().content;
    QVERIFY(content.endsWith("\r\n Terminated!\r\n"));
    const qsizetype at = content.indexOf("child pid ");
    QVERIFY(at >= 0);
    // "child pid " is 10 characters long. With at = 100 and the text "child pid 4321" ended by
    // CRLF, the newline is at 115, so 5 characters are taken from 110 on, and trimmed() drops the
    // carriage return.
    const qint64 child = content.mid(at + 10, content.indexOf('\n', at) - at - 10).trimmed().toLongLong();
    // Text that is no number converts to 0, and kill() with pid 0 addresses the caller's own
    // process group, which would look alive for ever.
    QVERIFY(child > 0);
    // The child's end is not tied to the moment the row finishes, so it is polled for.
    QTRY_VERIFY(!processAlive(child));
    QVERIFY(f.runQueueDry());
}

void TestRunQueue::taskDeletedDuringItsRunLeavesNoLog()
{
    RunFixture f;
    // 30 pages at 20 ms keep the task running for about 600 ms, which leaves time to delete it in
    // the midst of its run.
    const QString data = f.datafile(QStringLiteral("a.dbf"), 30, {}, {QStringLiteral("delay_ms_per_page=20")});
    f.addTasklist(1, QStringLiteral("L"));
    f.addTask(1, 10, data);
    f.addTask(1, 11, f.datafile(QStringLiteral("b.dbf"), 5));
    f.runTasks(1, {0, 1});
    QVERIFY(f.dispatchUntil([&] { return f.status(0) == QLatin1String("running"); }));
    f.sql(QStringLiteral("DELETE FROM task WHERE id=10"));
    QVERIFY(f.runQueueDry());
    // The one log belongs to task 11: the run of the deleted task stores nothing, yet does not
    // hold up the row behind it.
    QCOMPARE(f.logs().size(), 1);
    QCOMPARE(f.logs().first().taskid, 11);
}

void TestRunQueue::waitingRowsRunOneAfterAnother()
{
    RunFixture f;
    f.addTasklist(1, QStringLiteral("L"));
    f.addTask(1, 10, f.datafile(QStringLiteral("a.dbf"), 40, {}, {QStringLiteral("delay_ms_per_page=10")}));
    f.addTask(1, 11, f.datafile(QStringLiteral("b.dbf"), 5));
    f.runTasks(1, {0, 1});
    QCOMPARE(f.running()->topLevelItemCount(), 2);

    bool overlapped = false;
    QVERIFY(f.dispatchUntil([&] {
        // The count is tested first because row 1 exists only while two rows are listed. As long
        // as the first row is there, even finished, the second must still be waiting.
        if (f.running()->topLevelItemCount() == 2 && f.status(1) != QLatin1String("waiting"))
            overlapped = true;
        return f.running()->topLevelItemCount() == 1;
    }));
    QVERIFY(!overlapped);
    QCOMPARE(f.running()->topLevelItem(0)->text(3), QStringLiteral("11"));
    QVERIFY(f.runQueueDry());
    QCOMPARE(f.logs().size(), 2);
    QCOMPARE(f.logs().at(0).taskid, 10);
    QCOMPARE(f.logs().at(1).taskid, 11);
}

void TestRunQueue::tasklistIsQueuedOnceInDescendingIdOrder()
{
    RunFixture f;
    f.addTasklist(1, QStringLiteral("L"));
    const QString data = f.datafile(QStringLiteral("a.dbf"), 5);
    // The ids are added out of order, so the descending order expected below cannot come from the
    // order of insertion.
    for (const int id : {30, 10, 20})
        f.addTask(1, id, data);
    f.selectTasklist(1);
    f.window->AcRunTasklistExecute();
    // The second call comes before any row has been dispatched and must add nothing, or each id
    // would be listed twice.
    f.window->AcRunTasklistExecute();
    QStringList ids;
    for (int row = 0; row < f.running()->topLevelItemCount(); ++row)
        ids << f.running()->topLevelItem(row)->text(3);
    QCOMPARE(ids, (QStringList{"30", "20", "10"}));
    QCOMPARE(child<QTabWidget>(f.window.get(), "PageControl1")->currentIndex(), 1);
}

void TestRunQueue::emptyTasklistSaysSo()
{
    RunFixture f;
    f.addTasklist(1, QStringLiteral("L"));
    f.selectTasklist(1);
    f.window->AcRunTasklistExecute();
    QCOMPARE(f.env.prompt.texts(), QStringList{"No existing task in this tasklist!"});
    QCOMPARE(f.env.prompt.asked.first().icon, QMessageBox::Information);
    // The page with the running list, index 1, is not brought up when there was nothing to queue.
    QCOMPARE(child<QTabWidget>(f.window.get(), "PageControl1")->currentIndex(), 0);
}

void TestRunQueue::removeWaitingRowsAndEnabling()
{
    RunFixture f;
    f.addTasklist(1, QStringLiteral("L"));
    // The first task hangs after one page, so rows 1 and 2 stay waiting for as long as the test
    // needs them.
    f.addTask(1, 10, f.datafile(QStringLiteral("hang.dbf"), 10, {}, {QStringLiteral("hang_after=1")}));
    f.addTask(1, 11, f.datafile(QStringLiteral("b.dbf"), 5));
    f.addTask(1, 12, f.datafile(QStringLiteral("c.dbf"), 5));
    f.runTasks(1, {0, 1, 2});
    QVERIFY(f.dispatchUntil([&] { return f.status(0) == QLatin1String("starting") || f.status(0) == QLatin1String("running"); }));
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
    // The answer has to be in place before the trigger, since the question is asked and answered
    // within that call.
    f.env.prompt.answers << QMessageBox::No;
    remove->trigger();
    QCOMPARE(f.running()->topLevelItemCount(), 3);
    f.env.prompt.answers << QMessageBox::Yes;
    remove->trigger();
    QCOMPARE(f.env.prompt.texts(), (QStringList{"Delete waiting task?", "Delete waiting task?"}));
    QCOMPARE(f.running()->topLevelItemCount(), 1);

    // The hung row would not finish by itself, and the finished state is needed for the last
    // check: such a row can be neither removed nor terminated.
    f.window->AcTerminateRunningtaskExecute();
    QVERIFY(f.dispatchUntil([&] { return f.status(0) == QLatin1String("finish"); }));
    f.running()->topLevelItem(0)->setSelected(true);
    QVERIFY(!remove->isEnabled());
    QVERIFY(!terminate->isEnabled());
    QVERIFY(f.runQueueDry());
}

void TestRunQueue::programMustBeADbverifyProgram()
{
    RunFixture f;
    f.addTasklist(1, QStringLiteral("L"));
    f.addTask(1, 10, f.datafile(QStringLiteral("a.dbf"), 5));
    // Both ways of queueing, by task and by tasklist, must refuse a program that is not there,
    // each with its own message and without adding a row.
    appSettings.dbvfilename = f.env.path(QStringLiteral("missing/dbv"));
    f.runTasks(1, {0});
    f.selectTasklist(1);
    f.window->AcRunTasklistExecute();
    QCOMPARE(f.running()->topLevelItemCount(), 0);
    QCOMPARE(f.env.prompt.asked.size(), 2);
    QVERIFY(f.env.prompt.lastText().endsWith(QStringLiteral(" not exists")));
}

// "Failed" stands for runs that could not start or broke off. A program that ran to its end gives
// "100%", even when all it reported was a DBV error.
void TestRunQueue::failuresEndTheRowAndTheQueueGoesOn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QByteArray>("logHas");
    QTest::newRow("program not executable") << "noexec" << "Failed" << QByteArray("Could not execute command line!");
    QTest::newRow("program crashes") << "crash" << "Failed" << QByteArray("crashed!");
    QTest::newRow("block size 0") << "blocksize0" << "Failed" << QByteArray("Error while running ");
    QTest::newRow("control character in the path") << "control" << "Failed" << QByteArray("control character");
    QTest::newRow("parameter file cannot be written") << "parfile" << "Failed" << QByteArray("tmp.par");
    QTest::newRow("datafile missing") << "missing" << "100%" << QByteArray("DBV-00100");
    QTest::newRow("not a whole number of blocks") << "partial" << "100%" << QByteArray("DBV-00103");
    QTest::newRow("empty datafile") << "empty" << "100%" << QByteArray("DBV-00104");
    QTest::newRow("task id 0, made at midnight") << "idzero" << "100%" << QByteArray("Verification complete");
    QTest::newRow("output on standard error only") << "stderr" << "100%" << QByteArray("Total Pages Examined");
    QTest::newRow("nul bytes") << "nul" << "100%" << QByteArray("Verification complete");
    // A silent program still gets a log, which holds at least a line end.
    QTest::newRow("no output at all") << "silent" << "100%" << QByteArray("\r\n");
    QTest::newRow("3 GB file, a range of it") << "huge" << "100%" << QByteArray("Total Pages Examined         : 10");
}

// Each kind spoils one thing about the first task; the sound task 11 behind it shows that the
// queue recovers.
void TestRunQueue::failuresEndTheRowAndTheQueueGoesOn()
{
    QFETCH(QString, kind);
    QFETCH(QString, percent);
    QFETCH(QByteArray, logHas);
    RunFixture f;
    f.addTasklist(1, QStringLiteral("L"));
    QString data = f.datafile(QStringLiteral("a.dbf"), 10);
    int blocksize = 8192;
    int start = 0;
    int end = 0;
    if (kind == QLatin1String("noexec")) {
        const QString program = f.env.path(QStringLiteral("bin/dbv"));
        QDir().mkpath(f.env.path(QStringLiteral("bin")));
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file exists, so the row is queued, but it was created without execute permission, so
        // the failure comes only when the program is started.
        file.write("not a program\n");
        appSettings.dbvfilename = program;
    } else if (kind == QLatin1String("crash")) {
        data = f.datafile(QStringLiteral("crash.dbf"), 10, {}, {QStringLiteral("crash_after=3")});
    } else if (kind == QLatin1String("blocksize0")) {
        blocksize = 0;
    } else if (kind == QLatin1String("control")) {
        // Written out as it is, the newline would put a second parameter into the parameter file.
        data += QStringLiteral("\nlogfile=/tmp/x");
    } else if (kind == QLatin1String("parfile")) {
        // A directory of that name stands in the way, so the parameter file cannot be opened for
        // writing.
        QVERIFY(QDir().mkpath(f.env.path(QStringLiteral("tmp.par"))));
    } else if (kind == QLatin1String("missing")) {
        data = f.env.path(QStringLiteral("gone.dbf"));
    } else if (kind == QLatin1String("partial")) {
        // Ten blocks of 8192 are 81920 bytes; 82000 leaves 80 over.
        data = f.datafile(QStringLiteral("partial.dbf"), 10, {QStringLiteral("--size"), QStringLiteral("82000")});
    } else if (kind == QLatin1String("empty")) {
        data = f.datafile(QStringLiteral("empty.dbf"), 1, {QStringLiteral("--size"), QStringLiteral("0")});
    } else if (kind == QLatin1String("stderr")) {
        data = f.datafile(QStringLiteral("err.dbf"), 10, {}, {QStringLiteral("stderr_only=1")});
    } else if (kind == QLatin1String("nul")) {
        data = f.datafile(QStringLiteral("nul.dbf"), 10, {}, {QStringLiteral("nul_bytes=100")});
    } else if (kind == QLatin1String("silent")) {
        data = f.datafile(QStringLiteral("silent.dbf"), 10, {}, {QStringLiteral("no_output=1")});
    } else if (kind == QLatin1String("huge")) {
        // 3221225472 is 3 * 2^30, more than a signed 32-bit number can hold. Blocks 1 to 10 keep
        // the run short and give the 10 pages examined.
        data = f.datafile(QStringLiteral("huge.dbf"), 10, {QStringLiteral("--size"), QStringLiteral("3221225472")});
        start = 1;
        end = 10;
    }
    // 0 is also what runningtaskid holds once the queue is dry, so a task with this id must still
    // run, get its log and let the next one follow.
    const int id = kind == QLatin1String("idzero") ? 0 : 10;
    // A missing file has no size to be read, so ten blocks' worth is given for it.
    f.addTask(1, id, data, kind == QLatin1String("missing") ? 81920 : -1, blocksize, start, end);
    f.addTask(1, 11, f.datafile(QStringLiteral("next.dbf"), 5));
    f.runTasks(1, {0, 1});

    QVERIFY(f.dispatchUntil([&] { return f.status(0) == QLatin1String("finish"); }));
    QCOMPARE(f.percent(0), percent);
    // The working program comes back only after the first row has failed, and before the queue
    // goes on, because task 11 needs it.
    if (kind == QLatin1String("noexec"))
        appSettings.dbvfilename = RunFixture::standIn();
    QVERIFY(f.runQueueDry());
    const QList<RunFixture::Log> logs = f.logs();
    QCOMPARE(logs.size(), 2);
    QCOMPARE(logs.at(0).taskid, id);
    QVERIFY2(logs.at(0).content.contains(logHas), logs.at(0).content.constData());
    QVERIFY(!logs.at(0).content.contains('\0'));
    QCOMPARE(logs.at(1).taskid, 11);
    QCOMPARE(runningtaskid, 0);
    // The size must be shown in full; wrapped to 32 bits it would read -1073741824.
    if (kind == QLatin1String("huge"))
        QVERIFY(f.window->findChild<QTreeWidget *>(QStringLiteral("lvtasks"))->topLevelItem(0)->text(1) ==
                QStringLiteral("3221225472"));
}

void TestRunQueue::closingDuringARunEndsIt()
{
    RunFixture f;
    f.addTasklist(1, QStringLiteral("L"));
    f.addTask(1, 10, f.datafile(QStringLiteral("hang.dbf"), 10, {}, {QStringLiteral("hang_after=1")}));
    f.runTasks(1, {0});
    QVERIFY(f.dispatchUntil([&] { return f.status(0) == QLatin1String("starting") || f.status(0) == QLatin1String("running"); }));
    // The timer covers both the closing and the destruction of the window, since either could wait
    // for the hung process.
    QElapsedTimer timer;
    timer.start();
    f.window->close();
    f.window.reset();
    QVERIFY2(timer.elapsed() < 10000, "closing waited for the hung check");
    // Compared once, without polling: the log must already be stored when the window is gone, as
    // nothing is left to store it later.
    QCOMPARE(f.logs().size(), 1);
    QVERIFY(f.logs().first().content.endsWith(" Terminated!\r\n"));
}

QTEST_MAIN(TestRunQueue)
#include "test_runqueue.moc"
