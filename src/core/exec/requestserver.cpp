#include "core/exec/requestserver.h"

#include "core/common/clock.h"
#include "core/common/errors.h"
#include "core/common/texttrim.h"
#include "core/exec/runqueue.h"
#include "core/store/runrequests.h"
#include "core/store/store.h"
#include "core/store/storethread.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"

#include <QTimer>
#include <QUuid>

#include <utility>

RunRequestServer::RunRequestServer(Store &store, RunQueue &queue, const QString &host, QObject *parent)
    : QObject(parent), m_store(store), m_queue(queue), m_host(host),
      m_owner(QUuid::createUuid().toString(QUuid::WithoutBraces)), m_timer(new QTimer(this))
{
    m_mark.host = host;
    m_mark.owner = m_owner;
    m_mark.machine = thisHostName();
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
    m_stopped = true;
    QList<qint64> notStarted;
    for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it) {
        const int row = m_queue.FindRunningTask(it.key().first, it.key().second);
        if (row < 0 || !m_queue.isDispatched(row))
            notStarted << it.value();
    }
    const ServiceMark mark = m_mark;
    onStore(
        [notStarted, mark](const Store &store) {
            returnRunRequests(store, notStarted);
            // The next service of this host may start at once; otherwise its mark lapses by itself.
            markServiceStopped(store, mark);
        },
        [this](const QString &failure) {
            if (!failure.isEmpty())
                emit note(QStringLiteral("the runs asked for could not be handed back: ") + failure);
        });
}

int RunRequestServer::openCount() const
{
    int count = 0;
    for (const QList<qint64> &ids : m_requests)
        count += int(ids.size());
    return count;
}

void RunRequestServer::onStore(std::function<void(const Store &)> work, std::function<void(const QString &)> done)
{
    if (m_thread) {
        m_thread->post(std::move(work), std::move(done));
        return;
    }
    QString failure;
    try {
        work(m_store);
    } catch (const KestrixError &error) {
        failure = error.message();
    }
    if (done)
        done(failure);
}

namespace {
// Why the task is not run on host; empty when it is.
QString refusal(const Store &store, const TaskRow &task, const QString &host)
{
    const std::optional<TasklistRow> tasklist = findTasklist(store, task.tasklistid);
    if (!tasklist)
        return QStringLiteral("the tasklist is no longer in the store");
    if (tasklistRunsOn(store, tasklist->host, host))
        return {};
    if (tasklist->host.isEmpty())
        return QStringLiteral("the tasklist \"%1\" names no host, and on a shared store a tasklist runs only on the "
                              "host it names")
            .arg(tasklist->name);
    return QStringLiteral("the tasklist \"%1\" belongs to host %2, not to %3; a service runs only its own host's "
                          "tasks")
        .arg(tasklist->name, tasklist->host, host);
}
} // namespace

struct RunRequestServer::Poll {
    QString host;
    QString owner;
    qint64 nowMs = 0;
    bool markAlive = false;
    ServiceMark mark;                  // this service's, its start time set by the first mark
    std::optional<ServiceMark> other; // another service found alive in this host's row
    std::optional<qint64> waitingSince; // results wait in the outbox, the oldest ended then
    QList<std::pair<RunRequest, TaskRow>> toRun; // claimed, and to be run here
    QStringList notes;
};

void RunRequestServer::readRequests(Poll &poll, const Store &store)
{
    if (poll.markAlive)
        poll.other = markServiceAlive(store, poll.mark, poll.nowMs, poll.waitingSince);
    for (const RunRequest &request : claimRunRequests(store, poll.host, poll.owner, poll.nowMs)) {
        const std::optional<TaskRow> task = findTask(store, request.taskid, request.tasklistid);
        if (!task) {
            endRunRequest(store, request.id, 0, QStringLiteral("the task is no longer in the store"), poll.nowMs);
            continue;
        }
        // Whoever may write a request names the host; the tasklist says
        // where the datafile is. A request of another host's task would
        // have this host read a file of that host's choosing.
        if (const QString refused = refusal(store, *task, poll.host); !refused.isEmpty()) {
            endRunRequest(store, request.id, 0, refused, poll.nowMs);
            poll.notes << visibleControlCharacters(
                QStringLiteral("a run of %1 asked for this host was refused: %2").arg(task->filename, refused));
            continue;
        }
        poll.toRun.append({request, *task});
    }
}

void RunRequestServer::poll()
{
    if (m_polling || m_stopped)
        return;
    auto poll = std::make_shared<Poll>();
    poll->host = m_host;
    poll->owner = m_owner;
    poll->nowMs = nowMs();
    // Results waiting in the outbox are told at once, for the windows of other hosts.
    const OutboxWaiting waiting = m_queue.waiting();
    poll->waitingSince =
        waiting.count > 0 ? std::optional<qint64>(waiting.since.toMSecsSinceEpoch()) : std::nullopt;
    poll->markAlive = !m_aliveMarked.isValid() || m_aliveMarked.elapsed() >= ServiceAliveRenewMs
                      || poll->waitingSince != m_waitingMarked;
    poll->mark = m_mark;
    m_polling = m_thread != nullptr;
    onStore([poll](const Store &store) { readRequests(*poll, store); },
            [this, poll](const QString &failure) {
                m_polling = false;
                pollRead(*poll, failure);
            });
}

void RunRequestServer::pollRead(const Poll &poll, const QString &failure)
{
    for (const QString &line : poll.notes)
        emit note(line);
    if (!failure.isEmpty()) {
        if (!m_failing)
            emit note(QStringLiteral("the runs asked for could not be read: ") + failure);
        m_failing = true;
    } else {
        m_failing = false;
        if (poll.markAlive) {
            m_aliveMarked.start();
            m_mark = poll.mark;
            m_waitingMarked = poll.waitingSince;
            // Told once while it lasts: the two overwrite each other's mark at every renewal.
            if (poll.other && !m_clashTold)
                emit note(QStringLiteral("warning: another service of host %1 is alive: %2; both run this host's "
                                         "schedules and runs asked for, so stop one of them")
                              .arg(m_host, serviceMarkText(*poll.other)));
            m_clashTold = poll.other.has_value();
        }
        const QList<End> ends = std::exchange(m_unwrittenEnds, {});
        for (const End &end : ends)
            writeEnd(end);
    }
    if (m_stopped) {
        // Claimed as the service stopped: for this host's next service.
        QList<qint64> ids;
        for (const auto &[request, task] : poll.toRun)
            ids << request.id;
        if (!ids.isEmpty())
            onStore([ids](const Store &store) { returnRunRequests(store, ids); }, {});
        return;
    }
    for (const auto &[request, task] : poll.toRun) {
        const Key key{task.id, task.tasklistid};
        if (m_requests.value(key).contains(request.id))
            continue;
        m_requests[key] << request.id;
        emit note(QStringLiteral("run of %1 asked for in a window").arg(task.filename));
        // A finished row of the task is cleared first, so that the task runs again.
        if (!m_queue.enqueue(taskRec(task), RunSource::Request)) {
            m_queue.dispatch();
            m_queue.enqueue(taskRec(task), RunSource::Request);
        }
    }
    if (!poll.toRun.isEmpty())
        m_queue.dispatch();
}

void RunRequestServer::rowChanged(int row)
{
    const QueuedRun &run = m_queue.at(row);
    const auto requests = m_requests.constFind(Key{run.task.taskid, run.task.tasklistid});
    if (requests == m_requests.cend() || run.state != RunState::Running)
        return;
    for (const qint64 id : *requests) {
        QElapsedTimer &written = m_progressWritten[id];
        if (m_progress.value(id, -1) == run.progress || (written.isValid() && written.elapsed() < ProgressEveryMs)
            || m_progressPending.contains(id))
            continue;
        const int progress = run.progress;
        m_progressPending.insert(id);
        onStore([id, progress, now = nowMs()](const Store &store) { setRunRequestProgress(store, id, progress, now); },
                [this, id, progress](const QString &failure) {
                    m_progressPending.remove(id);
                    // On failure the next change tries again; the end is what counts.
                    if (failure.isEmpty() && m_progressWritten.contains(id)) {
                        m_progress.insert(id, progress);
                        m_progressWritten[id].start();
                    }
                });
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
        writeEnd({id, report.logStored ? report.logKey.id : 0, message, nowMs()});
    }
}

void RunRequestServer::writeEnd(const End &end)
{
    onStore([end](const Store &store) { endRunRequest(store, end.id, end.logid, end.message, end.nowMs); },
            [this, end](const QString &failure) {
                if (failure.isEmpty())
                    return;
                // Else the window would show the run under way for good.
                emit note(QStringLiteral("the end of a run asked for could not be written: %1; it is written once "
                                         "the store answers")
                              .arg(failure));
                m_unwrittenEnds.append(end);
            });
}
