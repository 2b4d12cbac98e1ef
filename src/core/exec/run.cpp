#include "core/exec/run.h"

#include "core/common/clock.h"
#include "core/common/datafilename.h"
#include "core/common/errors.h"
#include "core/common/handover.h"
#include "core/common/logsections.h"
#include "core/common/verdict.h"
#include "core/exec/launchtask.h"
#include "core/exec/parfile.h"
#include "core/exec/tasknotify.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <functional>

namespace {
const QByteArray crlf = "\r\n";
} // namespace

Run::Run(const TTaskRec &task, const QString &programSetting, const QString &program, const QList<BlockRange> &sections,
         qint64 fileBlocks, QObject *parent, const QList<TaskSection> &numbered)
    : QObject(parent), m_task(task), m_programSetting(programSetting), m_program(program),
      m_sections(!sections.isEmpty()), m_fileBlocks(fileBlocks), m_channel(std::make_shared<NotifyChannel>(this))
{
    if (m_sections) {
        const bool named = numbered.size() == sections.size();
        for (qsizetype i = 0; i < sections.size(); ++i) {
            Part part;
            part.range = sections.at(i);
            part.number = named ? numbered.at(i).number : int(i) + 1;
            part.count = named ? numbered.at(i).count : int(sections.size());
            m_parts.append(part);
        }
    } else {
        m_parts.append(Part{});
    }
}

Run::~Run()
{
    m_channel->close();
}

int Run::partsEnded() const
{
    return int(std::count_if(m_parts.cbegin(), m_parts.cend(), [](const Part &part) {
        return part.state == Part::State::Ended || part.state == Part::State::NotRun
               || part.state == Part::State::Dropped;
    }));
}

int Run::processesRunning() const
{
    return int(std::count_if(m_parts.cbegin(), m_parts.cend(),
                             [](const Part &part) { return part.state == Part::State::Running; }));
}

bool Run::hasPartToStart() const
{
    return std::any_of(m_parts.cbegin(), m_parts.cend(),
                       [](const Part &part) { return part.state == Part::State::Pending; });
}

QString Run::partName(int index) const
{
    const BlockRange &range = m_parts.at(index).range;
    return QStringLiteral("blocks %1 to %2").arg(range.first).arg(range.last);
}

void Run::setDbvLogin(const std::optional<DbvLogin> &login, const QString &problem)
{
    m_dbvLogin = login;
    m_dbvLoginProblem = problem;
}

TLaunchTask *Run::startNext(const QString &parfile, bool removeParFile, const ChildSetup &child)
{
    const auto next = std::find_if(m_parts.begin(), m_parts.end(),
                                   [](const Part &part) { return part.state == Part::State::Pending; });
    if (next == m_parts.end())
        return nullptr;
    const int index = int(next - m_parts.begin());
    next->state = Part::State::Running;
    next->process = std::make_shared<RunningProcess>();
    const bool inAsm = isAsmFile(m_task.filename);
    try {
        if (m_program.isEmpty())
            throw KestrixError(QStringLiteral("The dbverify program %1 does not exist.")
                                   .arg(QDir::toNativeSeparators(m_programSetting)));
        QByteArray text = m_sections ? sectionParFileText(m_task, next->range, m_fileBlocks) : parFileText(m_task);
        LaunchPlan plan{m_program, parfile, {}, removeParFile, child, index, m_timeLimitSeconds};
        // dbverify reads ASM through an instance, which it logs in to. The
        // login goes into a file of its own, gone when the process has ended.
        if (inAsm) {
            if (!m_dbvLogin)
                throw KestrixError(!m_dbvLoginProblem.isEmpty()
                                       ? m_dbvLoginProblem
                                       : QStringLiteral("%1 is in ASM; give its database a login")
                                             .arg(datafileShortName(m_task.filename)));
            text += useridLine(m_dbvLogin->userid);
            plan.parfile = loginParFilePath();
            plan.removeParFile = true;
            plan.holdsLogin = true;
            plan.environment = dbvEnvironment(*m_dbvLogin);
        }
        plan.parText = text;
        auto worker = std::make_unique<TLaunchTask>(m_channel, next->process);
        worker->Prepare(plan);
        return worker.release();
    } catch (const KestrixError &error) {
        // A file holding a login is never left; its writer removes what it made.
        if (removeParFile && !inAsm)
            QFile::remove(parfile);
        // The log says why, as the first line of what the run left.
        const QDateTime now = Clock::current();
        const QByteArray output = (QStringLiteral("Error while running ") + m_programSetting).toUtf8() + crlf
                                  + error.message().toUtf8();
        partEnded(index, NotifyFailed, error.message(), output, now, now, false);
        return nullptr;
    }
}

bool Run::terminate(const QString &note)
{
    if (m_state == RunState::Finished)
        return false;
    m_terminateAsked = true;
    if (m_stopNote.isEmpty())
        m_stopNote = note;
    bool any = false;
    for (Part &part : m_parts) {
        if (part.state == Part::State::Pending) {
            part.state = Part::State::NotRun;
            any = true;
        } else if (part.state == Part::State::Running) {
            any = part.process->terminate() || any;
        }
    }
    if (m_stoppedBecause.isEmpty())
        m_stoppedBecause = QStringLiteral("the check was terminated");
    // Told once the caller has returned, who may be going through its rows.
    if (processesRunning() == 0)
        QMetaObject::invokeMethod(this, [this] { finishWhenDone(); }, Qt::QueuedConnection);
    return any;
}

bool Run::closeWindow(bool stopRunning, int *dropped)
{
    if (m_state == RunState::Finished)
        return false;
    for (Part &part : m_parts) {
        if (part.state == Part::State::Pending) {
            part.state = Part::State::Dropped;
            if (dropped)
                ++*dropped;
        } else if (stopRunning && part.state == Part::State::Running) {
            m_windowClosed = true;
            part.process->terminate();
        }
    }
    // Told once the caller has returned, who may be going through its rows.
    if (processesRunning() == 0)
        QMetaObject::invokeMethod(
            this, [this] { finishWhenDone(); }, Qt::QueuedConnection);
    return true;
}

void Run::stopOthers(const QString &why)
{
    m_stoppedBecause = why;
    for (Part &part : m_parts) {
        if (part.state == Part::State::Pending)
            part.state = Part::State::NotRun;
        else if (part.state == Part::State::Running)
            part.process->terminate();
    }
}

void Run::customEvent(QEvent *event)
{
    handover::take(event); // posted by a worker thread
    if (event->type() != QEvent::Type(WM_TASKNOTIFY)) {
        QObject::customEvent(event);
        return;
    }
    const auto *notify = static_cast<TaskNotifyEvent *>(event);
    const int index = notify->section();
    if (index < 0 || index >= m_parts.size() || m_parts.at(index).state != Part::State::Running)
        return; // a late notification never revives an ended part
    switch (notify->code()) {
    case NotifyStarting:
        if (m_state != RunState::Waiting)
            return;
        m_state = RunState::Starting;
        break;
    case NotifyProgress: {
        const int steps = notify->takeProgress();
        if (steps <= 0)
            return;
        m_progress += steps;
        m_progressUnknown = false;
        m_state = RunState::Running;
        break;
    }
    case NotifyNoProgress:
        m_progressUnknown = true;
        m_state = RunState::Running;
        break;
    case NotifyFinished:
    case NotifyTerminated:
    case NotifyFailed: {
        const ProcessEnd &end = notify->end;
        partEnded(index, notify->code(), notify->text(), end.output, end.begintime, end.endtime, end.cutAtLimit,
                  end.timedOut);
        return;
    }
    default:
        return;
    }
    emit changed();
}

void Run::partEnded(int index, int code, const QString &failure, const QByteArray &output, const QDateTime &begin,
                    const QDateTime &end, bool cut, bool timedOut)
{
    Part &part = m_parts[index];
    part.state = Part::State::Ended;
    part.endCode = code;
    part.failure = failure;
    part.output = output;
    // Kestrix's note, read as the reason the check is incomplete.
    if (m_windowClosed && code == NotifyTerminated)
        part.output += crlf + " Window closed!";
    part.begintime = begin;
    part.endtime = end;
    // One section that fails ends the others: the check cannot come out
    // clean any more, and the rest would most likely fail alike.
    if (m_sections && !m_terminateAsked && m_sectionFailure.isEmpty()) {
        QString why;
        if (code == NotifyFailed)
            why = failure;
        else if (cut)
            why = QStringLiteral("its output passed the size limit");
        else if (const Verdict verdict = Verdict::fromOutput(output); verdict.kind() == Verdict::Kind::Error)
            why = verdict.description();
        if (!why.isEmpty()) {
            m_sectionFailure = partName(index) + QStringLiteral(": ") + why;
            stopOthers(partName(index) + QStringLiteral(" failed"));
        }
    }
    // A section past the time limit leaves the check timed out as a whole;
    // the rest need not run on to tell.
    if (m_sections && timedOut && !m_terminateAsked && m_sectionFailure.isEmpty() && m_stoppedBecause.isEmpty())
        stopOthers(partName(index) + QStringLiteral(" timed out"));
    // The last part ends the run: its log is stored before anything else starts.
    if (!finishWhenDone())
        emit processEnded();
}

bool Run::finishWhenDone()
{
    if (m_state == RunState::Finished)
        return true;
    if (hasPartToStart() || processesRunning() > 0)
        return false;
    m_state = RunState::Finished;
    emit finished();
    return true;
}

RunOutcome Run::outcome() const
{
    if (m_state != RunState::Finished)
        return RunOutcome::None;
    const auto any = [this](const std::function<bool(const Part &)> &test) {
        return std::any_of(m_parts.cbegin(), m_parts.cend(), test);
    };
    if (!m_sectionFailure.isEmpty() || any([](const Part &part) { return part.endCode == NotifyFailed; }))
        return RunOutcome::Failed;
    if (any([](const Part &part) { return part.endCode == NotifyTerminated || part.state == Part::State::NotRun; }))
        return RunOutcome::Terminated;
    return RunOutcome::Completed;
}

QString Run::failure() const
{
    for (int index = 0; index < m_parts.size(); ++index) {
        const Part &part = m_parts.at(index);
        if (part.endCode == NotifyFailed)
            return m_sections ? partName(index) + QStringLiteral(": ") + part.failure : part.failure;
    }
    return m_sectionFailure;
}

TaskLogRecord Run::log() const
{
    TaskLogRecord log;
    log.taskid = m_task.taskid;
    log.tasklistid = m_task.tasklistid;
    // Each part that terminate() ended says why, on a line of its own.
    const QByteArray note = m_stopNote.isEmpty() ? QByteArray() : " " + m_stopNote.toUtf8() + crlf;
    if (!m_sections) {
        const Part &part = m_parts.first();
        log.content = part.output + crlf;
        if (part.endCode == NotifyTerminated)
            log.content += note;
        log.begintime = part.begintime;
        log.endtime = part.endtime;
    } else {
        // Parts its window never started are no part of this check, unless
        // none started at all.
        const bool anyRan = std::any_of(m_parts.cbegin(), m_parts.cend(),
                                        [](const Part &part) { return part.state == Part::State::Ended; });
        for (const Part &part : m_parts) {
            if (part.state == Part::State::Dropped && anyRan)
                continue;
            log.content += sectionHeading(part.number, part.count, part.range.first, part.range.last) + crlf;
            if (part.state == Part::State::Dropped) {
                log.content += " Not checked: its window closed" + crlf;
            } else if (part.state == Part::State::Ended) {
                log.content += part.output + crlf;
                if (part.endCode == NotifyTerminated)
                    log.content += note;
                if (!log.begintime.isValid() || part.begintime < log.begintime)
                    log.begintime = part.begintime;
                if (!log.endtime.isValid() || part.endtime > log.endtime)
                    log.endtime = part.endtime;
            } else {
                log.content += " Not checked: " + m_stoppedBecause.toUtf8() + crlf + note;
            }
        }
        if (!log.begintime.isValid())
            log.begintime = log.endtime = Clock::current();
    }
    log.duration = runDuration(log.begintime, log.endtime);
    log.filesize = m_foundSize;
    return log;
}
