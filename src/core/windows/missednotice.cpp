#include "core/windows/missednotice.h"

#include "core/common/datetimetext.h"
#include "core/store/tasklists.h"
#include "core/windows/coverage.h"

namespace {

// A stored time, or a due minute as claims and missed runs name it.
QDateTime storedMoment(const QString &text)
{
    if (text.size() == 16)
        return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
    return fromStoreTime(text);
}

QString minuteText(const QDate &date, int hour, int minute)
{
    return QDateTime(date, QTime(hour, minute)).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

QStringList dueMinutesBetween(const Schedule &schedule, const ScheduleWindow &window, const QDateTime &after,
                              const QDateTime &until)
{
    QStringList due;
    if (!schedule.isScheduled() || !after.isValid() || !until.isValid() || after >= until)
        return due;
    for (QDate day = after.date(); day <= until.date(); day = day.addDays(1)) {
        if (!window.runsOn(day))
            continue;
        for (int hour = 0; hour < 24; ++hour) {
            if (!isDue(schedule, hour, schedule.minute()))
                continue;
            const QDateTime at = wallMinuteStart(day, hour, schedule.minute(), until);
            if (at.isValid() && at > after && at <= until)
                due << minuteText(day, hour, schedule.minute());
        }
    }
    return due;
}

QList<NoticedMissedRuns> noticeMissedRuns(const Store &store, const QString &host, const QDateTime &startedAt)
{
    QList<NoticedMissedRuns> noticed;
    const QDateTime earliest = startedAt.addDays(-MissedLookbackDays);
    for (const ScheduledTasklist &tasklist : loadScheduledTasklists(store, host)) {
        const Schedule schedule = parseScheduleTable(tasklist.scheduletable);
        if (!schedule.isScheduled())
            continue;
        // Stored times sort as text; without a time set or a run, nothing tells since when.
        const QString latest = latestRunOf(store, tasklist.id);
        const QString since = std::max(latest, tasklist.schedulesince);
        if (since.isEmpty())
            continue;
        const QDateTime after = std::max(storedMoment(since), earliest);
        const QStringList due = dueMinutesBetween(schedule, tasklist.window, after, startedAt);
        if (due.isEmpty())
            continue;
        const QStringList added = recordMissedRuns(store, tasklist.id, due, host, startedAt.toMSecsSinceEpoch());
        if (added.isEmpty())
            continue;
        NoticedMissedRuns runs;
        runs.tasklistid = tasklist.id;
        runs.name = tasklist.name;
        runs.missed = MissedRuns{int(added.size()), added.last()};
        runs.text = missedRunsText(tasklist.name, runs.missed);
        noticed << runs;
    }
    return noticed;
}
