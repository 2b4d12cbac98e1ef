#include "gui/schedule/schedulerunner.h"

#include "core/common/clock.h"
#include "gui/common/commands.h"
#include "gui/common/prompt.h"

#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>

ScheduleRunner::ScheduleRunner(Store &store, RunQueue &queue, Settings &settings, QWidget *window)
    : QObject(window), m_scheduler(store, queue, settings), m_window(window)
{
    TimerTasklistSchedule = new QTimer(this);
    TimerTasklistSchedule->setObjectName(QStringLiteral("TimerTasklistSchedule"));
    TimerTasklistSchedule->setSingleShot(true);
    // A coarse timer may fire a little early and read the minute that is ending.
    TimerTasklistSchedule->setTimerType(Qt::PreciseTimer);
    connect(TimerTasklistSchedule, &QTimer::timeout, this,
            [this] { runGuarded(m_window, [this] { TimerTasklistScheduleTimer(); }); });
}

void ScheduleRunner::begin(const QDateTime &startedAt)
{
    m_scheduler.begin(startedAt);
}

void ScheduleRunner::startTimer()
{
    m_running = true;
    arm();
}

void ScheduleRunner::stopTimer()
{
    m_running = false;
    TimerTasklistSchedule->stop();
}

void ScheduleRunner::arm()
{
    if (m_running)
        TimerTasklistSchedule->start(MinuteClock::msecsToNextTick(Clock::current()));
}

void ScheduleRunner::TimerTasklistScheduleTimer()
{
    if (m_ticking)
        return;
    ScheduleTick result;
    {
        const QScopedValueRollback<bool> ticking(m_ticking, true);
        // Whatever this tick meets, the next one comes.
        const auto next = qScopeGuard([this] { arm(); });
        result = m_scheduler.tick(Clock::current());
    }
    emit ticked();
    // The box waits for a person; meanwhile later ticks still queue and write
    // files, and what they fail at is not stacked on top of it.
    if (result.errors.isEmpty() || m_showingError)
        return;
    const QScopedValueRollback<bool> showing(m_showingError, true);
    prompts::error(m_window, result.errors.join(QLatin1Char('\n')));
}
