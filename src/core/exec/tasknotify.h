#pragma once

#include "core/common/runstate.h"

#include <QByteArray>
#include <QDateTime>
#include <QEvent>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

// What a worker tells the run it belongs to about its process.
enum TaskNotifyCode {
    NotifyStarting = 1,
    NotifyProgress = 2, // one or more progress steps (coalesced)
    NotifyFinished = 3,
    NotifyTerminated = 5,
    NotifyNoProgress = 6,
    NotifyFailed = 7, // the check could not start or crashed; text says why
};

// The last report of a worker: its process has ended and this is what it left.
struct ProcessEnd {
    QByteArray output; // captured, with the notes on how it ended
    QDateTime begintime;
    QDateTime endtime;
    bool cutAtLimit = false; // the output passed the size limit
    bool timedOut = false;   // ended at its time limit
};

// Posted, never sent, to a run; names the process (the section) it is about.
// Progress steps are counted in a shared counter: a worker posts only while
// none of its progress events is waiting, so dots at full speed cannot flood
// the event queue. Finished, Terminated and Failed carry the ProcessEnd and
// are the last a worker posts.
class TaskNotifyEvent : public QEvent {
public:
    TaskNotifyEvent(int code, int section, std::shared_ptr<std::atomic<int>> pending = {}, QString text = {})
        : QEvent(QEvent::Type(WM_TASKNOTIFY)), m_code(code), m_section(section), m_pending(std::move(pending)),
          m_text(std::move(text))
    {
    }
    int code() const { return m_code; }
    int section() const { return m_section; }
    const QString &text() const { return m_text; }
    // Progress steps not yet shown; takes them.
    int takeProgress() const { return m_pending ? m_pending->exchange(0) : 0; }
    bool ends() const { return m_code == NotifyFinished || m_code == NotifyTerminated || m_code == NotifyFailed; }

    ProcessEnd end;

private:
    int m_code;
    int m_section;
    std::shared_ptr<std::atomic<int>> m_pending;
    QString m_text;
};

// Where a worker's notifications go. The receiver closes it before it goes
// away, so that a worker that outlives it (a program closing while a process
// will not die) posts into nothing.
class NotifyChannel {
public:
    explicit NotifyChannel(QObject *receiver) : m_receiver(receiver) {}
    // Takes the event; posts it unless the channel is closed.
    void post(TaskNotifyEvent *event);
    void close();

private:
    std::mutex m_mutex;
    QObject *m_receiver;
};
