#include "core/exec/launchtask.h"

#include "core/common/clock.h"
#include "core/common/handover.h"
#include "core/common/runstate.h"
#include "core/exec/dbvlanguage.h"
#include "core/exec/parfile.h"
#include "core/exec/runningprocess.h"
#include "core/exec/tasknotify.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>

namespace {
const QByteArray crlf = "\r\n";
constexpr qint64 ReadChunk = 64 * 1024;
} // namespace

QString timeLimitText(qint64 seconds)
{
    if (seconds % 3600 == 0)
        return QStringLiteral("%1h").arg(seconds / 3600);
    if (seconds % 60 == 0)
        return QStringLiteral("%1m").arg(seconds / 60);
    return QStringLiteral("%1s").arg(seconds);
}

qint64 runDuration(const QDateTime &begin, const QDateTime &end)
{
    return begin.msecsTo(end);
}

TLaunchTask::TLaunchTask(QObject *receiver, LogSink storeLog)
    : m_receiver(receiver), m_storeLog(std::move(storeLog))
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TLaunchTask::Prepare(const TTaskRec &task, const QString &programPath, const QString &parfilePath,
                          bool removeParFile)
{
    m_removeParFile = removeParFile;
    taskid = task.taskid;
    tasklistid = task.tasklistid;
    filename = task.filename;
    blockcount = blockCount(task);
    dbvfilename = programPath;
    parfile = parfilePath;
    writeParFile(parfile, parFileText(task));
    start();
}

void TLaunchTask::run()
{
    Execute();
}

void TLaunchTask::Execute()
{
    begintime = Clock::current();
    RunDbverify();
    endtime = Clock::current();
    if (m_removeParFile)
        QFile::remove(parfile);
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
    process.setWorkingDirectory(QFileInfo(dbvfilename).absolutePath());
    process.setProcessEnvironment(dbverifyEnvironment(QProcessEnvironment::systemEnvironment()));
    process.setProcessChannelMode(QProcess::MergedChannels);
    prepareProcessGroup(process);
    process.start();
    if (!process.waitForStarted(-1)) {
        const QString reason = process.errorString();
        dbvprocess.clear();
        output = "Could not execute command line!" + crlf + reason.toLocal8Bit();
        post(NotifyFailed, QStringLiteral("the dbverify program could not be started: ") + reason);
        return;
    }
    process.closeWriteChannel();
    // A terminate asked for while starting ends the process right here.
    if (dbvprocess.set(&process))
        readOutput(process);
    m_capture.finish();
    // A killed process ends at once; the wait is a safety net.
    process.waitForFinished(10000);
    dbvprocess.clear();

    output = m_capture.text();
    if (m_capture.limitHit())
        output += crlf + " log file is too big,break!";
    const bool crashed = !terminateflag && process.exitStatus() == QProcess::CrashExit;
    if (m_timedOut)
        output += crlf + " Timed out after " + timeLimitText(m_timeLimitSeconds).toLatin1() + "!";
    else if (terminateflag)
        output += crlf + " Terminated!";
    else if (crashed)
        output += crlf + " The dbverify program crashed!";
    if (terminateflag)
        post(NotifyTerminated);
    else if (crashed)
        post(NotifyFailed, QStringLiteral("the dbverify program crashed"));
    else
        post(NotifyFinished);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
    }
}

void TLaunchTask::readOutput(QProcess &process)
{
    char buffer[ReadChunk];
    QElapsedTimer running;
    running.start();
    for (;;) {
        if (m_timeLimitSeconds > 0 && running.elapsed() >= m_timeLimitSeconds * 1000) {
            m_timedOut = true;
            dbvprocess.terminate();
            return;
        }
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

void TLaunchTask::post(int code, const QString &text)
{
    if (!m_receiver)
        return;
    auto *event = new TaskNotifyEvent(code, taskid, tasklistid, m_pendingProgress, text);
    handover::give(event);
    QCoreApplication::postEvent(m_receiver, event);
}

void TLaunchTask::postProgress(int steps)
{
    // Post only when the receiver has taken every step posted before.
    if (m_pendingProgress->fetch_add(steps) == 0)
        post(NotifyProgress);
}

void TLaunchTask::synchronize(const std::function<void()> &step)
{
    if (!m_receiver)
        return;
    handover::give(this);
    QMetaObject::invokeMethod(
        m_receiver,
        [this, &step] {
            handover::take(this);
            step();
            handover::give(this);
        },
        Qt::BlockingQueuedConnection);
    handover::take(this);
}
