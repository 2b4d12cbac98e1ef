#pragma once

#include <QtGlobal>

#include <mutex>

class QProcess;

// The dbverify process of one run (or one section of it), shared by the
// worker that owns it and whoever terminates it. Terminating and the worker's
// clearing are exclusive, so a kill never hits a process id that was already
// reaped. A terminate that comes while the process is still starting is kept
// and carried out the moment the process exists.
class RunningProcess {
public:
    // Called by the worker right after the process started. Returns false
    // when a terminate was asked for meanwhile: the process was ended at once.
    bool set(QProcess *process);
    // Called by the worker before it lets the process go, and when the run
    // ends without a process. A terminate after this finds nothing to end.
    void clear();
    // Ends the process with every process it started, or keeps the request
    // while the process is starting. Returns false when the process has
    // already ended.
    bool terminate();
    // A terminate was asked for (by a person, the output limit, or the end
    // of the run it belongs to).
    bool terminated() const;
    bool isRunning() const;

private:
    void kill();

    mutable std::mutex m_mutex;
    qint64 m_pid = 0;
    bool m_ended = false;
    bool m_terminated = false;
#ifdef Q_OS_WIN
    void *m_job = nullptr;
#endif
};

// Waits for a started child to end, and for nothing else: unlike a wait on
// its output, the child's writes do not wake it, so a child printing progress
// a byte at a time is not slowed by a reader woken for every byte. Owned by
// the thread that started the child, and made before that thread can reap it.
class ProcessExitWait {
public:
    explicit ProcessExitWait(qint64 pid);
    ~ProcessExitWait();
    ProcessExitWait(const ProcessExitWait &) = delete;
    ProcessExitWait &operator=(const ProcessExitWait &) = delete;

    // False where the system cannot wait on a process this way; wait() then
    // returns at once.
    bool available() const;
    // Returns when the child has ended, or after ms milliseconds.
    void wait(int ms) const;

private:
#ifdef Q_OS_WIN
    void *m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

// What is set in a dbverify child before it runs the program.
struct ChildSetup {
    // Idle CPU and I/O priority (Linux: nice 19 and the idle I/O class;
    // Windows: below-normal priority and low memory priority), so that a
    // check never slows the database it runs beside.
    bool lowPriority = false;
};

// Makes a started process the leader of its own process group, so that
// terminating it reaches the processes it starts too; on Windows it also
// applies setup as the process is made.
void prepareChild(QProcess &process, const ChildSetup &setup);
// Applies setup to a child that has just started (on Windows only what the
// creation flags cannot carry). Done from the parent rather than between fork and exec,
// where reading this run's settings trips the thread checker's handling of
// fork; the child has run for microseconds at most.
void applyChildSetup(qint64 pid, const ChildSetup &setup);
// Kills such a process together with its process group (not on Windows,
// where a job object does that).
void killProcessGroup(qint64 pid);
