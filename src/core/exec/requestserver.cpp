#include "core/exec/requestserver.h"

#include "core/common/clock.h"
#include "core/common/errors.h"
#include "core/common/texttrim.h"
#include "core/exec/runqueue.h"
#include "core/store/runrequests.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"

#include <QTimer>
#include <QUuid>

RunRequestServer::RunRequestServer(Store &store, RunQueue &queue, const QString &host, QObject *parent)
    : QObject(parent), m_store(store), m_queue(queue), m_host(host),
      m_owner(QUuid::createUuid().toString(QUuid::WithoutBraces)), m_timer(new QTimer(this))
{
    m_timer->setInterval(PollEveryMs);
    connect(m_timer, &QTimer::timeout, this, &RunRequestServer::poll);
    connect(&m_queue, &RunQueue::rowChanged, this, &RunRequestServer::rowChanged);
    connect(&m_queue, &RunQueue::runEnded, this, &RunRequestServer::runEnded);
}

qint64 RunRequestServer::nowMs() const
{
    return Clock::current().toMSecsSinceEpoch();
}

void RunRequestServer::start()
{
    poll();
    m_timer->start();
}

void RunRequestServer::stop()
{
    m_timer->stop();
    QList<qint64> notStarted;
    for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it) {
        const int row = m_queue.FindRunningTask(it.key().first, it.key().second);
        if (row < 0 || !m_queue.isDispatched(row))
            notStarted << it.value();
    }
    try {
        returnRunRequests(m_store, notStarted);
    } catch (const KestrixError &error) {
        emit note(QStringLiteral("the runs asked for could not be handed back: ") + error.message());
    }
}

int RunRequestServer::openCount() const
{
    int count = 0;
    for (const QList<qint64> &ids : m_requests)
        count += int(ids.size());
    return count;
}

void RunRequestServer::poll()
{
    try {
        // Results waiting in the outbox are told at once, for the windows of other hosts.
        const OutboxWaiting waiting = m_queue.waiting();
        const std::optional<qint64> since =
            waiting.count > 0 ? std::optional<qint64>(waiting.since.toMSecsSinceEpoch()) : std::nullopt;
        if (!m_aliveMarked.isValid() || m_aliveMarked.elapsed() >= ServiceAliveRenewMs || since != m_waitingMarked) {
            markServiceAlive(m_store, m_host, m_owner, nowMs(), since);
            m_aliveMarked.start();
            m_waitingMarked = since;
        }
        const QList<RunRequest> claimed = claimRunRequests(m_store, m_host, m_owner, nowMs());
        m_failing = false;
        for (const RunRequest &request : claimed) {
            const std::optional<TaskRow> task = findTask(m_store, request.taskid, request.tasklistid);
            if (!task) {
                endRunRequest(m_store, request.id, 0, QStringLiteral("the task is no longer in the store"), nowMs());
                continue;
            }
            // Whoever may write a request names the host; the tasklist says
            // where the datafile is. A request of another host's task would
            // have this host read a file of that host's choosing.
            if (const QString refused = refusal(*task); !refused.isEmpty()) {
                endRunRequest(m_store, request.id, 0, refused, nowMs());
                emit note(visibleControlCharacters(
                    QStringLiteral("a run of %1 asked for this host was refused: %2").arg(task->filename, refused)));
                continue;
            }
            const Key key{task->id, task->tasklistid};
            if (m_requests.value(key).contains(request.id))
                continue;
            m_requests[key] << request.id;
            emit note(QStringLiteral("run of %1 asked for in a window").arg(task->filename));
            // A finished row of the task is cleared first, so that the task runs again.
            if (!m_queue.enqueue(taskRec(*task))) {
                m_queue.dispatch();
                m_queue.enqueue(taskRec(*task));
            }
        }
        if (!claimed.isEmpty())
            m_queue.dispatch();
    } catch (const KestrixError &error) {
        if (!m_failing)
            emit note(QStringLiteral("the runs asked for could not be read: ") + error.message());
        m_failing = true;
    }
}

QString RunRequestServer::refusal(const TaskRow &task) const
{
    const std::optional<TasklistRow> tasklist = findTasklist(m_store, task.tasklistid);
    if (!tasklist)
        return QStringLiteral("the tasklist is no longer in the store");
    if (tasklistRunsOn(m_store, tasklist->host, m_host))
        return {};
    if (tasklist->host.isEmpty())
        return QStringLiteral("the tasklist \"%1\" names no host, and on a shared store a tasklist runs only on the "
                              "host it names")
            .arg(tasklist->name);
    return QStringLiteral("the tasklist \"%1\" belongs to host %2, not to %3; a service runs only its own host's "
                          "tasks")
        .arg(tasklist->name, tasklist->host, m_host);
}

void RunRequestServer::rowChanged(int row)
{
    const QueuedRun &run = m_queue.at(row);
    const auto requests = m_requests.constFind(Key{run.task.taskid, run.task.tasklistid});
    if (requests == m_requests.cend() || run.state != RunState::Running)
        return;
    for (const qint64 id : *requests) {
        QElapsedTimer &written = m_progressWritten[id];
        if (m_progress.value(id, -1) == run.progress || (written.isValid() && written.elapsed() < ProgressEveryMs))
            continue;
        try {
            setRunRequestProgress(m_store, id, run.progress, nowMs());
            m_progress.insert(id, run.progress);
            written.start();
        } catch (const KestrixError &) {
            // The next change tries again; the end is what counts.
        }
    }
}

void RunRequestServer::runEnded(const RunReport &report)
{
    const QList<qint64> requests = m_requests.take(Key{report.task.taskid, report.task.tasklistid});
    QString message;
    if (report.logWaiting)
        message = QStringLiteral("the log waits on host %1 for the store to take it").arg(m_host);
    else if (!report.logStored)
        message = report.message.isEmpty() ? QStringLiteral("the run stored no log") : report.message;
    for (const qint64 id : requests) {
        m_progressWritten.remove(id);
        m_progress.remove(id);
        try {
            endRunRequest(m_store, id, report.logStored ? report.logKey.id : 0, message, nowMs());
        } catch (const KestrixError &error) {
            emit note(QStringLiteral("the end of a run asked for could not be written: ") + error.message());
        }
    }
}
