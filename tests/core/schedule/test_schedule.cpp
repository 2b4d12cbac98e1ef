// Tasklist schedule codes, the minute clock and the periods of periodic log files.
#include "core/schedule/logperiod.h"
#include "core/schedule/minuteclock.h"
#include "core/schedule/schedulecode.h"

#include <QTest>
#include <QTimeZone>

Q_DECLARE_METATYPE(Schedule)

char *toString(const Schedule &schedule)
{
    return QTest::toString(scheduleTableText(schedule));
}

namespace {

// Every time below is explicit, so the machine's zone plays no part. Berlin
// moves forward on 2026-03-29 (02:00 CET -> 03:00 CEST) and back on 2026-10-25
// (03:00 CEST -> 02:00 CET).
QTimeZone berlin()
{
    return QTimeZone(QByteArrayLiteral("Europe/Berlin"));
}

QDateTime local(int month, int day, int hour, int minute, int second = 0, int ms = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute, second, ms), berlin());
}

QDateTime utc(int month, int day, int hour, int minute, int second = 0, int ms = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute, second, ms), Qt::UTC);
}

// For the repeated hour, where a wall-clock time names two moments.
QDateTime fromUtc(int month, int day, int hour, int minute, int second = 0, int ms = 0)
{
    return utc(month, day, hour, minute, second, ms).toTimeZone(berlin());
}

// The wall-clock minute a time shows, zone-free.
QDateTime wallOf(const QDateTime &time)
{
    return QDateTime(time.date(), QTime(time.time().hour(), time.time().minute()), Qt::UTC);
}

// "14 10:01 at 10:01 CET": day and wall-clock minute, then the moment it is handled.
QString text(const WallMinute &minute)
{
    return QStringLiteral("%1 %2:%3 at %4")
        .arg(minute.date.day())
        .arg(minute.hour, 2, 10, QLatin1Char('0'))
        .arg(minute.minute, 2, 10, QLatin1Char('0'))
        .arg(minute.at.toString(QStringLiteral("HH:mm t")));
}

QStringList texts(const QList<WallMinute> &minutes)
{
    QStringList result;
    for (const WallMinute &minute : minutes)
        result.append(text(minute));
    return result;
}

// Consecutive minutes of one day, each handled at its own minute in `zone`, or
// all at `at` when given.
QStringList span(int day, const QString &from, const QString &to, const QString &zone, const QString &at = QString())
{
    QStringList result;
    const QTime last = QTime::fromString(to, QStringLiteral("HH:mm"));
    for (QTime t = QTime::fromString(from, QStringLiteral("HH:mm")); t <= last; t = t.addSecs(60)) {
        const QString hhmm = t.toString(QStringLiteral("HH:mm"));
        result.append(QStringLiteral("%1 %2 at %3 %4").arg(day).arg(hhmm, at.isEmpty() ? hhmm : at, zone));
        if (t == QTime(23, 59))
            break;
    }
    return result;
}

} // namespace

class TestSchedule : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void parseScheduleTable_data();
    void parseScheduleTable();
    void isDue_data();
    void isDue();
    void dialogShowsAndStoresAgain_data();
    void dialogShowsAndStoresAgain();
    void dialogStores_data();
    void dialogStores();
    void describe_data();
    void describe();

    void wallMinuteStart_data();
    void wallMinuteStart();
    void ticks_data();
    void ticks();
    void everyMinuteOnceOverManyTicks_data();
    void everyMinuteOnceOverManyTicks();
    void delayToNextTick_data();
    void delayToNextTick();

    void logFileSchedule_data();
    void logFileSchedule();
    void logPeriodAndName_data();
    void logPeriodAndName();
    void logPeriodsTile_data();
    void logPeriodsTile();
    void logFileKind_data();
    void logFileKind();
};

void TestSchedule::initTestCase()
{
    QVERIFY2(berlin().isValid(), "time zone data for Europe/Berlin is missing");
}

void TestSchedule::parseScheduleTable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Schedule>("schedule");
    QTest::newRow("0000 none") << "0000" << Schedule();
    QTest::newRow("0101 every hour at 0") << "0101" << Schedule::hourly(0);
    QTest::newRow("3101 every hour at 30") << "3101" << Schedule::hourly(30);
    QTest::newRow("0102 every day at 00:00") << "0102" << Schedule::daily(0, 0);
    QTest::newRow("1611 every day at 09:15") << "1611" << Schedule::daily(9, 15);
    QTest::newRow("6025 every day at 23:59") << "6025" << Schedule::daily(23, 59);
    QTest::newRow("0001 minute code 00") << "0001" << Schedule();
    QTest::newRow("6101 minute code 61") << "6101" << Schedule();
    QTest::newRow("9911 minute code 99") << "9911" << Schedule();
    QTest::newRow("1600 hour code 00") << "1600" << Schedule();
    QTest::newRow("1626 hour code 26") << "1626" << Schedule();
    QTest::newRow("null") << QString() << Schedule();
    QTest::newRow("empty") << "" << Schedule();
    QTest::newRow("01") << "01" << Schedule();
    QTest::newRow("ab01") << "ab01" << Schedule();
    QTest::newRow("0a01") << "0a01" << Schedule();
    QTest::newRow("12345") << "12345" << Schedule();
    QTest::newRow("16110 longer than the column") << "16110" << Schedule();
    QTest::newRow("blank in a code") << " 611" << Schedule();
    QTest::newRow("sign in a code") << "+611" << Schedule();
    QTest::newRow("digits of another script") << QStringLiteral("\u0661\u0666\u0661\u0661") << Schedule();
}

void TestSchedule::parseScheduleTable()
{
    QFETCH(QString, text);
    QFETCH(Schedule, schedule);
    QCOMPARE(::parseScheduleTable(text), schedule);
    // What is stored is read back as the same code; anything unusable is stored as none.
    QCOMPARE(scheduleTableText(schedule), schedule.isScheduled() ? text : QStringLiteral("0000"));
}

void TestSchedule::isDue_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<bool>("due");
    QTest::newRow("3101 at 10:30") << "3101" << 10 << 30 << true;
    QTest::newRow("3101 at 00:30") << "3101" << 0 << 30 << true;
    QTest::newRow("3101 at 10:31") << "3101" << 10 << 31 << false;
    QTest::newRow("3101 at 10:29") << "3101" << 10 << 29 << false;
    QTest::newRow("0102 at 00:00") << "0102" << 0 << 0 << true;
    QTest::newRow("0102 at 01:00") << "0102" << 1 << 0 << false;
    QTest::newRow("0102 at 00:01") << "0102" << 0 << 1 << false;
    QTest::newRow("1611 at 09:15") << "1611" << 9 << 15 << true;
    QTest::newRow("1611 at 21:15") << "1611" << 21 << 15 << false;
    QTest::newRow("1611 at 10:15") << "1611" << 10 << 15 << false;
    QTest::newRow("6025 at 23:59") << "6025" << 23 << 59 << true;
    QTest::newRow("6025 at 00:59") << "6025" << 0 << 59 << false;
    QTest::newRow("0001 at 00:00") << "0001" << 0 << 0 << false;
    QTest::newRow("0001 at 23:59") << "0001" << 23 << 59 << false;
    QTest::newRow("0000 at 00:00") << "0000" << 0 << 0 << false;
}

void TestSchedule::isDue()
{
    QFETCH(QString, code);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(bool, due);
    QCOMPARE(::isDue(::parseScheduleTable(code), hour, minute), due);
}

void TestSchedule::dialogShowsAndStoresAgain_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("hourItem");
    QTest::addColumn<QString>("stored");
    QTest::newRow("3101") << "3101" << true << 30 << "Every hour" << "3101";
    QTest::newRow("0102") << "0102" << true << 0 << "0" << "0102";
    QTest::newRow("1611") << "1611" << true << 15 << "9" << "1611";
    QTest::newRow("6025") << "6025" << true << 59 << "23" << "6025";
    QTest::newRow("0001 unchecked") << "0001" << false << 0 << "Every hour" << "0000";
    QTest::newRow("null unchecked") << QString() << false << 0 << "Every hour" << "0000";
}

void TestSchedule::dialogShowsAndStoresAgain()
{
    QFETCH(QString, code);
    QFETCH(bool, enabled);
    QFETCH(int, minute);
    QFETCH(QString, hourItem);
    QFETCH(QString, stored);
    const ScheduleForm form = scheduleForm(::parseScheduleTable(code));
    QCOMPARE(form.enabled, enabled);
    QCOMPARE(form.minute, minute);
    const QStringList items = scheduleHourItems();
    QCOMPARE(items.size(), 25);
    QCOMPARE(items.value(form.hourIndex), hourItem);
    // OK without changes.
    const std::optional<Schedule> again = scheduleFromForm(form.enabled, QString::number(form.minute), form.hourIndex);
    QVERIFY(again.has_value());
    QCOMPARE(scheduleTableText(*again), stored);
}

void TestSchedule::dialogStores_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("minute");
    QTest::addColumn<int>("hourIndex");
    QTest::addColumn<QString>("stored"); // empty: refused
    QTest::newRow("30, every hour") << true << "30" << 0 << "3101";
    QTest::newRow("0 at hour 0") << true << "0" << 1 << "0102";
    QTest::newRow("15 at hour 9") << true << "15" << 10 << "1611";
    QTest::newRow("59 at hour 23, blanks around") << true << " 59 " << 24 << "6025";
    QTest::newRow("unchecked stores none") << false << "abc" << 7 << "0000";
    QTest::newRow("minute -1") << true << "-1" << 0 << "";
    QTest::newRow("minute 60") << true << "60" << 0 << "";
    QTest::newRow("minute 99") << true << "99" << 5 << "";
    QTest::newRow("minute abc") << true << "abc" << 0 << "";
    QTest::newRow("minute empty") << true << "" << 0 << "";
    QTest::newRow("minute 1.5") << true << "1.5" << 0 << "";
    QTest::newRow("hour index 25") << true << "5" << 25 << "";
    QTest::newRow("hour index -1") << true << "5" << -1 << "";
}

void TestSchedule::dialogStores()
{
    QFETCH(bool, enabled);
    QFETCH(QString, minute);
    QFETCH(int, hourIndex);
    QFETCH(QString, stored);
    const std::optional<Schedule> schedule = scheduleFromForm(enabled, minute, hourIndex);
    QCOMPARE(schedule.has_value(), !stored.isEmpty());
    if (schedule)
        QCOMPARE(scheduleTableText(*schedule), stored);
}

void TestSchedule::describe_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("text");
    QTest::newRow("daily, later today") << "1611" << local(12, 14, 9, 14, 59)
        << "Runs every day at 09:15; next run 14 Dec 09:15";
    QTest::newRow("daily, in its minute") << "1611" << local(12, 14, 9, 15)
        << "Runs every day at 09:15; next run 15 Dec 09:15";
    QTest::newRow("daily, tomorrow") << "1611" << local(12, 14, 10, 0)
        << "Runs every day at 09:15; next run 15 Dec 09:15";
    QTest::newRow("daily, next year") << "0102" << local(12, 31, 0, 0, 30)
        << "Runs every day at 00:00; next run 1 Jan 00:00";
    QTest::newRow("hourly, this hour") << "3101" << local(12, 14, 10, 0)
        << "Runs every hour at minute 30; next run 14 Dec 10:30";
    QTest::newRow("hourly, past midnight") << "3101" << local(12, 14, 23, 45)
        << "Runs every hour at minute 30; next run 15 Dec 00:30";
    QTest::newRow("hourly at 0") << "0101" << local(12, 14, 10, 0, 1)
        << "Runs every hour at minute 0; next run 14 Dec 11:00";
    QTest::newRow("unusable code") << "0001" << local(12, 14, 10, 0) << "Not scheduled";
    QTest::newRow("none") << "0000" << local(12, 14, 10, 0) << "Not scheduled";
    QTest::newRow("daily at a minute the clock skips")
        << "3104" << local(3, 28, 12, 0) << "Runs every day at 02:30; next run 29 Mar 03:00";
    QTest::newRow("daily in the first of two 02:10s")
        << "3104" << fromUtc(10, 25, 0, 10) << "Runs every day at 02:30; next run 25 Oct 02:30";
    QTest::newRow("daily in the second of two 02:10s")
        << "3104" << fromUtc(10, 25, 1, 10) << "Runs every day at 02:30; next run 26 Oct 02:30";
    QTest::newRow("hourly in the second of two 02:10s")
        << "3101" << fromUtc(10, 25, 1, 10) << "Runs every hour at minute 30; next run 25 Oct 03:30";
}

void TestSchedule::describe()
{
    QFETCH(QString, code);
    QFETCH(QDateTime, now);
    QFETCH(QString, text);
    QCOMPARE(describeSchedule(::parseScheduleTable(code), now), text);
}

void TestSchedule::wallMinuteStart_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QDateTime>("utc");
    QTest::newRow("winter") << QDate(2026, 12, 14) << QTime(9, 15) << utc(12, 14, 8, 15);
    QTest::newRow("summer") << QDate(2026, 7, 1) << QTime(9, 15) << utc(7, 1, 7, 15);
    QTest::newRow("before the gap") << QDate(2026, 3, 29) << QTime(1, 59) << utc(3, 29, 0, 59);
    QTest::newRow("gap start") << QDate(2026, 3, 29) << QTime(2, 0) << utc(3, 29, 1, 0);
    QTest::newRow("in the gap") << QDate(2026, 3, 29) << QTime(2, 30) << utc(3, 29, 1, 0);
    QTest::newRow("gap end") << QDate(2026, 3, 29) << QTime(2, 59) << utc(3, 29, 1, 0);
    QTest::newRow("after the gap") << QDate(2026, 3, 29) << QTime(3, 0) << utc(3, 29, 1, 0);
    QTest::newRow("repeated, first") << QDate(2026, 10, 25) << QTime(2, 0) << utc(10, 25, 0, 0);
    QTest::newRow("repeated, last") << QDate(2026, 10, 25) << QTime(2, 59) << utc(10, 25, 0, 59);
    QTest::newRow("after the repeat") << QDate(2026, 10, 25) << QTime(3, 0) << utc(10, 25, 2, 0);
}

void TestSchedule::wallMinuteStart()
{
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(QDateTime, utc);
    const QDateTime start = ::wallMinuteStart(date, time.hour(), time.minute(), local(1, 1, 0, 0));
    QCOMPARE(start.toUTC(), utc);
    QCOMPARE(start.timeZone(), berlin());
}

void TestSchedule::ticks_data()
{
    QTest::addColumn<QDateTime>("lastHandled");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QStringList>("handled");
    QTest::newRow("first tick") << QDateTime() << local(12, 14, 10, 1, 5) << span(14, "10:01", "10:01", "CET");
    QTest::newRow("next minute") << local(12, 14, 10, 0, 0, 300) << local(12, 14, 10, 1, 0, 300)
                                 << span(14, "10:01", "10:01", "CET");
    QTest::newRow("second tick in a minute")
        << local(12, 14, 10, 1, 0, 300) << local(12, 14, 10, 1, 59, 900) << QStringList();
    QTest::newRow("three minutes since the last")
        << local(12, 14, 10, 0, 0, 300) << local(12, 14, 10, 3, 0, 300) << span(14, "10:01", "10:03", "CET");
    // A stopped process or a suspended machine handles every minute it missed, up to a day.
    QTest::newRow("twenty minutes late: every one")
        << local(12, 14, 10, 0, 0, 300) << local(12, 14, 10, 20, 0, 300) << span(14, "10:01", "10:20", "CET");
    QTest::newRow("a day and a half late: the last day")
        << local(12, 13, 0, 0, 0, 300) << local(12, 14, 12, 0, 0, 300)
        << span(13, "12:01", "23:59", "CET") + span(14, "00:00", "12:00", "CET");
    QTest::newRow("across midnight") << local(12, 14, 23, 59, 0, 300) << local(12, 15, 0, 0, 0, 300)
                                     << span(15, "00:00", "00:00", "CET");
    QTest::newRow("clock set back ten minutes: the new time goes on")
        << local(12, 14, 10, 30, 0, 300) << local(12, 14, 10, 20, 30) << span(14, "10:20", "10:20", "CET");
    QTest::newRow("clock forward: the skipped minutes at the first after the gap")
        << local(3, 29, 1, 59, 0, 300) << local(3, 29, 3, 0, 0, 300)
        << span(29, "02:00", "02:59", "CEST", "03:00") + span(29, "03:00", "03:00", "CEST");
    QTest::newRow("clock forward, tick late")
        << local(3, 29, 1, 57, 0, 300) << local(3, 29, 3, 1, 0, 300)
        << span(29, "01:58", "01:59", "CET") + span(29, "02:00", "02:59", "CEST", "03:00") +
               span(29, "03:00", "03:01", "CEST");
    QTest::newRow("clock forward, tick an hour late")
        << local(3, 29, 1, 0, 0, 300) << local(3, 29, 3, 10, 0, 300)
        << span(29, "01:01", "01:59", "CET") + span(29, "02:00", "02:59", "CEST", "03:00")
               + span(29, "03:00", "03:10", "CEST");
    QTest::newRow("clock back: the repeated hour is not handled again")
        << fromUtc(10, 25, 0, 59, 0, 300) << fromUtc(10, 25, 1, 0, 0, 300) << QStringList();
    QTest::newRow("clock back: after the repeated hour")
        << fromUtc(10, 25, 0, 59, 0, 300) << fromUtc(10, 25, 2, 0, 0, 300) << span(25, "03:00", "03:00", "CET");
    QTest::newRow("clock back: woken in the repeated hour")
        << fromUtc(10, 24, 23, 30, 0, 300) << fromUtc(10, 25, 1, 10, 0, 300) << span(25, "01:31", "02:59", "CEST");
    QTest::newRow("clock back: woken after the repeated hour")
        << fromUtc(10, 24, 23, 58, 0, 300) << fromUtc(10, 25, 2, 1, 0, 300)
        << span(25, "01:59", "02:59", "CEST") + span(25, "03:00", "03:01", "CET");
}

void TestSchedule::ticks()
{
    QFETCH(QDateTime, lastHandled);
    QFETCH(QDateTime, now);
    QFETCH(QStringList, handled);
    MinuteClock clock(lastHandled);
    QCOMPARE(texts(clock.tick(now)), handled);
    // Whatever was handled is not handled again.
    QVERIFY(clock.tick(now.addMSecs(50)).isEmpty());
}

void TestSchedule::everyMinuteOnceOverManyTicks_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<int>("everyMinutes");
    QTest::addColumn<int>("lateMs");
    QTest::newRow("ordinary night") << local(12, 14, 22, 0) << local(12, 15, 2, 0) << 1 << 300;
    QTest::newRow("ordinary night, every 5 minutes, late") << local(12, 14, 22, 0) << local(12, 15, 2, 0) << 5 << 59000;
    QTest::newRow("clock forward") << local(3, 29, 0, 30) << local(3, 29, 4, 0) << 1 << 300;
    QTest::newRow("clock forward, every 4 minutes") << local(3, 29, 0, 30) << local(3, 29, 4, 0) << 4 << 40000;
    QTest::newRow("clock back") << fromUtc(10, 24, 23, 0) << fromUtc(10, 25, 4, 0) << 1 << 300;
    QTest::newRow("clock back, every 3 minutes") << fromUtc(10, 24, 23, 0) << fromUtc(10, 25, 4, 0) << 3 << 20000;
}

void TestSchedule::everyMinuteOnceOverManyTicks()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(int, everyMinutes);
    QFETCH(int, lateMs);
    MinuteClock clock(start);
    QList<WallMinute> handled;
    QDateTime tick;
    const int every = 60 * everyMinutes;
    for (QDateTime minute = start.addSecs(every); minute <= end; minute = minute.addSecs(every)) {
        tick = minute.addMSecs(lateMs);
        for (const WallMinute &m : clock.tick(tick)) {
            const bool inWindow = m.at <= tick && m.at > tick.addSecs(-60 * MinuteClock::windowMinutes);
            QVERIFY2(inWindow, qPrintable(text(m)));
            handled.append(m);
        }
    }
    // The wall-clock minutes after the start up to the last tick's, each once, in order.
    int i = 0;
    for (QDateTime wall = wallOf(start).addSecs(60); wall <= wallOf(tick); wall = wall.addSecs(60), ++i) {
        QVERIFY2(i < handled.size(), qPrintable(wall.toString()));
        const WallMinute &m = handled.at(i);
        QCOMPARE(QDateTime(m.date, QTime(m.hour, m.minute), Qt::UTC), wall);
        // At its own start, or for a skipped minute at the first after the gap.
        QCOMPARE(m.at, ::wallMinuteStart(m.date, m.hour, m.minute, start));
    }
    QCOMPARE(handled.size(), i);
}

void TestSchedule::delayToNextTick_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("delay");
    QTest::newRow("minute start") << local(12, 14, 10, 0) << 60300;
    QTest::newRow("just after a tick") << local(12, 14, 10, 0, 0, 300) << 60000;
    QTest::newRow("mid minute") << local(12, 14, 10, 0, 30, 250) << 30050;
    QTest::newRow("fired early") << local(12, 14, 10, 0, 59, 900) << 400;
    QTest::newRow("before the gap") << local(3, 29, 1, 59, 59, 500) << 800;
}

void TestSchedule::delayToNextTick()
{
    QFETCH(QDateTime, now);
    QFETCH(int, delay);
    QCOMPARE(MinuteClock::msecsToNextTick(now), delay);
}

void TestSchedule::logFileSchedule_data()
{
    QTest::addColumn<bool>("enablelog");
    QTest::addColumn<bool>("everyHour");
    QTest::addColumn<bool>("everyDay");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<Schedule>("schedule");
    QTest::newRow("off") << false << true << false << 6 << 15 << Schedule();
    QTest::newRow("hourly at 15") << true << true << false << 6 << 15 << Schedule::hourly(15);
    QTest::newRow("daily at 6, minute plays no part") << true << false << true << 6 << 15 << Schedule::daily(6, 0);
    QTest::newRow("both: the day wins") << true << true << true << 6 << 15 << Schedule::daily(6, 0);
    QTest::newRow("no period") << true << false << false << 6 << 15 << Schedule();
    QTest::newRow("hourly at minute 60") << true << true << false << 6 << 60 << Schedule();
    QTest::newRow("daily at hour 24") << true << false << true << 24 << 0 << Schedule();
}

void TestSchedule::logFileSchedule()
{
    QFETCH(bool, enablelog);
    QFETCH(bool, everyHour);
    QFETCH(bool, everyDay);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(Schedule, schedule);
    QCOMPARE(::logFileSchedule(enablelog, everyHour, everyDay, hour, minute), schedule);
}

void TestSchedule::logPeriodAndName_data()
{
    QTest::addColumn<Schedule>("schedule");
    QTest::addColumn<QDateTime>("due");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<QString>("name");
    QTest::newRow("hourly at 15:30") << Schedule::hourly(30) << local(3, 14, 15, 30, 0, 300) << local(3, 14, 14, 30)
                                     << local(3, 14, 15, 30) << "03141530.txt";
    QTest::newRow("hourly, tick 40 s late") << Schedule::hourly(30) << local(3, 14, 15, 30, 40, 120)
                                            << local(3, 14, 14, 30) << local(3, 14, 15, 30) << "03141530.txt";
    QTest::newRow("hourly at 00:30") << Schedule::hourly(30) << local(3, 15, 0, 30) << local(3, 14, 23, 30)
                                     << local(3, 15, 0, 30) << "03150030.txt";
    QTest::newRow("daily at 02:00") << Schedule::daily(2, 0) << local(3, 15, 2, 0) << local(3, 14, 2, 0)
                                    << local(3, 15, 2, 0) << "03150200.txt";
    QTest::newRow("daily at 02:00, new year") << Schedule::daily(2, 0) << local(1, 1, 2, 0)
                                              << QDateTime(QDate(2025, 12, 31), QTime(2, 0), berlin())
                                              << local(1, 1, 2, 0) << "01010200.txt";
    QTest::newRow("daily 02:00 skipped by the clock") << Schedule::daily(2, 0) << local(3, 29, 3, 0)
                                                      << local(3, 28, 2, 0) << local(3, 29, 3, 0) << "03290300.txt";
    QTest::newRow("daily, the day after the skip") << Schedule::daily(2, 0) << local(3, 30, 2, 0)
                                                   << local(3, 29, 3, 0) << local(3, 30, 2, 0) << "03300200.txt";
    QTest::newRow("hourly at 0, after the gap") << Schedule::hourly(0) << local(3, 29, 3, 0) << local(3, 29, 1, 0)
                                                << local(3, 29, 3, 0) << "03290300.txt";
    QTest::newRow("hourly at 30, after the gap") << Schedule::hourly(30) << local(3, 29, 3, 30) << local(3, 29, 3, 0)
                                                 << local(3, 29, 3, 30) << "03290330.txt";
    QTest::newRow("hourly at 30, after the repeated hour")
        << Schedule::hourly(30) << fromUtc(10, 25, 2, 30) << fromUtc(10, 25, 0, 30) << fromUtc(10, 25, 2, 30)
        << "10250330.txt";
    QTest::newRow("hourly at 30, woken in the repeated hour")
        << Schedule::hourly(30) << fromUtc(10, 25, 1, 30, 5) << fromUtc(10, 24, 23, 30) << fromUtc(10, 25, 1, 30)
        << "10250230.txt";
    QTest::newRow("daily across the repeated hour") << Schedule::daily(2, 0) << local(10, 26, 2, 0)
                                                    << fromUtc(10, 25, 0, 0) << local(10, 26, 2, 0) << "10260200.txt";
}

void TestSchedule::logPeriodAndName()
{
    QFETCH(Schedule, schedule);
    QFETCH(QDateTime, due);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(QString, name);
    const LogPeriod period = logPeriod(schedule, due);
    QCOMPARE(period.start, start);
    QCOMPARE(period.end, end);
    QCOMPARE(logFileName(period.end, 1), name);
}

void TestSchedule::logPeriodsTile_data()
{
    QTest::addColumn<Schedule>("schedule");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<int>("files");
    QTest::newRow("hourly over a day and more")
        << Schedule::hourly(30) << local(12, 14, 22, 0) << local(12, 16, 2, 0) << 28;
    QTest::newRow("hourly at 0, clock forward")
        << Schedule::hourly(0) << local(3, 28, 22, 0) << local(3, 29, 6, 0) << 7;
    QTest::newRow("hourly at 30, clock back")
        << Schedule::hourly(30) << local(10, 24, 22, 0) << local(10, 25, 6, 0) << 8;
    QTest::newRow("daily at 2, clock forward")
        << Schedule::daily(2, 0) << local(3, 27, 12, 0) << local(3, 31, 12, 0) << 4;
    QTest::newRow("daily at 2, clock back")
        << Schedule::daily(2, 0) << local(10, 23, 12, 0) << local(10, 27, 12, 0) << 4;
}

// A busy machine: some ticks come 40 s late, some not at all (the next one catches up).
void TestSchedule::logPeriodsTile()
{
    QFETCH(Schedule, schedule);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(int, files);
    MinuteClock clock(start);
    QList<QDateTime> moments;
    int k = 0;
    for (QDateTime minute = start.addSecs(60); minute <= end; minute = minute.addSecs(60), ++k) {
        if (k % 11 == 5)
            continue;
        moments += dueMoments(schedule, clock.tick(minute.addMSecs(k % 7 == 3 ? 40000 : 300)));
    }
    QCOMPARE(moments.size(), files);
    QStringList names;
    for (int i = 0; i < moments.size(); ++i) {
        const LogPeriod period = logPeriod(schedule, moments.at(i));
        QCOMPARE(period.end, moments.at(i));
        QCOMPARE(period.end.time().second(), 0);
        QVERIFY(period.start < period.end);
        if (i > 0)
            QCOMPARE(period.start, moments.at(i - 1));
        names.append(logFileName(period.end, 2));
    }
    names.removeDuplicates();
    QCOMPARE(names.size(), files);
}

void TestSchedule::logFileKind_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("1 text") << 1 << int(LogFileKind::Text) << "03141530.txt";
    QTest::newRow("2 html page") << 2 << int(LogFileKind::HtmlPage) << "03141530.htm";
    QTest::newRow("7 html blocks") << 7 << int(LogFileKind::HtmlBlocks) << "03141530.htm";
    QTest::newRow("0 html blocks") << 0 << int(LogFileKind::HtmlBlocks) << "03141530.htm";
}

void TestSchedule::logFileKind()
{
    QFETCH(int, type);
    QFETCH(int, kind);
    QFETCH(QString, name);
    QCOMPARE(int(::logFileKind(type)), kind);
    QCOMPARE(logFileName(local(3, 14, 15, 30), type), name);
}

QTEST_GUILESS_MAIN(TestSchedule)
#include "test_schedule.moc"
