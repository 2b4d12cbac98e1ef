#include "core/schedule/schedulecode.h"

#include <QLocale>

namespace {

constexpr int hoursInList = 24;

// Two ASCII digits as a number; -1 otherwise (QChar::isDigit takes any script).
int twoDigitCode(const QString &text, int at)
{
    const QChar tens = text.at(at);
    const QChar ones = text.at(at + 1);
    if (tens < u'0' || tens > u'9' || ones < u'0' || ones > u'9')
        return -1;
    return (tens.unicode() - u'0') * 10 + (ones.unicode() - u'0');
}

QDateTime minuteStart(const QDateTime &time)
{
    return time.addMSecs(-(time.time().second() * 1000 + time.time().msec()));
}

// The moment at which the schedule's k-th wall-clock minute, counted from the
// hour (hourly) or day (daily) of `base`, is handled.
QDateTime runFrom(const Schedule &schedule, const QDateTime &base, int k)
{
    if (schedule.kind() == Schedule::Kind::Hourly) {
        const QDateTime wall =
            QDateTime(base.date(), QTime(base.time().hour(), schedule.minute()), Qt::UTC).addSecs(3600 * k);
        return wallMinuteStart(wall.date(), wall.time().hour(), wall.time().minute(), base);
    }
    return wallMinuteStart(base.date().addDays(k), schedule.hour(), schedule.minute(), base);
}

// Enough steps to cross any gap or repeat of the wall clock.
constexpr int maxSteps = 50;

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

Schedule Schedule::hourly(int minute)
{
    Schedule schedule;
    if (minute >= 0 && minute <= 59) {
        schedule.m_kind = Kind::Hourly;
        schedule.m_minute = minute;
    }
    return schedule;
}

Schedule Schedule::daily(int hour, int minute)
{
    Schedule schedule;
    if (hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59) {
        schedule.m_kind = Kind::Daily;
        schedule.m_hour = hour;
        schedule.m_minute = minute;
    }
    return schedule;
}

Schedule parseScheduleTable(const QString &text)
{
    if (text.size() != 4)
        return Schedule();
    const int minuteCode = twoDigitCode(text, 0);
    const int hourCode = twoDigitCode(text, 2);
    if (minuteCode < 1 || minuteCode > 60 || hourCode < 1 || hourCode > hoursInList + 1)
        return Schedule();
    if (hourCode == 1)
        return Schedule::hourly(minuteCode - 1);
    return Schedule::daily(hourCode - 2, minuteCode - 1);
}

QString scheduleTableText(const Schedule &schedule)
{
    switch (schedule.kind()) {
    case Schedule::Kind::Hourly: return twoDigits(schedule.minute() + 1) + QStringLiteral("01");
    case Schedule::Kind::Daily: return twoDigits(schedule.minute() + 1) + twoDigits(schedule.hour() + 2);
    case Schedule::Kind::None: break;
    }
    return QStringLiteral("0000");
}

QStringList scheduleHourItems()
{
    QStringList items{QStringLiteral("Every hour")};
    for (int hour = 0; hour < hoursInList; ++hour)
        items.append(QString::number(hour));
    return items;
}

ScheduleForm scheduleForm(const Schedule &schedule)
{
    ScheduleForm form;
    if (!schedule.isScheduled())
        return form;
    form.enabled = true;
    form.minute = schedule.minute();
    form.hourIndex = schedule.kind() == Schedule::Kind::Daily ? schedule.hour() + 1 : 0;
    return form;
}

std::optional<Schedule> scheduleFromForm(bool enabled, const QString &minuteText, int hourIndex)
{
    if (!enabled)
        return Schedule();
    bool ok = false;
    const int minute = minuteText.trimmed().toInt(&ok, 10);
    if (!ok || minute < 0 || minute > 59 || hourIndex < 0 || hourIndex > hoursInList)
        return std::nullopt;
    return hourIndex == 0 ? Schedule::hourly(minute) : Schedule::daily(hourIndex - 1, minute);
}

bool isDue(const Schedule &schedule, int hour, int minute)
{
    switch (schedule.kind()) {
    case Schedule::Kind::Hourly: return minute == schedule.minute();
    case Schedule::Kind::Daily: return hour == schedule.hour() && minute == schedule.minute();
    case Schedule::Kind::None: break;
    }
    return false;
}

QList<QDateTime> dueMoments(const Schedule &schedule, const QList<WallMinute> &minutes)
{
    QList<QDateTime> moments;
    for (const WallMinute &minute : minutes) {
        if (isDue(schedule, minute.hour, minute.minute) && (moments.isEmpty() || moments.last() != minute.at))
            moments.append(minute.at);
    }
    return moments;
}

// The schedule's wall-clock minutes map to moments that never decrease, so the
// first one past the current minute is the next run.
QDateTime nextRun(const Schedule &schedule, const QDateTime &after)
{
    if (!schedule.isScheduled() || !after.isValid())
        return QDateTime();
    const QDateTime current = minuteStart(after);
    for (int k = 0; k < maxSteps; ++k) {
        const QDateTime run = runFrom(schedule, current, k);
        if (run > current)
            return run;
    }
    return QDateTime();
}

QString nextRunText(const QString &scheduletable, const QDateTime &now)
{
    const Schedule schedule = parseScheduleTable(scheduletable);
    if (!schedule.isScheduled())
        return QStringLiteral("not scheduled");
    return QStringLiteral("next run ") + QLocale::c().toString(nextRun(schedule, now), QStringLiteral("d MMM HH:mm"));
}

QString describeSchedule(const Schedule &schedule, const QDateTime &now)
{
    const QLocale c = QLocale::c();
    const QString next = c.toString(nextRun(schedule, now), QStringLiteral("d MMM HH:mm"));
    switch (schedule.kind()) {
    case Schedule::Kind::Hourly:
        return QStringLiteral("Runs every hour at minute %1; next run %2").arg(schedule.minute()).arg(next);
    case Schedule::Kind::Daily:
        return QStringLiteral("Runs every day at %1:%2; next run %3")
            .arg(twoDigits(schedule.hour()), twoDigits(schedule.minute()), next);
    case Schedule::Kind::None: break;
    }
    return QStringLiteral("Not scheduled");
}
