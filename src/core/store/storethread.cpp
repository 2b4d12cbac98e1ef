#include "core/store/storethread.h"

#include "core/common/errors.h"
#include "core/common/handover.h"
#include "core/store/answerwatch.h"
#include "core/store/store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace {
const QEvent::Type WorkDone = QEvent::Type(QEvent::registerEventType());

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

StoreThread::StoreThread(QObject *parent) : QObject(parent), m_watch(new QTimer(this))
{
    m_watch->setInterval(1000);
    connect(m_watch, &QTimer::timeout, this, &StoreThread::watchAnswer);
    m_thread.reset(QThread::create([this] { work(); }));
    m_thread->setObjectName(QStringLiteral("StoreThread"));
    m_thread->start();
}

StoreThread::~StoreThread()
{
    stopThread();
}

void StoreThread::setStore(const QString &address, int busyTimeoutMs)
{
    m_address = address;
    m_busyTimeoutMs = busyTimeoutMs;
}

void StoreThread::post(std::function<void(Store &)> work, std::function<void(const QString &)> done)
{
    Job job;
    job.work = std::move(work);
    job.done = std::move(done);
    job.address = m_address;
    job.busyTimeoutMs = m_busyTimeoutMs;
    ++m_pending;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
    if (!m_watch->isActive())
        m_watch->start();
}

void StoreThread::work()
{
    m_threadId = QThread::currentThreadId();
    Store own;
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_jobs.empty() || m_quit; });
            if (m_quit)
                return;
            job = m_jobs.front();
        }
        m_busySince = steadyMs();
        try {
            if (job.address.isEmpty())
                throw StoreError(QStringLiteral("The store is not open."));
            if (own.isOpen() && own.path() != job.address)
                own.close();
            if (!own.isOpen()) {
                own.setBusyTimeout(job.busyTimeoutMs);
                own.open(job.address);
            }
            job.work(own);
        } catch (const StoreUnreachableError &error) {
            job.failure = error.message();
            job.unreachable = true;
        } catch (const KestrixError &error) {
            job.failure = error.message();
        } catch (const std::exception &error) {
            job.failure = QString::fromLocal8Bit(error.what());
        }
        m_busySince = 0;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.pop_front();
            m_done.push_back(std::move(job));
        }
        m_idle.notify_all();
        auto *done = new QEvent(WorkDone);
        handover::give(done);
        QCoreApplication::postEvent(this, done);
    }
}

void StoreThread::customEvent(QEvent *event)
{
    if (event->type() != WorkDone) {
        QObject::customEvent(event);
        return;
    }
    handover::take(event);
    deliver();
}

void StoreThread::deliver()
{
    std::deque<Job> done;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        done.swap(m_done);
    }
    for (const Job &job : done) {
        --m_pending;
        if (job.failure.isEmpty()) {
            m_toldNotAnswering = false;
            if (m_away) {
                m_away = false;
                emit answersAgain();
            }
        } else if (job.unreachable) {
            m_away = true;
        }
        if (job.done)
            job.done(job.failure);
    }
    if (m_pending == 0)
        m_watch->stop();
}

void StoreThread::watchAnswer()
{
    const qint64 since = m_busySince;
    if (since == 0 || m_toldNotAnswering || steadyMs() - since < NoAnswerMs)
        return;
    m_toldNotAnswering = true;
    m_away = true;
    emit notAnswering();
}

void StoreThread::finish(int timeoutMs)
{
    if (!m_thread || m_thread->isFinished())
        return;
    const QDeadlineTimer deadline(timeoutMs);
    // What is told may hand over more work (a run asked for, handed back).
    do {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_idle.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(), [this] { return m_jobs.empty(); });
        }
        deliver();
    } while (m_pending > 0 && !deadline.hasExpired());
    stopThread();
}

void StoreThread::stopThread()
{
    if (!m_thread || m_thread->isFinished())
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    // The work under way ends at once, failed; a connection being made ends
    // at its connect timeout.
    while (!m_thread->wait(100)) {
        if (const Qt::HANDLE thread = m_threadId)
            StatementWatch::giveUpOn(thread);
    }
}
