#pragma once

#include "core/schedule/scheduler.h"
#include "core/windows/windowrun.h"

#include <QObject>

class QTimer;
class StoreThread;

// The minute timer TimerTasklistSchedule: queues the tasklists that fall due
// and writes the periodic log file. It fires just after each clock minute
// begins, re-armed after every tick, so that no minute is skipped or seen
// twice. The window and the service both run their schedules on it.
class ScheduleTimer : public QObject {
    Q_OBJECT

public:
    ScheduleTimer(const Store &store, RunQueue &queue, Settings &settings, QObject *parent = nullptr);

    // The start-up time: its minute counts as handled.
    void begin(const QDateTime &startedAt);
    void start();
    void stop();

    // One tick at the clock's current time; the next one is armed whatever
    // this one meets. A tick reached from inside a tick is ignored.
    void tick();

    // The host whose tasklists it runs; this machine's unless set.
    void setHost(const QString &host) { m_scheduler.setHost(host); }
    // Does the ticks' store work on thread, so that a store that does not
    // answer holds that thread only; ticked() comes when it is done. A tick
    // while the work of one is under way only adds its minutes to the next.
    void setStoreThread(StoreThread *thread)
    {
        m_thread = thread;
        m_windows.setStoreThread(thread);
    }
    // The windows of the schedules that have one.
    WindowKeeper &windows() { return m_windows; }
    // See TasklistScheduler::setTakeDue.
    void setTakeDue(TasklistScheduler::TakeDue takeDue) { m_scheduler.setTakeDue(std::move(takeDue)); }

signals:
    // A tick is about to read the store's schedules: settings may be read afresh.
    void aboutToTick();
    // A tick was handled: the next runs may have moved on.
    void ticked(const ScheduleTick &result);

private:
    void arm();
    void tickOnThread();

    WindowKeeper m_windows;
    TasklistScheduler m_scheduler;
    StoreThread *m_thread = nullptr;
    bool m_working = false; // store work of a tick is under way on m_thread
    QTimer *m_timer = nullptr;
    bool m_running = false;
    bool m_ticking = false;
};
