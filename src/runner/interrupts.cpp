/*
 * Turns console events and termination signals into the Qt signal interrupted(), delivered through
 * the event loop, which must be running. The handlers reach the object through globals, so one
 * instance may exist at a time.
 */
#include "runner/interrupts.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {
Interrupts *installed = nullptr;
#ifdef Q_OS_WIN
BOOL WINAPI consoleHandler(DWORD)
{
    // Windows calls the handler on a thread of its own; the queued call moves the signal to the
    // object's thread.
    if (installed)
        QMetaObject::invokeMethod(installed, &Interrupts::interrupted, Qt::QueuedConnection);
    return TRUE;
}
#else
int pipeEnds[2] = {-1, -1};

// Only async-signal-safe work here: one byte down the pipe.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
}
#endif
} // namespace

Interrupts::Interrupts(QObject *parent) : QObject(parent)
{
    installed = this;
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(consoleHandler, TRUE);
#else
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pipeEnds) != 0)
        return;
    ::fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte;
        [[maybe_unused]] const ssize_t read = ::read(pipeEnds[0], &byte, 1);
        emit interrupted();
    });
    // Handlers go in after the socket pair exists, so onSignal() has a descriptor to write to.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls cut short by a signal resume where possible instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &action, nullptr);
#endif
}

Interrupts::~Interrupts()
{
    installed = nullptr;
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(consoleHandler, FALSE);
#else
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        ::signal(sig, SIG_DFL);
#endif
}
