// Tasklists of a database, driven through the real window: Add Database with
// its test read, Refresh Datafiles, files no longer in the database, and a
// failed read marked where the DBA looks.
#include "core/common/paths.h"
#include "core/oracle/datafilesync.h"
#include "core/settings/settings.h"
#include "core/store/oracledatabases.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"
#include "gui/overview/overviewmodel.h"
#include "gui/overview/overviewpanel.h"
#include "gui/schedule/schedulerunner.h"
#include "gui/store/tasklisttreepanel.h"
#include "support/core/fakeinstance.h"
#include "support/core/simoraclehome.h"
#include "support/gui/dialogs.h"
#include "support/gui/testenv.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

namespace {

// passwordGoesToTheKeyringOnly searches written files for the bytes of this text, so it has to be
// a string that turns up nowhere else, or a match would mean nothing.
const QString Password = QStringLiteral("tiger-Kx7!q");

struct Window {
    Window()
    {
        env.oracle = OracleAccess{instance.reader(),
                                  [this](const OracleDatabaseRow &database, const QString &password) {
                                      // Login user and password end up in kept as user=password,
                                      // so a test can compare them with what was typed in the
                                      // dialog.
                                      kept << database.login.user + QLatin1Char('=') + password;
                                  },
                                  [] {
                                      // Add Database lists these in this order: ORCL is the one
                                      // shown at first, and index 1 of CbSid is TEST.
                                      return QList<InstanceChoice>{
                                          {QStringLiteral("ORCL"), QStringLiteral("/u01/app/oracle/19")},
                                          {QStringLiteral("TEST"), QStringLiteral("/u02/app/oracle/21")}};
                                  },
                                  {},
                                  {}};
        instance.answer(FakeInstance::database(3));
        window = env.startWindow();
        // Both pointers are borrowed from the window and dangle once it is reset.
        tree = child<QTreeWidget>(window.get(), "TvwTips");
        tasks = child<QTreeWidget>(window.get(), "lvtasks");
    }

    QAction *action(const char *name) { return child<QAction>(window.get(), name); }
    Store &store() { return window->store(); }

    // A tasklist of ORCL made as Add Database makes it, shown in the tree.
    int boundTasklist(const DatabaseInfo &info = FakeInstance::database(3))
    {
        // The tasklist is written from info straight into the store, without asking the instance,
        // so this adds nothing to instance.reads().
        OracleDatabaseRow database;
        database.name = QStringLiteral("ORCL");
        database.sid = QStringLiteral("ORCL");
        const int id = addDatabaseTasklist(store(), database, info);
        // The row was stored behind the tree's back, so the tree is loaded again before
        // selectTasklist looks for the id in it.
        window->tree()->LoadTasklistTree();
        window->tree()->selectTasklist(id);
        return id;
    }

    QTreeWidgetItem *node(int tasklistid) const
    {
        // Tasklists are direct children of the first top-level item and carry their id in
        // Qt::UserRole of column 0. An unknown id gives nullptr, which callers do not test for, so
        // they must pass an id that is in the tree.
        QTreeWidgetItem *root = tree->topLevelItem(0);
        for (int i = 0; i < root->childCount(); ++i) {
            if (root->child(i)->data(0, Qt::UserRole).toInt() == tasklistid)
                return root->child(i);
        }
        return nullptr;
    }

    // "name|blocksize|last result" of each row shown.
    QStringList rows() const
    {
        QStringList shown;
        for (int row = 0; row < tasks->topLevelItemCount(); ++row) {
            const QTreeWidgetItem *item = tasks->topLevelItem(row);
            // A row without a result ends in a bare bar, as in
            // "/u01/oradata/ORCL/file1.dbf|8192|". The three texts go in with one arg call, so a
            // percent sign in a file name is not taken for a placeholder.
            shown << QStringLiteral("%1|%2|%3").arg(item->text(0), item->text(4), item->text(7));
        }
        return shown;
    }

    // Refresh Datafiles on the selected tasklist, until its message is shown.
    void refresh()
    {
        // Counted before the trigger, because the message may already be up when trigger returns;
        // a count taken then would leave the wait below with nothing new to see.
        const qsizetype asked = env.prompt.asked.size();
        action("AcRefreshDatafiles")->trigger();
        // A question ends this wait just as a plain message does. On a timeout the macro returns
        // from refresh alone, and the calling test runs on.
        QTRY_VERIFY(env.prompt.asked.size() > asked);
    }

    // Members are destroyed from the bottom up: the window goes first, then env, and only then
    // kept and instance, which the callbacks in env.oracle use. Keep these two above env.
    FakeInstance instance;
    QStringList kept;
    TestEnv env;
    std::unique_ptr<TFrmVeltrane> window;
    QTreeWidget *tree = nullptr;
    QTreeWidget *tasks = nullptr;
};

QString file(int number)
{
    // Has to agree with the paths FakeInstance gives its numbered datafiles, since the rows shown
    // are compared with it.
    return QStringLiteral("/u01/oradata/ORCL/file%1.dbf").arg(number);
}

} // namespace

// Each test builds its own environment, so none depends on another. A dialog is handled by an
// ExpectModal made before the action is triggered, because the trigger opens the dialog and
// returns only after it has closed.
class TestDatabases : public QObject {
    Q_OBJECT

private slots:
    void addDatabaseTestsThenMakesItsTasklist();
    void failedTestSaysWhyAndMakesNothing();
    void passwordGoesToTheKeyringOnly();
    void refreshFollowsTheDatabaseAndGreysDroppedFiles();
    void failedReadIsMarkedAndChangesNothing();
    void anotherDbidIsTakenOnlyWhenConfirmed();
    void databaseOfTheStandInsChecksClean();
};

void TestDatabases::addDatabaseTestsThenMakesItsTasklist()
{
    Window w;
    DatabaseInfo info = FakeInstance::database(2);
    // The third file has an ASM name, which begins with a plus sign, and 16384-byte blocks. The
    // test result must therefore count 3 datafiles with 1 in ASM.
    info.files << FakeInstance::file(3, QStringLiteral("+DATA/ORCL/DATAFILE/users.259.1123456789"), 16384, 16384 * 64);
    w.instance.answer(info);
    QString tested;
    const ExpectModal modal([&](QWidget *dialog) {
        auto *sid = child<QComboBox>(dialog, "CbSid");
        QCOMPARE(sid->count(), 2);
        QCOMPARE(child<QLineEdit>(dialog, "EdOracleHome")->text(), QStringLiteral("/u01/app/oracle/19"));
        QCOMPARE(child<QLineEdit>(dialog, "EdDatabaseName")->text(), QStringLiteral("ORCL"));
        QVERIFY(child<QRadioButton>(dialog, "RbOsAuthentication")->isChecked());
        QVERIFY(!child<QLineEdit>(dialog, "EdPassword")->isEnabled());
        child<QPushButton>(dialog, "BtTest")->click();
        auto *result = child<QLabel>(dialog, "LbTestResult");
        // The answer need not be there when the click returns, so the label is polled until a DBID
        // appears in it.
        QTRY_VERIFY(result->text().contains(QStringLiteral("DBID")));
        // Copied out because the label belongs to the dialog; the full text is compared after the
        // dialog has closed.
        tested = result->text();
        child<QPushButton>(dialog, "BtOk")->click();
    });
    w.action("AcAddDatabase")->trigger();

    QCOMPARE(tested, QStringLiteral("ORCL (DBID 1692376488), 19.21.0.0.0, open read write, 3 datafiles, 1 in ASM"));
    // The tasklist is made away from the window, then selected.
    QTRY_COMPARE(w.tree->currentItem()->text(0), QStringLiteral("ORCL datafiles"));
    // One read serves both buttons: OK takes over what Test has just read instead of asking the
    // instance again.
    QCOMPARE(w.instance.reads(), 1);
    // No check has run yet, so each row ends with an empty result.
    QCOMPARE(w.rows(), QStringList({file(1) + QStringLiteral("|8192|"), file(2) + QStringLiteral("|8192|"),
                                    QStringLiteral("+DATA/ORCL/DATAFILE/users.259.1123456789|16384|")}));
    const QString line = child<QLabel>(w.window.get(), "LbDatabase")->text();
    QVERIFY2(line.startsWith(QStringLiteral("The datafiles of ORCL (SID ORCL, DBID 1692376488, OS authentication)")),
             qPrintable(line));
    QVERIFY(w.action("AcRefreshDatafiles")->isEnabled());
}

void TestDatabases::failedTestSaysWhyAndMakesNothing()
{
    Window w;
    w.instance.fail(QStringLiteral("ORA-12541: TNS:no listener (no listener, or a wrong alias)"));
    QStringList shown;
    bool stayedOpen = false;
    const ExpectModal modal([&](QWidget *dialog) {
        child<QRadioButton>(dialog, "RbWalletAlias")->click();
        // A wallet alias must be given before anything is read.
        child<QPushButton>(dialog, "BtOk")->click();
        auto *result = child<QLabel>(dialog, "LbTestResult");
        // The missing alias is reported within the click, in the same label that later holds the
        // database's error, so the text is copied before the second OK replaces it.
        shown << result->text();
        child<QLineEdit>(dialog, "EdAlias")->setText(QStringLiteral("ORCL_DG"));
        child<QPushButton>(dialog, "BtOk")->click();
        QTRY_VERIFY(result->text().startsWith(QStringLiteral("ORA-")));
        shown << result->text();
        // Taken before Cancel, which closes the dialog in any case.
        stayedOpen = dialog->isVisible();
        child<QPushButton>(dialog, "BtCancel")->click();
    });
    w.action("AcAddDatabase")->trigger();

    QCOMPARE(shown, QStringList({QStringLiteral("Give the wallet alias: the connect identifier of the wallet's entry."),
                                 QStringLiteral("ORA-12541: TNS:no listener (no listener, or a wrong alias)")}));
    QVERIFY(stayedOpen);
    // Only the OK with an alias reached the instance; the one without it stopped before reading.
    QCOMPARE(w.instance.reads(), 1);
    // The store is asked directly, so a row left behind by the failed attempt would show even if
    // the tree did not list it.
    QVERIFY(loadTasklists(w.store()).isEmpty());
    QVERIFY(loadOracleDatabases(w.store()).isEmpty());
}

void TestDatabases::passwordGoesToTheKeyringOnly()
{
    Window w;
    QString fieldAfter;
    const ExpectModal modal([&](QWidget *dialog) {
        // Choosing TEST also brings in its Oracle home, which is why /u02/app/oracle/21 is
        // expected in the stored row although it is not typed here.
        child<QComboBox>(dialog, "CbSid")->setCurrentIndex(1);
        child<QRadioButton>(dialog, "RbPassword")->click();
        child<QLineEdit>(dialog, "EdAlias")->setText(QStringLiteral("TEST"));
        child<QLineEdit>(dialog, "EdUser")->setText(QStringLiteral("kestrix"));
        child<QLineEdit>(dialog, "EdPassword")->setText(Password);
        child<QPushButton>(dialog, "BtOk")->click();
        // Read while the dialog still exists: the click on OK itself has to empty the field.
        fieldAfter = child<QLineEdit>(dialog, "EdPassword")->text();
    });
    w.action("AcAddDatabase")->trigger();
    QTRY_COMPARE(w.tree->currentItem()->text(0), QStringLiteral("TEST datafiles"));

    // Comparing the whole list shows that the password was handed over exactly once, together with
    // its user.
    QCOMPARE(w.kept, QStringList{QStringLiteral("kestrix=") + Password});
    QVERIFY(fieldAfter.isEmpty());
    const std::optional<OracleDatabaseRow> database =
        findTasklistDatabase(w.store(), *w.window->tree()->selectedTasklistId());
    QCOMPARE(database->login.text(), QStringLiteral("kestrix@TEST"));
    QCOMPARE(database->oracleHome, QStringLiteral("/u02/app/oracle/21"));
    // Closed and destroyed before the search, so that whatever the window writes on its way out is
    // on disk by then.
    w.window->close();
    w.window.reset();
    // Neither the store, the settings nor anything else the program keeps holds it.
    QVERIFY(!foundIn(w.env.programDir(), Password.toUtf8()));
    QVERIFY(!foundIn(QFileInfo(w.env.settingsPath()).absolutePath(), Password.toUtf8()));
}

void TestDatabases::refreshFollowsTheDatabaseAndGreysDroppedFiles()
{
    Window w;
    const int id = w.boundTasklist();
    DatabaseInfo now = FakeInstance::database(4);
    // Index 1 of files 1 to 4 is file 2, so that one goes; index 1 is then file 3, which gets the
    // larger block size. Against the stored files 1 to 3 this makes file 4 new, file 3 resized and
    // file 2 gone, with 3 datafiles in the answer.
    now.files.removeAt(1);
    now.files[1].blockSize = 16384;
    w.instance.answer(now);

    w.refresh();

    QCOMPARE(w.env.prompt.lastText(),
             QStringLiteral("ORCL: 3 datafiles; 1 new, 1 resized, 1 no longer in the database"));
    // The dropped file keeps its row, its place and its block size of 8192; only its result text
    // is new.
    QCOMPARE(w.rows(), QStringList({file(1) + QStringLiteral("|8192|"),
                                    file(2) + QStringLiteral("|8192|No longer in the database"),
                                    file(3) + QStringLiteral("|16384|"), file(4) + QStringLiteral("|8192|")}));
    QCOMPARE(w.tasks->topLevelItem(1)->foreground(0).color(), QColor(0x7a, 0x7f, 0x87));
    // A run of the whole tasklist leaves the dropped file out.
    w.window->settings().change([](SettingsValues &values) { values.dbvfilename = standInProgram(); });
    w.action("AcRunTasklist")->trigger();
    QStringList queued;
    for (int row = 0; row < w.window->queue().count(); ++row)
        queued << w.window->queue().at(row).task.filename;
    // The queue holds the tasks in the reverse of their order in the list: 4, 3, 1.
    QCOMPARE(queued, QStringList({file(4), file(3), file(1)}));
    w.window->queue().terminate();
    QVERIFY(findTasklist(w.store(), id));
}

void TestDatabases::failedReadIsMarkedAndChangesNothing()
{
    Window w;
    const int id = w.boundTasklist();
    // Taken after the tasklist is shown and before the failing refresh, so an equal list
    // afterwards means no row was added, removed or marked.
    const QStringList before = w.rows();
    w.instance.fail(QStringLiteral("ORA-01034: ORACLE not available (the instance is down)"));

    w.refresh();

    QCOMPARE(w.env.prompt.asked.last().icon, QMessageBox::Critical);
    QCOMPARE(w.env.prompt.lastText(),
             QStringLiteral("Could not read the datafiles of ORCL: ORA-01034: ORACLE not "
                            "available (the instance is down).\nThe tasks stay as they were."));
    QCOMPARE(w.rows(), before);
    QCOMPARE(w.node(id)->text(1), QStringLiteral("Not read"));
    // The tooltip gives the reason behind the short mark in column 1. It starts in lower case,
    // unlike the prompt.
    QVERIFY(w.node(id)->toolTip(1).startsWith(QStringLiteral("could not read the datafiles of ORCL: ORA-01034")));
    QVERIFY(child<QLabel>(w.window.get(), "LbDatabase")->text().contains(QStringLiteral("ORA-01034")));
    OverviewPanel *overview = w.window->overview();
    overview->refresh();
    overview->show();
    // Both conditions count: a finished read alone does not show that the tasklist has a tile, and
    // a negative row would give an invalid index below.
    QTRY_VERIFY(overview->model()->rowOfTasklist(id) >= 0 && !overview->isReading());
    const QModelIndex tile = overview->model()->index(overview->model()->rowOfTasklist(id));
    // The failure takes the place of the oldest check's age on the tile.
    QCOMPARE(tile.data(OverviewModel::AgeRole).toString(), QStringLiteral("datafiles could not be read"));

    // A read before a scheduled run that works again takes the marks away.
    w.instance.answer(FakeInstance::database(3));
    // Starts the read of a due schedule directly instead of waiting for the time to come. Its
    // success has two effects, the cleared mark and 3 queued tasks, and each is waited for
    // separately.
    w.window->readBeforeRun().takeDue(id, findTasklist(w.store(), id)->databaseid, {});
    QTRY_VERIFY(w.node(id)->text(1).isEmpty());
    QTRY_COMPARE(w.window->queue().count(), 3);
    w.window->queue().terminate();
}

void TestDatabases::anotherDbidIsTakenOnlyWhenConfirmed()
{
    Window w;
    // The tasklist starts with 2 files read from DBID 111, while the instance then answers with 3
    // files under DBID 222.
    const int id = w.boundTasklist(FakeInstance::database(2, 111));
    w.instance.answer(FakeInstance::database(3, 222));

    // The answer has to be queued before the action, as the question comes up while refresh is
    // running.
    w.env.prompt.answers.enqueue(QMessageBox::No);
    w.refresh();
    QVERIFY(w.env.prompt.lastText().startsWith(QStringLiteral("ORCL now answers with DBID 222, but its datafiles were "
                                                              "read from DBID 111")));
    QCOMPARE(w.env.prompt.asked.last().icon, QMessageBox::Question);
    QCOMPARE(w.rows().size(), 2);
    // A refused read is marked just like a failed one.
    QCOMPARE(w.node(id)->text(1), QStringLiteral("Not read"));

    w.env.prompt.answers.enqueue(QMessageBox::Yes);
    const qsizetype asked = w.env.prompt.asked.size();
    w.refresh();
    // refresh may return at the question already, so the summary that follows it is waited for
    // here: two prompts for one refresh.
    QTRY_COMPARE(w.env.prompt.asked.size(), asked + 2);
    // Files 1 and 2 have the same paths under both DBIDs and are matched, so only file 3 counts as
    // new.
    QCOMPARE(w.env.prompt.lastText(), QStringLiteral("ORCL: 3 datafiles; 1 new"));
    QCOMPARE(w.rows().size(), 3);
    QCOMPARE(findTasklistDatabase(w.store(), id)->dbid, qint64(222));
    QVERIFY(w.node(id)->text(1).isEmpty());
    // The confirmed read was taken as it was, not read again.
    QCOMPARE(w.instance.reads(), 2);
}

// Add Database as a person does it, through the stand-ins for sqlplus and
// dbv: the tasklist's 16 KB file and its file in ASM check Clean with no
// block size typed.
void TestDatabases::databaseOfTheStandInsChecksClean()
{
    // A plain TestEnv instead of Window: env.oracle is not replaced here, so the read goes through
    // the Oracle home set up below.
    TestEnv env;
    SimOracleHome home;
    const QString system = makeDatafile(env.path(QStringLiteral("system01.dbf")), 30);
    const QString big = makeDatafile(env.path(QStringLiteral("big16k01.dbf")), 20,
                                     {QStringLiteral("--blocksize"), QStringLiteral("16384")});
    const QString asmFile = makeDatafile(env.path(QStringLiteral("asm-users.dbf")), 25);
    const QString asmName = QStringLiteral("+DATA/DEMO/DATAFILE/users.259.1123456789");
    // Builds one datafile line. The size is taken from the file on disk less one block, since
    // Oracle's size leaves out the block in front: 327680 bytes with 16384-byte blocks are given
    // as 311296. Path and name are separate because the ASM file is measured under one and
    // reported under the other. The name goes in last, so a percent sign in it is not taken for a
    // placeholder.
    const auto line = [](int number, int blockSize, const QString &path, const QString &name) {
        return QStringLiteral("file=%1|%2|%3|USERS||%4\n")
            .arg(number)
            .arg(blockSize)
            .arg(QFileInfo(path).size() - blockSize)
            .arg(name)
            .toUtf8();
    };
    // The asm entry ties the ASM name to an ordinary file on disk that holds its content. The
    // alias has to be the one typed in the dialog.
    home.describe("[DEMO]\ndbid=3210987654\nalias=DEMO\nwallet=DEMO\nasm=" + asmName.toUtf8() + '|' + asmFile.toUtf8()
                  + '\n' + line(1, 8192, system, system) + line(2, 16384, big, big) + line(3, 8192, asmFile, asmName));
    // Nothing below types an Oracle home, so the dialog depends on this oratab line, written
    // before the window starts.
    QVERIFY(writeFile(Paths::oratabPath(), "DEMO:" + home.path().toUtf8() + ":N\n"));
    std::unique_ptr<TFrmVeltrane> window = env.startWindow();
    window->settings().change([](SettingsValues &values) { values.dbvfilename = standInProgram(); });

    QString tested;
    const ExpectModal modal([&](QWidget *dialog) {
        child<QRadioButton>(dialog, "RbWalletAlias")->click();
        child<QLineEdit>(dialog, "EdAlias")->setText(QStringLiteral("DEMO"));
        child<QPushButton>(dialog, "BtTest")->click();
        auto *result = child<QLabel>(dialog, "LbTestResult");
        QTRY_VERIFY(result->text().contains(QStringLiteral("datafiles")));
        tested = result->text();
        child<QPushButton>(dialog, "BtOk")->click();
    });
    child<QAction>(window.get(), "AcAddDatabase")->trigger();
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    QTRY_COMPARE(tree->currentItem()->text(0), QStringLiteral("DEMO datafiles"));
    QCOMPARE(tested, QStringLiteral("DEMO (DBID 3210987654), 19.21.0.0.0, open read write, 3 datafiles, 1 in ASM"));

    child<QAction>(window.get(), "AcRunTasklist")->trigger();
    window->queue().dispatch();
    auto *tasks = child<QTreeWidget>(window.get(), "lvtasks");
    // Builds the list anew at each call, because the wait below evaluates it again and again while
    // results come in. The ASM name is cut to the part after its last slash.
    const auto results = [tasks] {
        QStringList shown;
        for (int row = 0; row < tasks->topLevelItemCount(); ++row)
            shown << QFileInfo(tasks->topLevelItem(row)->text(0)).fileName() + QLatin1Char(' ')
                         + tasks->topLevelItem(row)->text(4) + QLatin1Char(' ') + tasks->topLevelItem(row)->text(7);
        return shown;
    };
    // Three checks have to finish, so the wait is far longer than the usual 5 seconds of
    // QTRY_COMPARE.
    QTRY_COMPARE_WITH_TIMEOUT(
        results(),
        QStringList({QStringLiteral("system01.dbf 8192 Clean"), QStringLiteral("big16k01.dbf 16384 Clean"),
                     QStringLiteral("users.259.1123456789 8192 Clean")}),
        60000);
}

QTEST_MAIN(TestDatabases)
#include "test_databases.moc"
