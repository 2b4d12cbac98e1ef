#include "gui/schedule/schedulerunner.h"

#include "gui/common/commands.h"
#include "gui/common/prompt.h"

#include <QScopedValueRollback>

ScheduleRunner::ScheduleRunner(Store &store, RunQueue &queue, Settings &settings, QWidget *window)
    : QObject(window), m_timer(new ScheduleTimer(store, queue, settings, this)), m_window(window)
{
    connect(m_timer, &ScheduleTimer::ticked, this, [this](const ScheduleTick &result) {
        emit ticked();
        runGuarded(m_window, [this, result] { showErrors(result); });
    });
}

void ScheduleRunner::begin(const QDateTime &startedAt)
{
    m_timer->begin(startedAt);
}

void ScheduleRunner::startTimer()
{
    m_timer->start();
}

void ScheduleRunner::stopTimer()
{
    m_timer->stop();
}

void ScheduleRunner::TimerTasklistScheduleTimer()
{
    runGuarded(m_window, [this] { m_timer->tick(); });
}

void ScheduleRunner::showErrors(const ScheduleTick &result)
{
    // The box waits for a person; meanwhile later ticks still queue and write
    // files, and what they fail at is not stacked on top of it.
    if (result.errors.isEmpty() || m_showingError)
        return;
    const QScopedValueRollback<bool> showing(m_showingError, true);
    prompts::error(m_window, result.errors.join(QLatin1Char('\n')));
}
