// The tips window: when it opens by itself, stepping through the hints, the
// start-up choice, and what OK and the close box do.
#include "core/settings/settingsvalues.h"
#include "gui/app/startup.h"
#include "gui/tips/tipsform.h"
#include "support/gui/dialogs.h"
#include "support/gui/testenv.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTextEdit>

namespace {

// The hints as the person reads them, character for character (0 and 3 hold
// double blanks); kept apart from the program's own list so that a changed
// hint fails here.
const QString Hints[] = {
    QStringLiteral("Kestrix can be used against data files from earlier Oracle releases,  but it must be executed from "
                   "the ORACLE_HOME environment in which it is installed - you CANNOT just copy the executable about."),
    QStringLiteral("Kestrix opens files in a read only mode and so cannot change the contents of the file being checked."),
    QStringLiteral("On NT systems DBV cannot be used against files which are currently opened by an instance."),
    QStringLiteral("As Kestrix performs checks at a block level it cannot detect problems  such as INDEX versus TABLE "
                   "mismatches which can be detected by the  ANALYZE TABLE .. VALIDATE STRUCTURE CASCADE command"),
    QStringLiteral("This utility can ONLY be used against DATA files. It CANNOT be used to verify redo log files nor "
                   "control files"),
    QStringLiteral("Kestrix may not be able to scan datafiles larger than 2Gb and may report \"DBV-100\"."),
    QStringLiteral("DBV from 8.1.6 onwards may report spurious errors for rollback segment blocks if the database has "
                   "been migrated from Oracle7."),
    QStringLiteral("Kestrix only checks a block in isolation - it does not know if the block is part of an existing "
                   "object or not"),
    QStringLiteral("If the utility reports any pages to be Marked Corrupt or Failing then re-run the command to see if "
                   "the problem is transient or not. If there are still corruptions reported then contact your local "
                   "support centre for advice."),
};

// Has to run before the window is started, since the tests expect the window to come up with these
// values. The local QSettings writes the file when it is destroyed at the end of the function. The
// choice is stored as 1 or 0, the form the last test reads back.
void writeTipSettings(const TestEnv &env, int tipsnumber, bool tipsatstartup)
{
    QSettings settings(env.settingsPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("tipsnumber"), tipsnumber);
    settings.setValue(QStringLiteral("tipsatstartup"), tipsatstartup ? 1 : 0);
}

QString shownHint(TFrmTips *tips)
{
    return child<QTextEdit>(tips, "RichEdit1")->toPlainText();
}

// The window a person starts: the tips follow its activation.
std::unique_ptr<TFrmVeltrane> startActivatedWindow()
{
    auto window = startMainWindow(MainWindowOptions{false, true, {}, {}});
    if (window) {
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("main window not active");
    }
    return window;
}

} // namespace

// The first test lets the window system activate the main window; the others call FormActivate()
// directly and so do not depend on when focus arrives. Settings are checked in memory through
// settings().values() and, after a restart, in the ini file as well.
class TestTips : public QObject {
    Q_OBJECT

private slots:
    void startupFollowsTheSetting_data();
    void startupFollowsTheSetting();
    void nextStepsThroughTheHintsAndIsRemembered();
    void closeBoxHidesUntilTheWindowIsActiveAgainOkForTheRun();
    void clearedCheckBoxStopsTheTipsAtStart();
};

void TestTips::startupFollowsTheSetting_data()
{
    QTest::addColumn<bool>("tipsatstartup");
    QTest::newRow("tips at start-up") << true;
    QTest::newRow("no tips at start-up") << false;
}

void TestTips::startupFollowsTheSetting()
{
    QFETCH(bool, tipsatstartup);
    TestEnv env;
    writeTipSettings(env, 4, tipsatstartup);
    auto window = startActivatedWindow();
    QVERIFY(window);

    if (tipsatstartup) {
        // The tips open in answer to the activation, which arrives through the event loop, so the
        // check has to wait for them.
        QTRY_VERIFY(window->tipsWindow() && window->tipsWindow()->isVisible());
    } else {
        // The activation's own handling has run by now.
        QCoreApplication::processEvents();
        // With the setting off the tips window is not even created. The menu command then creates
        // it, and both cases go on with the same checks.
        QVERIFY(!window->tipsWindow());
        child<QAction>(window.get(), "Tips1")->trigger();
    }
    TFrmTips *tips = window->tipsWindow();
    QVERIFY(tips->isVisible());
    QCOMPARE(tips->windowTitle(), QStringLiteral("Tip of the day"));
    // Hint 4 comes from the settings file in both cases, so the number is used whether the window
    // opened by itself or from the menu.
    QCOMPARE(shownHint(tips), Hints[4]);
    QCOMPARE(child<QCheckBox>(tips, "CheckBox1")->isChecked(), tipsatstartup);
    QCOMPARE(tips->focusWidget(), child<QPushButton>(tips, "BitBtn2"));

    // Closed with its close box, it comes back when the window is active again.
    QTRY_VERIFY(tips->isActiveWindow());
    tips->close();
    window->activateWindow();
    // Checked before the event loop runs: activateWindow() has just asked for the activation, so
    // nothing can have reopened the tips yet. The next line lets events through, and the tips
    // return if the setting is on.
    QCOMPARE(tips->isVisible(), false);
    QTRY_COMPARE(tips->isVisible(), tipsatstartup);
}

void TestTips::nextStepsThroughTheHintsAndIsRemembered()
{
    TestEnv env;
    writeTipSettings(env, 7, true);
    auto window = env.startWindow();
    window->FormActivate();
    TFrmTips *tips = window->tipsWindow();
    QVERIFY(tips && tips->isVisible());
    auto *next = child<QPushButton>(tips, "BitBtn2");

    // Every hint in turn, round to the first after the last.
    QStringList shown{shownHint(tips)};
    for (int i = 0; i < 9; ++i) {
        next->click();
        shown << shownHint(tips);
    }
    QCOMPARE(shown, (QStringList{Hints[7], Hints[8], Hints[0], Hints[1], Hints[2], Hints[3], Hints[4], Hints[5],
                                 Hints[6], Hints[7]}));
    QCOMPARE(window->settings().values().tipsnumber, 7); // round once
    // Its client area is 414 x 215, and all of it shows within: the hint's
    // panel at 393 x 137 and the buttons.
    QCOMPARE(tips->size(), QSize(414, 215));
    QCOMPARE(child<QWidget>(tips, "Panel1")->size(), QSize(393, 137));
    for (const char *name : {"Panel1", "BitBtn1", "BitBtn2", "CheckBox1"}) {
        const QWidget *part = child<QWidget>(tips, name);
        QVERIFY2(tips->rect().contains(QRect(part->mapTo(tips, QPoint(0, 0)), part->size())), name);
    }

    next->click();
    next->click();
    QCOMPARE(window->settings().values().tipsnumber, 0);
    window->close();
    window.reset();

    // The next start opens on the hint shown last.
    window = env.startWindow();
    window->FormActivate();
    QCOMPARE(shownHint(window->tipsWindow()), Hints[0]);
    QCOMPARE(QSettings(env.settingsPath(), QSettings::IniFormat).value(QStringLiteral("tipsnumber")).toInt(), 0);
}

void TestTips::closeBoxHidesUntilTheWindowIsActiveAgainOkForTheRun()
{
    TestEnv env;
    // No settings are written here, so this also covers the defaults: tips shown at start,
    // beginning with hint 0.
    auto window = env.startWindow();
    window->FormActivate();
    TFrmTips *tips = window->tipsWindow();
    QVERIFY(tips->isVisible());

    tips->close();
    QVERIFY(!tips->isVisible());
    window->FormActivate();
    QVERIFY(tips->isVisible());
    QCOMPARE(window->tipsWindow(), tips); // one window for the whole run

    // OK differs from the close box: after it, activating the main window does not bring the tips
    // back during this run.
    child<QPushButton>(tips, "BitBtn1")->click();
    QVERIFY(!tips->isVisible());
    window->FormActivate();
    QVERIFY(!tips->isVisible());

    // The menu shows it whatever has been pressed, with the current hint.
    child<QAction>(window.get(), "Tips1")->trigger();
    QVERIFY(tips->isVisible());
    QCOMPARE(shownHint(tips), Hints[0]);
    child<QPushButton>(tips, "BitBtn1")->click();
    QVERIFY(!tips->isVisible());
    // OK has no effect on the stored choice, so the tips would open again at the next start.
    QVERIFY(window->settings().values().tipsatstartup);
}

void TestTips::clearedCheckBoxStopsTheTipsAtStart()
{
    TestEnv env;
    auto window = env.startWindow();
    window->FormActivate();
    TFrmTips *tips = window->tipsWindow();
    // The box starts out checked, so one click clears it. The setting changes at once, before the
    // tips window is closed.
    child<QCheckBox>(tips, "CheckBox1")->click();
    QVERIFY(!window->settings().values().tipsatstartup);
    tips->close();
    window->FormActivate();
    // The close box alone would let the tips return here; the cleared choice already holds in the
    // same run.
    QVERIFY(!tips->isVisible());
    window->close();
    window.reset();

    window = env.startWindow();
    window->FormActivate();
    // After the restart the saved choice keeps the tips window from being created at all, not
    // merely hidden.
    QVERIFY(!window->tipsWindow());
    QCOMPARE(QSettings(env.settingsPath(), QSettings::IniFormat).value(QStringLiteral("tipsatstartup")).toInt(), 0);
}

QTEST_MAIN(TestTips)
#include "test_tips.moc"
