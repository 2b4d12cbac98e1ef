#include "core/schedule/scheduler.h"

#include "core/common/errors.h"
#include "core/exec/runqueue.h"
#include "core/schedule/logfile.h"
#include "core/schedule/logperiod.h"
#include "core/settings/settings.h"
#include "core/store/claims.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"
#include "core/windows/windowrun.h"

#include <QUuid>

struct TasklistScheduler::Work {
    QDateTime now;
    QString host;
    QString owner;
    SettingsValues settings;
    QList<DueMinute> minutes;           // in: to do, oldest first; out: kept for the store
    QList<std::pair<int, Known>> known; // in: as last read; out: as read now
    bool wasFailing = false;
    bool windows = false; // a keeper runs the windows

    struct Queued {
        int tasklistid = 0;
        QString due;
        bool late = false;
        QList<TTaskRec> tasks;
        int databaseid = 0; // the database it follows, read before it is queued
        // Its schedule has a window: the keeper queues its checks.
        std::optional<WindowRequest> window;
    };
    QList<Queued> queued;
    QList<int> claimedElsewhere;
    bool read = false;    // the schedules were read
    bool failing = false; // the store failed this tick
    QStringList logFiles;
    QStringList notes;
    QStringList errors;
};

namespace {

// "10:47" on the day of now, "2026-12-13 10:47" on another.
QString dueText(const WallMinute &minute, const QDateTime &now)
{
    const QString time = QTime(minute.hour, minute.minute).toString(QStringLiteral("HH:mm"));
    return minute.date == now.date() ? time : minute.date.toString(Qt::ISODate) + QLatin1Char(' ') + time;
}

// What the journal says of a store that failed.
QString failureText(const StoreError &error)
{
    if (dynamic_cast<const StoreUnreachableError *>(&error))
        return QStringLiteral("the store is unreachable");
    QString text = error.message();
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace

TasklistScheduler::TasklistScheduler(const Store &store, RunQueue &queue, Settings &settings)
    : m_store(store), m_queue(queue), m_settings(settings), m_owner(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_host(thisHostName())
{
}

void TasklistScheduler::begin(const QDateTime &startedAt)
{
    m_clock = MinuteClock(startedAt);
    m_waiting.clear();
}

ScheduleTick TasklistScheduler::tick(const QDateTime &now)
{
    const std::shared_ptr<Work> work = prepare(now);
    if (!work)
        return {};
    doStoreWork(*work, m_store);
    return finish(*work);
}

void TasklistScheduler::advance(const QDateTime &now)
{
    for (const WallMinute &minute : m_clock.tick(now))
        m_waiting.append(DueMinute{minute, {}, false, true});
}

std::shared_ptr<TasklistScheduler::Work> TasklistScheduler::prepare(const QDateTime &now)
{
    advance(now);
    if (m_waiting.isEmpty())
        return nullptr;
    auto work = std::make_shared<Work>();
    work->now = now;
    work->host = m_host;
    work->owner = m_owner;
    work->settings = m_settings.values();
    work->minutes.swap(m_waiting);
    work->known = m_known;
    work->wasFailing = m_failing;
    work->windows = m_windows != nullptr;
    return work;
}

void TasklistScheduler::doStoreWork(Work &work, const Store &store)
{
    QList<std::pair<int, Known>> scheduled;
    std::optional<QString> failure;
    try {
        for (const ScheduledTasklist &row : loadScheduledTasklists(store, work.host)) {
            const Schedule schedule = parseScheduleTable(row.scheduletable);
            if (schedule.isScheduled())
                scheduled.append({row.id, Known{row.name, schedule, row.window}});
        }
        work.known = scheduled;
        work.read = true;
    } catch (const StoreError &error) {
        failure = failureText(error);
    }

    // Log files: once for each minute, on the tick that first handles it.
    QList<WallMinute> fresh;
    for (const DueMinute &due : std::as_const(work.minutes)) {
        if (due.fresh)
            fresh.append(due.minute);
    }

    // Minute by minute, so that a late tick queues in the order the minutes
    // came, and the minutes kept for the store before the new ones.
    QList<DueMinute> kept;
    for (DueMinute &due : work.minutes) {
        const WallMinute &minute = due.minute;
        const bool missed = minute.at.msecsTo(work.now) > KeptForMs;
        if (!failure && !missed) {
            for (const auto &[tasklistid, known] : std::as_const(scheduled)) {
                if (!isDueOn(known.schedule, known.window, minute) || due.done.contains(tasklistid))
                    continue;
                const QString dueMinute = QDateTime(minute.date, QTime(minute.hour, minute.minute))
                                              .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
                try {
                    // Dated by the minute, not by now: a scheduler that queues it
                    // late still meets the claim of one that queued it in time.
                    if (!claimScheduledRun(store, tasklistid, dueMinute, work.owner, minute.at.toMSecsSinceEpoch())) {
                        work.claimedElsewhere.append(tasklistid);
                        due.done.insert(tasklistid);
                        continue;
                    }
                    Work::Queued queued{
                        tasklistid, dueText(minute, work.now), due.failed, {}, tasklistDatabaseId(store, tasklistid),
                        {}};
                    if (work.windows && known.window.hasWindow()) {
                        // Its checks are read in order of need as its window opens.
                        const QDateTime end =
                            windowEnd(minute.date, minute.hour, minute.minute, known.window.minutes, minute.at);
                        if (end <= work.now) {
                            work.notes << QStringLiteral("tasklist \"%1\" due at %2 was not run: its window had "
                                                         "closed when the store took it")
                                              .arg(known.name, dueText(minute, work.now));
                            due.done.insert(tasklistid);
                            continue;
                        }
                        queued.window = WindowRequest{tasklistid, known.name, end, known.window.stopAtEnd};
                    } else {
                        // The same order as a run of the whole tasklist.
                        for (const TaskRow &task : loadTasksToRun(store, tasklistid))
                            queued.tasks.append(taskRec(task));
                    }
                    work.queued.append(queued);
                    due.done.insert(tasklistid);
                } catch (const StoreError &error) {
                    // Claimed again by the same owner when tried again.
                    failure = failureText(error);
                    break;
                }
            }
            if (!failure)
                continue;
        }
        // Named by the schedules as last read: the store may not tell them now.
        const QList<std::pair<int, Known>> &names = work.read ? scheduled : work.known;
        for (const auto &[tasklistid, known] : names) {
            if (!isDueOn(known.schedule, known.window, minute) || due.done.contains(tasklistid))
                continue;
            if (missed)
                work.errors << QStringLiteral("tasklist \"%1\" due at %2 was not run: the store did not take it "
                                              "within a day")
                                   .arg(known.name, dueText(minute, work.now));
            else if (!due.failed)
                work.errors << QStringLiteral("tasklist \"%1\" due at %2 could not be queued: %3; will queue it "
                                              "when it is back")
                                   .arg(known.name, dueText(minute, work.now), *failure);
        }
        if (missed)
            continue;
        due.failed = true;
        due.fresh = false;
        kept.append(due);
    }
    if (failure && !work.read && !work.wasFailing && work.known.isEmpty())
        work.errors.prepend(QStringLiteral("The scheduled tasklists could not be read: %1; the minutes due are "
                                           "queued when it is back")
                                .arg(*failure));
    work.failing = failure.has_value();

    work.minutes = kept;
    const Schedule logSchedule =
        logFileSchedule(work.settings.enablelog, work.settings.logeveryhour, work.settings.logeveryday,
                        work.settings.logfilehour, work.settings.logfileminute);
    for (const QDateTime &due : dueMoments(logSchedule, fresh)) {
        try {
            // Writing a file may set the folder to the default one, when the
            // chosen one is gone; that change is kept.
            if (const std::optional<QString> path = GenerateLogFile(store, work.settings, due))
                work.logFiles.append(*path);
        } catch (const KestrixError &error) {
            work.errors.append(error.message());
        }
    }
}

ScheduleTick TasklistScheduler::finish(Work &work)
{
    ScheduleTick result;
    for (const Work::Queued &queued : std::as_const(work.queued)) {
        result.tasklists.append(queued.tasklistid);
        if (queued.window && m_windows) {
            result.windows.insert(queued.tasklistid, queued.window->end);
            m_windows->open(*queued.window);
            continue;
        }
        if (queued.databaseid != 0 && m_takeDue && m_takeDue(queued.tasklistid, queued.databaseid, queued.tasks)) {
            result.readFirst.append(queued.tasklistid);
            continue;
        }
        for (const TTaskRec &task : queued.tasks) {
            if (m_queue.enqueue(task))
                ++result.queuedTasks;
        }
    }
    for (const auto &[tasklistid, known] : std::as_const(work.known))
        result.names.insert(tasklistid, known.name);
    for (const Work::Queued &queued : std::as_const(work.queued)) {
        if (!queued.late)
            continue;
        result.queuedLate.append(queued.tasklistid);
        result.notes << QStringLiteral("tasklist \"%1\" due at %2 is queued now that the store takes it")
                            .arg(result.names.value(queued.tasklistid), queued.due);
    }
    result.notes << work.notes;
    result.claimedElsewhere = work.claimedElsewhere;
    result.logFiles = work.logFiles;
    result.errors = work.errors;
    if (work.read)
        m_known = work.known;
    m_failing = work.failing;
    // Minutes that came while the work was under way follow the ones it kept.
    m_waiting = work.minutes + m_waiting;
    if (work.settings.logdir != m_settings.values().logdir)
        m_settings.change([&work](SettingsValues &values) { values.logdir = work.settings.logdir; });
    return result;
}
