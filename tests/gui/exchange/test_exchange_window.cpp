// Tools > Export and Tools > Import, driven through the real window: the file
// dialogs, the messages, the export warning, the tree and the status bar.
#include "core/exchange/exportrecord.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"
#include "gui/exchange/tasklistexchange.h"
#include "gui/store/tasklisttreepanel.h"
#include "support/core/rawrecord.h"
#include "support/core/storesql.h"
#include "support/gui/dialogs.h"
#include "support/gui/testenv.h"

#include <QAction>
#include <QFile>
#include <QProgressDialog>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

namespace {

using Raw = RawRecord;

// Triggers the Export1 and Import1 actions and compares the dialogs asked, the messages, the tree,
// the status bar and the store's rows with what is expected. File names and answers are queued in
// env.prompt before the trigger, because the action asks for them while it runs. Import files are
// put together here from one header record followed by one record per task; exported files are
// compared as bytes or read back with readExportFile. The helpers turn the tree and the store into
// string lists, so that order counts as well.
QByteArray header()
{
    return Raw().text(8, "Kestrix").text(38, "100").text(48, "Faro Software").text(148, "2002/4/20");
}

// One task as the file holds it. The tasklist's name, schedule and description are repeated in
// each record, as a tasklist has no record of its own. The last four integers are start block 1,
// end block 0, block size 8192 and file size 65536, the values the import test looks for in the
// store.
QByteArray record(qint32 tasklistid, const QByteArray &name, const QByteArray &filename)
{
    return Raw()
        .integer(0, tasklistid)
        .integer(4, 1)
        .text(8, name)
        .text(38, "0000")
        .text(48, name + " checks")
        .text(148, filename)
        .integer(248, 1)
        .integer(252, 0)
        .integer(256, 8192)
        .integer(260, 65536);
}

// Names come in tree order from below the single root, so a comparison also catches a node put in
// the wrong place.
QStringList nodeNames(TFrmVeltrane *window)
{
    auto *tree = child<QTreeWidget>(window, "TvwTips");
    QStringList names;
    for (int i = 0; i < tree->topLevelItem(0)->childCount(); ++i)
        names << tree->topLevelItem(0)->child(i)->text(0);
    return names;
}

// name|schedule|description, then each task's path and block values, by id.
QStringList storeContent(const Store &store)
{
    QStringList lines;
    for (const TasklistRow &row : loadTasklists(store)) {
        // A tasklist without tasks gives this line alone, for example "no tasks|0000|".
        // exportThenImport removes that exact text, so a change of format here has to be made
        // there too.
        lines << QStringLiteral("%1|%2|%3").arg(row.name, row.scheduletable, row.description);
        for (const TaskRow &task : loadTasks(store, row.id))
            lines << QStringLiteral("  %1 %2/%3/%4").arg(task.filename).arg(task.startblock).arg(task.endblock).arg(
                         task.blocksize);
    }
    return lines;
}

// A file that cannot be opened reads as empty. The callers expect at least a header or known text,
// so a missing file still fails their checks.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test has its own TestEnv and window, so no rows, queued names or answers carry over from
// one data row to the next.
class TestExchangeWindow : public QObject {
    Q_OBJECT

private slots:
    void exportWritesEveryTasklistWithTasks_data();
    void exportWritesEveryTasklistWithTasks();
    void existingFileIsReplacedOnlyAfterYes_data();
    void existingFileIsReplacedOnlyAfterYes();
    void exportAsksBeforeLosingData_data();
    void exportAsksBeforeLosingData();
    void exportErrorNamesItsCause();
    void import_data();
    void import();
    void missingFileDoesNothing();
    void exportThenImport();
    void largeImportShowsProgress_data();
    void largeImportShowsProgress();
};

void TestExchangeWindow::exportWritesEveryTasklistWithTasks_data()
{
    QTest::addColumn<int>("tasks");
    QTest::newRow("no tasklist has tasks: the header alone") << 0;
    QTest::newRow("two tasks") << 2;
}

void TestExchangeWindow::exportWritesEveryTasklistWithTasks()
{
    QFETCH(int, tasks);
    TestEnv env;
    auto window = env.startWindow();
    const int id = addTasklist(window->store(), QStringLiteral("Nightly"), QString()).id;
    // Has no tasks in either row, and so must leave no trace in the file.
    addTasklist(window->store(), QStringLiteral("empty"), QString());
    for (int n = 0; n < tasks; ++n)
        addTask(window->store(), id, QStringLiteral("/u01/%1.dbf").arg(n), 0, 0, 8192, 0);
    // Typed without the extension: the dialog's default adds it.
    env.prompt.fileNames.enqueue({env.path(QStringLiteral("backup"))});

    child<QAction>(window.get(), "Export1")->trigger();

    QCOMPARE(env.prompt.fileDialogsAsked.size(), 1);
    QCOMPARE(env.prompt.fileDialogsAsked[0].filter, QStringLiteral("Kestrix Export file (*.vfl)"));
    QCOMPARE(env.prompt.fileDialogsAsked[0].defaultSuffix, QStringLiteral("vfl"));
    QCOMPARE(env.prompt.texts(), QStringList{"Export tasklist to file successfully!"});
    QCOMPARE(env.prompt.asked[0].icon, QMessageBox::Information);
    const QByteArray file = readAll(env.path(QStringLiteral("backup.vfl")));
    // The header takes one record and the empty tasklist none: two tasks make three records, no
    // tasks make one.
    QCOMPARE(file.size(), (tasks + 1) * ExportRecordSize);
    QCOMPARE(file.left(ExportRecordSize), header());
}

void TestExchangeWindow::existingFileIsReplacedOnlyAfterYes_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("yes") << true;
    QTest::newRow("no, then another name") << false;
}

// Offers an existing file first and a new name second. After "No" the export must ask for a file
// again and leave the first one as it was.
void TestExchangeWindow::existingFileIsReplacedOnlyAfterYes()
{
    QFETCH(bool, replace);
    TestEnv env;
    auto window = env.startWindow();
    const QString existing = env.path(QStringLiteral("old.vfl"));
    QVERIFY(writeFile(existing, "keep me"));
    env.prompt.fileNames.enqueue({existing});
    // Queued in both rows, but taken only after "No"; the count of file dialogs below, 1 or 2,
    // shows whether it was used.
    env.prompt.fileNames.enqueue({env.path(QStringLiteral("new.vfl"))});
    env.prompt.answers.enqueue(replace ? QMessageBox::Yes : QMessageBox::No);

    child<QAction>(window.get(), "Export1")->trigger();

    QCOMPARE(env.prompt.asked[0].icon, QMessageBox::Warning);
    QVERIFY(env.prompt.asked[0].text.startsWith(existing + QStringLiteral(" already exists.")));
    QCOMPARE(env.prompt.fileDialogsAsked.size(), replace ? 1 : 2);
    // The store has no tasklists here, so a replaced file holds the header alone and nothing of
    // the old text.
    QCOMPARE(readAll(existing), replace ? header() : QByteArray("keep me"));
    QCOMPARE(QFile::exists(env.path(QStringLiteral("new.vfl"))), !replace);
    QCOMPARE(env.prompt.lastText(), QStringLiteral("Export tasklist to file successfully!"));
}

void TestExchangeWindow::exportAsksBeforeLosingData_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("export anyway") << QMessageBox::Yes;
    QTest::newRow("keep the data") << QMessageBox::No;
}

// Stores one tasklist and one task with values too large for the file. "Yes" must write them cut
// to fit, "No" must write nothing.
void TestExchangeWindow::exportAsksBeforeLosingData()
{
    QFETCH(QMessageBox::StandardButton, answer);
    TestEnv env;
    auto window = env.startWindow();
    // A 130-character path and a name over 30 characters, as another tool may have stored them.
    const QString path = QStringLiteral("/") + QString(129, QLatin1Char('p'));
    const int id = addTasklist(window->store(), QString(35, QLatin1Char('n')), QString()).id;
    addTask(window->store(), id, path, 0, 0, 8192, 5'000'000'000LL);
    const QString out = env.path(QStringLiteral("out.vfl"));
    env.prompt.fileNames.enqueue({out});
    env.prompt.answers.enqueue(answer);

    child<QAction>(window.get(), "Export1")->trigger();

    const ScriptedPrompt::Asked question = env.prompt.asked.first();
    QCOMPARE(question.icon, QMessageBox::Warning);
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    // The three are the name, 35 characters for a field of 30, the path, 130 for 100, and the file
    // size, 5000000000, which is above the largest signed 32-bit value, 2147483647.
    QVERIFY2(question.text.startsWith(QStringLiteral("3 values do not fit")), qPrintable(question.text));
    QVERIFY(question.text.contains(path + QStringLiteral("\": path cut to 100 characters")));
    QVERIFY(question.text.contains(QStringLiteral("file size 5000000000 written as 2147483647")));
    if (answer == QMessageBox::No) {
        // The question is the only message: declining is neither reported as an error nor as a
        // success.
        QCOMPARE(env.prompt.asked.size(), 1);
        QVERIFY(!QFile::exists(out));
        return;
    }
    QCOMPARE(env.prompt.lastText(), QStringLiteral("Export tasklist to file successfully!"));
    const ImportResult read = readExportFile(readAll(out));
    // Reading the file back shows that the cut values still make a valid record, and that the cut
    // keeps the front of the text.
    QVERIFY(read.ok());
    QCOMPARE(read.tasklists[0].name, QString(30, QLatin1Char('n')));
    QCOMPARE(read.tasklists[0].tasks[0].filename, path.left(100));
}

void TestExchangeWindow::exportErrorNamesItsCause()
{
    TestEnv env;
    auto window = env.startWindow();
    // The folder is never made, so the file cannot be created; the message has to give the full
    // path along with the failure.
    const QString out = env.path(QStringLiteral("no such folder/out.vfl"));
    env.prompt.fileNames.enqueue({out});

    child<QAction>(window.get(), "Export1")->trigger();

    QCOMPARE(env.prompt.asked.size(), 1);
    QCOMPARE(env.prompt.asked[0].icon, QMessageBox::Critical);
    QVERIFY2(env.prompt.lastText().startsWith(QStringLiteral("Not export tasklist to file!\n\nCannot write ") + out),
             qPrintable(env.prompt.lastText()));
}

void TestExchangeWindow::import_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("storeSql"); // run before the import
    QTest::addColumn<QStringList>("nodes"); // after "before", which is there from the start
    QTest::addColumn<QString>("message"); // the start of the one message, or none
    QTest::addColumn<QString>("status");

    // These fill their fields to the last byte: the name runs from 8 to 38 and the path from 148
    // to 248, with no zero to end them. The reader has to stop at the field's width, or it would
    // run on into the next field.
    const QByteArray name30(30, 'N');
    const QByteArray path100 = "/" + QByteArray(99, 'p');
    QTest::newRow("header only") << header() << QString() << QStringList() << QString()
                                 << "Imported 0 tasklists with 0 tasks";
    QTest::newRow("full fields without zeros")
        << header() + record(7, name30, path100) << QString() << QStringList{name30} << QString()
        << "Imported 1 tasklist with 1 task";
    // Tasklists are split where the id changes from one record to the next, not gathered by id.
    // The ids 1, 1, 2, 1 give A with two tasks, B with one and a second A with one.
    QTest::newRow("a new tasklist at every change of id")
        << header() + record(1, "A", "/a1") + record(1, "A", "/a2") + record(2, "B", "/b") + record(1, "A", "/a3")
        << QString() << QStringList{"A", "B", "A"} << QString() << "Imported 3 tasklists with 4 tasks";
    QTest::newRow("header name in another case")
        << Raw().text(8, "KESTRIX") + record(1, "A", "/a") << QString() << QStringList() << "illegal import file!"
        << QString();
    // The text matches but the id at offset 0 is 1, where a good header has zero; this must be
    // refused too.
    QTest::newRow("header with tasklistid 1")
        << Raw().integer(0, 1).text(8, "Kestrix") + record(1, "A", "/a") << QString() << QStringList()
        << "illegal import file!" << QString();
    // Records are counted from 1 with the header as the first, so the task that breaks off after
    // 200 bytes is record 3.
    QTest::newRow("truncated last record")
        << header() + record(1, "A", "/a") + record(1, "A", "/b").left(200) << QString() << QStringList()
        << "Record 3: the file ends 200 bytes into" << QString();
    // The file holds a real line break, while the message must show it as a backslash and an n, so
    // that the path stays on one line.
    QTest::newRow("line break in a path")
        << header() + record(1, "A", "/a") + record(1, "A", "/b\n.dbf") << QString() << QStringList()
        << "Record 3: the datafile path \"/b\\n.dbf\" holds a control character" << QString();
    // The trigger lets two tasks in and refuses the third, in record 4. With no nodes and no task
    // rows expected afterwards, the row shows that an import is undone as a whole.
    QTest::newRow("a row the store refuses")
        << header() + record(1, "A", "/a") + record(2, "B", "/b") + record(2, "B", "/refused")
        << "CREATE TRIGGER refuse BEFORE INSERT ON task WHEN NEW.filename = '/refused' "
           "BEGIN SELECT RAISE(ABORT, 'no room for this one'); END"
        << QStringList() << "Record 4: no room for this one" << QString();
}

void TestExchangeWindow::import()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, storeSql);
    QFETCH(QStringList, nodes);
    QFETCH(QString, message);
    QFETCH(QString, status);
    TestEnv env;
    // A tasklist from before the import, without tasks: it shows that new nodes are added behind
    // existing ones and that a failed import leaves them alone, and it adds nothing to the task
    // counts below.
    execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'before')"));
    if (!storeSql.isEmpty())
        execSql(env.storePath(), storeSql);
    auto window = env.startWindow();
    const QString path = env.path(QStringLiteral("in.vfl"));
    QVERIFY(writeFile(path, file));
    env.prompt.fileNames.enqueue({path});

    child<QAction>(window.get(), "Import1")->trigger();

    QCOMPARE(env.prompt.fileDialogsAsked.size(), 1);
    QVERIFY(env.prompt.fileDialogsAsked[0].filter.startsWith(QStringLiteral("Kestrix Export file (*.vfl);;All files")));
    // After a failed import the expected list is "before" alone, so a node left in the tree from a
    // half-done import is caught here.
    QCOMPARE(nodeNames(window.get()), QStringList{"before"} + nodes);
    QCOMPARE(window->statusBar()->currentMessage(), status);
    // Three outcomes: no message at all on success, a warning with exactly this text for a file
    // that is not an export, and a critical message naming the file and the cause for anything
    // else.
    if (message.isEmpty()) {
        QVERIFY(env.prompt.asked.isEmpty());
    } else if (message == QLatin1String("illegal import file!")) {
        QCOMPARE(env.prompt.texts(), QStringList{message});
        QCOMPARE(env.prompt.asked[0].icon, QMessageBox::Warning);
    } else {
        QCOMPARE(env.prompt.asked.size(), 1);
        QCOMPARE(env.prompt.asked[0].icon, QMessageBox::Critical);
        const QString expected = QStringLiteral("Nothing was imported from %1.\n\n%2").arg(path, message);
        QVERIFY2(env.prompt.lastText().startsWith(expected), qPrintable(env.prompt.lastText()));
    }
    // Covers the refused files as well as the one that holds just a header: none may leave a task
    // row.
    if (nodes.isEmpty())
        QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM task")), 0);
    // Leaves out files with nothing but a header and imports that failed, as neither has rows to
    // look for.
    if (file.size() > ExportRecordSize && !nodes.isEmpty()) {
        // A task keeps the record's values, its size too when its datafile is not here.
        QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM task WHERE startblock = 1 AND "
                                                           "endblock = 0 AND blocksize = 8192 AND filesize = 65536")),
                 (file.size() / ExportRecordSize) - 1);
        // Skips the header to reach the first task. Its path is cut at the first zero byte, or
        // taken at its full 100 bytes if there is none, and must be in the store exactly once.
        const QByteArray first = file.mid(ExportRecordSize, ExportRecordSize);
        QCOMPARE(countRows(env.storePath(),
                           QStringLiteral("SELECT count(*) FROM task WHERE filename = '%1'")
                               .arg(QString::fromLatin1(first.mid(148, 100)).section(QChar(0), 0, 0))),
                 1);
    }
}

// A typed name for which there is no file: the dialog was shown once, and then neither a message
// nor a status text follows.
void TestExchangeWindow::missingFileDoesNothing()
{
    TestEnv env;
    auto window = env.startWindow();
    env.prompt.fileNames.enqueue({env.path(QStringLiteral("typed.vfl"))});
    child<QAction>(window.get(), "Import1")->trigger();
    QCOMPARE(env.prompt.fileDialogs, 1);
    QVERIFY(env.prompt.asked.isEmpty());
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
}

void TestExchangeWindow::exportThenImport()
{
    TestEnv env;
    auto window = env.startWindow();
    Store &store = window->store();
    const int daily = addTasklist(store, QStringLiteral("Daily"), QStringLiteral("users and undo")).id;
    const int weekly = addTasklist(store, QStringLiteral("Weekly"), QString()).id;
    addTasklist(store, QStringLiteral("no tasks"), QString());
    // The schedule is set by SQL, so that one tasklist differs from the "0000" of the others and a
    // schedule lost on the way would show.
    execSql(env.storePath(), QStringLiteral("UPDATE tasklist SET scheduletable = '1611' WHERE id = %1").arg(daily));
    addTask(store, daily, QStringLiteral("/u01/oradata/users01.dbf"), 0, 0, 8192, 0);
    addTask(store, daily, QStringLiteral("/u01/oradata/undotbs01.dbf"), 10, 2000, 8192, 0);
    addTask(store, weekly, QStringLiteral("/u02/oradata/system01.dbf"), 0, 0, 16384, 0);
    // Taken once all rows are in and before the export, because the store is emptied in between.
    QStringList expected = storeContent(store);
    expected.removeAll(QStringLiteral("no tasks|0000|"));
    const QString file = env.path(QStringLiteral("all.vfl"));
    env.prompt.fileNames.enqueue({file});
    child<QAction>(window.get(), "Export1")->trigger();

    // Answers the question that AcEmptyTasklist asks. The store has to be empty before the import,
    // or the old rows would stand beside the imported ones.
    env.prompt.answers.enqueue(QMessageBox::Yes);
    child<QAction>(window.get(), "AcEmptyTasklist")->trigger();
    QVERIFY(nodeNames(window.get()).isEmpty());
    env.prompt.fileNames.enqueue({file});
    child<QAction>(window.get(), "Import1")->trigger();

    QCOMPARE(nodeNames(window.get()), (QStringList{"Daily", "Weekly"}));
    QCOMPARE(storeContent(store), expected);
    // The import dialog starts where the export went.
    QCOMPARE(env.prompt.fileDialogsAsked.last().dir, env.programDir());
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Imported 2 tasklists with 3 tasks"));
    // Only the export's success and the question about emptying appear here; a good import reports
    // in the status bar alone.
    QCOMPARE(env.prompt.texts(), (QStringList{"Export tasklist to file successfully!", "Empty all tasklists and tasks?"}));
}

void TestExchangeWindow::largeImportShowsProgress_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("to the end") << false;
    QTest::newRow("cancelled") << true;
}

void TestExchangeWindow::largeImportShowsProgress()
{
    QFETCH(bool, cancel);
    TestEnv env;
    auto window = env.startWindow();
    // Above the threshold, so that the progress dialog is due.
    const int tasks = ImportProgressThreshold + 500;
    // The id n / 100 gives every hundred tasks a tasklist of their own: tasks 0 to 99 go to the
    // first, 100 to 199 to the second. The checks below expect tasks / 100 nodes, so the number of
    // tasks has to stay a multiple of 100.
    QByteArray file = header();
    for (int n = 0; n < tasks; ++n)
        file += record(n / 100, "L", "/d/" + QByteArray::number(n));
    const QString path = env.path(QStringLiteral("big.vfl"));
    QVERIFY(writeFile(path, file));
    env.prompt.fileNames.enqueue({path});

    // Another program holds the store's write lock until the dialog is seen:
    // the import waits for it off the window's thread, the window meanwhile
    // shows the dialog and takes the cancel before a row is written.
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    other.setDatabaseName(env.storePath());
    QVERIFY(other.open());
    QSqlQuery lock(other);
    // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until its first write,
    // and the import could slip past.
    QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));

    int maximum = 0;
    // Set up before the trigger, because the dialog opens and is dealt with while the trigger call
    // is still running.
    ExpectModal progress([&](QWidget *dialog) {
        auto *bar = qobject_cast<QProgressDialog *>(dialog);
        QVERIFY(bar);
        // Read while the dialog is up, as it may no longer exist when the trigger returns.
        maximum = bar->maximum();
        if (cancel)
            bar->cancel();
        // Comes after the cancel: the import cannot write before this, so a cancelled run must end
        // with no rows. Without it the import would go on waiting for the lock.
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    });
    child<QAction>(window.get(), "Import1")->trigger();
    // Qt wants every query and handle of a connection gone before removeDatabase, so both are
    // replaced by empty ones first.
    lock = QSqlQuery();
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));

    // If the dialog had never appeared, the handler would not have run and the maximum would still
    // be 0.
    QVERIFY(progress.handled());
    // The bar counts tasks, so the header record is not part of its maximum.
    QCOMPARE(maximum, tasks);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(env.prompt.asked.isEmpty());
    QCOMPARE(nodeNames(window.get()).size(), cancel ? 0 : tasks / 100);
    QCOMPARE(countRows(env.storePath(), QStringLiteral("SELECT count(*) FROM task")), cancel ? 0 : tasks);
    QCOMPARE(window->statusBar()->currentMessage(),
             cancel ? QStringLiteral("Import cancelled; nothing was imported.")
                    : QStringLiteral("Imported %1 tasklists with %2 tasks").arg(tasks / 100).arg(tasks));
}

QTEST_MAIN(TestExchangeWindow)
#include "test_exchange_window.moc"
