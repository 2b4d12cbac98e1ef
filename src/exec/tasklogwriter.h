#pragma once

#include <QByteArray>
#include <QDateTime>

class Store;

// The log of one run.
struct TaskLogRecord {
    int taskid = 0;
    int tasklistid = 0;
    QByteArray content;
    QDateTime begintime;
    QDateTime endtime;
    qint64 duration = 0; // milliseconds
};

// Milliseconds from begin to end, across midnight too.
qint64 runDuration(const QDateTime &begin, const QDateTime &end);

// Stores the log when its task still exists; returns whether it was stored.
bool storeTaskLog(const Store &store, const TaskLogRecord &log);
