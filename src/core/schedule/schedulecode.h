#pragma once

#include "core/schedule/minuteclock.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// When a tasklist runs by itself: not at all, every hour at a minute, or every
// day at an hour and minute.
class Schedule {
public:
    enum class Kind { None, Hourly, Daily };

    Schedule() = default; // not scheduled
    // A minute outside 0..59 or an hour outside 0..23 gives no schedule.
    static Schedule hourly(int minute);
    static Schedule daily(int hour, int minute);

    Kind kind() const { return m_kind; }
    bool isScheduled() const { return m_kind != Kind::None; }
    int hour() const { return m_hour; }     // -1 unless daily
    int minute() const { return m_minute; } // -1 when not scheduled

    friend bool operator==(const Schedule &a, const Schedule &b)
    {
        return a.m_kind == b.m_kind && a.m_hour == b.m_hour && a.m_minute == b.m_minute;
    }
    friend bool operator!=(const Schedule &a, const Schedule &b) { return !(a == b); }

private:
    Kind m_kind = Kind::None;
    int m_hour = -1;
    int m_minute = -1;
};

// The stored `scheduletable` text: two two-digit codes, minute + 1 and hour-list
// index + 1 ("3101" every hour at minute 30, "1611" every day at 09:15, "0000"
// none). Only exactly four digits with both codes in range are a schedule;
// anything else (null, short, long, letters, a minute code 00 or over 60) is
// never due and is shown as not scheduled.
Schedule parseScheduleTable(const QString &text);
// "0000" for no schedule.
QString scheduleTableText(const Schedule &schedule);

// The schedule dialog's hour list: index 0 "Every hour", then "0" to "23".
QStringList scheduleHourItems();

// What the schedule dialog shows: the box, the minute and the hour-list index.
struct ScheduleForm {
    bool enabled = false;
    int minute = 0;
    int hourIndex = 0;
};
ScheduleForm scheduleForm(const Schedule &schedule);
// The schedule the dialog stores. With the box checked, the minute text must be
// a number from 0 to 59 and the index one of the hour list; otherwise nothing.
std::optional<Schedule> scheduleFromForm(bool enabled, const QString &minuteText, int hourIndex);

// True when the schedule falls on this wall-clock hour and minute.
bool isDue(const Schedule &schedule, int hour, int minute);

// The distinct moments among the minutes of a tick at which the schedule is
// due, oldest first: empty when it is not due. Minutes skipped by a clock moved
// forward share one moment, so they give one run (and one log file).
QList<QDateTime> dueMoments(const Schedule &schedule, const QList<WallMinute> &minutes);

// The first moment after the minute of `after` at which the schedule runs, in
// the time zone of `after`, as the minute clock handles it: a run at a minute
// the clock skipped happens at the first minute after the gap, one at a
// repeated minute at its first occurrence. Invalid when not scheduled.
QDateTime nextRun(const Schedule &schedule, const QDateTime &after);
// "next run 15 Dec 09:15", or "not scheduled", for a stored `scheduletable`.
QString nextRunText(const QString &scheduletable, const QDateTime &now);

// "Runs every day at 09:15; next run 15 Dec 09:15", "Runs every hour at minute
// 30; next run 14 Dec 10:30" or "Not scheduled". The next run lies after the
// current minute: the timer handles a minute as it begins, so a run due now is
// already under way.
QString describeSchedule(const Schedule &schedule, const QDateTime &now);
