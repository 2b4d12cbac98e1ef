#pragma once

#include "exec/capture.h"
#include "exec/tasklogwriter.h"
#include "exec/taskrec.h"

#include <QDateTime>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class QProcess;

// Runs one task through the dbverify program on its own thread and reports
// to the window by posted TaskNotifyEvents. It never touches the store or a
// control: clearing the run marker and storing the log are handed to the
// window's thread, and the worker waits for them. Deletes itself when done.
class TLaunchTask : public QThread {
    Q_OBJECT

public:
    using LogSink = std::function<void(const TaskLogRecord &)>;

    // window receives the notifications and runs the hand-over steps;
    // storeLog stores a finished run's log on the window's thread.
    TLaunchTask(QObject *window, LogSink storeLog);

    // On the window's thread: takes the task, writes the parameter file and
    // starts the thread. Throws KestrixError when the run cannot be prepared;
    // the thread is then never started.
    void Prepare(const TTaskRec &task, const QString &dbvfilename);

    QString parfile;

protected:
    void run() override;

private:
    void Execute();
    void RunDbverify();
    void ClearRunningTask();
    void StoreTaskLog();
    void readOutput(QProcess &process);
    void post(int code);
    void postProgress(int steps);
    void synchronize(const std::function<void()> &step);

    QPointer<QObject> m_window;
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
    OutputCapture m_capture;
};
