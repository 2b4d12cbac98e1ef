#pragma once

// The days of the week a schedule runs on and the window its runs keep to.

#include "core/schedule/minuteclock.h"
#include "core/schedule/schedulecode.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

// Besides its time of day (the four-character code), a schedule may name the
// days it runs on and a window: a run checks in order of need until its
// window closes, and none starts after that.
struct ScheduleWindow {
    // Bit 0 Monday ... bit 6 Sunday, as QDate::dayOfWeek() counts from 1.
    static constexpr int EveryDay = 0x7f;
    static constexpr int Weekdays = 0x1f;
    // A day's window at most; an hourly schedule's at most its hour.
    static constexpr int MaxMinutes = 24 * 60;
    static constexpr int MaxHourlyMinutes = 60;

    int days = EveryDay;
    int minutes = 0;        // 0: no window, a run checks every task
    bool stopAtEnd = false; // checks running at the end are stopped; else they finish

    bool hasWindow() const { return minutes > 0; }
    bool runsOn(const QDate &date) const;
    // Every day and no window: what the four-character code says alone.
    bool isPlain() const { return days == EveryDay && minutes == 0; }

    friend bool operator==(const ScheduleWindow &a, const ScheduleWindow &b)
    {
        return a.days == b.days && a.minutes == b.minutes && a.stopAtEnd == b.stopAtEnd;
    }
    friend bool operator!=(const ScheduleWindow &a, const ScheduleWindow &b) { return !(a == b); }
};

// A tasklist's every block is to be checked within this many days unless it says otherwise.
constexpr int DefaultCoverageDays = 7;
constexpr int MinCoverageDays = 1;
constexpr int MaxCoverageDays = 365;
// The stored coveragedays: null or out of range is the default.
int coverageDaysFromColumn(const QVariant &value);

// How long a window may be for a schedule of that kind (0 for none).
int maxWindowMinutes(const Schedule &schedule);
// The bit of a day, 1 (Monday) to 7 (Sunday).
constexpr int dayBit(int dayOfWeek)
{
    return 1 << (dayOfWeek - 1);
}

// From the stored columns scheduledays, windowminutes and windowstop: a null,
// or a value out of range, is every day, no window, let them finish.
ScheduleWindow scheduleWindowFromColumns(const QVariant &days, const QVariant &minutes, const QVariant &stop);
// The stored columns' values: nulls where the window says what a plain
// schedule does.
QVariant scheduleDaysColumn(const ScheduleWindow &window);
QVariant windowMinutesColumn(const ScheduleWindow &window);
QVariant windowStopColumn(const ScheduleWindow &window);

// "every day", "Sunday", "Mon-Fri", "Mon, Wed, Fri", "Sat, Sun".
QString daysText(int days);
// "5 h", "7 h 30 min", "45 min".
QString windowLengthText(int minutes);

// True when the schedule falls on the wall-clock minute and on one of its days.
bool isDueOn(const Schedule &schedule, const ScheduleWindow &window, const WallMinute &minute);
// The next run after the minute of `after` on one of its days, handled as
// nextRun() handles it; invalid when there is none.
QDateTime nextRunOn(const Schedule &schedule, const ScheduleWindow &window, const QDateTime &after);
// The moment a window opened at `opensAt` (the wall-clock minute date, hour,
// minute) closes: the wall-clock time that many minutes later, so that a
// window "01:00 for 5 h" ends at 06:00 also on the night the clocks change
// (it is an hour shorter or longer then). A time the clock skips gives the
// first minute after the gap.
QDateTime windowEnd(const QDate &date, int hour, int minute, int minutes, const QDateTime &zoneOf);

// "Runs every day at 01:00 for 5 h; next window 15 Dec 01:00 to 06:00",
// "Runs Mon-Fri at 22:30 for 7 h 30 min; ...", or describeSchedule()'s text
// for a plain schedule.
QString describeScheduleWindow(const Schedule &schedule, const ScheduleWindow &window, const QDateTime &now);
// "next window 15 Dec 22:30-06:00", "next run 15 Dec 09:15" or "not scheduled".
QString nextRunText(const Schedule &schedule, const ScheduleWindow &window, const QDateTime &now);
