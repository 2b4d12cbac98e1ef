#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>

// A minute as the wall clock names it, which is what schedules compare with,
// and the moment at which a tick handles it.
struct WallMinute {
    QDate date;
    int hour = 0;
    int minute = 0;
    // Start of that minute, in the time zone of the tick. A minute that the
    // clock skipped (moved forward) is handled at the first minute after the gap.
    QDateTime at;
};

// The moment a wall-clock minute starts, in the time zone of `zoneOf`. A minute
// that does not exist that day gives the first minute after the gap; one that
// occurs twice gives its first occurrence. Invalid for an invalid date or time.
QDateTime wallMinuteStart(const QDate &date, int hour, int minute, const QDateTime &zoneOf);

// Tells each tick of the minute timer which wall-clock minutes it handles, so
// that every minute is handled exactly once however the ticks fall:
// - normally the current minute;
// - after a late tick (a busy machine, a stopped process, a suspended laptop
//   or virtual machine) also the minutes it missed, up to a day of real time;
// - nothing when the current minute has been handled (a second tick in one
//   minute, or the repeated hour after the time-zone offset went back: a
//   repeated minute is not handled again);
// - after the clock itself was set back (the instant of a tick lies before the
//   previous tick's, as when NTP steps a fast clock back), the current minute:
//   the minutes of the new time are handled once each from there on, rather
//   than nothing until the wall clock reaches the old time again;
// - after the clock moved forward, the skipped minutes together with the first
//   minute after the gap, so a schedule at a minute that did not exist runs then.
class MinuteClock {
public:
    // The current minute and the missed ones of the day before it are handled per tick.
    static constexpr int windowMinutes = 24 * 60;
    // Ticks come this long after a minute begins, so the clock reads the new minute.
    static constexpr int tickLagMs = 300;

    // The minute of `lastHandled` counts as handled; with an invalid time the
    // first tick handles its own minute only. The timer starts with the start-up
    // time, so a restart within a minute does not run that minute's schedules again.
    explicit MinuteClock(const QDateTime &lastHandled = QDateTime());

    // The minutes this tick handles, oldest first. `now` may be local time or in
    // a named zone; the minutes' `at` are in the same one.
    QList<WallMinute> tick(const QDateTime &now);

    // Delay for the single-shot timer (use Qt::PreciseTimer: a coarse one may fire
    // seconds early) so that it fires just after the next minute begins.
    static int msecsToNextTick(const QDateTime &now);

private:
    // The latest wall-clock minute handled, as a zone-free value (held as UTC
    // only so that minute arithmetic ignores daylight saving).
    QDateTime m_last;
    // The instant of the latest tick (or of the start-up): only a step back of
    // the instant itself, not of the wall clock, starts the minutes afresh.
    qint64 m_lastInstant = 0;
    bool m_hasInstant = false;
};
