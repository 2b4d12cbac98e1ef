/*
 * Drives the scheduler from a single-shot timer that is armed again for the next minute after each
 * tick. Without a store thread a tick runs whole in one call; with one, only the store work is
 * posted to it and the result follows in a later callback. Two flags keep ticks apart: m_ticking
 * for one reached from inside a synchronous tick, m_working for one that comes while posted work
 * is under way.
 */
#include "core/schedule/scheduletimer.h"

#include "core/common/clock.h"
#include "core/store/storethread.h"

#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>

#include <exception>

ScheduleTimer::ScheduleTimer(const Store &store, RunQueue &queue, Settings &settings, QObject *parent)
    : QObject(parent), m_windows(store, queue, settings), m_scheduler(store, queue, settings)
{
    // The scheduler holds a bare pointer; m_windows is declared before m_scheduler, so it is built
    // first and destroyed last.
    m_scheduler.setWindowKeeper(&m_windows);
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("TimerTasklistSchedule"));
    m_timer->setSingleShot(true);
    // A coarse timer may fire a little early and read the minute that is ending.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &ScheduleTimer::tick);
}

void ScheduleTimer::begin(const QDateTime &startedAt)
{
    m_scheduler.begin(startedAt);
}

void ScheduleTimer::start()
{
    m_running = true;
    arm();
}

void ScheduleTimer::stop()
{
    m_running = false;
    m_timer->stop();
}

void ScheduleTimer::arm()
{
    // The ticks' guards come here even when a slot called stop() during the tick; the check then
    // keeps the timer off.
    if (m_running)
        m_timer->start(MinuteClock::msecsToNextTick(Clock::current()));
}

void ScheduleTimer::tick()
{
    if (m_ticking)
        return;
    if (m_thread) {
        tickOnThread();
        return;
    }
    // Declared outside the block so that ticked() goes out with m_ticking reset and the timer
    // armed: a slot that calls stop() then really stops it.
    ScheduleTick result;
    {
        const QScopedValueRollback<bool> ticking(m_ticking, true);
        // Whatever this tick meets, the next one comes.
        const auto next = qScopeGuard([this] { arm(); });
        emit aboutToTick();
        try {
            result = m_scheduler.tick(Clock::current());
        } catch (const std::exception &error) {
            // Unattended, a tick that failed must not take the program down.
            result.errors << QString::fromLocal8Bit(error.what());
        }
    }
    emit ticked(result);
}

void ScheduleTimer::tickOnThread()
{
    const auto next = qScopeGuard([this] { arm(); });
    emit aboutToTick();
    // No ticked() for this tick; the callback of the work under way emits it.
    if (m_working) {
        m_scheduler.advance(Clock::current());
        return;
    }
    const std::shared_ptr<TasklistScheduler::Work> work = m_scheduler.prepare(Clock::current());
    if (!work) {
        emit ticked(ScheduleTick());
        return;
    }
    m_working = true;
    // Both lambdas share ownership of the work, so it outlives this call.
    m_thread->post([work](Store &store) { TasklistScheduler::doStoreWork(*work, store); },
                   [this, work](const QString &failure) {
                       // Reset before ticked(), so that a tick started from a slot can prepare new
                       // work.
                       m_working = false;
                       ScheduleTick result = m_scheduler.finish(*work);
                       if (!failure.isEmpty())
                           result.errors << failure;
                       emit ticked(result);
                   });
}
