#include "core/exec/remoteruns.h"

#include "core/common/clock.h"
#include "core/common/errors.h"
#include "core/store/store.h"
#include "core/store/tasks.h"

#include <QSet>
#include <QTimer>

#include <algorithm>
#include <utility>

RemoteRuns::RemoteRuns(const Store &store, QObject *parent) : QObject(parent), m_store(store), m_timer(new QTimer(this))
{
    m_timer->setInterval(PollEveryMs);
    connect(m_timer, &QTimer::timeout, this, &RemoteRuns::poll);
}

void RemoteRuns::request(const QList<TTaskRec> &tasks, const QString &host)
{
    QList<std::pair<int, int>> keys;
    for (const TTaskRec &task : tasks)
        keys.append({task.taskid, task.tasklistid});
    const QList<qint64> ids = requestRuns(m_store, keys, host, Clock::current().toMSecsSinceEpoch());
    for (int i = 0; i < ids.size() && i < tasks.size(); ++i)
        m_tasks.insert(ids.at(i), tasks.at(i));
    read();
}

bool RemoteRuns::canRemove(int row) const
{
    const RemoteRun &run = m_rows.at(row);
    return run.stale || run.request.state == RunRequestState::Waiting;
}

void RemoteRuns::remove(int row)
{
    const qint64 id = m_rows.at(row).request.id;
    removeRunRequest(m_store, id);
    m_tasks.remove(id);
    m_rows.removeAt(row);
    emit changed();
}

void RemoteRuns::start()
{
    poll();
    m_timer->start();
}

void RemoteRuns::stop()
{
    m_timer->stop();
}

void RemoteRuns::poll()
{
    if (!m_store.isOpen())
        return;
    try {
        read();
        if (std::exchange(m_failing, false))
            emit answersAgain();
    } catch (const KestrixError &error) {
        if (!m_failing)
            emit pollFailed(QStringLiteral("The runs asked of other hosts could not be read: ") + error.message());
        m_failing = true;
    }
}

void RemoteRuns::read()
{
    const QList<RunRequest> requests = loadRunRequests(m_store);
    const QHash<QString, qint64> alive = loadServicesAlive(m_store);
    // The store's clock wrote the signs of life: read against another, a
    // service would look gone, or alive, by the skew of the two.
    const qint64 now = requests.isEmpty() ? 0 : m_store.clockMs();
    QSet<qint64> before;
    for (const RemoteRun &run : std::as_const(m_rows))
        before.insert(run.request.id);

    QList<RemoteRun> rows;
    QList<std::pair<int, int>> ended;
    for (const RunRequest &request : requests) {
        if (request.state == RunRequestState::Ended) {
            // Whichever window sees the end first removes the request; the
            // log stays in the store. One that may not is told of it once.
            if (m_store.isReadOnly()) {
                if (m_ended.contains(request.id))
                    continue;
                m_ended.insert(request.id);
            } else {
                removeRunRequest(m_store, request.id);
            }
            m_tasks.remove(request.id);
            ended.append({request.taskid, request.tasklistid});
            before.remove(request.id);
            continue;
        }
        RemoteRun run;
        run.request = request;
        auto task = m_tasks.constFind(request.id);
        if (task == m_tasks.cend()) {
            const std::optional<TaskRow> row = findTask(m_store, request.taskid, request.tasklistid);
            TTaskRec rec = row ? taskRec(*row) : TTaskRec{};
            rec.taskid = request.taskid;
            rec.tasklistid = request.tasklistid;
            task = m_tasks.insert(request.id, rec);
        }
        run.task = *task;
        // The last sign of the host's service, or the request itself when it
        // came after it: a request is given five minutes to be seen. A sign
        // dated ahead of now beyond the clocks' skew is none.
        const qint64 seen = alive.value(request.host, 0);
        const qint64 lastSign = std::max(seen - now > ClockSkewAllowedMs ? 0 : seen, request.requestedAtMs);
        run.silentMs = std::max<qint64>(0, now - lastSign);
        run.stale = run.silentMs >= ServiceGoneAfterMs;
        before.remove(request.id);
        rows << run;
    }
    // Requests gone meanwhile ended (or were taken back) in another window.
    for (const RemoteRun &run : std::as_const(m_rows)) {
        if (before.contains(run.request.id)) {
            ended.append({run.request.taskid, run.request.tasklistid});
            m_tasks.remove(run.request.id);
        }
    }
    m_rows = rows;
    emit changed();
    for (const auto &[taskid, tasklistid] : ended)
        emit logsChanged(taskid, tasklistid);
}

QString RemoteRuns::statusText(const RemoteRun &run)
{
    if (run.stale)
        return QStringLiteral("no service on %1 for %2 minutes").arg(run.request.host).arg(run.silentMs / 60000);
    // Claimed but not started is still waiting, now in the service's queue.
    return run.request.state == RunRequestState::Running ? QStringLiteral("running on %1").arg(run.request.host)
                                                         : QStringLiteral("waiting on %1").arg(run.request.host);
}

QString RemoteRuns::percentText(const RemoteRun &run)
{
    return run.request.state == RunRequestState::Running ? QString::number(run.request.progress) + QLatin1Char('%')
                                                         : QString();
}
