#include "core/exec/runlogwriter.h"

#include "core/common/clock.h"
#include "core/common/errors.h"
#include "core/common/handover.h"
#include "core/store/claims.h"
#include "core/store/store.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <chrono>

namespace {
// Results are ready to be told.
const QEvent::Type ResultsReady = QEvent::Type(QEvent::registerEventType());
// How long the connection stays open with no job: the logs and claims of a
// tasklist's checks come one after another.
constexpr std::chrono::seconds IdleConnectionTime(2);
// Jobs done in one commit at most.
constexpr std::size_t MaxBatch = 16;
// Waiting logs delivered in one commit at most.
constexpr int DeliveryBatch = 100;

bool joins(const RunLogWriter::Job &job, const RunLogWriter::Job &first)
{
    // A delivery is a batch of its own.
    return job.address == first.address && job.kind != RunLogWriter::Job::Kind::Deliver
           && first.kind != RunLogWriter::Job::Kind::Deliver;
}

QString messageOf(const std::exception &error)
{
    const auto *known = dynamic_cast<const KestrixError *>(&error);
    return known ? known->message() : QString::fromLocal8Bit(error.what());
}
} // namespace

RunLogWriter::RunLogWriter(QObject *parent) : QObject(parent)
{
    m_thread.reset(QThread::create([this] { work(); }));
    m_thread->setObjectName(QStringLiteral("RunLogWriter"));
    m_thread->start();
}

RunLogWriter::~RunLogWriter()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    // No log is lost on the way out: the thread does every job it holds first.
    m_thread->wait();
    // The thread let the lock go last: taking it orders what it left (its
    // outbox) before the members go, which a wait on Qt's thread alone does
    // not show the thread checker.
    const std::lock_guard<std::mutex> lock(m_mutex);
}

void RunLogWriter::submit(std::vector<Job> jobs)
{
    if (jobs.empty())
        return;
    m_pending += int(jobs.size());
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (Job &job : jobs)
            m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void RunLogWriter::finish()
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return m_jobs.empty(); });
    }
    deliver();
}

void RunLogWriter::customEvent(QEvent *event)
{
    if (event->type() != ResultsReady) {
        QObject::customEvent(event);
        return;
    }
    handover::take(event); // posted by the writer's thread
    deliver();
}

void RunLogWriter::deliver()
{
    std::deque<Result> results;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        results.swap(m_done);
    }
    for (const Result &result : results) {
        --m_pending;
        emit done(result);
    }
}

void RunLogWriter::work()
{
    // Kept open while jobs come one after another, and closed once none came
    // for a while: an idle connection holds nothing of the store's, and
    // follows it if it moves.
    Store own;
    for (;;) {
        std::vector<Job> batch;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const auto ready = [this] { return !m_jobs.empty() || m_quit; };
            if ((own.isOpen() || m_outbox) && !m_wake.wait_for(lock, IdleConnectionTime, ready)) {
                lock.unlock();
                own.close();
                m_outbox.reset();
                lock.lock();
            }
            m_wake.wait(lock, ready);
            if (m_jobs.empty()) {
                m_outbox.reset();
                return;
            }
            // The jobs waiting for the same store go in one commit.
            batch.push_back(m_jobs.front());
            for (std::size_t i = 1; i < m_jobs.size(); ++i) {
                if (batch.size() == MaxBatch || !joins(m_jobs.at(i), m_jobs.front()))
                    break;
                batch.push_back(m_jobs.at(i));
            }
        }
        std::vector<Result> results = doBatch(batch, own);
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            for (Result &result : results) {
                m_jobs.pop_front();
                m_done.push_back(std::move(result));
            }
        }
        m_idle.notify_all();
        auto *ready = new QEvent(ResultsReady);
        handover::give(ready);
        QCoreApplication::postEvent(this, ready);
    }
}

std::vector<RunLogWriter::Result> RunLogWriter::doBatch(std::vector<Job> &batch, Store &own)
{
    if (batch.front().kind == Job::Kind::Deliver)
        return {deliverWaiting(batch.front(), own)};
    std::vector<Result> results;
    try {
        openFor(batch.front(), own);
        own.transaction([&] {
            results.clear();
            for (std::size_t done = 0; done < batch.size() || joinLate(batch); ++done) {
                results.push_back(resultOf(batch.at(done)));
                doJob(batch.at(done), own, results.back());
            }
        });
        return results;
    } catch (const std::exception &error) {
        // One job alone is told why at once: done again it would wait for a
        // locked store as long again.
        if (batch.size() == 1)
            return {failed(batch.front(), own, error)};
        // Nothing of the batch was kept: each job again on its own, so that
        // one that fails takes no other with it.
    }
    results.clear();
    for (const Job &job : batch)
        results.push_back(store(job, own));
    return results;
}

bool RunLogWriter::joinLate(std::vector<Job> &batch)
{
    // Jobs that came while the batch was written share its commit: the two
    // logs of checks ending a moment apart cost one disk sync, not two in a
    // row.
    const std::lock_guard<std::mutex> lock(m_mutex);
    const std::size_t before = batch.size();
    for (std::size_t i = before; i < m_jobs.size() && batch.size() < MaxBatch; ++i) {
        if (!joins(m_jobs.at(i), batch.front()))
            break;
        batch.push_back(m_jobs.at(i));
    }
    return batch.size() > before;
}

RunLogWriter::Result RunLogWriter::resultOf(const Job &job)
{
    Result result;
    result.kind = job.kind;
    result.id = job.id;
    result.log = job.log;
    result.tasks = job.tasks;
    if (job.kind == Job::Kind::StoreLog)
        result.verdict = Verdict::fromOutput(job.log.content);
    return result;
}

void RunLogWriter::openFor(const Job &job, Store &own)
{
    if (job.address.isEmpty())
        throw StoreError(QStringLiteral("The store is not open."));
    if (own.isOpen() && own.path() != job.address)
        own.close();
    if (!own.isOpen()) {
        own.setBusyTimeout(job.busyTimeoutMs);
        own.open(job.address);
    } else if (own.busyTimeout() != job.busyTimeoutMs) {
        own.setBusyTimeout(job.busyTimeoutMs);
    }
}

void RunLogWriter::doJob(const Job &job, Store &own, Result &result)
{
    switch (job.kind) {
    case Job::Kind::StoreLog:
        // The claim goes in the log's commit: a commit of its own would sync
        // the disk as often again.
        result.key = storeEndedRunLog(own, result.log, job.releaseClaim ? job.claimOwner : QString(), job.deliveryId);
        break;
    case Job::Kind::Claim: result.holders = claimTasks(own, job.tasks, job.claimOwner, job.nowMs); break;
    case Job::Kind::Release:
        own.transaction([&] {
            for (const QPair<int, int> &task : job.tasks)
                releaseTaskClaim(own, task.first, task.second, job.claimOwner);
        });
        break;
    case Job::Kind::Deliver: break; // never in a batch
    }
}

RunLogWriter::Result RunLogWriter::store(const Job &job, Store &own)
{
    try {
        Result result = resultOf(job);
        openFor(job, own);
        doJob(job, own, result);
        return result;
    } catch (const std::exception &error) {
        return failed(job, own, error);
    }
}

RunLogWriter::Result RunLogWriter::failed(const Job &job, Store &own, const std::exception &error)
{
    Result result = resultOf(job);
    // Told like any other failure: the log is not passed off as stored.
    result.failure = messageOf(error);
    if (job.kind == Job::Kind::Release)
        result.claimKept = true;
    if (job.kind != Job::Kind::StoreLog)
        return result;
    if (job.releaseClaim) {
        result.claimKept = true;
        if (own.isOpen()) {
            try {
                releaseTaskClaim(own, job.log.taskid, job.log.tasklistid, job.claimOwner);
                result.claimKept = false;
            } catch (const std::exception &) {
                // Released once the store takes writes again.
            }
        }
    }
    // Nothing the check found is lost: the log waits for the store, with the
    // times of its run and the delivery id it was tried with.
    if (job.outbox.isEmpty()) {
        result.outboxFailure = QStringLiteral("there is no outbox");
        return result;
    }
    try {
        Outbox &box = outboxFor(job);
        TaskLogRecord log = job.log;
        if (!log.endtime.isValid())
            log.endtime = Clock::current();
        box.addLog(job.storeKey, log, job.filename, job.deliveryId);
        result.log = log;
        result.waiting = true;
        result.left = box.waiting(job.storeKey);
    } catch (const std::exception &outboxError) {
        result.outboxFailure = messageOf(outboxError);
    }
    return result;
}

Outbox &RunLogWriter::outboxFor(const Job &job)
{
    if (m_outbox && m_outbox->path() != job.outbox)
        m_outbox.reset();
    if (!m_outbox) {
        auto box = std::make_unique<Outbox>(job.outbox);
        box->open();
        m_outbox = std::move(box);
    }
    return *m_outbox;
}

RunLogWriter::Result RunLogWriter::deliverWaiting(const Job &job, Store &own)
{
    Result result = resultOf(job);
    try {
        Outbox &box = outboxFor(job);
        openFor(job, own);
        // Those that reached the store, this time or before.
        const auto deliver = [&](const QList<OutboxLog> &logs) {
            QList<LogToDeliver> batch;
            for (const OutboxLog &waiting : logs)
                batch << LogToDeliver{&waiting.log, waiting.deliveryId, waiting.trace};
            const QList<DeliveryOutcome> outcomes = deliverTaskLogs(own, batch);
            for (qsizetype i = 0; i < outcomes.size(); ++i) {
                if (outcomes.at(i) == DeliveryOutcome::Stored || outcomes.at(i) == DeliveryOutcome::AlreadyStored) {
                    ++result.delivered;
                    result.deliveredTasks << QPair<int, int>(logs.at(i).log.taskid, logs.at(i).log.tasklistid);
                }
            }
        };
        for (int taken = 0; job.maxLogs == 0 || taken < job.maxLogs; taken += DeliveryBatch) {
            const QList<OutboxLog> logs = box.waitingLogs(job.storeKey, DeliveryBatch);
            if (logs.isEmpty())
                break;
            try {
                deliver(logs);
            } catch (const std::exception &) {
                if (logs.size() == 1)
                    throw;
                // One at a time, oldest first, up to the first the store refuses.
                qint64 done = 0;
                try {
                    for (const OutboxLog &waiting : logs) {
                        deliver({waiting});
                        done = waiting.id;
                    }
                } catch (...) {
                    if (done > 0)
                        box.removeLogsUpTo(job.storeKey, done);
                    throw;
                }
                box.removeLogsUpTo(job.storeKey, done);
                continue;
            }
            // Cut off before this, the logs are found in the store by their
            // delivery ids the next time, and not stored again.
            box.removeLogsUpTo(job.storeKey, logs.last().id);
        }
        // Claims of queues that stopped, or vanished, while the store was away.
        for (const QString &owner : box.ownersToRelease(job.storeKey)) {
            releaseTaskClaims(own, owner);
            box.forgetOwner(owner);
        }
        if (!job.tasks.isEmpty()) {
            own.transaction([&] {
                for (const QPair<int, int> &task : job.tasks)
                    releaseTaskClaim(own, task.first, task.second, job.claimOwner);
            });
        }
    } catch (const std::exception &error) {
        result.failure = messageOf(error);
        result.claimKept = !job.tasks.isEmpty();
    }
    try {
        if (m_outbox)
            result.left = m_outbox->waiting(job.storeKey);
    } catch (const std::exception &) {
        // Counted again at the next delivery.
    }
    return result;
}
