#include "core/exec/alertprogram.h"

#include "core/blocks/blockranges.h"
#include "core/blocks/logblocks.h"
#include "core/common/errors.h"
#include "core/common/texttrim.h"
#include "core/exec/childenvironment.h"
#include "core/exec/runningprocess.h"
#include "core/exec/runqueue.h"
#include "core/settings/dbvprogram.h"
#include "core/store/badblocks.h"
#include "core/tasklogs/logtext.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

namespace {
const QByteArray crlf = "\r\n";
// An environment value has a size limit of its own; a log is far below it.
constexpr qsizetype MaxLogInEnvironment = 64 * 1024;
} // namespace

// An empty result means that the path leads to no executable file; start then falls back on the
// setting as written.
QString resolveAlertProgram(const QString &path)
{
    const QString resolved = resolveDbvProgram(path.trimmed());
    return !resolved.isEmpty() && QFileInfo(resolved).isExecutable() ? resolved : QString();
}

AlertProgram::AlertProgram(Store &store, QObject *parent) : QObject(parent), m_store(store) {}

AlertProgram::~AlertProgram()
{
    // Stopping may still append to the log, so the store must be usable until this returns.
    stop();
}

bool AlertProgram::start(const QString &program, const RunReport &report)
{
    if (!report.verdict.raisesAlert() || program.trimmed().isEmpty())
        return false;
    QString logText = taskLogText(report.log.content);
    if (logText.size() > MaxLogInEnvironment)
        logText.truncate(MaxLogInEnvironment);
    const QList<qint64> corrupt = readLogBlocks(report.log.content).blocksOf(BlockKind::Corrupt);
    // Known once the database was asked about the blocks before: a block
    // found bad again is most often where it was.
    QString segments;
    try {
        segments =
            loadBlockSegments(m_store, report.task.tasklistid, report.task.taskid, corrupt).join(QStringLiteral("; "));
    } catch (const KestrixError &) {
        // The alert goes out without them.
    }
    launch(program, Launch{report.task.filename, QString(), report.verdict.word(), report.verdict.description(),
                           logText, blocksText(corrupt, MaxBlockRanges), segments, report.logKey, report.logStored});
    return true;
}

bool AlertProgram::startForDatabase(const QString &program, const QString &database, const QString &sentence)
{
    if (program.trimmed().isEmpty())
        return false;
    launch(
        program,
        Launch{QString(), database, QStringLiteral("database"), sentence, QString(), QString(), QString(), {}, false});
    return true;
}

bool AlertProgram::startMissedRuns(const QString &program, const QString &tasklistName, const QString &text)
{
    if (program.trimmed().isEmpty())
        return false;
    launch(program, Launch{tasklistName, QString(), QStringLiteral("missed"), text, QString(), QString(), {}, false});
    return true;
}

void AlertProgram::launch(const QString &program, const Launch &what)
{
    const QString setting = program.trimmed();
    // The file's name comes from the store and the sentence from the output:
    // a line break or an escape sequence in them reaches the program's mail or
    // terminal written out.
    const QString file = visibleControlCharacters(what.file);
    const QString database = visibleControlCharacters(what.database);
    const QString detail = visibleControlCharacters(what.detail);
    QProcessEnvironment environment = childEnvironment();
    environment.insert(QStringLiteral("KESTRIX_FILE"), file);
    // The bare word lets a script branch on the result; the sentence is for people.
    environment.insert(QStringLiteral("KESTRIX_VERDICT"), what.verdict);
    environment.insert(QStringLiteral("KESTRIX_DETAIL"), detail);
    environment.insert(QStringLiteral("KESTRIX_BLOCKS"), what.blocks);
    if (!what.segments.isEmpty())
        environment.insert(QStringLiteral("KESTRIX_SEGMENTS"), visibleControlCharacters(what.segments));
    environment.insert(QStringLiteral("KESTRIX_LOG"), visibleControlCharactersInLines(what.log));
    if (!database.isEmpty())
        environment.insert(QStringLiteral("KESTRIX_DATABASE"), database);

    auto *process = new QProcess(this);
    // A program that is not there is started by its name anyway, so that the
    // failure is told and logged like any other.
    const QString resolved = resolveAlertProgram(setting);
    process->setProgram(resolved.isEmpty() ? setting : resolved);
    // A name that begins with "-" is no option of the program's.
    process->setArguments({QStringLiteral("--"), database.isEmpty() ? file : database, detail});
    process->setProcessEnvironment(environment);
    if (!resolved.isEmpty())
        process->setWorkingDirectory(QFileInfo(resolved).absolutePath());
    process->setProcessChannelMode(QProcess::MergedChannels);
    prepareChild(*process, ChildSetup{});

    Alert &alert = m_running[process];
    alert.program = QDir::toNativeSeparators(setting);
    alert.log = what.logKey;
    alert.logStored = what.logStored;

    connect(process, &QProcess::readyRead, this, [this, process] { readOutput(process); });
    connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
        const auto found = m_running.constFind(process);
        if (found == m_running.cend())
            return;
        if (found->timedOut)
            end(process, QStringLiteral("was ended after %1 seconds").arg(m_timeLimitMs / 1000.0));
        else if (status == QProcess::CrashExit)
            end(process, QStringLiteral("crashed"));
        else
            end(process, QStringLiteral("ended with exit code %1").arg(exitCode), exitCode == 0);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end(process, QStringLiteral("could not be started: ") + process->errorString());
    });
    auto *limit = new QTimer(process);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, this, [this, process] {
        const auto found = m_running.find(process);
        if (found == m_running.end())
            return;
        found->timedOut = true;
        kill(process);
    });

    process->start(QIODevice::ReadOnly);
    if (m_running.contains(process))
        limit->start(m_timeLimitMs);
}

void AlertProgram::readOutput(QProcess *process)
{
    const auto found = m_running.find(process);
    if (found == m_running.end())
        return;
    // Everything is read even when the entry is full, so that unread output does not pile up in
    // the process object; what exceeds the room is dropped.
    const QByteArray bytes = process->readAll();
    const qsizetype room = MaxOutput - found->output.size();
    found->output += bytes.left(std::max<qsizetype>(room, 0));
}

void AlertProgram::kill(QProcess *process)
{
    // Whatever the program started (a mailer, say) goes with it.
    killProcessGroup(process->processId());
    process->kill();
}

void AlertProgram::end(QProcess *process, const QString &how, bool succeeded)
{
    const auto found = m_running.find(process);
    if (found == m_running.end() || found->ended)
        return;
    // Set before the last read, so that a nested call for the same process returns at once.
    found->ended = true;
    readOutput(process);
    // The copy is needed because erasing destroys the entry.
    const Alert alert = *found;
    m_running.erase(found);
    process->disconnect(this);
    // This often runs inside a signal of the process itself, so deleting it right away would
    // destroy the sender during its own call.
    process->deleteLater();

    const QString note = QStringLiteral("On corruption, %1 %2").arg(alert.program, how);
    QByteArray entry = crlf + note.toUtf8() + crlf;
    QByteArray output = alert.output;
    output.removeIf([](char c) { return c == '\0'; });
    if (!output.isEmpty()) {
        entry += output;
        if (!output.endsWith('\n') && !output.endsWith('\r'))
            entry += crlf;
    }
    // Measures the output as collected, since the copy may have become shorter by its zero bytes.
    if (alert.output.size() >= MaxOutput)
        entry += "(output cut at " + QByteArray::number(MaxOutput) + " bytes)" + crlf;
    if (alert.logStored) {
        try {
            appendTaskLogContent(m_store, alert.log, entry);
        } catch (const KestrixError &) {
            // The store refused it; the note still reaches the views.
        }
    }
    emit finished(note, succeeded);
}

void AlertProgram::stop(int graceMs)
{
    const QDeadlineTimer deadline(graceMs);
    // The keys are a copy, as waiting can deliver finished and let end remove entries during the
    // loop. All programs share one deadline: of a grace of 3000 ms, a first that takes 2000 leaves
    // 1000 for the rest.
    for (QProcess *process : m_running.keys()) {
        // One that ends meanwhile is told and logged through its own signals.
        if (m_running.contains(process))
            process->waitForFinished(int(deadline.remainingTime()));
    }
    // Taken anew, so only programs that outlasted the grace time are killed.
    const QList<QProcess *> processes = m_running.keys();
    for (QProcess *process : processes) {
        // Its end is told here, not by its own signals.
        process->disconnect(this);
        kill(process);
        process->waitForFinished(2000);
        end(process, QStringLiteral("was ended when Kestrix closed"));
    }
}
