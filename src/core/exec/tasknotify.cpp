/*
 * Queues events for the receiver; once the channel is closed, deletes them instead.
 */
#include "core/exec/tasknotify.h"

#include "core/common/handover.h"

#include <QCoreApplication>

void NotifyChannel::post(TaskNotifyEvent *event)
{
    // Held through postEvent, so close() waits out a post still using the receiver.
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_receiver) {
        delete event;
        return;
    }
    handover::give(event);
    QCoreApplication::postEvent(m_receiver, event);
}

void NotifyChannel::close()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_receiver = nullptr;
}
