#pragma once

#include "core/schedule/scheduler.h"

#include <QObject>

class QTimer;
class QWidget;

// The minute timer TimerTasklistSchedule: queues the tasklists that fall due
// and writes the periodic log file. It fires just after each clock minute
// begins, re-armed after every tick, so that no minute is skipped or seen twice.
class ScheduleRunner : public QObject {
    Q_OBJECT

public:
    // Messages are shown over `window`.
    ScheduleRunner(Store &store, RunQueue &queue, Settings &settings, QWidget *window);

    // The start-up time: its minute counts as handled.
    void begin(const QDateTime &startedAt);
    void startTimer();
    void stopTimer();

    void TimerTasklistScheduleTimer();

signals:
    // A tick was handled: the next runs shown may have moved on.
    void ticked();

private:
    void arm();

    TasklistScheduler m_scheduler;
    QWidget *m_window;
    QTimer *TimerTasklistSchedule = nullptr;
    bool m_running = false;
    bool m_ticking = false;
    bool m_showingError = false;
};
