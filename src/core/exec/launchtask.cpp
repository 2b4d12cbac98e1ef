#include "core/exec/launchtask.h"

#include "core/common/clock.h"
#include "core/exec/childenvironment.h"
#include "core/exec/dbvlanguage.h"
#include "core/exec/parfile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {
const QByteArray crlf = "\r\n";
constexpr qint64 ReadChunk = 64 * 1024;
// Output that comes in pieces this small is progress, read at most this
// often: woken for each dot, the reader slowed a fast check by a tenth (each
// write to a pipe with a reader waiting wakes it), while a percentage needs
// no more than a few hundred updates a second. Larger pieces, a flood, are
// read as they come.
constexpr qint64 TrickleBytes = 512;
constexpr int TrickleReadMs = 5;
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

TLaunchTask::TLaunchTask(std::shared_ptr<NotifyChannel> channel, std::shared_ptr<RunningProcess> process)
    : m_channel(std::move(channel)), m_process(std::move(process))
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TLaunchTask::Prepare(const LaunchPlan &plan)
{
    m_plan = plan;
    // Chosen here: the thread then reads only what Qt copies for it, and
    // deleting this object once the thread has finished (which Qt orders out
    // of the thread checker's sight) races with nothing of ours.
    m_environment = m_plan.environment ? *m_plan.environment : dbverifyEnvironment(childEnvironment());
    if (m_plan.holdsLogin)
        writeLoginParFile(m_plan.parfile, m_plan.parText);
    else
        writeParFile(m_plan.parfile, m_plan.parText);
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
    if (m_plan.removeParFile)
        QFile::remove(m_plan.parfile);
    // The last word: after it the run may go, so nothing follows it.
    auto *event = new TaskNotifyEvent(m_endCode, m_plan.section, {}, m_failure);
    event->end = ProcessEnd{output, begintime, endtime, m_cut, m_timedOut};
    m_channel->post(event);
}

void TLaunchTask::RunDbverify()
{
    post(NotifyStarting);

    QProcess process;
    process.setProgram(m_plan.program);
    process.setArguments({QStringLiteral("parfile=") + m_plan.parfile});
    process.setWorkingDirectory(QFileInfo(m_plan.program).absolutePath());
    process.setProcessEnvironment(m_environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    prepareChild(process, m_plan.child);
    process.start();
    if (!process.waitForStarted(-1)) {
        const QString reason = process.errorString();
        m_process->clear();
        output = "Could not execute command line!" + crlf + reason.toLocal8Bit();
        m_endCode = NotifyFailed;
        m_failure = QStringLiteral("the dbverify program could not be started: ") + reason;
        return;
    }
    applyChildSetup(process.processId(), m_plan.child);
    process.closeWriteChannel();
    // A terminate asked for while starting ends the process right here.
    if (m_process->set(&process))
        readOutput(process);
    m_capture.finish();
    // A killed process ends at once; the wait is a safety net.
    process.waitForFinished(10000);
    m_process->clear();

    output = m_capture.text();
    m_cut = m_capture.limitHit();
    if (m_cut)
        output += crlf + " log file is too big,break!";
    const bool terminated = m_process->terminated();
    const bool crashed = !terminated && process.exitStatus() == QProcess::CrashExit;
    if (m_timedOut) {
        output += crlf + " Timed out after " + timeLimitText(m_plan.timeLimitSeconds).toLatin1() + "!";
        m_endCode = NotifyTerminated;
    } else if (terminated) {
        output += crlf + " Terminated!";
        m_endCode = NotifyTerminated;
    } else if (crashed) {
        output += crlf + " The dbverify program crashed!";
        m_endCode = NotifyFailed;
        m_failure = QStringLiteral("the dbverify program crashed");
    }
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
    const ProcessExitWait exitWait(process.processId());
    bool trickle = false;
    for (;;) {
        if (m_plan.timeLimitSeconds > 0 && running.elapsed() >= m_plan.timeLimitSeconds * 1000) {
            m_timedOut = true;
            m_process->terminate();
            return;
        }
        if (process.bytesAvailable() == 0) {
            if (process.state() == QProcess::NotRunning)
                return;
            // The end of the process, or a terminate, cuts this short.
            if (trickle)
                exitWait.wait(TrickleReadMs);
            trickle = false;
            process.waitForReadyRead(100);
            continue;
        }
        const qint64 read = process.read(buffer, ReadChunk);
        if (read <= 0)
            continue;
        trickle = read < TrickleBytes;
        OutputCapture::Events events;
        m_capture.feed(buffer, read, events);
        if (events.unknown)
            post(NotifyNoProgress);
        if (events.progress > 0)
            postProgress(events.progress);
        if (m_capture.limitHit()) {
            m_process->terminate();
            return;
        }
    }
}

void TLaunchTask::post(int code, const QString &text)
{
    m_channel->post(new TaskNotifyEvent(code, m_plan.section, m_pendingProgress, text));
}

void TLaunchTask::postProgress(int steps)
{
    // Post only when the receiver has taken every step posted before.
    if (m_pendingProgress->fetch_add(steps) == 0)
        post(NotifyProgress);
}
