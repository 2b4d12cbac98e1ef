#include "core/exec/runningprocess.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

namespace {
#ifdef Q_OS_LINUX
// From the kernel's ioprio interface, which the C library does not wrap.
constexpr int IoprioWhoProcess = 1;
constexpr int IoprioClassIdle = 3;
constexpr int IoprioClassShift = 13;
#endif

#ifndef Q_OS_WIN
void lowerPriority(pid_t pid)
{
    ::setpriority(PRIO_PROCESS, id_t(pid), 19);
#ifdef Q_OS_LINUX
    ::syscall(SYS_ioprio_set, IoprioWhoProcess, int(pid), IoprioClassIdle << IoprioClassShift);
#endif
}
#endif
} // namespace

void prepareChild(QProcess &process, [[maybe_unused]] const ChildSetup &setup)
{
#ifdef Q_OS_WIN
    if (setup.lowPriority) {
        process.setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments *arguments) { arguments->flags |= BELOW_NORMAL_PRIORITY_CLASS; });
    }
#else
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::setpgid(0, 0);
#ifdef Q_OS_LINUX
        // A program killed outright (SIGKILL) cannot end its checks; the kernel
        // does. The signal comes when the starting thread ends, and the worker
        // thread outlives its process. The parent may have died before the
        // request took hold.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        // A check that floods its output waits less often for it to be read,
        // and it is read in fewer, larger pieces: through the pipe's usual
        // 64 KiB a flood of dots took longer to capture than cat takes to read
        // it, through 256 KiB a third of that. That leaves room for hundreds of
        // parallel checks under the kernel's limit per user; where the limit
        // is lower, the pipe stays as it is.
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 256 * 1024);
#endif
    });
#endif
}

void applyChildSetup([[maybe_unused]] qint64 pid, [[maybe_unused]] const ChildSetup &setup)
{
#ifndef Q_OS_WIN
    if (setup.lowPriority && pid > 0)
        lowerPriority(pid_t(pid));
#elif !defined(_WIN32_WINNT) || _WIN32_WINNT >= 0x0602
    // Background mode (PROCESS_MODE_BACKGROUND_BEGIN) can only be entered by
    // a process itself; low memory priority is the part of it a parent may
    // set on a child, so the check's pages leave memory before the database's.
    if (!setup.lowPriority || pid <= 0)
        return;
    HANDLE handle = OpenProcess(PROCESS_SET_INFORMATION, FALSE, DWORD(pid));
    if (!handle)
        return;
    MEMORY_PRIORITY_INFORMATION memory{MEMORY_PRIORITY_LOW};
    SetProcessInformation(handle, ProcessMemoryPriority, &memory, sizeof memory);
    CloseHandle(handle);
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

ProcessExitWait::ProcessExitWait([[maybe_unused]] qint64 pid)
{
#ifdef Q_OS_WIN
    if (pid > 0)
        m_handle = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
#elif defined(Q_OS_LINUX) && defined(SYS_pidfd_open)
    // A kernel older than 5.3 refuses it, and the reader waits as before.
    if (pid > 0)
        m_fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#endif
}

ProcessExitWait::~ProcessExitWait()
{
#ifdef Q_OS_WIN
    if (m_handle)
        CloseHandle(static_cast<HANDLE>(m_handle));
#else
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

bool ProcessExitWait::available() const
{
#ifdef Q_OS_WIN
    return m_handle != nullptr;
#else
    return m_fd >= 0;
#endif
}

void ProcessExitWait::wait([[maybe_unused]] int ms) const
{
#ifdef Q_OS_WIN
    if (m_handle)
        WaitForSingleObject(static_cast<HANDLE>(m_handle), DWORD(ms));
#elif defined(Q_OS_LINUX)
    if (m_fd < 0)
        return;
    pollfd exited{m_fd, POLLIN, 0};
    ::poll(&exited, 1, ms);
#endif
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
    if (!m_terminated)
        return true;
    kill();
    return false;
}

void RunningProcess::clear()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_pid = 0;
    m_ended = true;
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
    if (m_ended)
        return false;
    m_terminated = true;
    if (m_pid != 0)
        kill();
    return true;
}

bool RunningProcess::terminated() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_terminated;
}

bool RunningProcess::isRunning() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_pid != 0;
}
