#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryFile>

namespace {
QString programDirOverride;
QString settingsFileOverride;
QString oratabOverride;
} // namespace

namespace Paths {

QString programDir()
{
    if (!programDirOverride.isEmpty())
        return programDirOverride;
    return QCoreApplication::applicationDirPath();
}

QString settingsFile()
{
    return settingsFileOverride;
}

QString oratabPath()
{
    return oratabOverride.isEmpty() ? QStringLiteral("/etc/oratab") : oratabOverride;
}

QString programDirProblem()
{
    // Asking for permissions is not enough (an administrator passes every
    // check, an immutable folder refuses even them): make a file and remove it.
    const QString dir = programDir();
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral("kestrix-XXXXXX.probe")));
    if (probe.open())
        return {};
    return QStringLiteral("The program folder %1 cannot be written (%2); Kestrix keeps its store's journal and "
                          "the parameter file of each run there.")
        .arg(QDir::toNativeSeparators(dir), probe.errorString());
}

void setProgramDir(const QString &dir) { programDirOverride = dir; }
void setSettingsFile(const QString &file) { settingsFileOverride = file; }
void setOratabPath(const QString &file) { oratabOverride = file; }

void reset()
{
    programDirOverride.clear();
    settingsFileOverride.clear();
    oratabOverride.clear();
}

} // namespace Paths
