#include "exec/launchtask.h"

#include "common/clock.h"
#include "common/runstate.h"
#include "exec/parfile.h"
#include "exec/runningprocess.h"
#include "exec/tasknotify.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace {
const QByteArray crlf = "\r\n";
constexpr qint64 ReadChunk = 64 * 1024;
} // namespace

TLaunchTask::TLaunchTask(QObject *window, LogSink storeLog) : m_window(window), m_storeLog(std::move(storeLog))
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TLaunchTask::Prepare(const TTaskRec &task, const QString &program)
{
    taskid = task.taskid;
    tasklistid = task.tasklistid;
    filename = task.filename;
    blockcount = blockCount(task);
    dbvfilename = program;
    parfile = parFilePath();
    writeParFile(parfile, parFileText(task));
    start();
}

void TLaunchTask::run()
{
    Execute();
}

void TLaunchTask::Execute()
{
    terminateflag = false;
    begintime = Clock::current();
    RunDbverify();
    endtime = Clock::current();
    duration = runDuration(begintime, endtime);
    synchronize([this] { ClearRunningTask(); });
    synchronize([this] { StoreTaskLog(); });
    post(NotifyLogsChanged);
}

void TLaunchTask::RunDbverify()
{
    post(NotifyStarting);

    QProcess process;
    process.setProgram(dbvfilename);
    process.setArguments({QStringLiteral("parfile=") + parfile});
    const QFileInfo program(dbvfilename);
    if (dbvfilename.contains(QLatin1Char('/')) || dbvfilename.contains(QLatin1Char('\\')))
        process.setWorkingDirectory(program.absolutePath());
    process.setProcessChannelMode(QProcess::MergedChannels);
    prepareProcessGroup(process);
    process.start();
    if (!process.waitForStarted(-1)) {
        output = "Could not execute command line!" + crlf + process.errorString().toLocal8Bit();
        post(NotifyFailed);
        return;
    }
    process.closeWriteChannel();
    dbvprocess.set(&process);

    readOutput(process);
    m_capture.finish();
    // A killed process ends at once; the wait is a safety net.
    process.waitForFinished(10000);
    dbvprocess.clear();

    output = m_capture.text();
    if (m_capture.limitHit())
        output += crlf + " log file is too big,break!";
    const bool crashed = !terminateflag && process.exitStatus() == QProcess::CrashExit;
    if (terminateflag)
        output += crlf + " Terminated!";
    else if (crashed)
        output += crlf + " The dbverify program crashed!";
    post(terminateflag ? NotifyTerminated : crashed ? NotifyFailed : NotifyFinished);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
    }
}

void TLaunchTask::readOutput(QProcess &process)
{
    char buffer[ReadChunk];
    for (;;) {
        if (process.bytesAvailable() == 0) {
            if (process.state() == QProcess::NotRunning)
                return;
            process.waitForReadyRead(100);
            continue;
        }
        const qint64 read = process.read(buffer, ReadChunk);
        if (read <= 0)
            continue;
        OutputCapture::Events events;
        m_capture.feed(buffer, read, events);
        if (events.unknown)
            post(NotifyNoProgress);
        if (events.progress > 0)
            postProgress(events.progress);
        if (m_capture.limitHit()) {
            dbvprocess.terminate();
            return;
        }
    }
}

void TLaunchTask::ClearRunningTask()
{
    runningtaskid = 0;
    runningtasklistid = 0;
}

void TLaunchTask::StoreTaskLog()
{
    if (!m_storeLog)
        return;
    TaskLogRecord log;
    log.taskid = taskid;
    log.tasklistid = tasklistid;
    log.content = output + crlf;
    log.begintime = begintime;
    log.endtime = endtime;
    log.duration = duration;
    m_storeLog(log);
}

void TLaunchTask::post(int code)
{
    if (m_window)
        QCoreApplication::postEvent(m_window, new TaskNotifyEvent(code, m_pendingProgress));
}

void TLaunchTask::postProgress(int steps)
{
    // Post only when the window has taken every step posted before.
    if (m_pendingProgress->fetch_add(steps) == 0)
        post(NotifyProgress);
}

void TLaunchTask::synchronize(const std::function<void()> &step)
{
    if (m_window)
        QMetaObject::invokeMethod(m_window, step, Qt::BlockingQueuedConnection);
}
