#pragma once

#include "core/exec/capture.h"
#include "core/exec/runningprocess.h"
#include "core/exec/tasknotify.h"

#include <QDateTime>
#include <QProcessEnvironment>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

class QProcess;

// What one dbverify process of a run is started with.
struct LaunchPlan {
    QString program;      // absolute path of the dbverify program
    QString parfile;      // where its parameter file goes
    QByteArray parText;   // what the parameter file holds
    bool removeParFile = false;
    ChildSetup child;
    int section = 0;      // which part of its run it checks; 0 for a whole file
    qint64 timeLimitSeconds = 0; // a process running longer is ended; 0: no limit
    // The process's environment; unset, every run's (see dbverifyEnvironment()).
    std::optional<QProcessEnvironment> environment = std::nullopt;
    // The parameter file holds a login: it is made new, never written over
    // a file that is there (see writeLoginParFile()).
    bool holdsLogin = false;
};

// Runs one dbverify process on a thread of its own and reports to its run by
// posted TaskNotifyEvents, the last of which carries what the process left.
// It never touches the store or the run's state. Deletes itself when done.
class TLaunchTask : public QThread {
    Q_OBJECT

public:
    // The notifications go through channel; process is shared with whoever
    // may terminate this run.
    TLaunchTask(std::shared_ptr<NotifyChannel> channel, std::shared_ptr<RunningProcess> process);

    // On the receiver's thread: writes the parameter file and starts the
    // thread. Throws KestrixError when the file cannot be written; the thread
    // is then never started.
    void Prepare(const LaunchPlan &plan);

protected:
    void run() override;

private:
    void Execute();
    void RunDbverify();
    void readOutput(QProcess &process);
    void post(int code, const QString &text = {});
    void postProgress(int steps);

    std::shared_ptr<NotifyChannel> m_channel;
    std::shared_ptr<RunningProcess> m_process;
    std::shared_ptr<std::atomic<int>> m_pendingProgress = std::make_shared<std::atomic<int>>(0);
    LaunchPlan m_plan;
    QProcessEnvironment m_environment;

    QByteArray output;
    QDateTime begintime;
    QDateTime endtime;
    int m_endCode = NotifyFinished;
    bool m_cut = false;
    bool m_timedOut = false;
    QString m_failure;
    OutputCapture m_capture;
};

// A time limit as the log names it: "2h", "90m", "30s".
QString timeLimitText(qint64 seconds);

// Milliseconds from begin to end, across midnight too.
qint64 runDuration(const QDateTime &begin, const QDateTime &end);
