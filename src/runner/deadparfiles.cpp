#include "runner/deadparfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <limits>
#include <sys/stat.h>
#endif

namespace {
bool processRuns(qint64 pid)
{
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
#else
    // EPERM: it runs, as another user.
    return pid > 0 && pid <= std::numeric_limits<pid_t>::max() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
#endif
}

// A regular file itself, not a link to one.
bool isPlainFile(const QString &path)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink() && !info.isJunction();
#else
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
#endif
}
} // namespace

int removeDeadRunnerParFiles(const QString &dir)
{
    static const QRegularExpression name(QStringLiteral("^kestrix-run-([1-9][0-9]{0,9})\\.par$"));
    int removed = 0;
    const QDir folder(dir);
    for (const QString &entry : folder.entryList({QStringLiteral("kestrix-run-*.par")}, QDir::Files | QDir::System
                                                     | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = name.match(entry);
        if (!match.hasMatch() || processRuns(match.captured(1).toLongLong()))
            continue;
        const QString path = folder.filePath(entry);
        if (isPlainFile(path) && QFile::remove(path))
            ++removed;
    }
    return removed;
}
