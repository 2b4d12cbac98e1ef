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

void RunLogWriter::submit(Job job)
{
    ++m_pending;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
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
        Job job;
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
            job = m_jobs.front();
        }
        Result result = store(job, own);
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.pop_front();
            m_done.push_back(std::move(result));
        }
        m_idle.notify_all();
        auto *ready = new QEvent(ResultsReady);
        handover::give(ready);
        QCoreApplication::postEvent(this, ready);
    }
}

RunLogWriter::Result RunLogWriter::store(const Job &job, Store &own)
{
    Result result;
    result.kind = job.kind;
    result.id = job.id;
    result.log = job.log;
    result.tasks = job.tasks;
    if (job.kind == Job::Kind::StoreLog)
        result.verdict = Verdict::fromOutput(job.log.content);
    try {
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
        switch (job.kind) {
        case Job::Kind::StoreLog: storeLog(job, own, result); break;
        case Job::Kind::Claim: result.holders = claimTasks(own, job.tasks, job.claimOwner, job.nowMs); break;
        case Job::Kind::Release:
            own.transaction([&] {
                for (const QPair<int, int> &task : job.tasks)
                    releaseTaskClaim(own, task.first, task.second, job.claimOwner);
            });
            break;
        }
    } catch (const KestrixError &error) {
        result.failure = error.message();
    } catch (const std::exception &error) {
        // Told like any other failure: the log is not passed off as stored.
        result.failure = QString::fromLocal8Bit(error.what());
    }
    return result;
}

void RunLogWriter::storeLog(const Job &job, Store &own, Result &result)
{
    try {
        // The claim goes in the log's commit: a commit of its own would sync
        // the disk as often again.
        result.key = storeEndedRunLog(own, result.log, job.releaseClaim ? job.claimOwner : QString());
        return;
    } catch (...) {
        if (job.releaseClaim && own.isOpen()) {
            try {
                releaseTaskClaim(own, job.log.taskid, job.log.tasklistid, job.claimOwner);
            } catch (const std::exception &) {
                // Left behind, it lapses: it is renewed no more.
            }
        }
        throw;
    }
}
