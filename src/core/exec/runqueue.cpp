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
#include <QDir>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace {
QPair<int, int> keyOf(const TTaskRec &task)
{
    return {task.taskid, task.tasklistid};
}

// How often a delivery is tried while logs wait and the store refuses them.
constexpr qint64 DeliveryRetryMs = 15000;
// Logs delivered by one job at most: the logs of checks ending meanwhile need not wait for all.
constexpr int DeliveryJobLogs = 500;
} // namespace

RunQueue::RunQueue(Store &store, const Settings &settings, QObject *parent)
    : QObject(parent), m_store(store), m_settings(settings),
      m_claimOwner(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    connect(&m_writer, &RunLogWriter::done, this, &RunQueue::writerDone);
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

bool RunQueue::enqueue(const TTaskRec &task, const QList<BlockRange> &blocks)
{
    QueuedRun run;
    run.task = task;
    run.blocks = blocks;
    return enqueue(std::move(run));
}

bool RunQueue::enqueue(const TTaskRec &task, const WindowShare &window)
{
    QueuedRun run;
    run.task = task;
    run.window = window;
    return enqueue(std::move(run));
}

bool RunQueue::enqueue(const QueuedRun &run)
{
    const TTaskRec &task = run.task;
    if (FindRunningTask(task.taskid, task.tasklistid) != -1)
        return false;
    m_rows.append(run);
    if (!m_serviceHost.isEmpty()) {
        // A tasklist's rows come together: marked in one commit, once the
        // event that queues them is done.
        if (m_unmarked.isEmpty())
            QMetaObject::invokeMethod(this, &RunQueue::markWaitingRows, Qt::QueuedConnection);
        m_unmarked << AbandonedRow{task.taskid, task.tasklistid, task.filename, {}};
    }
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
    const Key key = keyOf(m_rows.at(row).task);
    removeRow(row);
    m_unclaimed.remove(key);
    if (m_claimed.remove(key))
        releaseLater({key});
    forgetRow(key);
    return true;
}

bool RunQueue::terminate(int row)
{
    Run *run = row >= 0 && row < m_rows.size() ? runOf(row) : nullptr;
    return run && run->terminate();
}

bool RunQueue::closeWindow(int row, bool stopRunning, int *dropped)
{
    Run *run = row >= 0 && row < m_rows.size() ? runOf(row) : nullptr;
    return run && run->closeWindow(stopRunning, dropped);
}

void RunQueue::closePassedWindows()
{
    const QDateTime now = Clock::current();
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        const QDateTime &startBy = m_rows.at(row).window.startBy;
        if (!startBy.isValid() || startBy > now)
            continue;
        if (Run *run = runOf(row)) {
            if (run->hasPartToStart())
                run->closeWindow(false);
        } else if (m_rows.at(row).state == RunState::Waiting) {
            removeWaiting(row);
        }
    }
}

bool RunQueue::terminate(const QString &note)
{
    bool any = false;
    for (Run *run : std::as_const(m_runs))
        any = run->terminate(note) || any;
    return any;
}

void RunQueue::removeEndedRows()
{
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (removable(row))
            removeRow(row);
    }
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
    if (!m_recovered && m_store.isOpen())
        recoverAbandoned();
    const QScopedValueRollback<bool> dispatching(m_dispatching, true);
    markWaitingRows();
    renewClaims();
    // No check of a window starts once it has closed.
    closePassedWindows();

    removeEndedRows();

    // A row that cannot be prepared ends at once; the next one starts without
    // waiting for a tick, so one bad task never holds back the rest. One
    // check at a time starts nothing while a log is being stored: the
    // writer's report goes on with it, as runs always started after the log
    // before them was in. Several at once start the next the moment a
    // process ends, on a task claimed ahead, while the writer stores the log.
    const bool oneAtATime = limit() == 1;
    while (!m_stopping && (!oneAtATime || m_storing.isEmpty()) && processCount() < limit()) {
        const int row = nextRowToStart();
        if (row < 0)
            break;
        Run *run = runOf(row);
        if (!run) {
            const Key key = keyOf(m_rows.at(row).task);
            // Claimed ahead, or its claim could not be stored and it runs without.
            if (!m_claimed.contains(key) && !m_unclaimed.remove(key)) {
                // While the writer works, it takes the claims too: two
                // connections would wait for each other's write lock.
                if (m_claimsOnWriter || (!oneAtATime && m_writer.pending() > 0))
                    break; // it starts once its claim, asked for below, is in
                // One at a time claims its row alone; several at once the
                // places free now and as many rows ahead, in one commit.
                if (!claimNow(oneAtATime ? 1 : 2 * limit() - processCount()))
                    break;
                // A row another program checks has ended as skipped.
                if (hasWaiting())
                    removeEndedRows();
                continue;
            }
            run = createRun(row);
        }
        startProcess(run);
        if (hasWaiting() && removable(row))
            removeRow(row);
    }
    if ((!oneAtATime || m_claimsOnWriter) && !m_stopping)
        claimAhead();
    deliverIfDue();
}

QList<RunQueue::Key> RunQueue::rowsToClaim(int wanted) const
{
    // Waiting rows in queue order, up to wanted of them claimed or being claimed.
    int ahead = 0;
    QList<Key> keys;
    for (const QueuedRun &view : m_rows) {
        if (ahead + int(keys.size()) >= wanted)
            break;
        const Key key = keyOf(view.task);
        // A claim being released by a delivery is claimed again after it.
        if (view.state != RunState::Waiting || m_runs.contains(key) || m_releasing.contains(key))
            continue;
        if (m_claimed.contains(key) || m_claimAsked.contains(key) || m_unclaimed.contains(key))
            ++ahead;
        else
            keys << key;
    }
    return keys;
}

bool RunQueue::claimNow(int wanted)
{
    const QList<Key> keys = rowsToClaim(wanted);
    if (keys.isEmpty())
        return false;
    // Known to the outbox first: a claim left by a kill is released at the next start.
    rowsOutbox();
    m_everClaimed = true;
    QList<std::optional<TaskClaimHolder>> holders;
    try {
        holders = claimTasks(m_store, keys, m_claimOwner, Clock::current().toMSecsSinceEpoch());
    } catch (const KestrixError &) {
        holders.clear();
    }
    // Told once the dispatcher has returned.
    for (const RunReport &report : applyClaims(keys, holders))
        tell(report);
    return true;
}

void RunQueue::claimAhead()
{
    // As many waiting rows are claimed, or being claimed, as there are
    // places: each place that comes free is filled at once.
    const QList<Key> keys = rowsToClaim(limit());
    if (keys.isEmpty())
        return;
    rowsOutbox();
    m_everClaimed = true;
    for (const Key &key : keys)
        m_claimAsked.insert(key);
    RunLogWriter::Job job = writerJob(RunLogWriter::Job::Kind::Claim);
    job.tasks = keys;
    job.nowMs = Clock::current().toMSecsSinceEpoch();
    submit(std::move(job));
}

Run *RunQueue::createRun(int row)
{
    const SettingsValues &settings = m_settings.values();
    const TTaskRec &task = m_rows.at(row).task;
    const QString program = resolveDbvProgram(settings.dbvfilename);
    // The size of the file as it is now: a datafile that has grown since its
    // task was made is checked to its end. A device reads as size 0, and a
    // name in ASM is no path here.
    const QFileInfo file(task.filename);
    const qint64 found = !isAsmFile(task.filename) && file.isFile() && file.size() > 0 ? file.size() : 0;
    const qint64 fileSize = found > 0 ? found : task.filesize;
    const qint64 sectionBytes = qint64(settings.sectionsizemb) * 1024 * 1024;
    const QList<BlockRange> &blocks = m_rows.at(row).blocks;
    QList<BlockRange> sections = program.isEmpty() ? QList<BlockRange>() : sectionRanges(task, fileSize, sectionBytes);
    qint64 fileBlocks = task.blocksize > 0 ? fileSize / task.blocksize - 1 : 0;
    // A window's share of the file: the sections it chose.
    const QList<TaskSection> &chosen = m_rows.at(row).window.sections;
    if (!program.isEmpty() && !chosen.isEmpty()) {
        sections.clear();
        for (const TaskSection &section : chosen)
            sections.append(section.range);
    }
    // Checked again, the blocks alone make the whole: their progress adds up to it.
    if (!blocks.isEmpty()) {
        sections = blocks;
        fileBlocks = 0;
        for (const BlockRange &range : blocks)
            fileBlocks += range.count();
    }

    auto *run = new Run(task, settings.dbvfilename, program, sections, fileBlocks, this, chosen);
    run->setTimeLimit(timeLimitSeconds());
    run->setFoundSize(found);
    if (isAsmFile(task.filename))
        giveDbvLogin(run);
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
    // Its row shows the size of the moment, as the check uses it.
    if (found > 0)
        view.task.filesize = found;
    // Before its process starts: a program killed during the check leaves this behind.
    markRunning(task);
    return run;
}

void RunQueue::giveDbvLogin(Run *run) const
{
    if (!m_dbvLogin)
        return;
    try {
        run->setDbvLogin(m_dbvLogin(run->task()));
    } catch (const KestrixError &error) {
        run->setDbvLogin(std::nullopt, QStringLiteral("%1 is in ASM, and its database's login cannot be used: %2")
                                           .arg(datafileShortName(run->task().filename), error.message()));
    }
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

    RunLogWriter::Job job = writerJob(RunLogWriter::Job::Kind::StoreLog);
    job.releaseClaim = m_claimed.remove(keyOf(task));
    job.filename = task.filename;
    job.deliveryId = Outbox::newDeliveryId();
    // Several at once: the next check starts first, and need not wait for
    // this log; the row stays while it is stored.
    m_storing.insert(job.id, report);
    // The claims it asks for ahead go to the writer with the log, in one commit.
    std::vector<RunLogWriter::Job> jobs;
    if (limit() > 1 && !m_dispatching && !m_stopping) {
        const QScopedValueRollback<std::vector<RunLogWriter::Job> *> holding(m_heldJobs, &jobs);
        dispatch();
    }
    // The end time is the moment of storing, so that a run that ends as a
    // periodic log file is written is in exactly one file.
    job.log = run->log();
    m_storing[job.id].log = job.log;
    jobs.insert(jobs.begin(), std::move(job));
    m_writer.submit(std::move(jobs));
}

void RunQueue::submit(RunLogWriter::Job job)
{
    if (m_heldJobs)
        m_heldJobs->push_back(std::move(job));
    else
        m_writer.submit({std::move(job)});
}

RunLogWriter::Job RunQueue::writerJob(RunLogWriter::Job::Kind kind)
{
    RunLogWriter::Job job;
    job.kind = kind;
    job.id = ++m_lastJob;
    job.address = m_store.isOpen() ? m_store.path() : QString();
    job.busyTimeoutMs = m_store.busyTimeout();
    job.claimOwner = m_claimOwner;
    job.outbox = outboxPath();
    job.storeKey = storeKey();
    return job;
}

void RunQueue::writerDone(const RunLogWriter::Result &result)
{
    switch (result.kind) {
    case RunLogWriter::Job::Kind::StoreLog: logStored(result); break;
    case RunLogWriter::Job::Kind::Claim: claimsAnswered(result); break;
    case RunLogWriter::Job::Kind::Release:
        // Released when the store takes writes again.
        if (result.claimKept) {
            for (const Key &key : result.tasks)
                m_releasePending.insert(key);
            m_deliveryDue = true;
        } else {
            deliverIfDue(true);
        }
        break;
    case RunLogWriter::Job::Kind::Deliver: deliveryEnded(result); break;
    }
}

void RunQueue::claimsAnswered(const RunLogWriter::Result &result)
{
    for (const Key &key : result.tasks)
        m_claimAsked.remove(key);
    const QList<RunReport> skipped = applyClaims(result.tasks, result.holders);
    if (!m_dispatching && !m_stopping)
        dispatch();
    for (const RunReport &report : skipped)
        tell(report);
}

QList<RunReport> RunQueue::applyClaims(const QList<Key> &keys, const QList<std::optional<TaskClaimHolder>> &holders)
{
    QList<RunReport> skipped;
    QList<Key> release;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const Key key = keys.at(i);
        const int row = FindRunningTask(key.first, key.second);
        const bool waiting = row >= 0 && m_rows.at(row).state == RunState::Waiting && !m_runs.contains(key);
        if (holders.size() != keys.size()) {
            // A store that cannot take the claim most likely cannot take the
            // log either, and that is reported; a check is not given up for a claim.
            if (waiting)
                m_unclaimed.insert(key);
        } else if (!holders.at(i)) {
            if (waiting || m_runs.contains(key))
                noteClaimed(key);
            else
                release << key; // its row was removed meanwhile
        } else if (waiting) {
            skipped << skip(row, *holders.at(i));
        }
    }
    releaseLater(release);
    return skipped;
}

void RunQueue::noteClaimed(const Key &key)
{
    if (m_claimed.isEmpty())
        m_claimsRenewed.start();
    m_claimed.insert(key);
    // Claimed again: its release is that of the new run.
    m_releasePending.remove(key);
}

void RunQueue::releaseLater(const QList<Key> &keys)
{
    // Once stopping, every claim of the queue is released at once.
    if (keys.isEmpty() || m_stopping)
        return;
    RunLogWriter::Job job = writerJob(RunLogWriter::Job::Kind::Release);
    job.tasks = keys;
    submit(std::move(job));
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
    report.logWaiting = result.waiting;
    report.logKey = result.key.value_or(TaskLogKey{});
    report.verdict = result.verdict;
    const Key key = keyOf(report.task);
    forgetRow(key);
    if (result.claimKept) {
        m_releasePending.insert(key);
        m_deliveryDue = true;
    }
    if (result.waiting) {
        setWaiting(result.left);
        m_deliveryDue = true;
        // The next try comes after a while: the store has just refused.
        m_deliveryTried.start();
        emit storeFailed(result.failure
                         + QStringLiteral("; the log waits in %1 and is stored when the store takes writes again")
                               .arg(QDir::toNativeSeparators(outboxPath())));
    } else if (!result.failure.isEmpty()) {
        QString noOutbox;
        const bool none = outboxPath(&noOutbox).isEmpty();
        emit storeFailed(result.failure + QStringLiteral("; the outbox could not keep it either: ")
                         + (none ? noOutbox : result.outboxFailure));
    } else {
        deliverIfDue(true);
    }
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

RunReport RunQueue::skip(int row, const TaskClaimHolder &holder)
{
    const TTaskRec task = m_rows.at(row).task;
    RunReport report;
    report.task = task;
    report.outcome = RunOutcome::Skipped;
    report.message = claimedElsewhereText(task.filename, holder);
    report.heldTooLong = holder.heldTooLong();
    // Nothing is stored: a log of a check not made would hide the holder's result.
    report.log.taskid = task.taskid;
    report.log.tasklistid = task.tasklistid;
    QueuedRun &view = m_rows[row];
    view.state = RunState::Finished;
    view.outcome = RunOutcome::Skipped;
    view.failure = report.message;
    forgetRow(keyOf(task));
    emit rowChanged(row);
    return report;
}

void RunQueue::renewClaims()
{
    if (m_claimed.isEmpty() || !m_claimsRenewed.isValid() || m_claimsRenewed.elapsed() < m_claimRenewMs)
        return;
    m_claimsRenewed.start();
    try {
        // Only these: a claim whose release failed must lapse, not be held for good.
        renewTaskClaims(m_store, m_claimOwner, Clock::current().toMSecsSinceEpoch(), m_claimed.values());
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

void RunQueue::stop(int timeoutMs, const QString &note)
{
    m_stopping = true;
    stopTimer();
    if (isBusy()) {
        terminate(note);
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
    }
    m_claimAsked.clear();
    m_unclaimed.clear();
    releaseAllClaims();
}

void RunQueue::releaseAllClaims()
{
    // Runs that did not end in time were killed with their processes, tasks
    // claimed ahead were never started, and a release may have failed: every
    // claim of this queue goes, not only those it knows of.
    const bool claims = m_everClaimed || !m_claimed.isEmpty() || !m_releasePending.isEmpty();
    m_claimed.clear();
    m_releasePending.clear();
    m_releasing.clear();
    bool released = !claims;
    if (claims && m_store.isOpen()) {
        try {
            releaseTaskClaims(m_store, m_claimOwner);
            released = true;
        } catch (const KestrixError &) {
            // Left to the next delivery from the outbox.
        }
    }
    m_everClaimed = false;
    if (!m_ownerRegistered || !m_outbox)
        return;
    try {
        m_outbox->ownerStopped(m_claimOwner, !released);
        m_ownerRegistered = false;
    } catch (const KestrixError &) {
        // A vanished queue's claims are released by the next start.
    }
}

QString RunQueue::outboxPath(QString *problem)
{
    if (!m_outboxPath)
        m_outboxPath = Outbox::defaultPath(&m_outboxProblem);
    if (problem)
        *problem = m_outboxPath->isEmpty() && m_outboxProblem.isEmpty() ? QStringLiteral("there is no outbox")
                                                                        : m_outboxProblem;
    return *m_outboxPath;
}

void RunQueue::setOutboxPath(const QString &path)
{
    m_outbox.reset();
    m_outboxTried = false;
    m_ownerRegistered = false;
    m_outboxPath = path;
    m_outboxProblem = path.isEmpty() ? QStringLiteral("there is no outbox") : QString();
}

QString RunQueue::storeKey() const
{
    return m_store.isOpen() ? Outbox::storeKey(m_store.path()) : QString();
}

Outbox *RunQueue::rowsOutbox()
{
    if (!m_store.isOpen())
        return nullptr;
    if (!m_outboxTried) {
        m_outboxTried = true;
        const QString path = outboxPath();
        if (!path.isEmpty()) {
            auto box = std::make_unique<Outbox>(path);
            try {
                // What a queue has under way need only survive its program.
                box->open(false);
                m_outbox = std::move(box);
                setWaiting(m_outbox->waiting(storeKey()));
                m_deliveryDue = m_waiting.count > 0 || !m_outbox->ownersToRelease(storeKey()).isEmpty();
            } catch (const KestrixError &error) {
                m_outboxProblem = error.message();
            }
        }
    }
    if (m_outbox && !m_ownerRegistered) {
        try {
            m_outbox->registerOwner(m_claimOwner, storeKey(), m_serviceHost);
            m_ownerRegistered = true;
        } catch (const KestrixError &) {
            // Tried again with the next row.
        }
    }
    return m_outbox.get();
}

void RunQueue::markRunning(const TTaskRec &task)
{
    if (Outbox *box = rowsOutbox()) {
        try {
            box->markRunning(m_claimOwner, AbandonedRow{task.taskid, task.tasklistid, task.filename, Clock::current()});
        } catch (const KestrixError &) {
            // The check goes on; only its trace after a kill is lost.
        }
    }
}

void RunQueue::markWaitingRows()
{
    if (m_unmarked.isEmpty())
        return;
    const QList<AbandonedRow> rows = std::exchange(m_unmarked, {});
    if (Outbox *box = rowsOutbox()) {
        try {
            box->markWaiting(m_claimOwner, rows);
        } catch (const KestrixError &) {
            // Not queued again after a kill; the next schedule queues them.
        }
    }
}

void RunQueue::forgetRow(const Key &key)
{
    m_unmarked.removeIf(
        [&key](const AbandonedRow &row) { return row.taskid == key.first && row.tasklistid == key.second; });
    if (!m_outbox || !m_ownerRegistered)
        return;
    try {
        m_outbox->forgetRows(m_claimOwner, {key});
    } catch (const KestrixError &) {
        // After a kill it is found: stored as Incomplete only when no later log is in.
    }
}

OutboxRecovery RunQueue::recoverAbandoned()
{
    m_recovered = true;
    OutboxRecovery recovered;
    Outbox *box = rowsOutbox();
    if (!box)
        return recovered;
    try {
        recovered = box->recover(storeKey(), m_serviceHost);
        setWaiting(box->waiting(storeKey()));
        if (m_waiting.count > 0 || !box->ownersToRelease(storeKey()).isEmpty())
            m_deliveryDue = true;
    } catch (const KestrixError &) {
        // The next start tries again.
    }
    deliverIfDue(true);
    return recovered;
}

void RunQueue::setWaiting(const OutboxWaiting &waiting)
{
    if (waiting.count == m_waiting.count && waiting.since == m_waiting.since)
        return;
    m_waiting = waiting;
    emit waitingChanged(m_waiting);
}

void RunQueue::deliverIfDue(bool storeAnswered)
{
    if (!m_deliveryDue && m_releasePending.isEmpty())
        return;
    if (m_delivering || m_stopping || !m_store.isOpen())
        return;
    if (!storeAnswered && m_deliveryTried.isValid() && m_deliveryTried.elapsed() < DeliveryRetryMs)
        return;
    deliverWaiting();
}

void RunQueue::deliverWaiting()
{
    if (m_delivering || !m_store.isOpen() || outboxPath().isEmpty())
        return;
    m_delivering = true;
    m_deliveryTried.start();
    RunLogWriter::Job job = writerJob(RunLogWriter::Job::Kind::Deliver);
    job.maxLogs = DeliveryJobLogs;
    job.tasks = m_releasePending.values();
    m_releasing = m_releasePending;
    m_releasePending.clear();
    m_writer.submit({std::move(job)});
}

void RunQueue::deliveryEnded(const RunLogWriter::Result &result)
{
    m_delivering = false;
    if (result.claimKept) {
        for (const Key &key : std::as_const(m_releasing))
            m_releasePending.insert(key);
    }
    m_releasing.clear();
    setWaiting(result.left);
    m_deliveryDue = result.left.count > 0 || !result.failure.isEmpty();
    for (const Key &task : result.deliveredTasks)
        emit logsChanged(task.first, task.second);
    emit delivered(result.delivered, result.failure);
    // More than one job's worth waits: the next follows at once.
    if (result.failure.isEmpty() && result.left.count > 0 && !m_stopping)
        deliverWaiting();
    else if (!m_dispatching && !m_stopping && nextRowToStart() >= 0)
        dispatch();
}
