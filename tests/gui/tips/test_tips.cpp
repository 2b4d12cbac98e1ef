// The tips window: when it opens by itself, stepping through the hints, the
// start-up choice, and what OK and the close box do.
#include "core/settings/settingsvalues.h"
#include "core/tips/tiptexts.h"
#include "gui/app/startup.h"
#include "gui/tips/tipsform.h"
#include "support/gui/dialogs.h"
#include "support/gui/testenv.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QTextEdit>

namespace {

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
    auto window = startMainWindow(MainWindowOptions{false, true});
    if (window) {
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("main window not active");
    }
    return window;
}

} // namespace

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
        QTRY_VERIFY(window->tipsWindow() && window->tipsWindow()->isVisible());
    } else {
        // The activation's own handling has run by now.
        QCoreApplication::processEvents();
        QVERIFY(!window->tipsWindow());
        child<QAction>(window.get(), "Tips1")->trigger();
    }
    TFrmTips *tips = window->tipsWindow();
    QVERIFY(tips->isVisible());
    QCOMPARE(tips->windowTitle(), QStringLiteral("Tip of the day"));
    QCOMPARE(shownHint(tips), tiptexts[4]);
    QCOMPARE(child<QCheckBox>(tips, "CheckBox1")->isChecked(), tipsatstartup);
    QCOMPARE(tips->focusWidget(), child<QPushButton>(tips, "BitBtn2"));

    // Closed with its close box, it comes back when the window is active again.
    QTRY_VERIFY(tips->isActiveWindow());
    tips->close();
    window->activateWindow();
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

    QSet<QString> seen{shownHint(tips)};
    next->click();
    QCOMPARE(shownHint(tips), tiptexts[8]);
    next->click();
    QCOMPARE(appSettings.tipsnumber, 0);
    QCOMPARE(shownHint(tips), tiptexts[0]);
    seen << tiptexts[8] << tiptexts[0];
    for (int i = 0; i < TipCount - 2; ++i) {
        next->click();
        seen << shownHint(tips);
    }
    QCOMPARE(seen.size(), TipCount);
    QCOMPARE(appSettings.tipsnumber, 7); // round once

    next->click();
    next->click();
    QCOMPARE(appSettings.tipsnumber, 0);
    window->close();
    window.reset();

    // The next start opens on the hint shown last.
    window = env.startWindow();
    window->FormActivate();
    QCOMPARE(shownHint(window->tipsWindow()), tiptexts[0]);
    QCOMPARE(QSettings(env.settingsPath(), QSettings::IniFormat).value(QStringLiteral("tipsnumber")).toInt(), 0);
}

void TestTips::closeBoxHidesUntilTheWindowIsActiveAgainOkForTheRun()
{
    TestEnv env;
    auto window = env.startWindow();
    window->FormActivate();
    TFrmTips *tips = window->tipsWindow();
    QVERIFY(tips->isVisible());

    tips->close();
    QVERIFY(!tips->isVisible());
    window->FormActivate();
    QVERIFY(tips->isVisible());
    QCOMPARE(window->tipsWindow(), tips); // one window for the whole run

    child<QPushButton>(tips, "BitBtn1")->click();
    QVERIFY(!tips->isVisible());
    window->FormActivate();
    QVERIFY(!tips->isVisible());

    // The menu shows it whatever has been pressed, with the current hint.
    child<QAction>(window.get(), "Tips1")->trigger();
    QVERIFY(tips->isVisible());
    QCOMPARE(shownHint(tips), tiptexts[0]);
    child<QPushButton>(tips, "BitBtn1")->click();
    QVERIFY(!tips->isVisible());
    QVERIFY(appSettings.tipsatstartup);
}

void TestTips::clearedCheckBoxStopsTheTipsAtStart()
{
    TestEnv env;
    auto window = env.startWindow();
    window->FormActivate();
    TFrmTips *tips = window->tipsWindow();
    child<QCheckBox>(tips, "CheckBox1")->click();
    QVERIFY(!appSettings.tipsatstartup);
    tips->close();
    window->FormActivate();
    QVERIFY(!tips->isVisible());
    window->close();
    window.reset();

    window = env.startWindow();
    window->FormActivate();
    QVERIFY(!window->tipsWindow());
    QCOMPARE(QSettings(env.settingsPath(), QSettings::IniFormat).value(QStringLiteral("tipsatstartup")).toInt(), 0);
}

QTEST_MAIN(TestTips)
#include "test_tips.moc"
