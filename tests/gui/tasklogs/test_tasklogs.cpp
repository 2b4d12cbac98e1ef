// The log list and log text: loading a task's logs, showing one, deleting
// selected logs, all logs of a task, and every log.
#include "core/common/datetimetext.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"
#include "gui/store/tasklisttreepanel.h"
#include "support/gui/dialogs.h"
#include "support/gui/testenv.h"
#include "core/store/tasklogs.h"
#include "core/tasklogs/logtext.h"

#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTreeWidget>

namespace {

// Builds the store's text for 09:minute:30 on one fixed day, so a larger minute is a later log.
// QTime accepts minutes 0 to 59 only, and addLog also stamps minute + 1 as the end time, so
// callers must stay at 58 or below.
QString stamp(int minute)
{
    return toStoreTime(QDateTime(QDate(2026, 12, 14), QTime(9, minute, 30)));
}

// A window showing one tasklist with two tasks; the first task has five logs,
// stored out of time order, the second one log.
struct Window {
    // Declared before window because window's initialiser calls it; members are destroyed in
    // reverse order, so the window also goes before the environment that started it.
    TestEnv env;
    std::unique_ptr<TFrmVeltrane> window = env.startWindow();
    // These widgets are looked up by object name and belong to the window, so the pointers are
    // good only as long as it lives.
    QTreeWidget *tree = child<QTreeWidget>(window.get(), "TvwTips");
    QTreeWidget *tasks = child<QTreeWidget>(window.get(), "lvtasks");
    QTreeWidget *logs = child<QTreeWidget>(window.get(), "LvTasklog");
    QPlainTextEdit *logText = child<QPlainTextEdit>(window.get(), "MmTaskLog");
    int tasklist = 0;
    TaskRow first;
    TaskRow second;

    // Leaves early when the window did not start, with tasklist still 0 and no rows stored. That
    // is why the tests check w.window before they touch anything else.
    Window()
    {
        if (!window)
            return;
        // The loop below stores minutes 2, 0, 4, 1, 3 as ids 8, 10, 6, 9, 7. Newest first that
        // reads 6, 7, 8, 9, 10, the row order the tests count on: row 0 is log 6, row 3 is log 9.
        tasklist = addTasklist(store(), QStringLiteral("nightly"), QString()).id;
        first = addTask(store(), tasklist, QStringLiteral("/data/system01.dbf"), 0, 0, 8192, 0);
        second = addTask(store(), tasklist, QStringLiteral("/data/users01.dbf"), 0, 0, 8192, 0);
        // Log n began at minute n; its id runs the other way so that id order
        // is not time order.
        for (int minute : {2, 0, 4, 1, 3})
            addLog(10 - minute, first.id, minute);
        // The second task's single log shows whether a deletion aimed at the first task reaches
        // further; it also makes six logs in total.
        addLog(50, second.id, 7);
        // The rows went straight into the store, so the tree has to be loaded again before the
        // tasklist has an item to select. Making that item current fills the task list.
        window->tree()->LoadTasklistTree();
        tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    }

    Store &store() { return window->store(); }
    QAction *action(const char *name) { return child<QAction>(window.get(), name); }

    // Inserts a log directly, without telling the window: the list shows it only once the task is
    // selected or logsChanged is emitted. The end time is one minute after the start whatever
    // duration says, so a test can store any duration.
    void addLog(int id, int taskid, int minute, const QByteArray &content = {}, qint64 duration = 1000,
                int tasklistid = -1)
    {
        QSqlQuery query = store().prepare(QStringLiteral(
            "INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, endtime, duration) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)"));
        query.addBindValue(id);
        query.addBindValue(taskid);
        // Any negative tasklistid stands for the fixture's own tasklist.
        query.addBindValue(tasklistid < 0 ? tasklist : tasklistid);
        // Only a null content gets the default text; an empty but non-null array is stored as it
        // is. The default ends in CR LF, while the tests expect "output of log 6\n", so they also
        // cover the line end conversion.
        query.addBindValue(content.isNull() ? QByteArray("output of log ") + QByteArray::number(id) + "\r\n"
                                            : content);
        query.addBindValue(stamp(minute));
        query.addBindValue(stamp(minute + 1));
        query.addBindValue(duration);
        Store::exec(query);
    }

    // Gives the first column of the first row, or -1 when there is no row, a value that no
    // expected count can match by accident.
    int count(const QString &sql)
    {
        QSqlQuery query = store().prepare(sql);
        Store::exec(query);
        return query.next() ? query.value(0).toInt() : -1;
    }

    // Clears first, then selects in the order given, so the window can react to each step and not
    // just to the final selection. An empty list simply clears. The rows must exist, since
    // topLevelItem returns null outside the range.
    void selectRows(QTreeWidget *list, const QList<int> &rows)
    {
        list->clearSelection();
        for (int row : rows)
            list->topLevelItem(row)->setSelected(true);
    }

    QStringList column(QTreeWidget *list, int column)
    {
        QStringList texts;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            texts << list->topLevelItem(i)->text(column);
        return texts;
    }
    QList<int> selectedLogRows()
    {
        QList<int> rows;
        for (int i = 0; i < logs->topLevelItemCount(); ++i) {
            if (logs->topLevelItem(i)->isSelected())
                rows << i;
        }
        return rows;
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. The tests that need a window build their own, so fixed ids and total
// counts start afresh each time.
class TestTaskLogs : public QObject {
    Q_OBJECT

private slots:
    void logText_data();
    void logText();
    void selectingTaskShowsItsNewestLog();
    void durationIsCut_data();
    void durationIsCut();
    void taskWithoutLogsShowsNothing();
    void largeOddLogIsShownWhole();
    void logReadsAsDbverifyWroteIt();
    void deleteSelectedLogs_data();
    void deleteSelectedLogs();
    void deleteAnsweredNoChangesNothing();
    void runEndingWhileAskingDeletesWhatWasSelected();
    void deleteSkipsLogGoneFromStore();
    void deleteKeyWithNothingSelectedAsksNothing();
    void deleteAllLogsOfUpperSelectedTask();
    void emptyRemovesEveryLogAndKeepsTasks();
    void emptyFailureKeepsWhatIsShown();
    void popupOnlyWhileLogSelected();
    void otherTasklistClearsLogs();
};

void TestTaskLogs::logText_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");

    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringLiteral("a\nb\n");
    QTest::newRow("CR alone") << QByteArray("a\rb") << QStringLiteral("a\nb");
    QTest::newRow("LF alone") << QByteArray("a\nb") << QStringLiteral("a\nb");
    // The first CR is a line end by itself and the CR LF after it is a second one, hence two line
    // feeds and not one or three.
    QTest::newRow("CR then CR LF") << QByteArray("a\r\r\nb") << QStringLiteral("a\n\nb");
    // The length 7 is needed because a plain C string would stop at the first NUL. Dropping the
    // NUL before CR LF must still leave a single line end.
    QTest::newRow("NUL bytes") << QByteArray("a\0b\0\r\nc", 7) << QStringLiteral("ab\nc");
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \xfe escape. Each of the two bad bytes becomes its own replacement character.
    QTest::newRow("invalid UTF-8") << QByteArray("a\xff\xfe" "b") << QStringLiteral("a\uFFFD\uFFFDb");
    QTest::newRow("UTF-8") << QByteArray("Gr\xc3\xb6\xc3\x9f" "e") << QStringLiteral("Gr\u00f6\u00dfe");
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestTaskLogs::logText()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    QCOMPARE(taskLogText(content), text);
}

void TestTaskLogs::selectingTaskShowsItsNewestLog()
{
    Window w;
    QVERIFY(w.window);
    w.selectRows(w.tasks, {0});

    // The log of minute 4 has id 6 and comes first, so the list follows the begin time and not the
    // id.
    QCOMPARE(w.column(w.logs, 2), (QStringList{"6", "7", "8", "9", "10"}));
    QCOMPARE(w.logs->topLevelItem(0)->text(0), dateTimeText(fromStoreTime(stamp(4))));
    QCOMPARE(w.column(w.logs, 3), QStringList(5, QString::number(w.first.id)));
    QCOMPARE(w.column(w.logs, 4), QStringList(5, QString::number(w.tasklist)));
    // The test selected only the task; the window picked the newest log by itself and showed its
    // text.
    QCOMPARE(w.selectedLogRows(), QList<int>{0});
    QCOMPARE(w.logText->toPlainText(), QStringLiteral("output of log 6\n"));
    QVERIFY(w.action("AcDelTasklog")->isEnabled());
    // The begin time fits its column, with the row's icon beside it.
    const int textWidth = w.logs->fontMetrics().horizontalAdvance(w.logs->topLevelItem(0)->text(0));
    QVERIFY2(w.logs->columnWidth(0) >= textWidth + w.logs->style()->pixelMetric(QStyle::PM_SmallIconSize),
             qPrintable(QStringLiteral("%1 < %2").arg(w.logs->columnWidth(0)).arg(textWidth)));

    // Another log row shows its own output.
    w.selectRows(w.logs, {3});
    QCOMPARE(w.logText->toPlainText(), QStringLiteral("output of log 9\n"));
}

void TestTaskLogs::durationIsCut_data()
{
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("shown");

    // Whole seconds are cut, not rounded: 1999 ms gives 1, where rounding would give 2.
    QTest::newRow("1999") << qint64(1999) << QStringLiteral("1");
    QTest::newRow("999") << qint64(999) << QStringLiteral("0");
    QTest::newRow("two hours") << qint64(7'200'000) << QStringLiteral("7200");
    // 5,000,000,000 seconds is itself beyond 32 bits, so both the stored milliseconds and the
    // quotient need a 64-bit type.
    QTest::newRow("past 32 bits") << qint64(5'000'000'000'123) << QStringLiteral("5000000000");
}

void TestTaskLogs::durationIsCut()
{
    QFETCH(qint64, milliseconds);
    QFETCH(QString, shown);
    Window w;
    QVERIFY(w.window);
    // Minute 30 is later than the fixture's minutes 0 to 4, which puts this log in row 0.
    w.addLog(99, w.first.id, 30, QByteArray("x"), milliseconds);
    w.selectRows(w.tasks, {0});
    QCOMPARE(w.logs->topLevelItem(0)->text(1), shown);
}

void TestTaskLogs::taskWithoutLogsShowsNothing()
{
    Window w;
    QVERIFY(w.window);
    // Showing the first task's log beforehand gives the text box something to lose; otherwise an
    // empty box would prove nothing.
    w.selectRows(w.tasks, {0});
    QVERIFY(!w.logText->toPlainText().isEmpty());
    QSqlQuery none = w.store().prepare(QStringLiteral("DELETE FROM tasklog WHERE taskid=?"));
    none.addBindValue(w.second.id);
    Store::exec(none);

    w.selectRows(w.tasks, {1});

    QCOMPARE(w.logs->topLevelItemCount(), 0);
    QVERIFY(w.logText->toPlainText().isEmpty());
    QVERIFY(!w.action("AcDelTasklog")->isEnabled());
}

void TestTaskLogs::largeOddLogIsShownWhole()
{
    Window w;
    QVERIFY(w.window);
    QByteArray content;
    // Goes on until the content reaches 100 KiB. The lines take CR LF, CR and LF in turn, and each
    // next line begins with a letter, so a lone CR never joins a following LF.
    for (int line = 0; content.size() < 100 * 1024; ++line) {
        content += "DBVERIFY - line " + QByteArray::number(line);
        content += QByteArray("\0\xff", 2);
        content += (line % 3 == 0) ? "\r\n" : (line % 3 == 1) ? "\r" : "\n";
    }
    w.addLog(99, w.first.id, 30, content);

    w.selectRows(w.tasks, {0});

    const QString shown = w.logText->toPlainText();
    QCOMPARE(shown, taskLogText(content));
    QVERIFY(!shown.contains(QChar(0)));
    // The byte 0xFF is never valid in UTF-8, so there must be one replacement character for each
    // one stored.
    QCOMPARE(shown.count(QChar(0xFFFD)), content.count("\xff"));
    // Every line end opens a new block, including the last one, so n lines make n + 1 blocks. A
    // lost or doubled line end would change the count.
    QCOMPARE(w.logText->document()->blockCount(), content.count("DBVERIFY") + 1);
}

// A fixed-width font lines the summary up, long paths stay on one line, the
// keyboard reaches both ends, and a line above sums the run up.
void TestTaskLogs::logReadsAsDbverifyWroteIt()
{
    Window w;
    QVERIFY(w.window);
    // The path comes to 180 characters, long enough to show whether the text box wraps lines.
    const QByteArray path = "/u01/oradata/PROD/" + QByteArray(150, 'x') + "/users01.dbf";
    QByteArray content = "DBVERIFY - Verification starting : FILE = " + path + "\n";
    for (int page = 1; page <= 200; ++page)
        content += "Page " + QByteArray::number(page) + " is marked corrupt\n";
    content += "DBVERIFY - Verification complete\n\n"
               "Total Pages Examined         : 4000\n"
               "Total Pages Failing   (Data) : 0\n"
               "Total Pages Empty            : 398\n"
               "Total Pages Marked Corrupt   : 200\n"
               "Total Pages Influx           : 1\n";
    w.addLog(99, w.first.id, 30, content);
    w.window->resize(700, 500);
    w.selectRows(w.tasks, {0});

    // The leading 200 agrees with the pages marked corrupt; the one influx page is listed but not
    // added to it.
    QCOMPARE(
        child<QLabel>(w.window.get(), "LbLogSummary")->text(),
        QStringLiteral("200 corrupt pages: 4000 pages examined, 0 failing, 200 marked corrupt, 1 influx, 398 empty"));
    QVERIFY(QFontInfo(w.logText->font()).fixedPitch());
    const QTextBlock first = w.logText->document()->firstBlock();
    // The block test shows that the line was not broken in the text, the layout test below that it
    // was not wrapped on screen either.
    QVERIFY(first.text().endsWith(QString::fromLatin1(path)));
    QCOMPARE(first.layout()->lineCount(), 1);

    // The application keeps the modifiers of the last key event: the release
    // lets Ctrl go, or the next tests' selections would add to what is selected.
    const auto ctrl = [&w](Qt::Key key) {
        // A failing QCOMPARE leaves by a bare return, so this lambda must return void, and a
        // failure in it ends the lambda but not the test.
        QTest::keyClick(w.logText, key, Qt::ControlModifier);
        QTest::keyRelease(w.logText, Qt::Key_Control);
        QCOMPARE(QGuiApplication::keyboardModifiers(), Qt::NoModifier);
    };
    w.logText->setFocus();
    ctrl(Qt::Key_End);
    QVERIFY(w.logText->textCursor().atEnd());
    QVERIFY(w.logText->verticalScrollBar()->value() > 0);
    // The cursor must be scrolled into view as well as placed at the end of the text.
    QVERIFY(w.logText->viewport()->rect().contains(w.logText->cursorRect()));
    ctrl(Qt::Key_Home);
    QVERIFY(w.logText->textCursor().atStart());
    QCOMPARE(w.logText->verticalScrollBar()->value(), 0);
}

void TestTaskLogs::deleteSelectedLogs_data()
{
    QTest::addColumn<QList<int>>("deleted");
    QTest::addColumn<QStringList>("remaining"); // log ids, newest first
    QTest::addColumn<int>("selected"); // -1: none

    // The selection expected afterwards is the row above the first deleted one, or row 0 if there
    // is none. Deleting rows 2 and 4 removes logs 8 and 10 and selects row 1, log 7; deleting rows
    // 0 and 1 selects row 0, now log 8.
    QTest::newRow("rows 0 and 1") << QList<int>{0, 1} << QStringList{"8", "9", "10"} << 0;
    QTest::newRow("rows 2 and 4") << QList<int>{2, 4} << QStringList{"6", "7", "9"} << 1;
    QTest::newRow("all five") << QList<int>{0, 1, 2, 3, 4} << QStringList{} << -1;
}

void TestTaskLogs::deleteSelectedLogs()
{
    QFETCH(QList<int>, deleted);
    QFETCH(QStringList, remaining);
    QFETCH(int, selected);
    Window w;
    QVERIFY(w.window);
    w.selectRows(w.tasks, {0});
    w.selectRows(w.logs, deleted);
    // The answer has to be queued before the trigger, because the question is asked and answered
    // inside that call.
    w.env.prompt.answers.enqueue(QMessageBox::Yes);

    w.action("AcDelTasklog")->trigger();

    QCOMPARE(w.env.prompt.texts(), QStringList{"Delete task log?"});
    QCOMPARE(w.env.prompt.asked.first().buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(w.env.prompt.asked.first().defaultButton, QMessageBox::No);
    QCOMPARE(w.column(w.logs, 2), remaining);
    // Checks the store as well as the list, since a row could vanish from one and stay in the
    // other.
    QCOMPARE(w.count(QStringLiteral("SELECT count(*) FROM tasklog WHERE taskid=%1").arg(w.first.id)),
             remaining.size());
    QCOMPARE(w.count(QStringLiteral("SELECT count(*) FROM tasklog WHERE taskid=%1").arg(w.second.id)), 1);
    if (selected < 0) {
        QVERIFY(w.selectedLogRows().isEmpty());
        QVERIFY(w.logText->toPlainText().isEmpty());
        QVERIFY(!w.action("AcDelTasklog")->isEnabled());
    } else {
        QCOMPARE(w.selectedLogRows(), QList<int>{selected});
        QCOMPARE(w.logText->toPlainText(), QStringLiteral("output of log %1\n").arg(remaining.at(selected)));
    }
}

void TestTaskLogs::runEndingWhileAskingDeletesWhatWasSelected()
{
    Window w;
    QVERIFY(w.window);
    w.selectRows(w.tasks, {0});
    w.selectRows(w.logs, {1, 2}); // the logs of minutes 3 and 2: ids 7 and 8
    // A run of this task stores its log while the question is open.
    w.env.prompt.whileAsking = [&] {
        w.addLog(60, w.first.id, 9);
        emit w.window->queue().logsChanged(w.first.id, w.tasklist);
    };
    w.env.prompt.answers.enqueue(QMessageBox::Yes);

    w.action("AcDelTasklog")->trigger();

    QCOMPARE(w.count(QStringLiteral("SELECT count(*) FROM tasklog WHERE id IN (7, 8)")), 0);
    // Five logs plus the new one, less the two deleted.
    QCOMPARE(w.count(QStringLiteral("SELECT count(*) FROM tasklog WHERE taskid=%1").arg(w.first.id)), 4);
    // The list shows the store: the new log on top, selected.
    QCOMPARE(w.column(w.logs, 2), (QStringList{"60", "6", "9", "10"}));
    QCOMPARE(w.selectedLogRows(), QList<int>{0});
}

void TestTaskLogs::deleteAnsweredNoChangesNothing()
{
    Window w;
    QVERIFY(w.window);
    w.selectRows(w.tasks, {0});
    w.selectRows(w.logs, {1, 2});
    const QString shown = w.logText->toPlainText();
    w.env.prompt.answers.enqueue(QMessageBox::No);

    w.action("AcDelTasklog")->trigger();

    QCOMPARE(w.env.prompt.asked.size(), 1);
    QCOMPARE(w.logs->topLevelItemCount(), 5);
    QCOMPARE(w.count(QStringLiteral("SELECT count(*) FROM tasklog")), 6);
    QCOMPARE(w.logText->toPlainText(), shown);
    QCOMPARE(w.selectedLogRows(), (QList<int>{1, 2}));
}

void TestTaskLogs::deleteSkipsLogGoneFromStore()
{
    Window w;
    QVERIFY(w.window);
    w.selectRows(w.tasks, {0});
    w.selectRows(w.logs, {1, 2});
    // Log 8 leaves the store behind the window's back while its row is still listed and selected.
    QSqlQuery gone = w.store().prepare(QStringLiteral("DELETE FROM tasklog WHERE id=8"));
    Store::exec(gone);
    w.env.prompt.answers.enqueue(QMessageBox::Yes);

    w.action("AcDelTasklog")->trigger();

    QCOMPARE(w.env.prompt.asked.size(), 1);
    // Only log 7, which the store really deleted, loses its row; the row of log 8 stays until the
    // list is filled again. The missing log brings up no further message.
    QCOMPARE(w.column(w.logs, 2), (QStringList{"6", "8", "9", "10"}));
    QCOMPARE(w.selectedLogRows(), QList<int>{0});
}

void TestTaskLogs::deleteKeyWithNothingSelectedAsksNothing()
{
    Window w;
    QVERIFY(w.window);
    w.selectRows(w.tasks, {0});
    w.selectRows(w.logs, {});
    // The key is sent to the log list, so the list needs the focus for the command's key to be
    // tried there.
    w.logs->setFocus();

    QTest::keyClick(w.logs, Qt::Key_Delete);
    QVERIFY(w.env.prompt.asked.isEmpty());
    QCOMPARE(w.logs->topLevelItemCount(), 5);

    // With a row selected the key reaches the command.
    w.selectRows(w.logs, {0});
    // No is enough here: the question alone proves that the key arrived.
    w.env.prompt.answers.enqueue(QMessageBox::No);
    QTest::keyClick(w.logs, Qt::Key_Delete);
    QCOMPARE(w.env.prompt.texts(), QStringList{"Delete task log?"});
}

void TestTaskLogs::deleteAllLogsOfUpperSelectedTask()
{
    Window w;
    QVERIFY(w.window);
    // Row 1 is selected first and row 0 second, so the five logs listed belong to the upper row
    // and not to the one selected first.
    w.selectRows(w.tasks, {1, 0});
    QCOMPARE(w.logs->topLevelItemCount(), 5);

    w.action("AcDelAllTaskLog")->trigger();

    // This command deletes without asking, so no answer was queued.
    QVERIFY(w.env.prompt.asked.isEmpty());
    QCOMPARE(w.logs->topLevelItemCount(), 0);
    QVERIFY(w.logText->toPlainText().isEmpty());
    QCOMPARE(w.count(QStringLiteral("SELECT count(*) FROM tasklog WHERE taskid=%1").arg(w.first.id)), 0);
    QCOMPARE(w.count(QStringLiteral("SELECT count(*) FROM tasklog WHERE taskid=%1").arg(w.second.id)), 1);
    QCOMPARE(w.tasks->topLevelItemCount(), 2);
}

void TestTaskLogs::emptyRemovesEveryLogAndKeepsTasks()
{
    Window w;
    QVERIFY(w.window);
    // The tree is not loaded again, so this tasklist and its task stay out of view. Their log
    // shows that emptying covers the whole store and not just what is listed.
    const TasklistRow other = addTasklist(w.store(), QStringLiteral("other"), QString());
    const TaskRow hidden = addTask(w.store(), other.id, QStringLiteral("/data/x.dbf"), 0, 0, 8192, 0);
    w.addLog(60, hidden.id, 9, {}, 1000, other.id);
    w.selectRows(w.tasks, {0});
    w.env.prompt.answers.enqueue(QMessageBox::Yes);

    w.action("AcEmptytaskLog")->trigger();

    QCOMPARE(w.env.prompt.texts(), QStringList{"Empty all tasklogs?"});
    QCOMPARE(w.count(QStringLiteral("SELECT count(*) FROM tasklog")), 0);
    // The two tasks of the fixture and the hidden one.
    QCOMPARE(w.count(QStringLiteral("SELECT count(*) FROM task")), 3);
    QCOMPARE(w.tasks->topLevelItemCount(), 2);
    QCOMPARE(w.logs->topLevelItemCount(), 0);
    QVERIFY(w.logText->toPlainText().isEmpty());
}

void TestTaskLogs::emptyFailureKeepsWhatIsShown()
{
    Window w;
    QVERIFY(w.window);
    // The trigger makes SQLite abort any DELETE that reaches a row of tasklog and undo that
    // statement, which gives the command a real store error to handle.
    QSqlQuery refuse = w.store().prepare(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE DELETE ON tasklog BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
    Store::exec(refuse);
    w.selectRows(w.tasks, {0});
    const QString shown = w.logText->toPlainText();
    w.env.prompt.answers.enqueue(QMessageBox::Yes);

    w.action("AcEmptytaskLog")->trigger();

    // The failure is reported in a second box after the question, and list, text and store must
    // all be as before.
    QCOMPARE(w.env.prompt.texts(),
             (QStringList{"Empty all tasklogs?", "System error while deleting tasklog."}));
    QCOMPARE(w.env.prompt.asked.last().icon, QMessageBox::Critical);
    QCOMPARE(w.logs->topLevelItemCount(), 5);
    QCOMPARE(w.logText->toPlainText(), shown);
    QCOMPARE(w.count(QStringLiteral("SELECT count(*) FROM tasklog")), 6);
}

void TestTaskLogs::popupOnlyWhileLogSelected()
{
    Window w;
    QVERIFY(w.window);
    // Emits the signal directly in place of a right click and returns the open popup's object
    // name, or an empty string. The menu must open without blocking, or the emit would not return
    // in time to look at it. Closing it keeps it from being found by the next call.
    auto popupShown = [&w] {
        emit w.logs->customContextMenuRequested(QPoint(5, 5));
        QWidget *popup = QApplication::activePopupWidget();
        const QString name = popup ? popup->objectName() : QString();
        if (popup)
            popup->close();
        return name;
    };

    w.selectRows(w.tasks, {0});
    QCOMPARE(popupShown(), QStringLiteral("Pmtasklog"));
    w.selectRows(w.logs, {});
    QCOMPARE(popupShown(), QString());
    w.selectRows(w.logs, {2});
    QCOMPARE(popupShown(), QStringLiteral("Pmtasklog"));
    // Refilling the task list for the root leaves no log row and no popup.
    w.tree->setCurrentItem(w.tree->topLevelItem(0));
    QCOMPARE(popupShown(), QString());
}

void TestTaskLogs::otherTasklistClearsLogs()
{
    Window w;
    QVERIFY(w.window);
    addTasklist(w.store(), QStringLiteral("second"), QString());
    w.window->tree()->LoadTasklistTree();
    // The reload rebuilds the tree's contents, so the first tasklist is made current again before
    // its task is selected.
    w.tree->setCurrentItem(w.tree->topLevelItem(0)->child(0));
    w.selectRows(w.tasks, {0});
    QCOMPARE(w.logs->topLevelItemCount(), 5);

    // The second tasklist has no tasks, so nothing can replace the logs shown; they have to be
    // cleared.
    w.tree->setCurrentItem(w.tree->topLevelItem(0)->child(1));

    QCOMPARE(w.logs->topLevelItemCount(), 0);
    QVERIFY(w.logText->toPlainText().isEmpty());
}

// Supplies main with an application object and runs the slots. The moc include after it is needed
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestTaskLogs)
#include "test_tasklogs.moc"
