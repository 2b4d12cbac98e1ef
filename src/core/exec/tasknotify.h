#pragma once

#include "core/common/runstate.h"

#include <QEvent>
#include <QString>

#include <atomic>
#include <memory>

// What a worker tells the run queue about its run.
enum TaskNotifyCode {
    NotifyStarting = 1,
    NotifyProgress = 2, // one or more progress steps (coalesced)
    NotifyFinished = 3,
    NotifyLogsChanged = 4,
    NotifyTerminated = 5,
    NotifyNoProgress = 6,
    NotifyFailed = 7, // the check could not start or crashed; text says why
};

// Posted, never sent, to the run queue; names the task it is about. Progress
// steps are counted in a shared counter: a worker posts only while none of its
// progress events is waiting, so dots at full speed cannot flood the queue.
class TaskNotifyEvent : public QEvent {
public:
    TaskNotifyEvent(int code, int taskid, int tasklistid, std::shared_ptr<std::atomic<int>> pending = {},
                    QString text = {})
        : QEvent(QEvent::Type(WM_TASKNOTIFY)), m_code(code), m_taskid(taskid), m_tasklistid(tasklistid),
          m_pending(std::move(pending)), m_text(std::move(text))
    {
    }
    int code() const { return m_code; }
    int taskid() const { return m_taskid; }
    int tasklistid() const { return m_tasklistid; }
    const QString &text() const { return m_text; }
    // Progress steps not yet shown; takes them.
    int takeProgress() const { return m_pending ? m_pending->exchange(0) : 0; }

private:
    int m_code;
    int m_taskid;
    int m_tasklistid;
    std::shared_ptr<std::atomic<int>> m_pending;
    QString m_text;
};
