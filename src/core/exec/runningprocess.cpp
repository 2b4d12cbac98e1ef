#include "core/exec/runningprocess.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

RunningProcess dbvprocess;
std::atomic<bool> terminateflag{false};

void prepareProcessGroup(QProcess &process)
{
#ifdef Q_OS_WIN
    Q_UNUSED(process);
#else
    // Everything the child does before exec happens here, async-signal-safe only.
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::setpgid(0, 0);
#ifdef Q_OS_LINUX
        // A program killed outright (SIGKILL) cannot end its check; the kernel
        // does. The signal comes when the starting thread ends, and the worker
        // thread outlives its process. The parent may have died before the
        // request took hold.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
#endif
    });
#endif
}

void killProcessGroup([[maybe_unused]] qint64 pid)
{
#ifndef Q_OS_WIN
    if (pid <= 0)
        return;
    ::kill(-pid_t(pid), SIGKILL);
    ::kill(pid_t(pid), SIGKILL);
#endif
}

void RunningProcess::arm()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_armed = true;
    m_pending = false;
    terminateflag = false;
}

bool RunningProcess::set(QProcess *process)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_pid = process->processId();
#ifdef Q_OS_WIN
    // A job object holds the process and whatever it starts.
    m_job = CreateJobObjectW(nullptr, nullptr);
    HANDLE handle = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(m_pid));
    if (m_job && handle)
        AssignProcessToJobObject(static_cast<HANDLE>(m_job), handle);
    if (handle)
        CloseHandle(handle);
#endif
    if (!m_pending)
        return true;
    kill();
    return false;
}

void RunningProcess::clear()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_pid = 0;
    m_armed = false;
    m_pending = false;
#ifdef Q_OS_WIN
    if (m_job)
        CloseHandle(static_cast<HANDLE>(m_job));
    m_job = nullptr;
#endif
}

void RunningProcess::kill()
{
#ifdef Q_OS_WIN
    if (m_job)
        TerminateJobObject(static_cast<HANDLE>(m_job), 0);
#else
    killProcessGroup(m_pid);
#endif
}

bool RunningProcess::terminate()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pid != 0)
        kill();
    else if (m_armed)
        m_pending = true;
    else
        return false;
    terminateflag = true;
    return true;
}

bool RunningProcess::isRunning() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_pid != 0;
}
