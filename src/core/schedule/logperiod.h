#pragma once

#include "core/schedule/schedulecode.h"

#include <QDateTime>
#include <QString>

// When the periodic log file is due, as a schedule: every hour at
// `logfileminute`, or every day at `logfilehour`:00. Not scheduled when
// `enablelog` is off, when neither period is chosen, or when the hour or minute
// is out of range. Should both periods be set, the day wins, as the settings
// store keeps only one of them.
// A handled minute is a due moment when isDue() holds for it; dueMoments()
// gives one moment per file when the clock skipped several due minutes.
Schedule logFileSchedule(bool enablelog, bool logeveryhour, bool logeveryday, int logfilehour, int logfileminute);

// The logs a file holds are those stored (whose end time lies) in [start, end).
struct LogPeriod {
    QDateTime start;
    QDateTime end;
};

// The period of the file due at `due` (a moment from dueMoments(), cut to its
// whole minute so that a late tick changes nothing): from the moment at which
// the schedule's previous due minute was handled up to this one. Consecutive
// files thus tile time, across midnight and daylight saving alike. Both bounds
// are invalid when the schedule is not scheduled.
LogPeriod logPeriod(const Schedule &schedule, const QDateTime &due);

// The end times, as the store keeps them, that the file of a period holds:
// [start, end) as zone-free wall-clock times. The store keeps local times
// without their offset, so when the clock went back within the period the start
// reaches back over the repeated times: a log stored in those may come in two
// files, but none is left out.
LogPeriod storedTimeRange(const LogPeriod &period);

// `logfiletype`: 1 is text; 2 is HTML with the page's opening and closing lines;
// any other value (only a hand-edited setting gives one) is HTML blocks alone.
enum class LogFileKind { Text, HtmlPage, HtmlBlocks };
LogFileKind logFileKind(int logfiletype);

// "MMDDhhmm" of the due moment with ".txt" for text and ".htm" otherwise.
QString logFileName(const QDateTime &due, int logfiletype);
