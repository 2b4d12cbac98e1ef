#pragma once

#include "core/exec/capture.h"
#include "core/exec/taskrec.h"
#include "core/store/tasklogs.h"

#include <QDateTime>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class QProcess;

// Runs one task through the dbverify program on its own thread and reports
// to its receiver (the run queue) by posted TaskNotifyEvents. It never touches
// the store: clearing the run marker and storing the log are handed to the
// receiver's thread, and the worker waits for them. Deletes itself when done.
class TLaunchTask : public QThread {
    Q_OBJECT

public:
    using LogSink = std::function<void(const TaskLogRecord &)>;

    // receiver gets the notifications and runs the hand-over steps;
    // storeLog stores a finished run's log on the receiver's thread.
    TLaunchTask(QObject *receiver, LogSink storeLog);

    // On the receiver's thread: takes the task, writes the parameter file at
    // parfilePath and starts the thread with the program at programPath (an
    // absolute path). With removeParFile the parameter file is deleted as soon
    // as the program has ended, before the next run can write its own. Throws
    // KestrixError when the run cannot be prepared; the thread is then never
    // started.
    void Prepare(const TTaskRec &task, const QString &programPath, const QString &parfilePath,
                 bool removeParFile = false);
    // A check running longer is ended with its process group; 0: no limit.
    void setTimeLimit(qint64 seconds) { m_timeLimitSeconds = seconds; }

    QString parfile;

protected:
    void run() override;

private:
    void Execute();
    void RunDbverify();
    void ClearRunningTask();
    void StoreTaskLog();
    void readOutput(QProcess &process);
    void post(int code, const QString &text = {});
    void postProgress(int steps);
    void synchronize(const std::function<void()> &step);

    QPointer<QObject> m_receiver;
    LogSink m_storeLog;
    std::shared_ptr<std::atomic<int>> m_pendingProgress = std::make_shared<std::atomic<int>>(0);

    int taskid = 0;
    int tasklistid = 0;
    QString dbvfilename;
    QString filename;
    QByteArray output;
    QDateTime begintime;
    QDateTime endtime;
    qint64 duration = 0;
    qint64 blockcount = 0;
    bool m_removeParFile = false;
    qint64 m_timeLimitSeconds = 0;
    bool m_timedOut = false;
    OutputCapture m_capture;
};

// A time limit as the log names it: "2h", "90m", "30s".
QString timeLimitText(qint64 seconds);

// Milliseconds from begin to end, across midnight too.
qint64 runDuration(const QDateTime &begin, const QDateTime &end);
