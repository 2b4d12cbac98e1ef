#pragma once

#include "core/schedule/scheduletimer.h"

#include <QObject>

class QWidget;

// The window's side of the minute timer: what a tick fails at is shown over
// the window in one box that waits for nobody, its text replaced by the next
// tick's failures while it is open.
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
    ScheduleTimer *timer() const { return m_timer; }

    // The key of its box in Prompt::notice.
    static constexpr const char *NoticeKey = "schedule";

signals:
    // A tick was handled: the next runs shown may have moved on.
    void ticked();

private:
    void showErrors(const ScheduleTick &result);

    ScheduleTimer *m_timer;
    QWidget *m_window;
};
