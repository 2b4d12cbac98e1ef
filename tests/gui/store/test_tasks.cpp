// The task list: adding datafiles, the Parameters dialog, deleting tasks with
// their logs, and the task actions.
#include "core/settings/settingsvalues.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"
#include "gui/history/historymodel.h"
#include "gui/history/historypanel.h"
#include "gui/store/taskcolumns.h"
#include "gui/store/tasklisttreepanel.h"
#include "gui/store/taskspanel.h"
#include "support/gui/dialogs.h"
#include "support/gui/testenv.h"

#include <QtTest>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

namespace {

// Counts the times a dialog is shown and cancels each at once.
class CancelOnShow : public QObject {
public:
    // Installing the filter is all the setup there is: the dialog is watched from here on, and Qt
    // drops the filter when this object is destroyed.
    explicit CancelOnShow(QDialog *dialog) : m_dialog(dialog) { dialog->installEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_dialog && event->type() == QEvent::Show) {
            ++shown;
            // The Show event arrives before the dialog's own event loop is running. The zero timer
            // delays the reject until that loop handles events, so exec() returns in the normal
            // way. With the dialog as context, the call is dropped if the dialog is gone by then.
            QTimer::singleShot(0, m_dialog, &QDialog::reject);
        }
        // False passes the event on, so the dialog is shown as usual and is merely watched.
        return false;
    }

private:
    // Watched, not owned: the dialog belongs to the window.
    QDialog *m_dialog;
};

// The stage for the tests of this file. The order of the fields matters: the environment comes
// first, the window is started from it, and the widgets are then looked up in the window;
// destruction runs in reverse, so the window goes before its environment. The helpers write
// through the window's own Store and not through a second connection. What they write shows on
// screen once the tree is loaded or a tasklist is selected.
struct Window {
    TestEnv env;
    std::unique_ptr<TFrmVeltrane> window = env.startWindow();
    QTreeWidget *tree = child<QTreeWidget>(window.get(), "TvwTips");
    QTreeWidget *tasks = child<QTreeWidget>(window.get(), "lvtasks");
    QTreeWidget *logs = child<QTreeWidget>(window.get(), "LvTasklog");
    QPlainTextEdit *logText = child<QPlainTextEdit>(window.get(), "MmTaskLog");

    Store &store() { return window->store(); }
    QAction *action(const char *name) { return child<QAction>(window.get(), name); }

    // Adds tasklists to the store and shows the tree again.
    QList<int> addTasklists(int count)
    {
        // Ids are returned in the order of creation. Note that showTasklist takes a position in
        // the tree, not one of these ids.
        QList<int> ids;
        for (int i = 0; i < count; ++i)
            ids << addTasklist(store(), QStringLiteral("list %1").arg(i), QString()).id;
        // After loading, no tasklist is selected and AcAddTask is disabled, so tests that work on
        // tasks call showTasklist next.
        window->tree()->LoadTasklistTree();
        return ids;
    }
    void showTasklist(int index) { tree->setCurrentItem(tree->topLevelItem(0)->child(index)); }

    void selectRows(QTreeWidget *list, const QList<int> &rows)
    {
        // Clears first, so the given rows replace the old selection and an empty list leaves
        // nothing selected. The rows are selected in the order given, which matters where a test
        // selects a lower row before an upper one. Each row has to exist, as the item is used
        // without a check.
        list->clearSelection();
        for (int row : rows)
            list->topLevelItem(row)->setSelected(true);
    }

    void addLog(int id, int taskid, int tasklistid)
    {
        // The caller picks the id, and tests reuse ids 1 and 2 for different tasks, so a log is
        // told apart by its task and tasklist too. The fixed times lie one second apart, which
        // agrees with the duration of 1000. The four values must be bound in the order of the
        // placeholders.
        QSqlQuery query = store().prepare(QStringLiteral(
            "INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, endtime, duration) "
            "VALUES (?, ?, ?, ?, '2026-12-14 08:00:00.000', '2026-12-14 08:00:01.000', 1000)"));
        query.addBindValue(id);
        query.addBindValue(taskid);
        query.addBindValue(tasklistid);
        query.addBindValue(QByteArray("log ") + QByteArray::number(id));
        Store::exec(query);
    }

    int count(const QString &sql)
    {
        QSqlQuery query = store().prepare(sql);
        Store::exec(query);
        // Returns -1 when the query yields no row, so that this cannot pass for a count of 0.
        return query.next() ? query.value(0).toInt() : -1;
    }

    QStringList column(QTreeWidget *list, int column)
    {
        // Works for hidden columns as well, since the text is taken from the items; tests use it
        // to read the task ids in column 5.
        QStringList texts;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            texts << list->topLevelItem(i)->text(column);
        return texts;
    }
};

QString writeFile(const TestEnv &env, const QString &name, qint64 size)
{
    // Opening for writing empties an existing file, and resize then sets the length without
    // writing data, so the content is zeros and no Oracle block 0. A failure ends the program
    // through qFatal, because QVERIFY returns without a value and cannot be used in a function
    // that returns a string.
    QFile file(env.path(name));
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        qFatal("cannot write %s", qPrintable(name));
    return file.fileName();
}

} // namespace

// Each test builds its own Window, fills the store through it and selects a tasklist where it
// needs one. File names and answers are queued in env.prompt, and dialog handlers are set up,
// before an action is triggered, because the dialogs run inside that call. Afterwards the list on
// screen is compared with the rows in the store, and prompt.asked tells which messages were shown.
class TestTasks : public QObject {
    Q_OBJECT

private slots:
    void addTasksFromOneDialog();
    void addTaskEdgeCases_data();
    void addTaskEdgeCases();
    void addTaskTakesTheFilesBlockSize();
    void addTaskWithRootSelectedOpensNoDialog();
    void largeFileKeepsItsTrueSize();
    void fileNamesStayInViewAtTheDefaultSize();
    void modify_data();
    void modify();
    void modifyWarnsOfABlockSizeTheFileDoesNotHave_data();
    void modifyWarnsOfABlockSizeTheFileDoesNotHave();
    void modifyRefusesValuesThatCannotRun_data();
    void modifyRefusesValuesThatCannotRun();
    void modifyChangesUpperOfTwoSelected();
    void modifyOfVanishedTaskOpensNoDialog();
    void deleteTasks_data();
    void deleteTasks();
    void deleteKey_data();
    void deleteKey();
    void deleteIsAllOrNothing();
    void actionsFollowSelection();
};

void TestTasks::addTasksFromOneDialog()
{
    Window w;
    QVERIFY(w.window);
    const int tasklist = w.addTasklists(1).first();
    // A task that is already there, so the test also shows that new ones are added after it. The
    // checks below skip it with mid(1) and by starting at row 1.
    addTask(w.store(), tasklist, QStringLiteral("/already/there.dbf"), 0, 0, 8192, 1);
    w.showTasklist(0);
    // None of these values matches the existing task, so finding them in the new rows proves that
    // they came from the settings.
    w.window->settings().change([](SettingsValues &v) {
        v.startblock = 5;
        v.endblock = 700;
        v.blocksize = 4096;
    });
    // The names are out of alphabetical order and one file is empty. The list has to keep the
    // order in which they were chosen and show a plain 0 as the size.
    const QStringList files{writeFile(w.env, QStringLiteral("c.dbf"), 30), writeFile(w.env, QStringLiteral("a.dbf"), 0),
                            writeFile(w.env, QStringLiteral("b.dbf"), 2345)};
    w.env.prompt.fileNames.enqueue(files);

    w.action("AcAddTask")->trigger();

    QCOMPARE(w.env.prompt.fileDialogs, 1);
    // None of them is a datafile: the block size is the one of Options, and that is told.
    QCOMPARE(w.env.prompt.asked.size(), 1);
    QCOMPARE(w.env.prompt.asked.first().icon, QMessageBox::Information);
    // The first line of the message is its heading. section from 1 gives what follows the first
    // line break, here the three paths one per line.
    QCOMPARE(w.env.prompt.lastText().section(QLatin1Char('\n'), 1), files.join(QLatin1Char('\n')));
    QCOMPARE(w.tasks->topLevelItemCount(), 4);
    QCOMPARE(w.column(w.tasks, 0).mid(1), files);
    QCOMPARE(w.column(w.tasks, 1).mid(1), (QStringList{"30", "0", "2345"}));
    QSet<QString> ids;
    for (int row = 1; row < 4; ++row) {
        const QTreeWidgetItem *item = w.tasks->topLevelItem(row);
        QCOMPARE(item->text(2), QStringLiteral("5"));
        QCOMPARE(item->text(3), QStringLiteral("700"));
        QCOMPARE(item->text(4), QStringLiteral("4096"));
        QCOMPARE(item->text(6).toInt(), tasklist);
        ids << item->text(5);
        // A task is looked up by its id together with its tasklist, the latter being compared with
        // the hidden column 6 just above.
        const std::optional<TaskRow> stored = findTask(w.store(), item->text(5).toInt(), tasklist);
        QVERIFY(stored);
        QCOMPARE(stored->filename, item->text(0));
        QCOMPARE(stored->filesize, item->text(1).toLongLong());
        QCOMPARE(stored->startblock, 5);
        QCOMPARE(stored->endblock, 700);
        QCOMPARE(stored->blocksize, 4096);
    }
    // The clock stands still, so the ids differ only by the free-id rule.
    QCOMPARE(ids.size(), 3);
    // One task from before and three new ones.
    QCOMPARE(w.count(QStringLiteral("SELECT count(*) FROM task")), 4);
}

void TestTasks::addTaskEdgeCases_data()
{
    QTest::addColumn<QStringList>("chosen"); // <dir> stands for the test directory
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("sizes");
    QTest::addColumn<QString>("message");

    // An empty list of names is how a cancelled file dialog looks to the code.
    QTest::newRow("cancelled") << QStringList() << QStringList() << QStringList() << QString();
    // Choosing a file twice makes two tasks with different ids; duplicates are neither merged nor
    // refused.
    QTest::newRow("same datafile twice") << QStringList{"<dir>/a.dbf", "<dir>/a.dbf"}
                                         << QStringList{"<dir>/a.dbf", "<dir>/a.dbf"} << QStringList{"7", "7"}
                                         << QString();
    // A file that does not exist is still added, with size 0, and causes no error message.
    QTest::newRow("vanished file") << QStringList{"<dir>/gone.dbf"} << QStringList{"<dir>/gone.dbf"}
                                   << QStringList{"0"} << QString();
    QTest::newRow("blanks around the name") << QStringList{"  <dir>/a.dbf  "} << QStringList{"<dir>/a.dbf"}
                                            << QStringList{"7"} << QString();
    // The line break in the name could pass for the start of a new line with an entry of its own.
    // The message shows it as a backslash and an n, so the refused name stays on one line.
    QTest::newRow("control character refused, rest added")
        << QStringList{"<dir>/a.dbf", "<dir>/x\nFILE=other.dbf", "<dir>/b.dbf"}
        << QStringList{"<dir>/a.dbf", "<dir>/b.dbf"} << QStringList{"7", "9"}
        << QStringLiteral("<dir>/x\\nFILE=other.dbf (holds a control character)");
    // The quote would end a quoted file name early and let the rest read as a further option. The
    // files chosen before and after it are still added.
    QTest::newRow("double quote refused, rest added")
        << QStringList{"<dir>/a.dbf", "<dir>/x\" logfile=\"y.dbf", "<dir>/b.dbf"}
        << QStringList{"<dir>/a.dbf", "<dir>/b.dbf"} << QStringList{"7", "9"}
        << QStringLiteral("<dir>/x\" logfile=\"y.dbf (holds a double quote)");
}

void TestTasks::addTaskEdgeCases()
{
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, sizes);
    QFETCH(QString, message);
    Window w;
    QVERIFY(w.window);
    w.addTasklists(1);
    w.showTasklist(0);
    // The sizes 7 and 9 tell the two files apart in the size column.
    writeFile(w.env, QStringLiteral("a.dbf"), 7);
    writeFile(w.env, QStringLiteral("b.dbf"), 9);
    const QString dir = w.env.programDir();
    // The rows are written before the test directory is known, so its path is put in here, for the
    // names and the message alike.
    chosen.replaceInStrings(QStringLiteral("<dir>"), dir);
    listed.replaceInStrings(QStringLiteral("<dir>"), dir);
    message.replace(QStringLiteral("<dir>"), dir);
    w.env.prompt.fileNames.enqueue(chosen);

    w.action("AcAddTask")->trigger();

    QCOMPARE(w.column(w.tasks, 0), listed);
    QCOMPARE(w.column(w.tasks, 1), sizes);
    const QStringList ids = w.column(w.tasks, 5);
    // The set drops duplicates, so its size equals the number of rows just when all ids differ,
    // also for a file that was chosen twice.
    QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), listed.size());
    QCOMPARE(w.count(QStringLiteral("SELECT count(*) FROM task")), listed.size());
    // The files are no datafiles, which is told apart from the refusals.
    QStringList errors;
    // The notice about block sizes is recorded in the same list with another icon, so the refusals
    // are picked out by the Critical one.
    for (const ScriptedPrompt::Asked &asked : std::as_const(w.env.prompt.asked)) {
        if (asked.icon == QMessageBox::Critical)
            errors << asked.text;
    }
    if (message.isEmpty()) {
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    } else {
        // One message covers the refusal; the files that were accepted are not held up by it.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(message), qPrintable(errors.first()));
    }
}

// Block 0 of a datafile names its block size, in either byte order; a file
// without one takes the value of Options, which is told.
void TestTasks::addTaskTakesTheFilesBlockSize()
{
    Window w;
    QVERIFY(w.window);
    const int tasklist = w.addTasklists(1).first();
    w.showTasklist(0);
    // Differs from the block sizes of both datafiles, so a value from the settings cannot be
    // mistaken for one read from a file.
    w.window->settings().change([](SettingsValues &v) { v.blocksize = 8192; });
    const QString sixteen = makeDatafile(w.env.path(QStringLiteral("users16k01.dbf")), 5, {"--blocksize", "16384"});
    const QString fromAix =
        makeDatafile(w.env.path(QStringLiteral("aix2k01.dbf")), 5, {"--blocksize", "2048", "--big-endian"});
    // Zeros with the length of three 8192-byte blocks. The length alone would fit, but block 0
    // names no size, so this file falls back to the settings.
    const QString copied = writeFile(w.env, QStringLiteral("half-copied.dbf"), 3 * 8192);
    w.env.prompt.fileNames.enqueue({sixteen, fromAix, copied});

    w.action("AcAddTask")->trigger();

    QCOMPARE(w.column(w.tasks, TaskColumn::Blocksize), (QStringList{"16384", "2048", "8192"}));
    // The datafiles are made with 5 blocks and have block 0 on top, so 6 blocks each: 98304 and
    // 12288 bytes. The third has 24576.
    QCOMPARE(w.column(w.tasks, TaskColumn::Size),
             (QStringList{QString::number(6 * 16384), QString::number(6 * 2048), QString::number(3 * 8192)}));
    const std::optional<TaskRow> stored = findTask(w.store(), w.tasks->topLevelItem(0)->text(5).toInt(), tasklist);
    QVERIFY(stored);
    QCOMPARE(stored->blocksize, 16384);
    QCOMPARE(w.env.prompt.asked.size(), 1);
    // The notice names the copied file alone; the two whose block size was read are not in it.
    QCOMPARE(w.env.prompt.lastText(),
             QStringLiteral("The block size was not read from these files, whose block 0 is not an Oracle "
                            "datafile's; they take 8192 from Options:\n")
                 + copied);
}

void TestTasks::addTaskWithRootSelectedOpensNoDialog()
{
    Window w;
    QVERIFY(w.window);
    w.addTasklists(1);
    QVERIFY(!w.action("AcAddTask")->isEnabled());
    // A file is queued although no dialog is expected. If one did open, it would return this file
    // and a task would show up in the count.
    w.env.prompt.fileNames.enqueue({writeFile(w.env, QStringLiteral("a.dbf"), 1)});
    // Triggering a disabled action does nothing, so the slot is called directly to test its own
    // guard.
    w.window->tasks()->AcAddTaskExecute();
    QCOMPARE(w.env.prompt.fileDialogs, 0);
    QCOMPARE(w.count(QStringLiteral("SELECT count(*) FROM task")), 0);
}

// Oracle names nearly every datafile "...01.dbf": at the window's first size
// the Tasks and History lists still show each file's own name, and are wider
// than the window rather than cut it.
void TestTasks::fileNamesStayInViewAtTheDefaultSize()
{
    Window w;
    const int tasklist = w.addTasklists(1).first();
    int log = 0;
    // Both paths share a long directory and differ in the name at their end, the part that must
    // stay readable.
    for (const char *name : {"users01.dbf", "undotbs01.dbf"}) {
        const TaskRow task =
            addTask(w.store(), tasklist, QStringLiteral("/u01/app/oracle/oradata/PRODUCTION/") + QLatin1String(name), 0,
                    0, 8192, 24584192);
        // The History page lists logs, so each task needs one to give it a row there.
        w.addLog(++log, task.id, tasklist);
    }
    w.showTasklist(0);
    // The least the column must hold: an ellipsis in place of the directories, then the longer of
    // the two file names.
    const int name = w.tasks->fontMetrics().horizontalAdvance(QStringLiteral("\u2026/undotbs01.dbf"));
    // Retried, because the columns get their widths after the window has been laid out.
    QTRY_VERIFY2(w.tasks->columnWidth(TaskColumn::Filename) > name,
                 qPrintable(QString::number(w.tasks->columnWidth(TaskColumn::Filename))));

    auto *pages = child<QTabWidget>(w.window.get(), "PageControl1");
    pages->setCurrentWidget(w.window->history());
    auto *history = child<QTableView>(w.window.get(), "LvHistory");
    // Waits for the history to be filled, since a width measured on an empty table would say
    // nothing.
    QTRY_COMPARE(history->model()->rowCount(), 2);
    QTRY_VERIFY2(history->columnWidth(HistoryModel::File) > name,
                 qPrintable(QString::number(history->columnWidth(HistoryModel::File))));
}

void TestTasks::largeFileKeepsItsTrueSize()
{
    Window w;
    QVERIFY(w.window);
    const int tasklist = w.addTasklists(1).first();
    w.showTasklist(0);
    // That is 3221225477, above 2147483647, so a size squeezed into a signed 32-bit number
    // anywhere on the way would come out wrong. The cast comes before the shift because 3 << 30
    // does not fit in an int either.
    const qint64 size = (qint64(3) << 30) + 5; // sparse: takes no disk space
    w.env.prompt.fileNames.enqueue({writeFile(w.env, QStringLiteral("big.dbf"), size)});

    w.action("AcAddTask")->trigger();

    QCOMPARE(w.column(w.tasks, 1), QStringList{QString::number(size)});
    QCOMPARE(findTask(w.store(), w.tasks->topLevelItem(0)->text(5).toInt(), tasklist)->filesize, size);
    // Read back from the store, as the next selection of the tasklist does.
    w.showTasklist(0);
    QCOMPARE(w.column(w.tasks, 1), QStringList{QString::number(size)});
}

void TestTasks::modify_data()
{
    QTest::addColumn<QStringList>("typed"); // start, end, block size
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("stored");

    // The settings stand at start 3, end 0, block size 8192; the task at 10, 20, 2048.
    QTest::newRow("end below start") << QStringList{"100", "50", "8192"} << true << QList<int>{100, 100, 8192};
    // An end block of 0 is exempt from the rule of the row above, where 50 is raised to the start
    // block 100.
    QTest::newRow("end 0 stays") << QStringList{"100", "0", "8192"} << true << QList<int>{100, 0, 8192};
    QTest::newRow("both 0") << QStringList{"0", "0", "4096"} << true << QList<int>{0, 0, 4096};
    QTest::newRow("blanks around") << QStringList{" 20 ", "  30", "4096 "} << true << QList<int>{20, 30, 4096};
    // Text that is no number takes the value of the settings, here 8192, and not the 2048 that the
    // task had before.
    QTest::newRow("letters in block size") << QStringList{"100", "200", "abc"} << true
                                           << QList<int>{100, 200, 8192};
    // A blank counts like letters: the start comes from the settings, 3, while the other two
    // values are taken as typed.
    QTest::newRow("blank start") << QStringList{"", "200", "4096"} << true << QList<int>{3, 200, 4096};
    QTest::newRow("cancel") << QStringList{"100", "200", "4096"} << false << QList<int>{10, 20, 2048};
}

void TestTasks::modify()
{
    QFETCH(QStringList, typed);
    QFETCH(bool, ok);
    QFETCH(QList<int>, stored);
    Window w;
    QVERIFY(w.window);
    const int tasklist = w.addTasklists(1).first();
    // The task's 10, 20 and 2048 differ from the settings' 3, 0 and 8192, so each result shows
    // whether it was typed, kept or taken from the settings.
    const TaskRow task = addTask(w.store(), tasklist, QStringLiteral("/data/users01.dbf"), 10, 20, 2048, 4096);
    w.showTasklist(0);
    w.window->settings().change([](SettingsValues &v) { v.startblock = 3; });

    QStringList shown;
    const ExpectModal modal([&](QWidget *dialog) {
        // Recorded before the edits are overwritten, so it holds what the dialog showed when it
        // opened.
        shown << child<QLabel>(dialog, "LbFilename")->text() << child<QLineEdit>(dialog, "Edstartblock")->text()
              << child<QLineEdit>(dialog, "EdEndblock")->text() << child<QLineEdit>(dialog, "Edblocksize")->text()
              << dialog->windowTitle();
        child<QLineEdit>(dialog, "Edstartblock")->setText(typed.at(0));
        child<QLineEdit>(dialog, "EdEndblock")->setText(typed.at(1));
        child<QLineEdit>(dialog, "Edblocksize")->setText(typed.at(2));
        child<QPushButton>(dialog, ok ? "BtOk" : "BtCancel")->click();
    });
    const QRect cell = w.tasks->visualItemRect(w.tasks->topLevelItem(0));
    // A double-click as the view sees it: press, release, then the double-click.
    QTest::mouseClick(w.tasks->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(w.tasks->viewport(), Qt::LeftButton, {}, cell.center());

    QCOMPARE(shown, (QStringList{"/data/users01.dbf", "10", "20", "2048", "Parameters"}));
    const std::optional<TaskRow> row = findTask(w.store(), task.id, tasklist);
    QCOMPARE((QList<int>{row->startblock, row->endblock, row->blocksize}), stored);
    const QTreeWidgetItem *item = w.tasks->topLevelItem(0);
    // The row on screen must follow the store without the tasklist being selected again.
    QCOMPARE((QList<int>{item->text(2).toInt(), item->text(3).toInt(), item->text(4).toInt()}), stored);
    QCOMPARE(item->text(0), QStringLiteral("/data/users01.dbf"));
    // The dialog has no say over the size, which must come through a change of the other values
    // untouched.
    QCOMPARE(row->filesize, 4096);
}

void TestTasks::modifyWarnsOfABlockSizeTheFileDoesNotHave_data()
{
    QTest::addColumn<bool>("datafile"); // a 16 KB datafile, or a file with no block 0 of one
    QTest::addColumn<int>("taskBlockSize");
    QTest::addColumn<QStringList>("typed");    // block sizes typed in turn
    QTest::addColumn<QStringList>("warnings"); // as opened, then after each

    // The warning names the size read from the file. There is one warning more than typed values,
    // as the first is read before anything is typed.
    const QString says = QStringLiteral("The file says 16384.");
    // The task says 8192 and the file 16384, so the dialog opens with the warning, and typing the
    // right size clears it.
    QTest::newRow("wrong one corrected") << true << 8192 << QStringList{"16384"} << QStringList{says, ""};
    // 1638 is what stands in the edit while 16384 is still being typed, and it warns already. The
    // last value matches once its blank is trimmed, and the warning goes away.
    QTest::newRow("right one changed") << true << 16384 << QStringList{"1638", "32768", "16384 "}
                                       << QStringList{"", says, says, ""};
    // Letters take the 8192 of Options.
    QTest::newRow("letters") << true << 16384 << QStringList{"16k"} << QStringList{"", says};
    QTest::newRow("no datafile: nothing to say")
        << false << 8192 << QStringList{"16384", "4096"} << QStringList{"", "", ""};
}

void TestTasks::modifyWarnsOfABlockSizeTheFileDoesNotHave()
{
    QFETCH(bool, datafile);
    QFETCH(int, taskBlockSize);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, warnings);
    Window w;
    QVERIFY(w.window);
    const int tasklist = w.addTasklists(1).first();
    // Both files have the same name and the same length, 6 times 16384 bytes, so block 0 alone
    // decides whether there is a warning.
    const QString path = datafile
                             ? makeDatafile(w.env.path(QStringLiteral("users16k01.dbf")), 5, {"--blocksize", "16384"})
                             : writeFile(w.env, QStringLiteral("users16k01.dbf"), 6 * 16384);
    const TaskRow task = addTask(w.store(), tasklist, path, 0, 0, taskBlockSize, 6 * 16384);
    w.showTasklist(0);
    w.selectRows(w.tasks, {0});

    QStringList shown;
    const ExpectModal modal([&](QWidget *dialog) {
        auto *warning = child<QLabel>(dialog, "LbBlocksizeWarning");
        shown << warning->text();
        // The label is read straight after setText, with no event handling in between, so the
        // warning has to be updated while the text changes.
        for (const QString &text : typed) {
            child<QLineEdit>(dialog, "Edblocksize")->setText(text);
            shown << warning->text();
        }
        // A warning, not a refusal.
        child<QPushButton>(dialog, "BtOk")->click();
    });
    w.action("AcModifyTask")->trigger();

    QCOMPARE(shown, warnings);
    // OK went through without a question, even in the rows where the warning was still showing.
    QVERIFY(w.env.prompt.asked.isEmpty());
    // For "16384 " this gives 16384, which must be stored. For "16k" toInt gives 0, and the 8192
    // of the settings is expected instead.
    const int last = typed.last().trimmed().toInt();
    QCOMPARE(findTask(w.store(), task.id, tasklist)->blocksize, last ? last : 8192);
}

void TestTasks::modifyRefusesValuesThatCannotRun_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    const QString blockSize = QStringLiteral("The block size must be 2048, 4096, 8192, 16384 or 32768 bytes.");
    QTest::newRow("zero") << "Edblocksize" << "0" << blockSize;
    QTest::newRow("negative") << "Edblocksize" << "-8192" << blockSize;
    QTest::newRow("not a power of two") << "Edblocksize" << "4000" << blockSize;
    // 1024 and 65536 are powers of two just outside the allowed range, so they test the limits and
    // not the rule of the row before.
    QTest::newRow("too small") << "Edblocksize" << "1024" << blockSize;
    QTest::newRow("too large") << "Edblocksize" << "65536" << blockSize;
    // A negative block would quietly check the whole file.
    const QString negative = QStringLiteral("The start block and the end block cannot be negative.");
    QTest::newRow("negative start block") << "Edstartblock" << "-1" << negative;
    // The blanks are trimmed before the sign is judged, so this counts as -30 and not as text that
    // falls back to the settings.
    QTest::newRow("negative end block") << "EdEndblock" << " -30 " << negative;
}

void TestTasks::modifyRefusesValuesThatCannotRun()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    Window w;
    QVERIFY(w.window);
    const int tasklist = w.addTasklists(1).first();
    // A name from outside that looks like markup is shown as it is.
    const QString name = QStringLiteral("/data/<b>users</b>01.dbf");
    const TaskRow task = addTask(w.store(), tasklist, name, 10, 20, 8192, 4096);
    w.showTasklist(0);
    w.selectRows(w.tasks, {0});

    bool stayedOpen = false;
    const ExpectModal modal([&](QWidget *dialog) {
        auto *label = child<QLabel>(dialog, "LbFilename");
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), name);
        // The row of the test names the edit to spoil; the other two keep the task's own values.
        auto *edit = child<QLineEdit>(dialog, qPrintable(field));
        // Kept so that the spoiled edit can be repaired. In the block size rows it is overwritten
        // again by the 16384 set further down.
        const QString before = edit->text();
        edit->setText(typed);
        child<QPushButton>(dialog, "BtOk")->click();
        // Has to be read between the two clicks: the first OK must leave the dialog open, and the
        // second one closes it.
        stayedOpen = dialog->isVisible();
        edit->setText(before);
        child<QLineEdit>(dialog, "Edblocksize")->setText(QStringLiteral("16384"));
        child<QPushButton>(dialog, "BtOk")->click();
    });
    w.action("AcModifyTask")->trigger();

    QVERIFY(stayedOpen);
    // Exactly one message: the refusal of the first OK. The corrected values raise no other.
    QCOMPARE(w.env.prompt.texts(), QStringList{message});
    const std::optional<TaskRow> row = findTask(w.store(), task.id, tasklist);
    // Start and end are still 10 and 20, so the refused value did not slip in with the accepted
    // block size.
    QCOMPARE((QList<int>{row->startblock, row->endblock, row->blocksize}), (QList<int>{10, 20, 16384}));
}

void TestTasks::modifyChangesUpperOfTwoSelected()
{
    Window w;
    QVERIFY(w.window);
    const int tasklist = w.addTasklists(1).first();
    QList<TaskRow> tasks;
    for (int i = 0; i < 3; ++i)
        tasks << addTask(w.store(), tasklist, QStringLiteral("/data/%1.dbf").arg(i), 1, 2, 8192, 0);
    w.showTasklist(0);
    // The lower row is selected first. The change must still reach row 1, so the position in the
    // list decides and not the order of selection.
    w.selectRows(w.tasks, {2, 1});

    const ExpectModal modal([](QWidget *dialog) {
        child<QLineEdit>(dialog, "Edstartblock")->setText(QStringLiteral("77"));
        child<QPushButton>(dialog, "BtOk")->click();
    });
    w.action("AcModifyTask")->trigger();

    // Rows 0 and 2 keep their start block of 1, although row 2 was selected too.
    QCOMPARE(w.column(w.tasks, 2), (QStringList{"1", "77", "1"}));
    QCOMPARE(findTask(w.store(), tasks.at(1).id, tasklist)->startblock, 77);
    QCOMPARE(findTask(w.store(), tasks.at(2).id, tasklist)->startblock, 1);
}

void TestTasks::modifyOfVanishedTaskOpensNoDialog()
{
    Window w;
    QVERIFY(w.window);
    const int tasklist = w.addTasklists(1).first();
    const TaskRow task = addTask(w.store(), tasklist, QStringLiteral("/data/a.dbf"), 1, 2, 8192, 0);
    w.showTasklist(0);
    w.selectRows(w.tasks, {0});
    // Removed from the store alone, so the list still shows and selects a task that no longer
    // exists.
    QSqlQuery gone = w.store().prepare(QStringLiteral("DELETE FROM task"));
    Store::exec(gone);
    // The dialog exists before it is shown, so it can be watched from here. Should it open after
    // all, it is counted and cancelled, and the test does not hang in it.
    CancelOnShow watch(child<QDialog>(w.window.get(), "FrmTask"));

    w.action("AcModifyTask")->trigger();

    QCOMPARE(watch.shown, 0);
    QVERIFY(w.env.prompt.asked.isEmpty());
    // The stale row stays on screen; modifying neither reports the loss nor refreshes the list.
    QCOMPARE(w.tasks->topLevelItemCount(), 1);
    Q_UNUSED(task);
}

void TestTasks::deleteTasks_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<int>("tasks");
    QTest::addColumn<int>("logs");

    // Four tasks with two logs each; rows 0, 1 and 3 are selected. Another
    // tasklist holds a task with the id of row 0 and one log.
    QTest::newRow("yes") << QMessageBox::Yes << QStringList{"/data/2.dbf"} << 2 << 3;
    QTest::newRow("no") << QMessageBox::No
                        << QStringList{"/data/0.dbf", "/data/1.dbf", "/data/2.dbf", "/data/3.dbf"} << 5 << 9;
}

void TestTasks::deleteTasks()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QStringList, remaining);
    QFETCH(int, tasks);
    QFETCH(int, logs);
    Window w;
    QVERIFY(w.window);
    const QList<int> tasklists = w.addTasklists(2);
    QList<TaskRow> rows;
    for (int i = 0; i < 4; ++i) {
        rows << addTask(w.store(), tasklists.at(0), QStringLiteral("/data/%1.dbf").arg(i), 0, 0, 8192, 0);
        // Log ids 1 and 2 repeat for each task, so deleting logs by their id alone would hit the
        // wrong ones.
        w.addLog(1, rows.last().id, tasklists.at(0));
        w.addLog(2, rows.last().id, tasklists.at(0));
    }
    // Inserted by hand because addTask gives out its own ids, and this task needs the id of row 0
    // in the other tasklist.
    QSqlQuery twin = w.store().prepare(QStringLiteral(
        "INSERT INTO task (id, tasklistid, filename, startblock, endblock, blocksize, filesize) "
        "VALUES (?, ?, '/other/0.dbf', 0, 0, 8192, 0)"));
    twin.addBindValue(rows.at(0).id);
    twin.addBindValue(tasklists.at(1));
    Store::exec(twin);
    w.addLog(1, rows.at(0).id, tasklists.at(1));
    w.showTasklist(0);
    w.selectRows(w.tasks, {0, 1, 3});
    // Three tasks are selected, but the logs of a single one are shown, which makes two rows.
    QCOMPARE(w.logs->topLevelItemCount(), 2);
    w.env.prompt.answers.enqueue(answer);

    w.action("AcDelTask")->trigger();

    QCOMPARE(w.env.prompt.texts(), QStringList{"Delete task?"});
    QCOMPARE(w.env.prompt.asked.first().icon, QMessageBox::Question);
    QCOMPARE(w.env.prompt.asked.first().buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(w.column(w.tasks, 0), remaining);
    // Of 4 + 1 tasks, Yes deletes three and leaves 2. Of 8 + 1 logs, it takes two for each deleted
    // task, six in all, and leaves 3.
    QCOMPARE(w.count(QStringLiteral("SELECT count(*) FROM task")), tasks);
    QCOMPARE(w.count(QStringLiteral("SELECT count(*) FROM tasklog")), logs);
    // The twin and its log survive either answer, so the deletion goes by task and tasklist
    // together.
    QVERIFY(findTask(w.store(), rows.at(0).id, tasklists.at(1)));
    QCOMPARE(w.count(QStringLiteral("SELECT count(*) FROM tasklog WHERE tasklistid=%1").arg(tasklists.at(1))), 1);
    if (answer == QMessageBox::Yes) {
        // The logs on screen belonged to a deleted task.
        QCOMPARE(w.logs->topLevelItemCount(), 0);
        QVERIFY(w.logText->toPlainText().isEmpty());
        // With the selected rows gone nothing is selected, so the action has to be disabled again.
        QVERIFY(!w.action("AcDelTask")->isEnabled());
    } else {
        QCOMPARE(w.logs->topLevelItemCount(), 2);
    }
}

void TestTasks::deleteKey_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<int>("remaining");

    // Without a selection the key asks nothing. The queued Yes stays unused and the three tasks
    // remain.
    QTest::newRow("nothing selected") << QList<int>{} << QStringList{} << 3;
    QTest::newRow("one row") << QList<int>{1} << QStringList{"Delete task?"} << 2;
}

void TestTasks::deleteKey()
{
    QFETCH(QList<int>, selected);
    QFETCH(QStringList, asked);
    QFETCH(int, remaining);
    Window w;
    QVERIFY(w.window);
    const int tasklist = w.addTasklists(1).first();
    for (int i = 0; i < 3; ++i)
        addTask(w.store(), tasklist, QStringLiteral("/data/%1.dbf").arg(i), 0, 0, 8192, 0);
    w.showTasklist(0);
    w.selectRows(w.tasks, selected);
    w.env.prompt.answers.enqueue(QMessageBox::Yes);

    w.tasks->setFocus();
    QTest::keyClick(w.tasks, Qt::Key_Delete);

    QCOMPARE(w.env.prompt.texts(), asked);
    QCOMPARE(w.tasks->topLevelItemCount(), remaining);
    QCOMPARE(w.count(QStringLiteral("SELECT count(*) FROM task")), remaining);
}

void TestTasks::deleteIsAllOrNothing()
{
    Window w;
    QVERIFY(w.window);
    const int tasklist = w.addTasklists(1).first();
    QList<TaskRow> rows;
    for (int i = 0; i < 3; ++i) {
        // One log for each task, so the log count at the end shows whether the logs came back
        // along with their tasks.
        rows << addTask(w.store(), tasklist, QStringLiteral("/data/%1.dbf").arg(i), 0, 0, 8192, 0);
        w.addLog(1, rows.last().id, tasklist);
    }
    // The store refuses to delete the middle task, so that in either order
    // one task is deleted before the refusal.
    QSqlQuery refuse = w.store().prepare(
        QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON task WHEN old.id=%1 "
                       "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")
            .arg(rows.at(1).id));
    // The trigger stays in the store from here on and fires for the middle task alone.
    Store::exec(refuse);
    w.showTasklist(0);
    w.selectRows(w.tasks, {0, 1, 2});
    w.env.prompt.answers.enqueue(QMessageBox::Yes);

    w.action("AcDelTask")->trigger();

    // First the question, answered with Yes, then the error message.
    QCOMPARE(w.env.prompt.asked.size(), 2);
    QCOMPARE(w.env.prompt.asked.last().icon, QMessageBox::Critical);
    QVERIFY(w.env.prompt.lastText().contains(QStringLiteral("refused by test")));
    QCOMPARE(w.tasks->topLevelItemCount(), 3);
    // Whichever neighbour was deleted before the refusal must be back, with its log. That requires
    // the whole deletion to be one transaction which is rolled back on failure.
    QCOMPARE(w.count(QStringLiteral("SELECT count(*) FROM task")), 3);
    QCOMPARE(w.count(QStringLiteral("SELECT count(*) FROM tasklog")), 3);
}

void TestTasks::actionsFollowSelection()
{
    Window w;
    QVERIFY(w.window);
    const int tasklist = w.addTasklists(1).first();
    addTask(w.store(), tasklist, QStringLiteral("/data/a.dbf"), 0, 0, 8192, 0);
    const QList<QAction *> rowActions{w.action("AcModifyTask"), w.action("AcDelTask"), w.action("AcRunTask"),
                                      w.action("AcDelAllTaskLog")};
    // Returns the states in the order of rowActions, so a failed comparison tells by its position
    // which action is wrong.
    auto rowActionsEnabled = [&] {
        QList<bool> states;
        for (QAction *action : rowActions)
            states << action->isEnabled();
        return states;
    };

    QVERIFY(!w.action("AcAddTask")->isEnabled());
    w.showTasklist(0);
    // Adding needs a selected tasklist and nothing more, while the row actions also wait for a
    // selected task.
    QVERIFY(w.action("AcAddTask")->isEnabled());
    QCOMPARE(rowActionsEnabled(), (QList<bool>{false, false, false, false}));
    w.selectRows(w.tasks, {0});
    QCOMPARE(rowActionsEnabled(), (QList<bool>{true, true, true, true}));
    // An empty list clears the selection, and the tasklist itself stays selected.
    w.selectRows(w.tasks, {});
    QCOMPARE(rowActionsEnabled(), (QList<bool>{false, false, false, false}));
}

// The moc output is included here for TestTasks, which is declared in this source file.
// CancelOnShow gets by without Q_OBJECT, as it merely overrides a virtual function and declares no
// signals or slots.
QTEST_MAIN(TestTasks)
#include "test_tasks.moc"
