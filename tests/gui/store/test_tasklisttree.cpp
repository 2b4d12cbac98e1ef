// The tasklist tree and its commands, driven through the real window.
#include "core/exec/remoteruns.h"
#include "core/exec/runqueue.h"
#include "core/store/runrequests.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "gui/app/mainwindow.h"
#include "gui/exec/runningpanel.h"
#include "gui/store/tasklisttreepanel.h"
#include "support/core/storesql.h"
#include "support/gui/dialogs.h"
#include "support/gui/testenv.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

namespace {

// Reads the direct children of the first top-level item, which is the root node, in the order
// shown. The comparisons built on it therefore check the order of the tasklists as well as their
// names. The root has to exist, as its pointer is used without a check; a root without children
// gives an empty list.
QStringList nodeNames(QTreeWidget *tree)
{
    QStringList names;
    QTreeWidgetItem *root = tree->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i)
        names << root->child(i)->text(0);
    return names;
}

// Answers the tasklist dialog: fills it and presses OK, or cancels.
[[nodiscard]] std::unique_ptr<ExpectModal> answerTasklistDialog(const QString &title, const QString &description,
                                                                bool ok, bool *okEnabled = nullptr,
                                                                QStringList *shown = nullptr)
{
    // The capture copies both strings, so they outlast the caller's temporaries. The two
    // out-parameters are copied as pointers, so what they point to must still exist when the
    // dialog opens. The callers keep the returned object in a local variable while they trigger
    // the command.
    return std::make_unique<ExpectModal>([=](QWidget *dialog) {
        auto *edTitle = child<QLineEdit>(dialog, "EdTitle");
        auto *edDescription = child<QLineEdit>(dialog, "EdDescription");
        // Read before the edits are filled, so it records what the dialog offered when it opened.
        if (shown)
            *shown = {edTitle->text(), edDescription->text()};
        // setText obeys the edit's maximum length, so a long title may already be shorter here
        // than the one passed in.
        edTitle->setText(title);
        edDescription->setText(description);
        auto *btOk = child<QPushButton>(dialog, "BtOk");
        // Sampled after both edits are filled, so it tells how the button answers to the typed
        // text and not how it stood at opening.
        if (okEnabled)
            *okEnabled = btOk->isEnabled();
        // A click on a disabled button does nothing in Qt, and the modal dialog would then stay
        // open and hold the test. Falling back to Cancel closes it, and the caller sees through
        // okEnabled why nothing was added.
        if (ok && btOk->isEnabled())
            btOk->click();
        else
            child<QPushButton>(dialog, "BtCancel")->click();
    });
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name. Each test builds its own TestEnv, and the class has no fields through
// which one test could affect another. Rows that the first display needs are written before
// startWindow(). A dialog or question runs inside the call that opens it, so its answer has to be
// prepared before the command is triggered. Results are mostly checked twice, in the widgets and
// by SQL on the store.
class TestTasklistTree : public QObject {
    Q_OBJECT

private slots:
    void addTrimsAndKeepsTextExactly_data();
    void addTrimsAndKeepsTextExactly();
    void blankTitleKeepsOkDisabled();
    void cancelChangesNothing();
    void treeIsInIdOrderAfterRestart();
    void modifyByDoubleClick();
    void doubleClickOnRootOpensNothing();
    void deleteAsksAndTakesTasksAndLogs_data();
    void deleteAsksAndTakesTasksAndLogs();
    void emptyAllTasklists_data();
    void emptyAllTasklists();
    void selectingSwitchesPagesAndFillsTasks();
    void storeErrorIsShownAndChangesNothing();
    void hostIsKeptAndShownBesideOtherHosts();
    void runOfAnotherHostIsAskedOfItsService();
    void nameShowsWholeBesideMarkAndHost();
};

void TestTasklistTree::addTrimsAndKeepsTextExactly_data()
{
    // The typed title goes into the dialog; the stored one is expected alike in the tree, as the
    // current item and in the tasklist table.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("surrounding blanks") << "  Nightly checks \t" << "Nightly checks";
    QTest::newRow("quotes and percent") << "O'Brien's \"100%\"" << "O'Brien's \"100%\"";
    // Pasted into a statement, this title would close the literal and start a second command.
    // Coming back unchanged, it shows that the title is handled as a value.
    QTest::newRow("sql") << "a'); DELETE FROM task; --" << "a'); DELETE FROM task; --";
    QTest::newRow("non-ascii") << "Prüfung Ωmega" << "Prüfung Ωmega";
    // Thirty characters are the limit and pass whole. In the next row 35 are typed and 30 remain,
    // cut by the edit before the store sees them.
    QTest::newRow("thirty characters") << QString(30, QLatin1Char('x')) << QString(30, QLatin1Char('x'));
    QTest::newRow("longer is cut by the edit") << QString(35, QLatin1Char('y')) << QString(30, QLatin1Char('y'));
}

void TestTasklistTree::addTrimsAndKeepsTextExactly()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    TestEnv env;
    auto window = env.startWindow();
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");

    // The description comes back as desc's%, so the control characters at its ends are trimmed
    // along with the blanks, while the quote and the percent sign inside stay. The literal is
    // split after \x01 because a hex escape takes every hex digit that follows, and would swallow
    // the d and e of desc.
    const auto modal = answerTasklistDialog(typed, QStringLiteral(" \x01" "desc's%\x02 "), true);
    child<QAction>(window.get(), "AcAddTasklist")->trigger();

    QCOMPARE(nodeNames(tree), QStringList{stored});
    // The new tasklist also becomes the current item, which is what enables AcAddTask at the end
    // of this test.
    QCOMPARE(tree->currentItem()->text(0), stored);
    // A second Store on the same file reads what was really written, independent of what the
    // window holds in memory.
    Store store;
    store.open(env.storePath());
    QSqlQuery query = store.prepare(QStringLiteral("SELECT name, description, scheduletable FROM tasklist"));
    Store::exec(query);
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), stored);
    QCOMPARE(query.value(1).toString(), QStringLiteral("desc's%"));
    // Compared as text, since a number would lose the leading zeros and 0 would pass as well.
    QCOMPARE(query.value(2).toString(), QStringLiteral("0000"));
    QVERIFY(child<QAction>(window.get(), "AcAddTask")->isEnabled());
}

void TestTasklistTree::blankTitleKeepsOkDisabled()
{
    TestEnv env;
    auto window = env.startWindow();
    // Starts as true, so the check below fails too if the dialog never opened and nothing was
    // sampled.
    bool okEnabled = true;
    // OK is asked for here, but the helper finds the button disabled and cancels. The empty table
    // therefore follows from the disabled button and not from a request to cancel.
    const auto modal = answerTasklistDialog(QStringLiteral(" \t "), QStringLiteral("d"), true, &okEnabled);
    window->tree()->AcAddTasklistExecute();
    QVERIFY(!okEnabled);
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM tasklist")), 0);
}

void TestTasklistTree::cancelChangesNothing()
{
    TestEnv env;
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name, description) VALUES (3, 'keep', 'd')"));
    auto window = env.startWindow();
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    const auto modal = answerTasklistDialog(QStringLiteral("new"), QString(), false);
    window->tree()->AcAddTasklistExecute();
    // Modify works on the current node, so the tasklist has to be selected first; the cancelled
    // add before it needed no selection.
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    const auto modal2 = answerTasklistDialog(QStringLiteral("changed"), QString(), false);
    window->tree()->AcModifytasklistExecute();
    QCOMPARE(nodeNames(tree), QStringList{"keep"});
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM tasklist WHERE name='keep'")), 1);
}

void TestTasklistTree::treeIsInIdOrderAfterRestart()
{
    TestEnv env;
    {
        // This window lives in an inner block so that it is closed before the second one starts.
        // The TestEnv outside the block lives on, and with it the store that the second window
        // reads.
        auto window = env.startWindow();
        env.clock.set(QDateTime(QDate(2026, 12, 13), QTime(9, 0)));
        const auto modal = answerTasklistDialog(QStringLiteral("yesterday 09:00"), QString(), true);
        window->tree()->AcAddTasklistExecute();
        // The clock moves on a day but back an hour. After the restart the tasklist made at 08:00
        // is expected before the one made at 09:00, so the ids follow the time of day and not the
        // order of creation.
        env.clock.set(QDateTime(QDate(2026, 12, 14), QTime(8, 0)));
        const auto modal2 = answerTasklistDialog(QStringLiteral("today 08:00"), QString(), true);
        window->tree()->AcAddTasklistExecute();
        // In the running window a new node goes to the end, whatever its id. The extra parentheses
        // around the list are needed because the preprocessor would otherwise split the macro's
        // arguments at the comma inside the braces.
        QCOMPARE(nodeNames(child<QTreeWidget>(window.get(), "TvwTips")),
                 (QStringList{"yesterday 09:00", "today 08:00"}));
    }
    auto window = env.startWindow();
    // Now the tree has been read from the store, and the order of creation gives way to the order
    // of the ids.
    QCOMPARE(nodeNames(child<QTreeWidget>(window.get(), "TvwTips")), (QStringList{"today 08:00", "yesterday 09:00"}));
}

void TestTasklistTree::modifyByDoubleClick()
{
    TestEnv env;
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name, description) VALUES (3, 'It''s', 'old')"));
    auto window = env.startWindow();
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    QTreeWidgetItem *node = tree->topLevelItem(0)->child(0);
    tree->setCurrentItem(node);

    QStringList shown;
    const auto modal = answerTasklistDialog(QStringLiteral(" It's new "), QStringLiteral("new 100%"), true, nullptr, &shown);
    // visualItemRect gives viewport coordinates, so the mouse events below go to the viewport and
    // not to the tree widget itself.
    const QPoint pos = tree->visualItemRect(node).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, pos);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, pos);

    QCOMPARE(shown, (QStringList{"It's", "old"}));
    // Read through the pointer taken before the dialog opened, so the test relies on the node
    // being changed in place and not replaced by a new one.
    QCOMPARE(node->text(0), QStringLiteral("It's new"));
    QCOMPARE(countRows(env.storePath(),
                   QStringLiteral("SELECT count(*) FROM tasklist WHERE name='It''s new' AND description='new 100%'")),
             1);
}

void TestTasklistTree::doubleClickOnRootOpensNothing()
{
    TestEnv env;
    auto window = env.startWindow();
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    // A dialog would open from inside the double-click, so by its end it has.
    const RefuseModal refuse;
    // The root stands for no tasklist, so a double-click on it has nothing to modify.
    const QPoint pos = tree->visualItemRect(tree->topLevelItem(0)).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, pos);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, pos);
    QVERIFY(!refuse.seen());
}

void TestTasklistTree::deleteAsksAndTakesTasksAndLogs_data()
{
    QTest::addColumn<QString>("on");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("delete key on tasklist, yes") << "tasklist" << int(QMessageBox::Yes) << true << true;
    QTest::newRow("delete key on tasklist, no") << "tasklist" << int(QMessageBox::No) << true << false;
    // Yes is queued here as well: if the root did lead to a question, the tasklist could be
    // deleted and the checks on names and rows would show it.
    QTest::newRow("delete key on root") << "root" << int(QMessageBox::Yes) << false << false;
}

void TestTasklistTree::deleteAsksAndTakesTasksAndLogs()
{
    QFETCH(QString, on);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, deleted);
    TestEnv env;
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'one'), (2, 'two')"));
    // Task 10 exists in both tasklists, so a task is known by its id together with its tasklist.
    // Deleting tasklist 1 must take (10, 1) and (11, 1) and leave (10, 2): of three tasks one
    // remains, and the same goes for the logs below.
    execSql(env.storePath(), QStringLiteral("INSERT INTO task (id, tasklistid) VALUES (10, 1), (11, 1), (10, 2)"));
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid) VALUES (1, 10, 1), (2, 11, 1), "
                                         "(3, 10, 2)"));
    auto window = env.startWindow();
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    tree->setCurrentItem(on == QLatin1String("root") ? tree->topLevelItem(0) : tree->topLevelItem(0)->child(0));
    // Queued before the key is pressed, because the question is asked and answered while the key
    // press is being handled.
    env.prompt.answers.enqueue(QMessageBox::StandardButton(answer));

    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Delete);

    QCOMPARE(env.prompt.texts(), asked ? QStringList{"Delete this tasklist ?"} : QStringList{});
    // first() may not be called on an empty list, so the buttons are checked just in the rows
    // where a question was asked.
    if (asked)
        QCOMPARE(env.prompt.asked.first().buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(nodeNames(tree), deleted ? QStringList{"two"} : (QStringList{"one", "two"}));
    // The selection must not be left empty when the selected node is removed.
    QVERIFY(tree->currentItem());
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM task")), deleted ? 1 : 3);
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog")), deleted ? 1 : 3);
    // Holds in every row: the log of the other tasklist's task 10 survives the deletion of its
    // namesake.
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog WHERE tasklistid=2")), 1);
}

void TestTasklistTree::emptyAllTasklists_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("yes") << int(QMessageBox::Yes);
    QTest::newRow("no") << int(QMessageBox::No);
}

void TestTasklistTree::emptyAllTasklists()
{
    QFETCH(int, answer);
    const bool yes = answer == QMessageBox::Yes;
    TestEnv env;
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'one'), (2, 'two')"));
    execSql(env.storePath(), QStringLiteral("INSERT INTO task (id, tasklistid, filename) VALUES (10, 1, 'f')"));
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid) VALUES (1, 10, 1)"));
    auto window = env.startWindow();
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    env.prompt.answers.enqueue(QMessageBox::StandardButton(answer));

    child<QAction>(window.get(), "AcEmptyTasklist")->trigger();

    QCOMPARE(env.prompt.texts(), QStringList{"Empty all tasklists and tasks?"});
    // With No as the default button, pressing Enter without reading does not empty the store.
    QCOMPARE(env.prompt.asked.first().defaultButton, QMessageBox::No);
    QCOMPARE(nodeNames(tree), yes ? QStringList{} : (QStringList{"one", "two"}));
    // After emptying, the root takes over the selection; after No the tasklist stays current, and
    // its one task stays listed in lvtasks.
    QCOMPARE(tree->currentItem(), yes ? tree->topLevelItem(0) : tree->topLevelItem(0)->child(0));
    QCOMPARE(child<QTreeWidget>(window.get(), "lvtasks")->topLevelItemCount(), yes ? 0 : 1);
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM tasklist")), yes ? 0 : 2);
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM task")), yes ? 0 : 1);
    // One log in both rows: emptying all tasklists keeps the logs, whereas deleting a single
    // tasklist takes its logs with it.
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM tasklog")), 1);
}

void TestTasklistTree::selectingSwitchesPagesAndFillsTasks()
{
    TestEnv env;
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'one')"));
    // Task 20 is inserted before task 10, yet a.dbf with id 10 is expected first, so the list does
    // not simply follow the order of insertion. The size 5368709120 does not fit in 32 bits and
    // has to reach its cell whole.
    execSql(env.storePath(), QStringLiteral("INSERT INTO task (id, tasklistid, filename, startblock, endblock, blocksize, "
                                         "filesize) VALUES (20, 1, '/u01/b.dbf', 0, 0, 8192, 5368709120), "
                                         "(10, 1, '/u01/a.dbf', 5, 9, 4096, 16384)"));
    auto window = env.startWindow();
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    auto *pages = child<QTabWidget>(window.get(), "PageControl1");
    auto *tasks = child<QTreeWidget>(window.get(), "lvtasks");

    // Starts on another page, as the switch to the tasks page could not be seen if that page were
    // already showing.
    pages->setCurrentWidget(window->running());
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("TsTasks"));
    QCOMPARE(tasks->topLevelItemCount(), 2);
    QTreeWidgetItem *first = tasks->topLevelItem(0);
    QStringList cells;
    for (int column = 0; column < tasks->columnCount(); ++column)
        cells << first->text(column);
    // A task that never ran has no last result and no last run.
    QCOMPARE(cells, (QStringList{"/u01/a.dbf", "16384", "5", "9", "4096", "10", "1", "", ""}));
    QCOMPARE(tasks->topLevelItem(1)->text(1), QStringLiteral("5368709120"));
    // Columns 5 and 6 hold the task id and the tasklist id. Hiding a column does not clear its
    // cells, so their text can still be read from the items.
    QVERIFY(tasks->isColumnHidden(5) && tasks->isColumnHidden(6));
    for (const char *name : {"AcModifytasklist", "AcDelTasklist", "AcRunTasklist", "AcAddTask", "AcModifySchedule"})
        QVERIFY2(child<QAction>(window.get(), name)->isEnabled(), name);

    // The same start as above, but this time the page must stay: selecting the root empties the
    // task list without switching pages.
    pages->setCurrentWidget(window->running());
    tree->setCurrentItem(tree->topLevelItem(0));
    QCOMPARE(pages->currentWidget(), window->running());
    QCOMPARE(tasks->topLevelItemCount(), 0);
    QVERIFY(!child<QAction>(window.get(), "AcDelTasklist")->isEnabled());
    QVERIFY(!child<QAction>(window.get(), "AcModifySchedule")->isEnabled());
    QVERIFY(child<QAction>(window.get(), "AcAddTasklist")->isEnabled());
}

void TestTasklistTree::storeErrorIsShownAndChangesNothing()
{
    TestEnv env;
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'one')"));
    auto window = env.startWindow();
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    // Another program breaks the store while Kestrix runs.
    execSql(env.storePath(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON tasklist BEGIN "
                                         "SELECT RAISE(ABORT, 'store refuses the row'); END"));

    // The dialog is accepted as usual; the failure comes afterwards, when the trigger aborts the
    // INSERT.
    const auto modal = answerTasklistDialog(QStringLiteral("two"), QString(), true);
    child<QAction>(window.get(), "AcAddTasklist")->trigger();

    QCOMPARE(env.prompt.asked.size(), 1);
    QCOMPARE(env.prompt.asked.first().icon, QMessageBox::Critical);
    // The trigger's own words have to reach the user. They are searched for within the message, so
    // the text around them may change.
    QVERIFY2(env.prompt.lastText().contains(QStringLiteral("store refuses the row")), qPrintable(env.prompt.lastText()));
    // No node may appear for a tasklist that was not stored.
    QCOMPARE(nodeNames(tree), QStringList{"one"});
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM tasklist")), 1);
}

void TestTasklistTree::hostIsKeptAndShownBesideOtherHosts()
{
    TestEnv env;
    auto window = env.startWindow();
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    constexpr int HostColumn = 2;

    // A store of one machine offers no host: the tasklist is this machine's.
    QString offered = QStringLiteral("?");
    // The shared helper does not touch the host edit, so this one also records and fills EdHost.
    // The inner lambda runs after the outer one has returned and so copies title and host, which
    // are the outer one's parameters. The variable offered belongs to the test and is captured by
    // reference. It starts as "?", so an empty host read from the dialog differs from a dialog
    // that never opened.
    auto answer = [&offered](const QString &title, const QString &host) {
        return std::make_unique<ExpectModal>([=, &offered](QWidget *dialog) {
            offered = child<QLineEdit>(dialog, "EdHost")->text();
            child<QLineEdit>(dialog, "EdTitle")->setText(title);
            child<QLineEdit>(dialog, "EdHost")->setText(host);
            child<QPushButton>(dialog, "BtOk")->click();
        });
    };
    {
        const auto modal = answer(QStringLiteral("db02 files"), QStringLiteral(" db02 "));
        window->tree()->AcAddTasklistExecute();
    }
    QCOMPARE(offered, QString());
    QTreeWidgetItem *node = tree->currentItem();
    QCOMPARE(node->text(0), QStringLiteral("db02 files"));
    // Typed as " db02 ", the host is trimmed before it is shown and stored.
    QCOMPARE(node->text(HostColumn), QStringLiteral("db02"));
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM tasklist WHERE host = 'db02'")), 1);

    // Moved to this machine, it shows no host.
    {
        const auto modal = answer(QStringLiteral("db02 files"), thisHostName());
        window->tree()->AcModifytasklistExecute();
    }
    // On modifying, the dialog opens with the stored host, unlike the blank edit for a new
    // tasklist.
    QCOMPARE(offered, QStringLiteral("db02"));
    QCOMPARE(node->text(HostColumn), QString());
    // The blank cell is a matter of display: the row still names this machine as its host.
    QCOMPARE(countRows(env.storePath(),
                       QStringLiteral("SELECT count(*) FROM tasklist WHERE host = '%1'").arg(thisHostName())),
             1);

    // Read anew, the tree shows the stored host.
    execSql(env.storePath(), QStringLiteral("UPDATE tasklist SET host = 'db03'"));
    // The host was changed behind the window's back, so the tree has to be loaded again. The node
    // is then looked up anew, as the earlier pointer may not outlive a reload.
    window->tree()->LoadTasklistTree();
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(HostColumn), QStringLiteral("db03"));
}

void TestTasklistTree::runOfAnotherHostIsAskedOfItsService()
{
    TestEnv env;
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name, host) VALUES (4, 'far', 'db02')"));
    execSql(env.storePath(), QStringLiteral("INSERT INTO task (id, tasklistid, filename, blocksize, filesize) VALUES "
                                            "(1, 4, '/u02/users01.dbf', 8192, 81920), (2, 4, '/u02/tools01.dbf', "
                                            "8192, 8192)"));
    auto window = env.startWindow();
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    // No dbverify program is needed here: the files are on db02.
    child<QAction>(window.get(), "AcRunTasklist")->trigger();

    // Nothing enters the local queue. Each of the two tasks becomes a row in runrequest for db02,
    // and the running list shows those requests instead.
    QCOMPARE(window->queue().count(), 0);
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM runrequest WHERE host = 'db02'")), 2);
    auto *list = child<QTreeWidget>(window.get(), "lvrunningtask");
    QCOMPARE(child<QTabWidget>(window.get(), "PageControl1")->currentWidget()->objectName(),
             QStringLiteral("TsRunningTasks"));
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("waiting on db02"));
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("/u02/tools01.dbf"));

    // A waiting request may be taken back.
    list->setCurrentItem(list->topLevelItem(1));
    auto *remove = child<QAction>(window.get(), "AcDelWaitingTask");
    QVERIFY(remove->isEnabled());
    // Taking back a request is confirmed first, so the answer has to be waiting before the
    // trigger.
    env.prompt.answers.enqueue(QMessageBox::Yes);
    remove->trigger();
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM runrequest")), 1);

    // The service ends it with its log: the row goes, the log is there.
    Store service;
    service.open(env.storePath());
    // From here the test plays the part of the service on db02, through its own Store on the same
    // file. One of the two requests was taken back, so one is left to claim.
    const QList<RunRequest> claimed = claimRunRequests(service, QStringLiteral("db02"), QStringLiteral("s"), 0);
    QCOMPARE(claimed.size(), 1);
    window->remoteRuns().poll();
    // Claiming alone does not change the row. It turns to "running" at the next poll after
    // progress has been reported, even when that progress is zero.
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("waiting on db02"));
    setRunRequestProgress(service, claimed.first().id, 0, 0);
    window->remoteRuns().poll();
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("running on db02"));
    // The log uses the task id of the claimed request, since the test does not assume which of the
    // two was taken back.
    execSql(env.storePath(),
            QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, duration) "
                           "VALUES (1, %1, 4, 'done', '2026-12-14 08:00:00.000', 5)")
                .arg(claimed.first().taskid));
    endRunRequest(service, claimed.first().id, 1, QString(), 0);
    window->remoteRuns().poll();
    // Once the request has ended, the next poll leaves neither a row in the list nor a request in
    // the store.
    QCOMPARE(list->topLevelItemCount(), 0);
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM runrequest")), 0);
}

// The Q_OBJECT class is declared in this source file, so its moc output has to be included after
// the declaration. The test below can still be defined here, because its slot is already declared
// in the class.
QTEST_MAIN(TestTasklistTree)
#include "test_tasklisttree.moc"

void TestTasklistTree::nameShowsWholeBesideMarkAndHost()
{
    TestEnv env;
    const QString name = QStringLiteral("Nightly PROD datafiles");
    execSql(env.storePath(),
            QStringLiteral("INSERT INTO tasklist (id, name, host) VALUES (1, '%1', 'db02')").arg(name));
    execSql(env.storePath(), QStringLiteral("INSERT INTO task (id, tasklistid, filename) VALUES (1, 1, '/u02/a.dbf')"));
    execSql(env.storePath(),
            QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, begintime, verdict, badpages) "
                           "VALUES (1, 1, 1, '2026-03-02 01:00:00.000', 2, 1)"));
    // Before it, one whose mark is the narrower word.
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name) VALUES (0, 'e')"));
    // Tasklist 0 is inserted second but sorts first, so it becomes child 0 and the tasklist with
    // the long name child 1. Both tasks have id 1, which is allowed as they belong to different
    // tasklists.
    execSql(env.storePath(), QStringLiteral("INSERT INTO task (id, tasklistid, filename) VALUES (1, 0, '/u01/e.dbf')"));
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, begintime, verdict) "
                                            "VALUES (2, 1, 0, '2026-03-02 01:00:00.000', 4)"));
    auto window = env.startWindow();
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    // The marks come from the logs: verdict 4 shows as Error, and verdict 2 with one bad page as
    // Corrupt.
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(1), QStringLiteral("Error"));
    const QTreeWidgetItem *node = tree->topLevelItem(0)->child(1);
    QCOMPARE(node->text(1), QStringLiteral("Corrupt"));
    QCOMPARE(node->text(2), QStringLiteral("db02"));

    // The name's cell holds its whole text with the icon, and each mark's
    // cell its word: nothing is elided.
    const QModelIndex root = tree->model()->index(0, 0);
    // In turn these are the long name, the mark Error and the mark Corrupt; index takes the row
    // first and then the column.
    for (const QModelIndex &cell :
         {tree->model()->index(1, 0, root), tree->model()->index(0, 1, root), tree->model()->index(1, 1, root)}) {
        // Retried for a while, since the widths may settle only after the window has handled its
        // pending events.
        QTRY_VERIFY2(tree->visualRect(cell).width() >= tree->sizeHintForIndex(cell).width(),
                     qPrintable(QStringLiteral("%1 < %2")
                                    .arg(tree->visualRect(cell).width())
                                    .arg(tree->sizeHintForIndex(cell).width())));
    }
    // Kept as the measure for the rename below. It has to lie above the default, which shows that
    // the pane was widened at all.
    const int fitted = child<QWidget>(window.get(), "PnlTree")->width();
    QVERIFY(fitted > TFrmVeltrane::DefaultTreeWidth && fitted <= TFrmVeltrane::MaxFittedTreeWidth);

    // Renamed longer, it widens the pane again.
    tree->setCurrentItem(tree->topLevelItem(0)->child(1));
    {
        // The new name has 39 characters against 22 before. Even cut to 30, as happens when a
        // tasklist is added, it needs more room than the old one.
        const auto modal = answerTasklistDialog(name + QStringLiteral(" of the warehouse"), QString(), true);
        window->tree()->AcModifytasklistExecute();
    }
    QVERIFY(child<QWidget>(window.get(), "PnlTree")->width() > fitted);

    // A name too long for the widest pane stops there.
    execSql(env.storePath(), QStringLiteral("UPDATE tasklist SET name = '%1'").arg(QString(200, QLatin1Char('x'))));
    // The 200 characters were written straight to the store, past the limit of the title edit, and
    // to both tasklists. The reload must stop at the maximum width exactly.
    window->tree()->LoadTasklistTree();
    QCOMPARE(child<QWidget>(window.get(), "PnlTree")->width(), TFrmVeltrane::MaxFittedTreeWidth);
}
