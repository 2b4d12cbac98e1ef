#pragma once

#include <QtGlobal>

#include <atomic>
#include <mutex>

class QProcess;

// The dbverify process of the current run, shared by the worker that owns it
// and the terminate command. Terminating and the worker's clearing are
// exclusive, so a kill never hits a process id that was already reaped. A
// terminate that comes while the run is still starting is kept and carried
// out the moment the process exists.
class RunningProcess {
public:
    // Called when a run is dispatched, before its worker starts: from now on
    // a terminate is kept even while there is no process yet.
    void arm();
    // Called by the worker right after the process started. Returns false
    // when a terminate was asked for meanwhile: the process was ended at once.
    bool set(QProcess *process);
    // Called by the worker before it lets the process go, and when the run
    // ends without a process.
    void clear();
    // Ends the process with every process it started, or keeps the request
    // while the run is starting. Sets terminateflag. Returns false when no
    // run is under way.
    bool terminate();
    bool isRunning() const;

private:
    void kill();

    mutable std::mutex m_mutex;
    qint64 m_pid = 0;
    bool m_armed = false;
    bool m_pending = false;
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
// Kills such a process together with its process group (not on Windows,
// where a job object does that).
void killProcessGroup(qint64 pid);
