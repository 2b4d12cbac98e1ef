#pragma once

#include "common/runstate.h"

#include <QEvent>

#include <atomic>
#include <memory>

// What a worker tells the main window about its run.
enum TaskNotifyCode {
    NotifyStarting = 1,
    NotifyProgress = 2, // one or more progress steps (coalesced)
    NotifyFinished = 3,
    NotifyLogsChanged = 4,
    NotifyTerminated = 5,
    NotifyNoProgress = 6,
    NotifyFailed = 7, // the check could not run or crashed
};

// Posted, never sent, to the main window. Progress steps are counted in a
// shared counter: a worker posts only while none of its progress events is
// waiting, so dots at full speed cannot flood the event queue.
class TaskNotifyEvent : public QEvent {
public:
    TaskNotifyEvent(int code, std::shared_ptr<std::atomic<int>> pending = {})
        : QEvent(QEvent::Type(WM_TASKNOTIFY)), m_code(code), m_pending(std::move(pending))
    {
    }
    int code() const { return m_code; }
    // Progress steps not yet shown; takes them.
    int takeProgress() const { return m_pending ? m_pending->exchange(0) : 0; }

private:
    int m_code;
    std::shared_ptr<std::atomic<int>> m_pending;
};
