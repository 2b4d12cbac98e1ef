#pragma once

#include <QtGlobal>

#include <atomic>
#include <mutex>

class QProcess;

// The dbverify process of the current run, shared by the worker that owns it
// and the terminate command. Terminating and the worker's clearing are
// exclusive, so a kill never hits a process id that was already reaped.
class RunningProcess {
public:
    // Called by the worker right after the process started.
    void set(QProcess *process);
    // Called by the worker before it lets the process go.
    void clear();
    // Ends the process with every process it started. Sets terminateflag.
    // Returns false when no process is running.
    bool terminate();
    bool isRunning() const;

private:
    mutable std::mutex m_mutex;
    qint64 m_pid = 0;
#ifdef Q_OS_WIN
    void *m_job = nullptr;
#endif
};

extern RunningProcess dbvprocess;
// The current run was terminated (by the person or by the output limit).
extern std::atomic<bool> terminateflag;

// Makes a started process the leader of its own process group, so that
// terminating it reaches the processes it starts too.
void prepareProcessGroup(QProcess &process);
