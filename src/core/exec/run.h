#pragma once

#include "core/exec/runningprocess.h"
#include "core/exec/sections.h"
#include "core/exec/taskrec.h"
#include "core/oracle/dbvlogin.h"
#include "core/store/tasklogs.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class NotifyChannel;
class TLaunchTask;

enum class RunState { Waiting, Starting, Running, Finished };
// Skipped: another program was checking the task; it was not run.
enum class RunOutcome { None, Completed, Terminated, Failed, Skipped };

// The run of one queued task: its dbverify process, or one process per
// section of a big file, with their terminate requests, progress, parameter
// files and output, until every part has ended. The queue starts its parts as
// its limit of processes at once allows; the run adds their progress up and
// puts their output together into one log.
class Run : public QObject {
    Q_OBJECT

public:
    // programSetting is the program as the settings name it, for messages;
    // program is its resolved path, empty when there is none. With sections
    // the task is checked as those block ranges of a file of fileBlocks,
    // numbered as `numbered` names them when it gives one for each (a
    // window's share of the file).
    Run(const TTaskRec &task, const QString &programSetting, const QString &program, const QList<BlockRange> &sections,
        qint64 fileBlocks, QObject *parent = nullptr, const QList<TaskSection> &numbered = {});
    ~Run() override;

    const TTaskRec &task() const { return m_task; }
    RunState state() const { return m_state; }
    int progress() const { return m_progress; }
    bool progressUnknown() const { return m_progressUnknown; }
    int sectionCount() const { return m_sections ? int(m_parts.size()) : 0; }
    int partsEnded() const;
    int processesRunning() const;
    // A part not yet started, in a run that was not told to end.
    bool hasPartToStart() const;

    // Each process of the run is ended after this long; 0: no limit. A part
    // that times out ends the others, and the whole run counts as timed out.
    void setTimeLimit(qint64 seconds) { m_timeLimitSeconds = seconds; }
    // The size the file was found to have as the run began, kept with its
    // log; 0 where it could not be read.
    void setFoundSize(qint64 bytes) { m_foundSize = bytes; }

    // For a task in ASM: the login dbverify reads it with, or none, and then
    // why (a sentence after "Not started: "). Without a login the run is not
    // started.
    void setDbvLogin(const std::optional<DbvLogin> &login, const QString &problem = {});

    // Starts the next part with a parameter file of parfile (removed after
    // it when removeParFile). A part that cannot even be prepared ends at
    // once as failed, its output saying why; then there is no worker.
    TLaunchTask *startNext(const QString &parfile, bool removeParFile, const ChildSetup &child);

    // Ends every process of the run (one still starting as soon as it
    // exists) and starts no more; the log of each part it ends closes with
    // the line note, when one is given. False when nothing was running.
    bool terminate(const QString &note = QString());
    // The window the run belongs to has closed: no part starts any more, and
    // those not started are left out of its log. With stopRunning the parts
    // running are ended too, and stored as "Window closed". False when the
    // run has finished. dropped, when given, gets the number of parts left
    // out, which wait for the next window.
    bool closeWindow(bool stopRunning, int *dropped = nullptr);

    // Once finished: how it ended, and its log.
    RunOutcome outcome() const;
    QString failure() const;
    TaskLogRecord log() const;

signals:
    void changed();      // state or progress
    void processEnded(); // a process has ended; another may start
    void finished();     // every part has ended

protected:
    void customEvent(QEvent *event) override;

private:
    struct Part {
        // Dropped: not started before its window closed.
        enum class State { Pending, Running, Ended, NotRun, Dropped };
        State state = State::Pending;
        BlockRange range;
        int number = 0; // among the file's sections, from 1
        int count = 0;
        std::shared_ptr<RunningProcess> process;
        QByteArray output;
        QDateTime begintime;
        QDateTime endtime;
        int endCode = 0;
        QString failure;
    };

    void partEnded(int index, int code, const QString &failure, const QByteArray &output, const QDateTime &begin,
                   const QDateTime &end, bool cut, bool timedOut = false);
    void stopOthers(const QString &why);
    // Tells finished() once every part has ended; whether it has.
    bool finishWhenDone();
    QString partName(int index) const;

    TTaskRec m_task;
    QString m_programSetting;
    QString m_program;
    bool m_sections;
    qint64 m_fileBlocks;
    qint64 m_timeLimitSeconds = 0;
    qint64 m_foundSize = 0;
    std::optional<DbvLogin> m_dbvLogin;
    QString m_dbvLoginProblem;
    QList<Part> m_parts;
    std::shared_ptr<NotifyChannel> m_channel;
    RunState m_state = RunState::Waiting;
    int m_progress = 0;
    bool m_progressUnknown = false;
    bool m_terminateAsked = false;
    bool m_windowClosed = false; // its window closed on running parts
    QString m_stoppedBecause; // why parts were ended early
    QString m_stopNote;       // the line after the output of each part ended by terminate()
    QString m_sectionFailure; // a section that failed ended the others
};
