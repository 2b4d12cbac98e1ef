#include "core/schedule/scheduler.h"

#include "core/common/errors.h"
#include "core/exec/runqueue.h"
#include "core/schedule/logfile.h"
#include "core/schedule/logperiod.h"
#include "core/schedule/schedulecode.h"
#include "core/settings/settings.h"
#include "core/store/claims.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"

#include <QUuid>

TasklistScheduler::TasklistScheduler(const Store &store, RunQueue &queue, Settings &settings)
    : m_store(store), m_queue(queue), m_settings(settings), m_owner(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_host(thisHostName())
{
}

void TasklistScheduler::begin(const QDateTime &startedAt)
{
    m_clock = MinuteClock(startedAt);
}

ScheduleTick TasklistScheduler::tick(const QDateTime &now)
{
    ScheduleTick result;
    const QList<WallMinute> minutes = m_clock.tick(now);
    if (minutes.isEmpty())
        return result;
    // A broken store must not keep the log file from being tried, nor the reverse.
    try {
        queueDue(minutes, result);
    } catch (const KestrixError &error) {
        result.errors << QStringLiteral("The scheduled tasklists could not be queued: ") + error.message();
    }
    writeLogFiles(minutes, result);
    return result;
}

void TasklistScheduler::queueDue(const QList<WallMinute> &minutes, ScheduleTick &result)
{
    QList<std::pair<int, Schedule>> scheduled;
    for (const ScheduledTasklist &row : loadScheduledTasklists(m_store, m_host)) {
        const Schedule schedule = parseScheduleTable(row.scheduletable);
        if (schedule.isScheduled())
            scheduled.append({row.id, schedule});
    }
    // Minute by minute, so that a late tick queues in the order the minutes came.
    for (const WallMinute &minute : minutes) {
        for (const auto &[tasklistid, schedule] : std::as_const(scheduled)) {
            if (!isDue(schedule, minute.hour, minute.minute))
                continue;
            const QString due =
                QDateTime(minute.date, QTime(minute.hour, minute.minute)).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
            if (!claimScheduledRun(m_store, tasklistid, due, m_owner, minute.at.toMSecsSinceEpoch())) {
                result.claimedElsewhere.append(tasklistid);
                continue;
            }
            result.tasklists.append(tasklistid);
            if (m_takeDue && m_takeDue(tasklistid))
                continue;
            // The same order as a run of the whole tasklist.
            for (const TaskRow &task : loadTasksToRun(m_store, tasklistid)) {
                if (m_queue.enqueue(taskRec(task)))
                    ++result.queuedTasks;
            }
        }
    }
}

void TasklistScheduler::writeLogFiles(const QList<WallMinute> &minutes, ScheduleTick &result)
{
    // Writing a file may set the folder to the default one, when the chosen
    // one is gone; that change is kept.
    SettingsValues settings = m_settings.values();
    const Schedule schedule = logFileSchedule(settings.enablelog, settings.logeveryhour, settings.logeveryday,
                                              settings.logfilehour, settings.logfileminute);
    for (const QDateTime &due : dueMoments(schedule, minutes)) {
        try {
            if (const std::optional<QString> path = GenerateLogFile(m_store, settings, due))
                result.logFiles.append(*path);
        } catch (const KestrixError &error) {
            result.errors.append(error.message());
        }
    }
    if (settings.logdir != m_settings.values().logdir)
        m_settings.change([&settings](SettingsValues &values) { values.logdir = settings.logdir; });
}
