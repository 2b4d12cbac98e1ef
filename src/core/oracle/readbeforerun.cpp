#include "core/oracle/readbeforerun.h"

#include "core/common/errors.h"
#include "core/exec/alertprogram.h"
#include "core/exec/runqueue.h"
#include "core/oracle/datafilerefresher.h"
#include "core/schedule/scheduletimer.h"
#include "core/settings/settings.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"

ReadBeforeRun::ReadBeforeRun(const Store &store, RunQueue &queue, AlertProgram &alerts, const Settings &settings,
                             DatafileRefresher &refresher, QObject *parent)
    : QObject(parent), m_store(store), m_queue(queue), m_alerts(alerts), m_settings(settings), m_refresher(refresher)
{
    connect(&m_refresher, &DatafileRefresher::refreshed, this, &ReadBeforeRun::refreshed);
}

void ReadBeforeRun::attach(ScheduleTimer &timer)
{
    timer.setTakeDue([this](int tasklistid) { return takeDue(tasklistid); });
}

int ReadBeforeRun::waitingCount() const
{
    int count = 0;
    for (const QList<int> &tasklists : m_waiting)
        count += int(tasklists.size());
    return count;
}

bool ReadBeforeRun::isWaiting(int tasklistid) const
{
    return std::any_of(m_waiting.cbegin(), m_waiting.cend(),
                       [tasklistid](const QList<int> &tasklists) { return tasklists.contains(tasklistid); });
}

bool ReadBeforeRun::takeDue(int tasklistid)
{
    int databaseid = 0;
    try {
        databaseid = tasklistDatabaseId(m_store, tasklistid);
    } catch (const KestrixError &) {
        // The scheduler meets the same store and says so.
        return false;
    }
    if (databaseid == 0)
        return false;
    QList<int> &waiting = m_waiting[databaseid];
    if (!waiting.contains(tasklistid))
        waiting << tasklistid;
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
    const QList<int> tasklists = m_waiting.take(result.databaseid);
    if (tasklists.isEmpty())
        return;
    if (!result.succeeded())
        m_alerts.startForDatabase(m_settings.values().alertprogram, result.database, result.text());
    for (const int tasklistid : tasklists) {
        int queued = 0;
        try {
            // The same order as a run of the whole tasklist.
            for (const TaskRow &task : loadTasksToRun(m_store, tasklistid)) {
                if (m_queue.enqueue(taskRec(task)))
                    ++queued;
            }
        } catch (const KestrixError &error) {
            emit queueFailed(tasklistid, error.message());
            continue;
        }
        emit tasklistRead(tasklistid, result, queued);
    }
}
