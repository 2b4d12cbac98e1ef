#include "runner/deadparfiles.h"

#include "core/common/processalive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {
// A regular file itself, not a link to one.
bool isPlainFile(const QString &path)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink() && !info.isJunction();
#else
    struct stat info {};
    // lstat() looks at the link itself, where stat() would follow it. If it fails, the file is
    // left alone.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
#endif
}
} // namespace

int removeDeadRunnerParFiles(const QString &dir)
{
    // A file per check of a program checking several datafiles at once,
    // <base>-<pid>-<serial>.par (the two pids are its own), and one holding a
    // login for dbverify, with a random part after the pid.
    static const QRegularExpression name(QStringLiteral(
        "^kestrix-(?:(?:run-)?([1-9][0-9]{0,9})(?:-([1-9][0-9]{0,9})-(?:0|[1-9][0-9]{0,19}))?|login-([1-9][0-9]{0,9})-"
        "[0-9a-f]{16})\\.par$"));
    int removed = 0;
    const QDir folder(dir);
    for (const QString &entry : folder.entryList({QStringLiteral("kestrix-*.par")},
                                                 QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = name.match(entry);
        const QString pid = match.captured(1).isEmpty() ? match.captured(3) : match.captured(1);
        if (!match.hasMatch() || processRuns(pid.toLongLong())
            || (match.hasCaptured(2) && processRuns(match.captured(2).toLongLong())))
            continue;
        const QString path = folder.filePath(entry);
        if (isPlainFile(path) && QFile::remove(path))
            ++removed;
    }
    return removed;
}
