#include "core/exec/runlogwriter.h"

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
            if (own.isOpen() && !m_wake.wait_for(lock, IdleConnectionTime, ready)) {
                lock.unlock();
                own.close();
                lock.lock();
            }
            m_wake.wait(lock, ready);
            if (m_jobs.empty())
                return;
            // The jobs waiting for the same store go in one commit.
            for (const Job &job : m_jobs) {
                if (batch.size() == MaxBatch || job.address != m_jobs.front().address)
                    break;
                batch.push_back(job);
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
        if (m_jobs.at(i).address != batch.front().address)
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
        result.key = storeEndedRunLog(own, result.log, job.releaseClaim ? job.claimOwner : QString());
        break;
    case Job::Kind::Claim: result.holders = claimTasks(own, job.tasks, job.claimOwner, job.nowMs); break;
    case Job::Kind::Release:
        own.transaction([&] {
            for (const QPair<int, int> &task : job.tasks)
                releaseTaskClaim(own, task.first, task.second, job.claimOwner);
        });
        break;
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
    const auto *known = dynamic_cast<const KestrixError *>(&error);
    result.failure = known ? known->message() : QString::fromLocal8Bit(error.what());
    if (job.kind == Job::Kind::StoreLog && job.releaseClaim && own.isOpen()) {
        try {
            releaseTaskClaim(own, job.log.taskid, job.log.tasklistid, job.claimOwner);
        } catch (const std::exception &) {
            // Left behind, it lapses: it is renewed no more.
        }
    }
    return result;
}
