#include "paths.h"

#include <QCoreApplication>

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
