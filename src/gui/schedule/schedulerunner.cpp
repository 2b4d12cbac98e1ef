#include "gui/schedule/schedulerunner.h"

#include "gui/common/commands.h"
#include "gui/common/prompt.h"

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
    // Later ticks go on queuing and writing files while the box is open; what
    // they fail at takes its place in it, and no click waits for the box.
    if (result.errors.isEmpty())
        return;
    Prompt::instance().notice(m_window, QMessageBox::Critical, QLatin1String(NoticeKey),
                              result.errors.join(QLatin1Char('\n')));
}
