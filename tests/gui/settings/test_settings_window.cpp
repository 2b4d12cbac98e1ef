// Settings as the window uses them: loaded at start, written back at close,
// and the messages of the dbverify program check.
#include "core/common/paths.h"
#include "gui/app/startup.h"
#include "gui/history/historypanel.h"
#include "gui/settings/checkdbvprogram.h"
#include "gui/store/tasklisttreepanel.h"
#include "support/core/settingsfields.h"
#include "support/gui/dialogs.h"
#include "support/gui/testenv.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>

namespace {

// Compared as a whole against the prompt's texts, so a change of wording in the window has to be
// made here too.
const QString SaveErrorText =
    QStringLiteral("Save to Registry error, check if you have enough privilege to write to registry.");

// The stored form of every value, as the settings file holds it.
QMap<QString, QString> storedValues(const QString &path)
{
    // QSettings lists the keys of the [General] section without a section prefix, so a line
    // "blocksize=1" under it is found as "blocksize".
    const QSettings file(path, QSettings::IniFormat);
    QMap<QString, QString> values;
    for (const QString &key : file.allKeys())
        values[key] = file.value(key).toString();
    return values;
}

} // namespace

// Qt Test runs the private slots as test functions; a slot ending in _data fills the table for the
// slot of the same name, which then runs once for each row. Every test builds its own TestEnv, and
// what the window tells the user is read back from env.prompt.
class TestSettingsWindow : public QObject {
    Q_OBJECT

private slots:
    void wrongTypeFailsStartup();
    void startThenCloseWritesBack_data();
    void startThenCloseWritesBack();
    void windowSizeAndDividersAreKept();
    void unwritableSettingsStillClose_data();
    void unwritableSettingsStillClose();
    void checkDbvProgram_data();
    void checkDbvProgram();
    void missingProgramIsToldOnTheOverview();
};

// A value that cannot be read as its type stops the start, unlike a number out of range, which
// startThenCloseWritesBack shows being accepted. No window comes back, and the single critical
// message is the general failure text, a blank line and then details that name the key.
void TestSettingsWindow::wrongTypeFailsStartup()
{
    TestEnv env;
    QVERIFY(writeFile(env.settingsPath(), "[General]\nstartblock=first\n"));
    QVERIFY(!env.startWindow());
    QCOMPARE(env.prompt.asked.size(), 1);
    QVERIFY(env.prompt.lastText().startsWith(StartupFailedText + QStringLiteral("\n\n")));
    QVERIFY(env.prompt.lastText().contains(QStringLiteral("startblock")));
    QCOMPARE(env.prompt.asked.first().icon, QMessageBox::Critical);
}

// Each row gives the settings file before the start, one key, and the value that key must have
// after the close. QByteArray() is null and stands for no file at all.
void TestSettingsWindow::startThenCloseWritesBack_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("written");
    QTest::newRow("first start") << QByteArray() << "dbvfilename" << "dbv";
    QTest::newRow("first start, version") << QByteArray() << "version" << "100";
    // $DIR is replaced through expandDir with the test's program folder before the comparison.
    QTest::newRow("first start, log directory") << QByteArray() << "logdir" << "$DIR";
    // Numbers out of range do not all end alike: tipsnumber 9 and -1 both come back as 0, while
    // logfiletype 7 further down is written back unchanged.
    QTest::newRow("tipsnumber 9") << QByteArray("[General]\ntipsnumber=9\n") << "tipsnumber" << "0";
    QTest::newRow("tipsnumber -1") << QByteArray("[General]\ntipsnumber=-1\n") << "tipsnumber" << "0";
    QTest::newRow("generatelogfile 3") << QByteArray("[General]\ngeneratelogfile=3\n") << "generatelogfile" << "0";
    QTest::newRow("logfiletype 7") << QByteArray("[General]\nlogfiletype=7\n") << "logfiletype" << "7";
    // A key that is present but empty stays empty; the name "dbv" is filled in only when the key
    // is absent, as in the first row.
    QTest::newRow("empty program path") << QByteArray("[General]\ndbvfilename=\n") << "dbvfilename" << "";
    QTest::newRow("checklimitminutes -5") << QByteArray("[General]\nchecklimitminutes=-5\n") << "checklimitminutes"
                                          << "0";
    // The section header lacks its closing bracket, so blocksize=1 is not taken over: the file is
    // written anew with 8192, and no message is shown.
    QTest::newRow("damaged file replaced") << QByteArray("[General\nblocksize=1\n") << "blocksize" << "8192";
}

void TestSettingsWindow::startThenCloseWritesBack()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QString, written);
    TestEnv env;
    // The test is for null, not for empty, so a row with an empty but existing file could be added
    // and would still be written.
    if (!file.isNull())
        QVERIFY(writeFile(env.settingsPath(), file));
    std::unique_ptr<TFrmVeltrane> window = env.startWindow();
    QVERIFY(window);
    // Closing is what writes the settings, so the file is read only after this call.
    window->close();

    QVERIFY(env.prompt.asked.isEmpty());
    const QMap<QString, QString> stored = storedValues(env.settingsPath());
    // Checked for every row, whichever key it is about: even a start from a file with one line
    // must leave the full set behind. QVERIFY2 prints the name of the missing key.
    for (const char *setting :
         {"dbvfilename", "logdir", "startblock", "endblock", "blocksize", "logfileminute", "logfilehour", "logfiletype",
          "generatelogfile", "version", "tipsnumber", "tipsatstartup", "alertprogram", "keeplogdays", "keepcorruptlogs",
          "checkoverduedays", "checklimitminutes"})
        QVERIFY2(stored.contains(QLatin1String(setting)), setting);
    QCOMPARE(stored.value(key), expandDir(written, env.programDir()));
}

// Three starts share one TestEnv and so one settings file. The first sets sizes, the second checks
// them without showing the History page, and the third proves that this page's divider outlived a
// close in which it was never shown. The inner blocks destroy each window before the next one
// starts.
void TestSettingsWindow::windowSizeAndDividersAreKept()
{
    TestEnv env;
    QSize opened;
    int historyListHeight = 0;
    {
        std::unique_ptr<TFrmVeltrane> window = env.startWindow();
        QVERIFY(window);
        opened = window->size();
        const QSize room = window->screen()->availableGeometry().size();
        // The smallest opening size gives way to a small screen: with 400 pixels of available
        // height, std::min(500, 400) asks for 400 only.
        QVERIFY(opened.width() >= std::min(800, room.width()));
        QVERIFY(opened.height() >= std::min(500, room.height()));
        window->resize(700, 520);
        window->tree()->setFixedWidth(250);
        // The page is made current before its dividers are moved, because a splitter fits the
        // sizes it is given to the room it has.
        child<QTabWidget>(window.get(), "PageControl1")->setCurrentWidget(child<QWidget>(window.get(), "TsTasks"));
        child<QSplitter>(window.get(), "Splitter3")->setSizes({100, 300});
        child<QSplitter>(window.get(), "Splitter4")->setSizes({100, 300});
        child<QTabWidget>(window.get(), "PageControl1")->setCurrentWidget(window->history());
        auto *history = child<QSplitter>(window.get(), "Splitter5");
        history->setSizes({100, 300});
        historyListHeight = history->sizes().first(); // scaled to the room there is
        QVERIFY(historyListHeight > 0);
        window->close();
    }
    {
        std::unique_ptr<TFrmVeltrane> window = env.startWindow();
        QVERIFY(window);
        QCOMPARE(window->size(), QSize(700, 520));
        QCOMPARE(window->tree()->width(), 250);
        // The Tasks page, not the first one, gets its dividers when it is shown.
        child<QTabWidget>(window.get(), "PageControl1")->setCurrentWidget(child<QWidget>(window.get(), "TsTasks"));
        QCOMPARE(child<QSplitter>(window.get(), "Splitter3")->sizes().first(), 100);
        QCOMPARE(child<QSplitter>(window.get(), "Splitter4")->sizes().first(), 100);
        window->close(); // the History page was not shown this time
    }
    std::unique_ptr<TFrmVeltrane> window = env.startWindow();
    QVERIFY(window);
    child<QTabWidget>(window.get(), "PageControl1")->setCurrentWidget(window->history());
    // Retries while events are processed, so the divider may reach its place a little after the
    // page is shown.
    QTRY_COMPARE(child<QSplitter>(window.get(), "Splitter5")->sizes().first(), historyListHeight);
}

// Three ways to make saving fail: a folder stands where the file should be, the file itself is
// locked, or the folder around it is locked.
void TestSettingsWindow::unwritableSettingsStillClose_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("settings path is a folder") << "folder";
    QTest::newRow("read-only file") << "file";
    QTest::newRow("read-only folder") << "parent";
}

void TestSettingsWindow::unwritableSettingsStillClose()
{
    QFETCH(QString, kind);
    TestEnv env;
    const QString dir = env.path(QStringLiteral("conf"));
    const QString path = dir + QStringLiteral("/Kestrix.conf");
    Paths::setSettingsFile(path);
    const QByteArray before("[General]\nblocksize=4096\n");
    // For "folder" nothing gets locked, since the folder at the path is already the obstacle; the
    // value then only feeds the unlocking below.
    const QString locked = kind == QLatin1String("file") ? path : dir;
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QVERIFY(writeFile(path, before));
        if (!lockAgainstWriting(locked))
            QSKIP("this machine cannot make a file or folder read-only for this user");
    }
    // A failing QVERIFY returns at once, so the unlocking hangs on a guard. Declared after env and
    // before the window, it runs once the window is gone and before env is destroyed.
    const auto unlock = qScopeGuard([&] { unlockForWriting(locked); });

    std::unique_ptr<TFrmVeltrane> window = env.startWindow();
    QVERIFY(window);
    // 1024 differs from the 4096 in the file, so a save that got through would show in the
    // comparison of contents at the end.
    window->settings().change([&](SettingsValues &v) { v.blocksize = 1024; });
    window->close();

    QVERIFY(!window->isVisible());
    // The whole list is compared: a second message, or one already at the start, fails the test.
    QCOMPARE(env.prompt.texts(), QStringList{SaveErrorText});
    QCOMPARE(env.prompt.asked.first().icon, QMessageBox::Critical);
    if (kind != QLatin1String("folder")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }
}

// Results are 0 for a usable program, -1 for no such file, -2 for a name that is not accepted and
// -3 for a file without the execute bit. The -2 rows create executable files, so the name alone
// decides there.
void TestSettingsWindow::checkDbvProgram_data()
{
    QTest::addColumn<QString>("name");   // below the test's folder; empty: an empty path
    QTest::addColumn<QString>("create"); // file, folder or nothing
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message"); // after the path

    const QString notExists = QStringLiteral(" not exists");
    const QString notDbv = QStringLiteral(" is not a dbverify program");
    QTest::newRow("dbv without extension") << "dbv" << "file" << 0 << "";
    QTest::newRow("dbv.exe") << "dbv.exe" << "file" << 0 << "";
    QTest::newRow("capitals") << "DBV.EXE" << "file" << 0 << "";
    QTest::newRow("dbverf80.exe") << "dbverf80.exe" << "file" << 0 << "";
    QTest::newRow("dbverf73 without extension") << "Dbverf73" << "file" << 0 << "";
    QTest::newRow("folder part plays no part") << "sqlplus/dbv" << "file" << 0 << "";
    QTest::newRow("backup copy") << "dbv.exe.bak" << "file" << -2 << notDbv;
    QTest::newRow("other extension") << "dbv.sh" << "file" << -2 << notDbv;
    QTest::newRow("other program") << "sqlplus" << "file" << -2 << notDbv;
    QTest::newRow("no such file") << "dbv" << "nothing" << -1 << notExists;
    // The name would be accepted, but a folder counts as a file that does not exist.
    QTest::newRow("a folder") << "dbv.exe" << "folder" << -1 << notExists;
    QTest::newRow("empty path") << "" << "nothing" << -1 << notExists;
    QTest::newRow("no execute bit") << "dbv" << "plain" << -3
                                    << " cannot be run: it is not an executable program";
}

void TestSettingsWindow::checkDbvProgram()
{
    QFETCH(QString, name);
    QFETCH(QString, create);
    QFETCH(int, result);
    QFETCH(QString, message);
    TestEnv env;
    // An empty name has to reach the check as an empty path, not as the test's folder; the
    // expected message is then just " not exists", with nothing before it.
    const QString path = name.isEmpty() ? QString() : env.path(name);
    if (create == QLatin1String("file") || create == QLatin1String("plain"))
        QVERIFY(writeFile(path, "#!/bin/sh\n"));
    // "file" gets the execute bit on top of its present permissions; "plain" has the same content
    // and goes without it.
    if (create == QLatin1String("file"))
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner));
    else if (create == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));

    QCOMPARE(CheckDbvProgram(nullptr, path), result);
    if (message.isEmpty()) {
        QVERIFY(env.prompt.asked.isEmpty());
    } else {
        QCOMPARE(env.prompt.texts(), QStringList{path + message});
        QCOMPARE(env.prompt.asked.first().icon, QMessageBox::Critical);
        QCOMPARE(env.prompt.asked.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
}

// Without a dbverify program no check can run: the Overview says so from the
// start, and its button opens Options at the program's field.
void TestSettingsWindow::missingProgramIsToldOnTheOverview()
{
    TestEnv env;
    const QString program = env.path(QStringLiteral("oracle/bin/dbv"));
    QVERIFY(writeFile(env.settingsPath(), "[General]\ndbvfilename=" + program.toUtf8() + "\n"));
    std::unique_ptr<TFrmVeltrane> window = env.startWindow();
    QVERIFY(window);
    auto *notice = child<QFrame>(window.get(), "PnlNoDbverify");
    QVERIFY(notice->isVisible());
    QCOMPARE(child<QLabel>(window.get(), "LbNoDbverify")->text(),
             QStringLiteral("No dbverify program was found: %1 does not exist. Checks cannot run on this machine "
                            "until Options names one.")
                 .arg(program));

    // The program appears while the window is already open, so the notice can only go away through
    // a new look at the path.
    QVERIFY(writeFile(program, "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
    bool opened = false;
    // Has to be set up before the button is clicked, because the dialog is modal and the click
    // returns only after it has closed. The outcome is kept in a variable, as a QVERIFY in here
    // would leave the lambda and not the test.
    const ExpectModal expected([&](QWidget *modal) {
        auto *tabs = modal->findChild<QTabWidget *>(QStringLiteral("PgeOptions"));
        auto *field = modal->findChild<QLineEdit *>(QStringLiteral("EdDbvfilename"));
        // Both pointers are tested first, so a renamed widget gives false and not a crash. The
        // field must lie on the page in front and also have the focus.
        opened = tabs && field && tabs->currentWidget()->isAncestorOf(field) && modal->focusWidget() == field;
        child<QPushButton>(modal, "BtOk")->click();
    });
    child<QPushButton>(window.get(), "BtNoDbverifyOptions")->click();
    QVERIFY(opened);
    // The same path, now a program: OK looks again.
    QVERIFY(!notice->isVisible());
    QVERIFY(env.prompt.asked.isEmpty());
}

// Supplies main() with a QApplication, which the widgets need. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSettingsWindow)
#include "test_settings_window.moc"
