// The lines that tell how results waited while the store was away.
#include "core/outbox/outagetext.h"

namespace {
// "12 s", "10 min 12 s", "2 h 5 min": the two largest units.
QString spanText(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60);
}
} // namespace

QString resultsText(int count)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("result") : QStringLiteral("results"));
}

QString reachableAgainText(qint64 awayMs, int delivered, int schedulesQueued)
{
    return QStringLiteral("store reachable again after %1; %2 delivered, %3 %4 queued")
        .arg(spanText(awayMs), resultsText(delivered))
        .arg(schedulesQueued)
        .arg(schedulesQueued == 1 ? QStringLiteral("schedule") : QStringLiteral("schedules"));
}
