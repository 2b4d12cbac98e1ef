#include "core/schedule/minuteclock.h"

#include <algorithm>

namespace {

constexpr qint64 minuteMs = 60 * 1000;
constexpr qint64 dayMs = 24 * 60 * minuteMs;

// The wall-clock minute that `time` shows, as a zone-free value.
QDateTime wallOf(const QDateTime &time)
{
    return QDateTime(time.date(), QTime(time.time().hour(), time.time().minute()), Qt::UTC);
}

QDateTime minuteStart(const QDateTime &time)
{
    return time.addMSecs(-(time.time().second() * 1000 + time.time().msec()));
}

// `zoneOf` moved to another instant; it stays in local time or in its zone.
QDateTime instantIn(const QDateTime &zoneOf, qint64 msecsSinceEpoch)
{
    QDateTime time = zoneOf;
    time.setMSecsSinceEpoch(msecsSinceEpoch);
    return time;
}

// Wall-clock time at an instant, as milliseconds of a zone-free value.
qint64 wallMsAt(const QDateTime &zoneOf, qint64 msecsSinceEpoch)
{
    return msecsSinceEpoch + instantIn(zoneOf, msecsSinceEpoch).offsetFromUtc() * qint64(1000);
}

} // namespace

QDateTime wallMinuteStart(const QDate &date, int hour, int minute, const QDateTime &zoneOf)
{
    const QTime time(hour, minute);
    if (!date.isValid() || !time.isValid() || !zoneOf.isValid())
        return QDateTime();
    // Qt resolves a time in a gap to an invalid value and a repeated time to its
    // second occurrence; both differ from what the minute clock does, so the
    // instant is found from the offsets in force around that time.
    const qint64 wallMs = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    int lowOffset = 0;
    int highOffset = 0;
    bool first = true;
    qint64 earliest = 0;
    bool found = false;
    for (const qint64 shift : {-dayMs, qint64(0), dayMs}) {
        const int offset = instantIn(zoneOf, wallMs + shift).offsetFromUtc();
        lowOffset = first ? offset : std::min(lowOffset, offset);
        highOffset = first ? offset : std::max(highOffset, offset);
        first = false;
        const qint64 candidate = wallMs - offset * qint64(1000);
        if (wallMsAt(zoneOf, candidate) == wallMs && (!found || candidate < earliest)) {
            earliest = candidate;
            found = true;
        }
    }
    if (found)
        return instantIn(zoneOf, earliest);

    // In a gap: the wall clock shows an earlier time at `before` and a later one
    // at `after`; find the first whole minute past the gap between them.
    qint64 before = wallMs - highOffset * qint64(1000);
    qint64 after = wallMs - lowOffset * qint64(1000);
    while (after - before > minuteMs) {
        const qint64 middle = before + (after - before) / (2 * minuteMs) * minuteMs;
        if (wallMsAt(zoneOf, middle) > wallMs)
            after = middle;
        else
            before = middle;
    }
    return instantIn(zoneOf, after);
}

MinuteClock::MinuteClock(const QDateTime &lastHandled)
{
    if (lastHandled.isValid()) {
        m_last = wallOf(lastHandled);
        m_lastInstant = lastHandled.toMSecsSinceEpoch();
        m_hasInstant = true;
    }
}

QList<WallMinute> MinuteClock::tick(const QDateTime &now)
{
    QList<WallMinute> minutes;
    if (!now.isValid())
        return minutes;
    const QDateTime current = minuteStart(now);
    // The clock was set back: the minutes handled belong to a time that is no
    // more, and the new time starts with its current minute.
    const qint64 instant = now.toMSecsSinceEpoch();
    if (m_hasInstant && instant < m_lastInstant)
        m_last = QDateTime();
    // Real minutes before the previous tick's were walked by it.
    int first = windowMinutes - 1;
    if (m_hasInstant && m_last.isValid())
        first = int(std::clamp<qint64>(minuteStart(instantIn(now, m_lastInstant)).secsTo(current) / 60, 0, first));
    m_lastInstant = instant;
    m_hasInstant = true;

    // Minutes shown before the window are dropped, whether handled or missed.
    QDateTime done = wallOf(current.addSecs(-60 * windowMinutes));
    if (!m_last.isValid())
        done = wallOf(current.addSecs(-60));
    else if (m_last > done)
        done = m_last;

    // Walk the real minutes of the window; each handles the wall-clock minutes
    // from the last one handled up to the one it shows. Those are one minute
    // normally, none when the clock went back, and the gap when it went forward.
    for (int back = first; back >= 0; --back) {
        const QDateTime at = current.addSecs(-60 * back);
        const QDateTime shown = wallOf(at);
        for (QDateTime wall = done.addSecs(60); wall <= shown; wall = wall.addSecs(60))
            minutes.append({wall.date(), wall.time().hour(), wall.time().minute(), at});
        if (shown > done)
            done = shown;
    }
    m_last = done;
    return minutes;
}

int MinuteClock::msecsToNextTick(const QDateTime &now)
{
    if (!now.isValid())
        return int(minuteMs);
    const QTime time = now.time();
    return int(minuteMs) - (time.second() * 1000 + time.msec()) + tickLagMs;
}
