#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class Store;

// One task log as the log list shows it; the content is read on its own.
struct TaskLogEntry {
    int id = 0;
    int taskid = 0;
    int tasklistid = 0;
    QString begintime; // stored form, see common/datetimetext.h
    qint64 duration = 0; // milliseconds
};

struct TaskLogKey {
    int id = 0;
    int taskid = 0;
    int tasklistid = 0;
};

// The logs of one task, newest first, without their content.
QList<TaskLogEntry> loadTaskLogs(const Store &store, int taskid, int tasklistid);
// The captured bytes of one log; nothing when the log is gone.
std::optional<QByteArray> readTaskLogContent(const Store &store, const TaskLogKey &key);
// Deletes the logs in one transaction; for each key, in order, whether it was there.
QList<bool> deleteTaskLogRows(Store &store, const QList<TaskLogKey> &keys);
// Deletes every log of every task.
void emptyTaskLogs(const Store &store);

// The text of captured bytes for display: UTF-8 with invalid bytes as
// replacement characters, NUL bytes left out, and CR LF, CR or LF as line breaks.
QString taskLogText(const QByteArray &content);
// The on-screen duration: whole seconds, cut toward zero.
qint64 durationSeconds(qint64 milliseconds);
// The on-screen begin time; a stored text that is no time is shown as it is.
QString beginTimeText(const QString &stored);
