#include "core/oracle/readbeforerun.h"

#include "core/exec/alertprogram.h"
#include "core/exec/runqueue.h"
#include "core/oracle/datafilerefresher.h"
#include "core/schedule/scheduletimer.h"
#include "core/settings/settings.h"

ReadBeforeRun::ReadBeforeRun(RunQueue &queue, AlertProgram &alerts, const Settings &settings,
                             DatafileRefresher &refresher, QObject *parent)
    : QObject(parent), m_queue(queue), m_alerts(alerts), m_settings(settings), m_refresher(refresher)
{
    connect(&m_refresher, &DatafileRefresher::refreshed, this, &ReadBeforeRun::refreshed);
}

void ReadBeforeRun::attach(ScheduleTimer &timer)
{
    timer.setTakeDue([this](int tasklistid, int databaseid, const QList<TTaskRec> &known) {
        return takeDue(tasklistid, databaseid, known);
    });
}

int ReadBeforeRun::waitingCount() const
{
    int count = 0;
    for (const QList<Waiting> &tasklists : m_waiting)
        count += int(tasklists.size());
    return count;
}

bool ReadBeforeRun::takeDue(int tasklistid, int databaseid, const QList<TTaskRec> &known)
{
    QList<Waiting> &waiting = m_waiting[databaseid];
    if (std::none_of(waiting.cbegin(), waiting.cend(),
                     [tasklistid](const Waiting &w) { return w.tasklistid == tasklistid; }))
        waiting << Waiting{tasklistid, known};
    // A read already under way (Refresh Datafiles) serves this run too.
    if (!m_refresher.isReading(databaseid)) {
        DatafileRefresher::Request request;
        request.databaseid = databaseid;
        m_refresher.refresh(request);
    }
    return true;
}

void ReadBeforeRun::refreshed(const DatabaseRefresh &result)
{
    const QList<Waiting> tasklists = m_waiting.take(result.databaseid);
    if (tasklists.isEmpty())
        return;
    if (!result.succeeded())
        m_alerts.startForDatabase(m_settings.values().alertprogram, result.database, result.text());
    for (const Waiting &waiting : tasklists) {
        QList<TTaskRec> tasks;
        if (const auto read = result.tasksToRun.constFind(waiting.tasklistid); read != result.tasksToRun.cend()) {
            for (const TaskRow &task : *read)
                tasks << taskRec(task);
        } else {
            tasks = waiting.known;
        }
        int queued = 0;
        // The same order as a run of the whole tasklist.
        for (const TTaskRec &task : std::as_const(tasks)) {
            if (m_queue.enqueue(task, RunSource::Schedule))
                ++queued;
        }
        emit tasklistRead(waiting.tasklistid, result, queued);
    }
}
