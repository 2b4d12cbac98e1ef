/*
 * Combines a schedule's time of day with the days it runs on and the length of its window. It
 * reads these from nullable store columns and writes them back, finds due minutes, next runs and
 * window ends, and puts them into words. The times come from isDue() and nextRun(), whose answers
 * are filtered here by day. Column values that fail their range check fall back to the defaults,
 * and default days and window length are written as null, so a plain schedule stays null in the
 * store.
 */
#include "core/schedule/schedulewindow.h"

#include <QLocale>
#include <QStringList>
#include <QTime>

namespace {

const char *const ShortDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const LongDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Enough runs to reach each day of a week from any moment.
constexpr int MaxRunsTried = 8 * 25;

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The C locale keeps month names in English, like the text around them, whatever the user's
// locale.
QString shortMoment(const QDateTime &time)
{
    return QLocale::c().toString(time, QStringLiteral("d MMM HH:mm"));
}

// The end as "06:00", or with its date when that alone would mislead.
QString endText(const QDateTime &start, const QDateTime &end)
{
    // A window from 22:30 for 7 h 30 min ends at "06:00", plainly the next morning. One from 01:00
    // for 24 h ends at 01:00 the next day, which is not earlier than its start, so the date is
    // shown.
    const bool sameDay = end.date() == start.date();
    const bool nextMorning = end.date() == start.date().addDays(1) && end.time() < start.time();
    return sameDay || nextMorning ? end.toString(QStringLiteral("HH:mm")) : shortMoment(end);
}

} // namespace

bool ScheduleWindow::runsOn(const QDate &date) const
{
    // The validity test must come first: an invalid date has day of week 0, and dayBit() would
    // then shift by -1.
    return date.isValid() && (days & dayBit(date.dayOfWeek())) != 0;
}

int coverageDaysFromColumn(const QVariant &value)
{
    bool ok = false;
    // A null leaves ok false and so gives the default, as do text that is no number, 0 and 400.
    const int days = value.isNull() ? 0 : value.toInt(&ok);
    return ok && days >= MinCoverageDays && days <= MaxCoverageDays ? days : DefaultCoverageDays;
}

int maxWindowMinutes(const Schedule &schedule)
{
    switch (schedule.kind()) {
    case Schedule::Kind::Hourly: return ScheduleWindow::MaxHourlyMinutes;
    case Schedule::Kind::Daily: return ScheduleWindow::MaxMinutes;
    case Schedule::Kind::None: break;
    }
    return 0;
}

ScheduleWindow scheduleWindowFromColumns(const QVariant &days, const QVariant &minutes, const QVariant &stop)
{
    ScheduleWindow window;
    bool ok = false;
    const int dayBits = days.isNull() ? 0 : days.toInt(&ok);
    if (ok && dayBits > 0 && dayBits <= ScheduleWindow::EveryDay)
        window.days = dayBits;
    // For null minutes ok still holds the result for the days; the test length > 0 is what leaves
    // the window off then.
    const int length = minutes.isNull() ? 0 : minutes.toInt(&ok);
    if (ok && length > 0 && length <= ScheduleWindow::MaxMinutes)
        window.minutes = length;
    window.stopAtEnd = !stop.isNull() && stop.toInt() == 1;
    return window;
}

QVariant scheduleDaysColumn(const ScheduleWindow &window)
{
    // The null carries the type int, unlike a default-constructed QVariant, which has no type.
    return window.days == ScheduleWindow::EveryDay ? QVariant(QMetaType::fromType<int>()) : QVariant(window.days);
}

QVariant windowMinutesColumn(const ScheduleWindow &window)
{
    return window.minutes > 0 ? QVariant(window.minutes) : QVariant(QMetaType::fromType<int>());
}

QVariant windowStopColumn(const ScheduleWindow &window)
{
    return window.stopAtEnd ? QVariant(1) : QVariant(QMetaType::fromType<int>());
}

QString daysText(int days)
{
    days &= ScheduleWindow::EveryDay;
    if (days == ScheduleWindow::EveryDay)
        return QStringLiteral("every day");
    for (int day = 0; day < 7; ++day) {
        if (days == 1 << day)
            return QLatin1String(LongDays[day]);
    }
    // Three days or more in a row read as a range.
    QStringList parts;
    // Each pass takes one unbroken run of days. Mask 0x27 (bits 0, 1, 2 and 5) gives days 0 to 2
    // as "Mon-Wed", skips 3 and 4, then adds "Sat". Runs do not wrap past Sunday: Saturday to
    // Monday reads "Mon, Sat, Sun".
    for (int day = 0; day < 7;) {
        if ((days & (1 << day)) == 0) {
            ++day;
            continue;
        }
        int last = day;
        while (last + 1 < 7 && (days & (1 << (last + 1))) != 0)
            ++last;
        if (last - day >= 2) {
            parts << QLatin1String(ShortDays[day]) + QLatin1Char('-') + QLatin1String(ShortDays[last]);
        } else {
            for (int d = day; d <= last; ++d)
                parts << QLatin1String(ShortDays[d]);
        }
        day = last + 1;
    }
    return parts.isEmpty() ? QStringLiteral("no day") : parts.join(QStringLiteral(", "));
}

QString windowLengthText(int minutes)
{
    // 450 minutes are 7 hours and 30 over, "7 h 30 min"; 0 gives "0 min".
    const int hours = minutes / 60;
    const int rest = minutes % 60;
    if (hours == 0)
        return QStringLiteral("%1 min").arg(rest);
    return rest == 0 ? QStringLiteral("%1 h").arg(hours) : QStringLiteral("%1 h %2 min").arg(hours).arg(rest);
}

bool isDueOn(const Schedule &schedule, const ScheduleWindow &window, const WallMinute &minute)
{
    return isDue(schedule, minute.hour, minute.minute) && window.runsOn(minute.date);
}

QDateTime nextRunOn(const Schedule &schedule, const ScheduleWindow &window, const QDateTime &after)
{
    QDateTime from = after;
    // An hourly schedule may have to pass about a week of runs, some 168, before its one day comes
    // round; the limit of 200 covers that. It also ends the search when the mask has no day at
    // all.
    for (int tried = 0; tried < MaxRunsTried; ++tried) {
        const QDateTime run = nextRun(schedule, from);
        if (!run.isValid() || window.runsOn(run.date()))
            return run;
        from = run;
    }
    return QDateTime();
}

QDateTime windowEnd(const QDate &date, int hour, int minute, int minutes, const QDateTime &zoneOf)
{
    // UTC serves only as a calendar without clock changes, so the sum is pure wall-clock
    // arithmetic: 22:30 plus 450 minutes is 06:00 on the next date. wallMinuteStart() then finds
    // the real moment of that reading in the zone of zoneOf.
    const QDateTime wall = QDateTime(date, QTime(hour, minute), Qt::UTC).addSecs(60 * qint64(minutes));
    return wallMinuteStart(wall.date(), wall.time().hour(), wall.time().minute(), zoneOf);
}

QString describeScheduleWindow(const Schedule &schedule, const ScheduleWindow &window, const QDateTime &now)
{
    if (window.isPlain() || !schedule.isScheduled())
        return describeSchedule(schedule, now);
    QString text;
    if (schedule.kind() == Schedule::Kind::Hourly) {
        text = QStringLiteral("Runs every hour at minute %1").arg(schedule.minute());
        if (window.days != ScheduleWindow::EveryDay)
            text += QStringLiteral(" on ") + daysText(window.days);
    } else {
        text = QStringLiteral("Runs %1 at %2:%3")
                   .arg(daysText(window.days), twoDigits(schedule.hour()), twoDigits(schedule.minute()));
    }
    if (window.hasWindow())
        text += QStringLiteral(" for ") + windowLengthText(window.minutes);
    if (window.hasWindow() && window.stopAtEnd)
        text += QStringLiteral(", stopping checks still running at its end");
    const QString next = nextRunText(schedule, window, now);
    // Both "not scheduled" answers of nextRunText() begin with "not", and are left off here;
    // changing that wording there would break this test.
    return next.startsWith(QLatin1String("not")) ? text : text + QStringLiteral("; ") + next;
}

QString nextRunText(const Schedule &schedule, const ScheduleWindow &window, const QDateTime &now)
{
    if (!schedule.isScheduled())
        return QStringLiteral("not scheduled");
    const QDateTime run = nextRunOn(schedule, window, now);
    if (!run.isValid())
        return QStringLiteral("not scheduled");
    if (!window.hasWindow())
        return QStringLiteral("next run ") + shortMoment(run);
    // The run itself is passed for the zone, so that start and end are read on the same clock.
    const QDateTime end = windowEnd(run.date(), run.time().hour(), run.time().minute(), window.minutes, run);
    return QStringLiteral("next window %1 to %2").arg(shortMoment(run), endText(run, end));
}
