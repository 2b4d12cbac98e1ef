#include "core/exec/runqueue.h"

#include "core/common/clock.h"
#include "core/common/errors.h"
#include "core/common/handover.h"
#include "core/common/runstate.h"
#include "core/exec/launchtask.h"
#include "core/exec/parfile.h"
#include "core/exec/runningprocess.h"
#include "core/exec/tasknotify.h"
#include "core/settings/dbvprogram.h"
#include "core/settings/settingsvalues.h"
#include "core/store/store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>

#include <algorithm>

namespace {
QPair<int, int> keyOf(const TTaskRec &task)
{
    return {task.taskid, task.tasklistid};
}

QString fileNameOf(const TTaskRec &task)
{
    return QFileInfo(QDir::fromNativeSeparators(task.filename)).fileName();
}
} // namespace

RunQueue::RunQueue(Store &store, QObject *parent) : QObject(parent), m_store(store) {}

RunQueue::~RunQueue()
{
    stop();
}

void RunQueue::setParFile(const QString &path, bool removeAfterRun)
{
    m_parFile = path;
    m_removeParFile = removeAfterRun;
}

QString RunQueue::parFilePathInUse() const
{
    return m_parFile.isEmpty() ? parFilePath() : m_parFile;
}

bool RunQueue::enqueue(const TTaskRec &task)
{
    if (FindRunningTask(task.taskid, task.tasklistid) != -1)
        return false;
    QueuedRun run;
    run.task = task;
    m_rows.append(run);
    emit rowInserted(int(m_rows.size()) - 1);
    return true;
}

int RunQueue::FindRunningTask(int taskid, int tasklistid) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        const TTaskRec &task = m_rows.at(row).task;
        if (task.taskid == taskid && task.tasklistid == tasklistid)
            return row;
    }
    return -1;
}

bool RunQueue::hasWaiting() const
{
    return std::any_of(m_rows.cbegin(), m_rows.cend(),
                       [](const QueuedRun &run) { return run.state == RunState::Waiting; });
}

bool RunQueue::removeWaiting(int row)
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).state != RunState::Waiting)
        return false;
    // A dispatched row whose worker has not reported yet is not removable.
    if (m_dispatched && *m_dispatched == keyOf(m_rows.at(row).task))
        return false;
    removeRow(row);
    return true;
}

bool RunQueue::terminate()
{
    return dbvprocess.terminate();
}

void RunQueue::removeRow(int row)
{
    m_rows.removeAt(row);
    if (runningrow > row)
        --runningrow;
    emit rowRemoved(row);
}

void RunQueue::dispatch()
{
    if (m_dispatching || m_stopping)
        return;
    const QScopedValueRollback<bool> dispatching(m_dispatching, true);

    // The worker clears the running marker itself once its process has ended;
    // clearing it here could let its late clean-up clear the next run's marker.
    int finished = -1;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).state == RunState::Finished)
            finished = row;
    }
    if (finished >= 0)
        removeRow(finished);

    // A row that cannot be prepared ends at once; the next one starts without
    // waiting for a tick, so one bad task never holds back the rest.
    while (runningtaskid == 0 && !m_stopping) {
        const auto waiting = std::find_if(m_rows.cbegin(), m_rows.cend(),
                                          [](const QueuedRun &run) { return run.state == RunState::Waiting; });
        if (waiting == m_rows.cend())
            return;
        const int row = int(waiting - m_rows.cbegin());
        if (startRow(row))
            return;
        if (hasWaiting())
            removeRow(row);
    }
}

bool RunQueue::startRow(int row)
{
    const TTaskRec task = m_rows.at(row).task;
    m_dispatched = keyOf(task);
    percentcount = 0;
    runningrow = row;
    runningtasklistid = task.tasklistid;
    // Id 0 is a valid task id (made at midnight) but means "no run" here.
    runningtaskid = task.taskid == 0 ? -1 : task.taskid;

    auto *worker = new TLaunchTask(this, [this](const TaskLogRecord &log) { storeRunLog(log); });
    try {
        const QString program = resolveDbvProgram(appSettings.dbvfilename);
        if (program.isEmpty())
            throw KestrixError(QStringLiteral("The dbverify program %1 does not exist.")
                                   .arg(QDir::toNativeSeparators(appSettings.dbvfilename)));
        dbvprocess.arm();
        worker->setTimeLimit(m_timeLimitSeconds);
        worker->Prepare(task, program, parFilePathInUse(), m_removeParFile);
        m_workers.append(worker);
        return true;
    } catch (const KestrixError &error) {
        delete worker;
        dbvprocess.clear();
        if (m_removeParFile)
            QFile::remove(parFilePathInUse());
        failPreparedRow(row, error.message());
        return false;
    }
}

void RunQueue::failPreparedRow(int row, const QString &reason)
{
    // The queue goes on: the row ends as failed and its log says why.
    const TTaskRec task = m_rows.at(row).task;
    const QString message = QStringLiteral("Error while running ") + appSettings.dbvfilename;
    endRow(row, RunOutcome::Failed, reason);
    runningtaskid = 0;
    runningtasklistid = 0;
    const QDateTime now = Clock::current();
    TaskLogRecord log{task.taskid, task.tasklistid,
                      (message + QStringLiteral("\r\n") + reason + QStringLiteral("\r\n")).toUtf8(), now, now, 0};
    storeRunLog(log);
    // Told once the dispatcher has returned: a view that shows the failure in
    // a modal loop must not hold the runs that follow.
    const RunReport report = m_reports.take(keyOf(task));
    QMetaObject::invokeMethod(
        this,
        [this, report] {
            emit runEnded(report);
            emit logsChanged(report.task.taskid, report.task.tasklistid);
        },
        Qt::QueuedConnection);
}

void RunQueue::endRow(int row, RunOutcome outcome, const QString &reason)
{
    QueuedRun &run = m_rows[row];
    if (m_dispatched == keyOf(run.task))
        m_dispatched.reset();
    run.state = RunState::Finished;
    run.outcome = outcome;
    run.failure = reason;
    RunReport report;
    report.task = run.task;
    report.outcome = outcome;
    if (outcome == RunOutcome::Failed)
        report.message = fileNameOf(run.task) + QStringLiteral(": ") + reason;
    m_reports.insert(keyOf(run.task), report);
    emit rowChanged(row);
}

void RunQueue::storeRunLog(const TaskLogRecord &ended)
{
    // The end time is the moment of storing, so that a run that ends as a
    // periodic log file is written is in exactly one file.
    TaskLogRecord log = ended;
    std::optional<TaskLogKey> stored;
    try {
        stored = storeEndedRunLog(m_store, log);
    } catch (const KestrixError &error) {
        emit storeFailed(error.message());
    }
    const auto report = m_reports.find({log.taskid, log.tasklistid});
    if (report == m_reports.end())
        return;
    report->log = log;
    report->logStored = stored.has_value();
    report->logKey = stored.value_or(TaskLogKey{});
    report->verdict = Verdict::fromOutput(log.content);
}

void RunQueue::runHandedOver(int taskid, int tasklistid)
{
    const RunReport report = m_reports.take({taskid, tasklistid});
    emit runEnded(report);
    emit logsChanged(taskid, tasklistid);
}

void RunQueue::customEvent(QEvent *event)
{
    handover::take(event); // posted by a worker thread
    if (event->type() != QEvent::Type(WM_TASKNOTIFY)) {
        QObject::customEvent(event);
        return;
    }
    const auto *notify = static_cast<TaskNotifyEvent *>(event);
    const int steps = notify->code() == NotifyProgress ? notify->takeProgress() : 1;
    WMTaskNotify(notify->code(), notify->taskid(), notify->tasklistid(), steps, notify->text());
}

void RunQueue::WMTaskNotify(int code, int taskid, int tasklistid, int steps, const QString &text)
{
    if (code == NotifyLogsChanged) {
        m_workers.removeAll(nullptr);
        runHandedOver(taskid, tasklistid);
        // The next run starts now, not on the dispatcher's next tick.
        if (hasWaiting())
            dispatch();
        return;
    }
    const int row = FindRunningTask(taskid, tasklistid);
    if (row < 0 || m_rows.at(row).state == RunState::Finished)
        return; // a late notification never revives an ended run
    runningrow = row;
    QueuedRun &run = m_rows[row];
    switch (code) {
    case NotifyStarting:
        run.state = RunState::Starting;
        break;
    case NotifyProgress:
        if (steps <= 0)
            return;
        percentcount += steps;
        run.progress += steps;
        run.progressUnknown = false;
        run.state = RunState::Running;
        break;
    case NotifyNoProgress:
        run.progressUnknown = true;
        run.state = RunState::Running;
        break;
    case NotifyFinished:
        endRow(row, RunOutcome::Completed);
        return;
    case NotifyTerminated:
        endRow(row, RunOutcome::Terminated);
        return;
    case NotifyFailed:
        endRow(row, RunOutcome::Failed, text);
        return;
    default:
        return;
    }
    emit rowChanged(row);
}

bool RunQueue::isBusy() const
{
    return std::any_of(m_workers.cbegin(), m_workers.cend(),
                       [](const QPointer<TLaunchTask> &worker) { return worker && !worker->isFinished(); });
}

void RunQueue::stop(int timeoutMs)
{
    m_stopping = true;
    if (!isBusy())
        return;
    dbvprocess.terminate();
    // The worker hands its last steps to this thread, so keep serving them.
    const QDeadlineTimer deadline(timeoutMs);
    while (isBusy() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        for (const QPointer<TLaunchTask> &worker : std::as_const(m_workers)) {
            if (worker)
                worker->wait(10);
        }
    }
    QCoreApplication::sendPostedEvents(this);
}
