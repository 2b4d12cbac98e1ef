// Tasklist schedules in the window: the Schedule dialog, where a schedule is
// shown, and the minute timer that runs tasklists and writes the log file.
#include "core/settings/settingsvalues.h"
#include "gui/common/updown.h"
#include "gui/schedule/schedulerunner.h"
#include "gui/store/tasklisttreepanel.h"
#include "support/core/storesql.h"
#include "support/gui/dialogs.h"
#include "support/gui/runfixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

QDateTime at(int hour, int minute, int second = 0, int ms = 0)
{
    return QDateTime(QDate(2026, 12, 14), QTime(hour, minute, second, ms));
}

QString storedSchedule(const TestEnv &env, int tasklistid)
{
    Store store;
    store.open(env.storePath());
    QSqlQuery query = store.prepare(QStringLiteral("SELECT scheduletable FROM tasklist WHERE id=?"));
    query.addBindValue(tasklistid);
    Store::exec(query);
    return query.next() ? query.value(0).toString() : QStringLiteral("<none>");
}

QTreeWidgetItem *selectTasklist(TFrmVeltrane *window, int index)
{
    auto *tree = child<QTreeWidget>(window, "TvwTips");
    // Tasklists are the children of the tree's single root item. Making one current matters,
    // because the schedule dialog works on the current tasklist. The tree owns the item returned.
    QTreeWidgetItem *node = tree->topLevelItem(0)->child(index);
    tree->setCurrentItem(node);
    return node;
}

QString scheduleLabel(TFrmVeltrane *window)
{
    return child<QLabel>(window, "LbSchedule")->text();
}

} // namespace

class TestSchedules : public QObject {
    Q_OBJECT

private slots:
    void dialogRoundTrip_data();
    void dialogRoundTrip();
    void minuteOutsideRangeIsRefused_data();
    void minuteOutsideRangeIsRefused();
    void enableBoxAndArrows();
    void windowFieldsRoundTrip_data();
    void windowFieldsRoundTrip();
    void missedRunsAreToldOnceAtStart();
    void storeErrorIsShown();
    void scheduledTasklistRunsByItselfAndReachesTheLogFile();
    void logFileErrorIsShownInOneBoxWhileSchedulesGoOn();
};

void TestSchedules::dialogRoundTrip_data()
{
    // The rows show how a schedule is stored: two digits for the minute plus one, then two for the
    // hour plus two, or 01 for every hour. So 09:15 is 16 and 11, "1611", and 23:59 is "6025". A
    // minute part of 00 means no schedule.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("minute");
    QTest::addColumn<QString>("hour");
    QTest::addColumn<QString>("change"); // "uncheck", or "minute hour-index" after checking; empty: none
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("shown");
    // The clock stands at 14 Dec 08:00.
    QTest::newRow("3101 unchanged") << "3101" << true << "30" << "Every hour" << "" << true << "3101"
                                    << "Runs every hour at minute 30; next run 14 Dec 08:30";
    QTest::newRow("3101 unchecked") << "3101" << true << "30" << "Every hour" << "uncheck" << true << "0000"
                                    << "Not scheduled";
    // The minute part is 00, so this counts as not scheduled although the hour part is set. In the
    // change, 10 is the list index of 9 o'clock.
    QTest::newRow("0001 shown unchecked, set to 09:15") << "0001" << false << "0" << "Every hour" << "15 10" << true
                                                        << "1611" << "Runs every day at 09:15; next run 14 Dec 09:15";
    // OK without any change still writes, and turns the NULL into "0000".
    QTest::newRow("null shown unchecked") << QString() << false << "0" << "Every hour" << "" << true << "0000"
                                          << "Not scheduled";
    // The box is unchecked and the dialog then cancelled, so neither the store nor the texts shown
    // may change.
    QTest::newRow("6025 cancelled") << "6025" << true << "59" << "23" << "uncheck" << false << "6025"
                                    << "Runs every day at 23:59; next run 14 Dec 23:59";
}

void TestSchedules::dialogRoundTrip()
{
    QFETCH(QString, stored);
    QFETCH(bool, checked);
    QFETCH(QString, minute);
    QFETCH(QString, hour);
    QFETCH(QString, change);
    QFETCH(bool, ok);
    QFETCH(QString, after);
    QFETCH(QString, shown);
    TestEnv env;
    insertTasklist(env.storePath(), 4, QStringLiteral("<b>Nightly</b>"), stored);
    auto window = env.startWindow();
    QTreeWidgetItem *node = selectTasklist(window.get(), 0);

    const ExpectModal modal([&](QWidget *dialog) {
        auto *label = child<QLabel>(dialog, "LbTasklist");
        QCOMPARE(label->text(), QStringLiteral("<b>Nightly</b>"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        auto *box = child<QCheckBox>(dialog, "CbEnableSchedule");
        auto *edit = child<QLineEdit>(dialog, "EdMinute");
        auto *hours = child<QComboBox>(dialog, "CmbHour");
        QCOMPARE(box->isChecked(), checked);
        QCOMPARE(edit->text(), minute);
        QCOMPARE(hours->currentText(), hour);
        QCOMPARE(edit->isEnabled(), checked);
        QCOMPARE(hours->isEnabled(), checked);
        if (change == QLatin1String("uncheck")) {
            QTest::mouseClick(box, Qt::LeftButton);
        } else if (!change.isEmpty()) {
            QTest::mouseClick(box, Qt::LeftButton);
            edit->setText(change.section(QLatin1Char(' '), 0, 0));
            hours->setCurrentIndex(change.section(QLatin1Char(' '), 1, 1).toInt());
        }
        child<QPushButton>(dialog, ok ? "BtOk" : "BtCancel")->click();
    });
    child<QAction>(window.get(), "AcModifySchedule")->trigger();

    QVERIFY(modal.handled());
    QVERIFY(env.prompt.asked.isEmpty());
    QCOMPARE(storedSchedule(env, 4), after);
    QCOMPARE(node->toolTip(0), shown);
    QCOMPARE(scheduleLabel(window.get()), shown);
}

void TestSchedules::minuteOutsideRangeIsRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("75") << "75";
    // The first value past the limit; 59 is still accepted.
    QTest::newRow("60") << "60";
    QTest::newRow("-1") << "-1";
    QTest::newRow("letters") << "abc";
    QTest::newRow("empty") << "";
    // A number within the range, but not a whole one.
    QTest::newRow("fraction") << "1.5";
}

// Stored, such a minute would be a schedule that never runs and shows as none.
void TestSchedules::minuteOutsideRangeIsRefused()
{
    QFETCH(QString, typed);
    TestEnv env;
    insertTasklist(env.storePath(), 4, QStringLiteral("Nightly"), QStringLiteral("0000"));
    auto window = env.startWindow();
    selectTasklist(window.get(), 0);

    bool stayedOpen = false;
    QString storedMeanwhile;
    const ExpectModal modal([&](QWidget *dialog) {
        QTest::mouseClick(child<QCheckBox>(dialog, "CbEnableSchedule"), Qt::LeftButton);
        auto *edit = child<QLineEdit>(dialog, "EdMinute");
        edit->setText(typed);
        child<QPushButton>(dialog, "BtOk")->click();
        stayedOpen = dialog->isVisible();
        storedMeanwhile = storedSchedule(env, 4);
        edit->setText(QStringLiteral("5"));
        child<QPushButton>(dialog, "BtOk")->click();
    });
    window->tree()->AcModifyScheduleExecute();

    QVERIFY(stayedOpen);
    QCOMPARE(storedMeanwhile, QStringLiteral("0000"));
    QCOMPARE(env.prompt.texts(), QStringList{QStringLiteral("The minute must be a whole number from 0 to 59.")});
    QCOMPARE(env.prompt.asked.first().icon, QMessageBox::Critical);
    QCOMPARE(storedSchedule(env, 4), QStringLiteral("0601"));
}

// The box switches the minute and hour; the arrows step within 0..59 and
// start from what was typed.
void TestSchedules::enableBoxAndArrows()
{
    TestEnv env;
    insertTasklist(env.storePath(), 4, QStringLiteral("Nightly"), QStringLiteral("5901"));
    auto window = env.startWindow();
    selectTasklist(window.get(), 0);

    const ExpectModal modal([&](QWidget *dialog) {
        auto *box = child<QCheckBox>(dialog, "CbEnableSchedule");
        auto *edit = child<QLineEdit>(dialog, "EdMinute");
        auto *arrows = child<UpDown>(dialog, "UdMinute");
        QTest::keyClick(edit, Qt::Key_Up);
        QCOMPARE(edit->text(), QStringLiteral("59"));
        edit->setText(QStringLiteral("7"));
        arrows->stepBy(-1);
        QCOMPARE(edit->text(), QStringLiteral("6"));
        edit->setText(QStringLiteral("abc"));
        arrows->stepBy(-1);
        QCOMPARE(edit->text(), QStringLiteral("5"));
        edit->setText(QStringLiteral("0"));
        QTest::keyClick(edit, Qt::Key_Down);
        QCOMPARE(edit->text(), QStringLiteral("0"));

        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!edit->isEnabled());
        QVERIFY(!child<QComboBox>(dialog, "CmbHour")->isEnabled());
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(edit->isEnabled());
        QVERIFY(child<QComboBox>(dialog, "CmbHour")->isEnabled());
        child<QPushButton>(dialog, "BtOk")->click();
    });
    window->tree()->AcModifyScheduleExecute();
    QCOMPARE(storedSchedule(env, 4), QStringLiteral("0101"));
}

void TestSchedules::windowFieldsRoundTrip_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QList<int>>("days"); // checked, 1 Monday ... 7 Sunday
    QTest::addColumn<int>("minutes");     // of the window; 0: none
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("refused"); // the message that keeps the dialog open; empty: stored
    QTest::addColumn<QString>("stored");  // scheduledays, windowminutes, windowstop, coveragedays
    QTest::addColumn<QString>("shown");
    // The clock stands at Monday 14 Dec 08:00.
    QTest::newRow("Mon-Fri at 22:30 for 7 h 30 min, stop")
        << "3124" << QList<int>{1, 2, 3, 4, 5} << 450 << true << ""
        << "31,450,1,14"
        << "Runs Mon-Fri at 22:30 for 7 h 30 min, stopping checks still running at its end; next window 14 Dec "
           "22:30 to 06:00";
    QTest::newRow("every day, no window: the code alone")
        << "1103" << QList<int>{1, 2, 3, 4, 5, 6, 7} << 0 << false << ""
        << ",,,14"
        << "Runs every day at 01:10; next run 15 Dec 01:10";
    QTest::newRow("hourly window longer than its hour")
        << "3101" << QList<int>{1, 2, 3, 4, 5, 6, 7} << 61 << false
        << "The window must be longer than 0 and at most 1 h: the next run would start inside it."
        << ",,,"
        << "Not scheduled";
    QTest::newRow("no day") << "3101" << QList<int>{} << 0 << false
                            << "Choose at least one day for the tasklist to run on."
                            << ",,,"
                            << "Not scheduled";
}

// The fields below the time: days, window, what happens at its end and the
// coverage days are stored in their columns, the code stays what it was,
// and the tooltip and the Tasks page say it in words.
void TestSchedules::windowFieldsRoundTrip()
{
    QFETCH(QString, code);
    QFETCH(QList<int>, days);
    QFETCH(int, minutes);
    QFETCH(bool, stop);
    QFETCH(QString, refused);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    TestEnv env;
    insertTasklist(env.storePath(), 4, QStringLiteral("Nightly"), QStringLiteral("0000"));
    auto window = env.startWindow();
    QTreeWidgetItem *node = selectTasklist(window.get(), 0);

    bool stayedOpen = false;
    const ExpectModal modal([&](QWidget *dialog) {
        QVERIFY(child<QLabel>(dialog, "LbRunsWhile")
                    ->text()
                    .startsWith(QStringLiteral("Runs while Kestrix or its "
                                               "service is running on ")));
        QTest::mouseClick(child<QCheckBox>(dialog, "CbEnableSchedule"), Qt::LeftButton);
        const Schedule schedule = parseScheduleTable(code);
        child<QLineEdit>(dialog, "EdMinute")->setText(QString::number(schedule.minute()));
        child<QComboBox>(dialog, "CmbHour")
            ->setCurrentIndex(schedule.kind() == Schedule::Kind::Hourly ? 0 : schedule.hour() + 1);
        for (int day = 1; day <= 7; ++day)
            child<QCheckBox>(dialog, qPrintable(QStringLiteral("CbDay%1").arg(day)))->setChecked(days.contains(day));
        auto *windowBox = child<QCheckBox>(dialog, "CbWindow");
        if (minutes > 0)
            QTest::mouseClick(windowBox, Qt::LeftButton);
        QVERIFY(child<QSpinBox>(dialog, "SeWindowHours")->isEnabled() == (minutes > 0));
        child<QSpinBox>(dialog, "SeWindowHours")->setValue(minutes / 60);
        child<QSpinBox>(dialog, "SeWindowMinutes")->setValue(minutes % 60);
        child<QRadioButton>(dialog, stop ? "RbStopAtEnd" : "RbLetFinish")->setChecked(true);
        child<QSpinBox>(dialog, "SeCoverageDays")->setValue(14);
        child<QPushButton>(dialog, "BtOk")->click();
        stayedOpen = dialog->isVisible();
        if (stayedOpen)
            child<QPushButton>(dialog, "BtCancel")->click();
    });
    window->tree()->AcModifyScheduleExecute();

    QVERIFY(modal.handled());
    QCOMPARE(stayedOpen, !refused.isEmpty());
    QCOMPARE(env.prompt.texts(), refused.isEmpty() ? QStringList() : QStringList{refused});
    QCOMPARE(storedSchedule(env, 4), refused.isEmpty() ? code : QStringLiteral("0000"));
    QCOMPARE(
        rawValue(env.storePath(),
                 QStringLiteral("SELECT coalesce(scheduledays, '') || ',' || coalesce(windowminutes, '') || ',' || "
                                "coalesce(windowstop, '') || ',' || coalesce(coveragedays, '') FROM tasklist "
                                "WHERE id=4"))
            .toString(),
        stored);
    QCOMPARE(node->toolTip(0), shown);
    QCOMPARE(scheduleLabel(window.get()), shown);
}

// Kestrix was not running when the schedule fell due: its start says so in
// the status bar and to the alert program, and a second start does not again.
void TestSchedules::missedRunsAreToldOnceAtStart()
{
    TestEnv env;
    const QString record = env.path(QStringLiteral("alerts.txt"));
    const QString program = env.path(QStringLiteral("alert.sh"));
    QVERIFY(writeFile(
        program,
        QStringLiteral("#!/bin/sh\necho \"$KESTRIX_VERDICT|$KESTRIX_FILE|$3\" >> '%1'\n").arg(record).toUtf8()));
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(writeFile(env.settingsPath(), "[General]\nalertprogram=" + program.toUtf8() + "\n"));
    insertTasklist(env.storePath(), 4, QStringLiteral("Nightly"), QStringLiteral("1604")); // 02:15
    // Set two days ago, never run since: 02:15 yesterday and today were missed.
    execSql(env.storePath(),
            QStringLiteral("UPDATE tasklist SET schedulesince = '2026-12-12 09:00:00.000' WHERE id=4"));
    const QString missed = QStringLiteral("Nightly: missed 2 runs, the last 02:15 on 14 Dec: Kestrix was not running");
    {
        auto window = env.startWindow();
        window->noticeMissedRunsAtStart();
        QCOMPARE(window->statusBar()->currentMessage(), missed);
        QTRY_VERIFY(QFile::exists(record) && window->alerts().runningCount() == 0);
    }
    auto again = env.startWindow();
    again->noticeMissedRunsAtStart();
    QCOMPARE(again->statusBar()->currentMessage(), QString());
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("missed|Nightly|%1\n").arg(missed));
}

void TestSchedules::storeErrorIsShown()
{
    TestEnv env;
    insertTasklist(env.storePath(), 4, QStringLiteral("Nightly"), QStringLiteral("3101"));
    auto window = env.startWindow();
    QTreeWidgetItem *node = selectTasklist(window.get(), 0);
    const QString before = node->toolTip(0);
    execSql(env.storePath(), QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON tasklist BEGIN "
                                            "SELECT RAISE(ABORT, 'store refuses the change'); END"));

    const ExpectModal modal([](QWidget *dialog) {
        QTest::mouseClick(child<QCheckBox>(dialog, "CbEnableSchedule"), Qt::LeftButton);
        child<QPushButton>(dialog, "BtOk")->click();
    });
    child<QAction>(window.get(), "AcModifySchedule")->trigger();

    QCOMPARE(env.prompt.asked.size(), 1);
    QCOMPARE(env.prompt.asked.first().icon, QMessageBox::Critical);
    QVERIFY2(env.prompt.lastText().startsWith(QStringLiteral("The schedule could not be stored")),
             qPrintable(env.prompt.lastText()));
    QVERIFY2(env.prompt.lastText().contains(QStringLiteral("store refuses the change")),
             qPrintable(env.prompt.lastText()));
    QCOMPARE(storedSchedule(env, 4), QStringLiteral("3101"));
    QCOMPARE(node->toolTip(0), before);
    QCOMPARE(scheduleLabel(window.get()), before);
}

// Schedule a tasklist for the next minute: it runs by itself, its log is
// stored, and the hourly file of the following minute holds that log.
void TestSchedules::scheduledTasklistRunsByItselfAndReachesTheLogFile()
{
    RunFixture f;
    const QString datafile = f.datafile(QStringLiteral("users01.dbf"), 64);
    f.addTasklist(1, QStringLiteral("Demo"));
    f.addTask(1, 1, datafile);
    f.selectTasklist(1);
    QDir(f.env.programDir()).mkdir(QStringLiteral("logs"));
    // The file is due at minute 2 of every hour, one minute after the scheduled run, so the run's
    // log is already stored when the file is written.
    f.window->settings().change([&f](SettingsValues &v) {
        v.enablelog = true;
        v.logeveryhour = true;
        v.logfileminute = 2;
        v.logfiletype = 1;
        v.logdir = f.env.path(QStringLiteral("logs"));
    });

    const ExpectModal modal([](QWidget *dialog) {
        QTest::mouseClick(child<QCheckBox>(dialog, "CbEnableSchedule"), Qt::LeftButton);
        child<QLineEdit>(dialog, "EdMinute")->setText(QStringLiteral("1"));
        // Index 0 is "Every hour", so 8 o'clock is at 9.
        child<QComboBox>(dialog, "CmbHour")->setCurrentIndex(9); // 8
        child<QPushButton>(dialog, "BtOk")->click();
    });
    f.window->tree()->AcModifyScheduleExecute();
    QCOMPARE(scheduleLabel(f.window.get()), QStringLiteral("Runs every day at 08:01; next run 14 Dec 08:01"));

    // The timer fires just after the minute begins; started, it waits for that moment.
    auto *timer = child<QTimer>(f.window.get(), "TimerTasklistSchedule");
    // The tests' window starts without the timer running, so no tick comes between the steps.
    QVERIFY(!timer->isActive());
    f.env.clock.set(at(8, 0, 40, 250));
    f.window->schedules()->startTimer();
    QVERIFY(timer->isActive() && timer->isSingleShot());
    // A coarse timer may be off by five percent, about a second here. It could then fire before
    // the minute begins and find nothing due.
    QCOMPARE(timer->timerType(), Qt::PreciseTimer);
    // From 08:00:40.250 it is 19750 ms to 08:01, and 300 ms are added so that the timer fires
    // inside the new minute. That gives 08:01:00.300, the moment set by hand below.
    QCOMPARE(timer->interval(), 20050);
    // Stopped again so that real time cannot add a tick of its own while the test calls them by
    // hand.
    f.window->schedules()->stopTimer();

    auto *pages = child<QTabWidget>(f.window.get(), "PageControl1");
    f.env.clock.set(at(8, 1, 0, 300));
    f.window->schedules()->TimerTasklistScheduleTimer();
    QCOMPARE(f.running()->topLevelItemCount(), 1);
    // The tick only queues the task; runQueueDry() below lets it run.
    QCOMPARE(f.status(0), QStringLiteral("waiting"));
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("TsTasks"));
    // At 08:01:00.300 today's moment has passed, so the next run is tomorrow.
    const QString next = QStringLiteral("Runs every day at 08:01; next run 15 Dec 08:01");
    QCOMPARE(scheduleLabel(f.window.get()), next);
    QCOMPARE(child<QTreeWidget>(f.window.get(), "TvwTips")->currentItem()->toolTip(0), next);

    QVERIFY(f.runQueueDry());
    QCOMPARE(f.logs().size(), 1);
    QVERIFY(f.logs().first().content.contains("Verification complete"));

    f.env.clock.set(at(8, 2, 0, 300));
    f.window->schedules()->TimerTasklistScheduleTimer();
    QVERIFY(f.env.prompt.asked.isEmpty());
    // The name is made of month, day, hour and minute: 14 December, 08:02.
    QFile file(QDir(f.window->settings().values().logdir).filePath(QStringLiteral("12140802.txt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The file uses CR LF line ends on any platform.
    QVERIFY(text.startsWith("Filename:   " + datafile.toUtf8() + "\r\n"));
    QVERIFY(text.contains("Verification complete\r\n"));
}

// The file's failure is shown with the path in a box that waits for nobody:
// the timer stays armed and a tasklist due meanwhile is still queued. The next
// due moment tries again and its failure takes the open box's place; once
// the box was closed, the next failure opens one.
void TestSchedules::logFileErrorIsShownInOneBoxWhileSchedulesGoOn()
{
    TestEnv env;
    insertTasklist(env.storePath(), 1, QStringLiteral("Nightly"), QStringLiteral("1701"));
    insertTask(env.storePath(), 1, 1, QStringLiteral("/u01/a.dbf"), 8192);
    env.clock.set(at(9, 14, 30));
    auto window = env.startWindow();
    window->settings().change([&env](SettingsValues &v) {
        v.enablelog = true;
        v.logeveryhour = true;
        v.logfileminute = 15;
        v.logdir = env.path(QStringLiteral("plain"));
    });
    QVERIFY(writeFile(window->settings().values().logdir, "x"));
    ScheduleRunner *runner = window->schedules();
    auto *timer = child<QTimer>(window.get(), "TimerTasklistSchedule");
    runner->startTimer();

    env.clock.set(at(9, 15, 0, 300));
    runner->TimerTasklistScheduleTimer();
    QCOMPARE(env.prompt.notices.size(), 1);
    QCOMPARE(env.prompt.notices.first().icon, QMessageBox::Critical);
    const QString text = env.prompt.openNotices.value(QLatin1String(ScheduleRunner::NoticeKey));
    QVERIFY2(text.contains(QDir::toNativeSeparators(window->settings().values().logdir)), qPrintable(text));
    QVERIFY(timer->isActive());
    env.clock.set(at(9, 16, 0, 300));
    runner->TimerTasklistScheduleTimer();
    QCOMPARE(window->queue().count(), 1);

    env.clock.set(at(10, 15, 0, 300));
    runner->TimerTasklistScheduleTimer();
    QCOMPARE(env.prompt.notices.size(), 2);
    QCOMPARE(env.prompt.noticeBoxesOpened, 1);
    env.prompt.closeNotice(QLatin1String(ScheduleRunner::NoticeKey));
    env.clock.set(at(11, 15, 0, 300));
    runner->TimerTasklistScheduleTimer();
    QCOMPARE(env.prompt.noticeBoxesOpened, 2);
    QVERIFY(env.prompt.asked.isEmpty());
    runner->stopTimer();
}

QTEST_MAIN(TestSchedules)
#include "test_schedules.moc"
