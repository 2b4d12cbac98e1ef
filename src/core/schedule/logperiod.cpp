#include "core/schedule/logperiod.h"

#include <QTimeZone>

Schedule logFileSchedule(bool enablelog, bool logeveryhour, bool logeveryday, int logfilehour, int logfileminute)
{
    if (!enablelog)
        return Schedule();
    if (logeveryday)
        return Schedule::daily(logfilehour, 0);
    if (logeveryhour)
        return Schedule::hourly(logfileminute);
    return Schedule();
}

LogPeriod logPeriod(const Schedule &schedule, const QDateTime &due)
{
    if (!schedule.isScheduled() || !due.isValid())
        return LogPeriod();
    const QDateTime end = due.addMSecs(-(due.time().second() * 1000 + due.time().msec()));
    // Step back through the schedule's wall-clock minutes before the one due now,
    // as zone-free values. Minutes that the clock skipped share this file's
    // moment and are passed over. Counting back from the due minute itself (not
    // from the moment) keeps a file handled in the second pass of a repeated hour
    // from starting at the first pass of that same minute, which never ran.
    const QDateTime wall(end.date(), QTime(end.time().hour(), end.time().minute()), Qt::UTC);
    const bool hourly = schedule.kind() == Schedule::Kind::Hourly;
    QDateTime minute(wall.date(), QTime(hourly ? wall.time().hour() : schedule.hour(), schedule.minute()), Qt::UTC);
    for (int step = 0; step < 50; ++step) { // enough to cross any gap of the clock
        if (minute < wall) {
            const QDateTime start =
                wallMinuteStart(minute.date(), minute.time().hour(), minute.time().minute(), end);
            if (start < end)
                return LogPeriod{start, end};
        }
        minute = hourly ? minute.addSecs(-3600) : minute.addDays(-1);
    }
    return LogPeriod();
}

namespace {
QDateTime wallOf(const QDateTime &time)
{
    return QDateTime(time.date(), time.time(), Qt::UTC);
}
} // namespace

LogPeriod storedTimeRange(const LogPeriod &period)
{
    if (!period.start.isValid() || !period.end.isValid())
        return LogPeriod();
    LogPeriod range{wallOf(period.start), wallOf(period.end)};
    // The wall clock only runs backwards where the offset drops.
    const QTimeZone zone = period.start.timeZone();
    for (const QTimeZone::OffsetData &change : zone.transitions(period.start, period.end)) {
        if (change.atUtc <= period.start || change.atUtc >= period.end)
            continue;
        const QDateTime after = wallOf(change.atUtc.toTimeZone(zone));
        if (after < range.start)
            range.start = after;
    }
    return range;
}

LogFileKind logFileKind(int logfiletype)
{
    switch (logfiletype) {
    case 1: return LogFileKind::Text;
    case 2: return LogFileKind::HtmlPage;
    default: return LogFileKind::HtmlBlocks;
    }
}

QString logFileName(const QDateTime &due, int logfiletype)
{
    const QString extension =
        logFileKind(logfiletype) == LogFileKind::Text ? QStringLiteral(".txt") : QStringLiteral(".htm");
    return due.toString(QStringLiteral("MMddHHmm")) + extension;
}
