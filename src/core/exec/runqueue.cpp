#include "core/exec/runqueue.h"

#include "core/common/clock.h"
#include "core/common/datafilename.h"
#include "core/common/errors.h"
#include "core/exec/launchtask.h"
#include "core/exec/parfile.h"
#include "core/exec/sections.h"
#include "core/settings/dbvprogram.h"
#include "core/settings/settings.h"
#include "core/store/claims.h"
#include "core/store/store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace {
QPair<int, int> keyOf(const TTaskRec &task)
{
    return {task.taskid, task.tasklistid};
}
} // namespace

RunQueue::RunQueue(Store &store, const Settings &settings, QObject *parent)
    : QObject(parent), m_store(store), m_settings(settings),
      m_claimOwner(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    connect(&m_writer, &RunLogWriter::done, this, &RunQueue::logStored);
    TimerTaskScheduler = new QTimer(this);
    TimerTaskScheduler->setObjectName(QStringLiteral("TimerTaskScheduler"));
    TimerTaskScheduler->setInterval(1000);
    connect(TimerTaskScheduler, &QTimer::timeout, this, &RunQueue::TimerTaskSchedulerTimer);
    // More checks at once take effect now, not on the next tick.
    connect(&settings, &Settings::changed, this, [this](const SettingsValues &before) {
        if (m_settings.values().parallelchecks > before.parallelchecks)
            QMetaObject::invokeMethod(this, &RunQueue::dispatch, Qt::QueuedConnection);
    });
}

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

qint64 RunQueue::timeLimitSeconds() const
{
    return m_timeLimitOverride.value_or(qint64(std::max(m_settings.values().checklimitminutes, 0))
                                        * m_secondsPerLimitMinute);
}

int RunQueue::limit() const
{
    return std::clamp(m_settings.values().parallelchecks, 1, SettingsValues::MaxParallelChecks);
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
                       [this](const QueuedRun &run) { return run.state == RunState::Waiting && !m_runs.contains(keyOf(run.task)); });
}

Run *RunQueue::runOf(int row) const
{
    return m_runs.value(keyOf(m_rows.at(row).task), nullptr);
}

bool RunQueue::isDispatched(int row) const
{
    return row >= 0 && row < m_rows.size() && runOf(row) != nullptr;
}

int RunQueue::processCount() const
{
    int processes = 0;
    for (const Run *run : m_runs)
        processes += run->processesRunning();
    return processes;
}

bool RunQueue::removeWaiting(int row)
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).state != RunState::Waiting)
        return false;
    // A dispatched row still reads "waiting" until its process starts; its run is on.
    if (runOf(row))
        return false;
    removeRow(row);
    return true;
}

bool RunQueue::terminate(int row)
{
    Run *run = row >= 0 && row < m_rows.size() ? runOf(row) : nullptr;
    return run && run->terminate();
}

bool RunQueue::terminate()
{
    bool any = false;
    for (Run *run : std::as_const(m_runs))
        any = run->terminate() || any;
    return any;
}

void RunQueue::removeRow(int row)
{
    m_rows.removeAt(row);
    emit rowRemoved(row);
}

void RunQueue::TimerTaskSchedulerTimer()
{
    dispatch();
}

void RunQueue::startTimer()
{
    TimerTaskScheduler->start();
}

void RunQueue::stopTimer()
{
    TimerTaskScheduler->stop();
}

int RunQueue::nextRowToStart() const
{
    // Queue order: a run under way takes its next section before a waiting
    // row starts, so that tasks end in the order they were queued.
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).state == RunState::Finished)
            continue;
        if (const Run *run = runOf(row)) {
            if (run->hasPartToStart())
                return row;
        } else if (m_rows.at(row).state == RunState::Waiting) {
            return row;
        }
    }
    return -1;
}

void RunQueue::dispatch()
{
    if (m_dispatching || m_stopping)
        return;
    const QScopedValueRollback<bool> dispatching(m_dispatching, true);
    renewClaims();

    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (removable(row))
            removeRow(row);
    }

    // A row that cannot be prepared ends at once; the next one starts without
    // waiting for a tick, so one bad task never holds back the rest. Nothing
    // starts while a log is being stored: the writer's report goes on with it,
    // as runs always started after the log before them was in.
    while (!m_stopping && m_storing.isEmpty() && processCount() < limit()) {
        const int row = nextRowToStart();
        if (row < 0)
            return;
        Run *run = runOf(row);
        if (!run) {
            if (!claim(row)) {
                if (hasWaiting() && removable(row))
                    removeRow(row);
                continue;
            }
            run = createRun(row);
        }
        startProcess(run);
        if (hasWaiting() && removable(row))
            removeRow(row);
    }
}

Run *RunQueue::createRun(int row)
{
    const SettingsValues &settings = m_settings.values();
    const TTaskRec &task = m_rows.at(row).task;
    const QString program = resolveDbvProgram(settings.dbvfilename);
    // The size of the file as it is now: a datafile that has grown since its
    // task was made is checked to its end. A device reads as size 0.
    const QFileInfo file(task.filename);
    const qint64 fileSize = file.isFile() && file.size() > 0 ? file.size() : task.filesize;
    const qint64 sectionBytes = qint64(settings.sectionsizemb) * 1024 * 1024;
    const QList<BlockRange> sections = program.isEmpty() ? QList<BlockRange>() : sectionRanges(task, fileSize, sectionBytes);
    const qint64 fileBlocks = task.blocksize > 0 ? fileSize / task.blocksize - 1 : 0;

    auto *run = new Run(task, settings.dbvfilename, program, sections, fileBlocks, this);
    run->setTimeLimit(timeLimitSeconds());
    m_runs.insert(keyOf(task), run);
    connect(run, &Run::changed, this, [this, run] { runChanged(run); });
    connect(run, &Run::finished, this, [this, run] { runFinished(run); });
    // The next process starts now, not on the dispatcher's next tick.
    connect(run, &Run::processEnded, this, [this] {
        if (nextRowToStart() >= 0)
            dispatch();
    });
    QueuedRun &view = m_rows[row];
    view.sections = run->sectionCount();
    return run;
}

void RunQueue::startProcess(Run *run)
{
    // One process at a time keeps the one parameter file, as it always had;
    // several at once need one each.
    const bool shared = limit() == 1;
    const QString parfile = shared ? parFilePathInUse() : uniqueParFilePath(parFilePathInUse(), ++m_parFileSerial);
    const ChildSetup child{m_settings.values().lowpriority};
    if (TLaunchTask *worker = run->startNext(parfile, shared ? m_removeParFile : true, child)) {
        m_workers.removeAll(nullptr);
        m_workers.append(worker);
    }
}

void RunQueue::runChanged(Run *run)
{
    const int row = FindRunningTask(run->task().taskid, run->task().tasklistid);
    if (row < 0)
        return;
    QueuedRun &view = m_rows[row];
    view.state = run->state();
    view.progress = run->progress();
    view.progressUnknown = run->progressUnknown();
    view.sectionsEnded = run->partsEnded();
    emit rowChanged(row);
}

void RunQueue::runFinished(Run *run)
{
    const TTaskRec task = run->task();
    m_runs.remove(keyOf(task));
    run->deleteLater();
    RunReport report;
    report.task = task;
    report.outcome = run->outcome();
    if (report.outcome == RunOutcome::Failed)
        report.message = datafileShortName(task.filename) + QStringLiteral(": ") + run->failure();

    const int row = FindRunningTask(task.taskid, task.tasklistid);
    if (row >= 0) {
        QueuedRun &view = m_rows[row];
        view.state = RunState::Finished;
        view.outcome = report.outcome;
        view.failure = run->failure();
        view.progress = run->progress();
        view.sectionsEnded = run->partsEnded();
        emit rowChanged(row);
    }

    // The end time is the moment of storing, so that a run that ends as a
    // periodic log file is written is in exactly one file.
    report.log = run->log();
    RunLogWriter::Job job;
    job.id = ++m_lastJob;
    job.address = m_store.isOpen() ? m_store.path() : QString();
    job.busyTimeoutMs = m_store.busyTimeout();
    job.log = report.log;
    job.releaseClaim = m_claimed.remove(keyOf(task));
    job.claimOwner = m_claimOwner;
    m_storing.insert(job.id, report);
    m_writer.submit(std::move(job));
}

void RunQueue::logStored(const RunLogWriter::Result &result)
{
    const auto found = m_storing.find(result.id);
    if (found == m_storing.end())
        return;
    RunReport report = *found;
    m_storing.erase(found);
    report.log = result.log;
    report.logStored = result.key.has_value();
    report.logKey = result.key.value_or(TaskLogKey{});
    report.verdict = result.verdict;
    if (!result.failure.isEmpty())
        emit storeFailed(result.failure);
    // The next run starts before this one is told: a view that holds the
    // report in a modal loop must not hold the runs behind it.
    if (!m_dispatching && !m_stopping && nextRowToStart() >= 0)
        dispatch();
    tell(report);
}

bool RunQueue::storing(const TTaskRec &task) const
{
    return std::any_of(m_storing.cbegin(), m_storing.cend(),
                       [&task](const RunReport &report) { return keyOf(report.task) == keyOf(task); });
}

bool RunQueue::removable(int row) const
{
    // Until its log is in, the row keeps the task from being queued and
    // claimed again: the writer's release would end the new run's claim.
    const QueuedRun &view = m_rows.at(row);
    return view.state == RunState::Finished && !storing(view.task);
}

void RunQueue::tell(const RunReport &report)
{
    const auto told = [this, report] {
        emit runEnded(report);
        if (report.outcome != RunOutcome::Skipped)
            emit logsChanged(report.task.taskid, report.task.tasklistid);
    };
    // Inside the dispatcher (a run that could not even be prepared, or was
    // skipped) it is told once the dispatcher has returned: a view that shows
    // the failure in a modal loop must not hold the runs that follow.
    if (m_dispatching)
        QMetaObject::invokeMethod(this, told, Qt::QueuedConnection);
    else
        told();
}

bool RunQueue::claim(int row)
{
    const TTaskRec task = m_rows.at(row).task;
    std::optional<TaskClaimHolder> holder;
    try {
        holder = claimTask(m_store, task.taskid, task.tasklistid, m_claimOwner, Clock::current().toMSecsSinceEpoch());
    } catch (const KestrixError &) {
        // A store that cannot take the claim most likely cannot take the log
        // either, and that is reported; a check is not given up for a claim.
        return true;
    }
    if (!holder) {
        if (m_claimed.isEmpty())
            m_claimsRenewed.start();
        m_claimed.insert(keyOf(task));
        return true;
    }
    RunReport report;
    report.task = task;
    report.outcome = RunOutcome::Skipped;
    report.message = claimedElsewhereText(task.filename, *holder);
    // Nothing is stored: a log of a check not made would hide the holder's result.
    report.log.taskid = task.taskid;
    report.log.tasklistid = task.tasklistid;
    QueuedRun &view = m_rows[row];
    view.state = RunState::Finished;
    view.outcome = RunOutcome::Skipped;
    view.failure = report.message;
    emit rowChanged(row);
    tell(report);
    return false;
}

void RunQueue::renewClaims()
{
    if (m_claimed.isEmpty() || !m_claimsRenewed.isValid() || m_claimsRenewed.elapsed() < TaskClaimRenewMs)
        return;
    m_claimsRenewed.start();
    try {
        renewTaskClaims(m_store, m_claimOwner, Clock::current().toMSecsSinceEpoch());
    } catch (const KestrixError &) {
        // Tried again at the next tick after the next interval; a claim lasts six of them.
    }
}

bool RunQueue::isBusy() const
{
    return !m_runs.isEmpty() || m_writer.pending() > 0
           || std::any_of(m_workers.cbegin(), m_workers.cend(),
                          [](const QPointer<TLaunchTask> &worker) { return worker && !worker->isFinished(); });
}

void RunQueue::stop(int timeoutMs)
{
    m_stopping = true;
    stopTimer();
    if (!isBusy())
        return;
    terminate();
    // The workers hand their last steps to this thread, so keep serving them.
    const QDeadlineTimer deadline(timeoutMs);
    while (isBusy() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        for (const QPointer<TLaunchTask> &worker : std::as_const(m_workers)) {
            if (worker)
                worker->wait(10);
        }
    }
    for (Run *run : std::as_const(m_runs))
        QCoreApplication::sendPostedEvents(run);
    // No log is lost on the way out, however long the store keeps it waiting.
    m_writer.finish();
    // Runs that did not end in time were killed with their processes.
    if (!m_claimed.isEmpty()) {
        m_claimed.clear();
        try {
            releaseTaskClaims(m_store, m_claimOwner);
        } catch (const KestrixError &) {
            // They lapse.
        }
    }
}
