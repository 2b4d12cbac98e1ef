#pragma once

#include <QString>

// Where Kestrix finds its files. Tests point these at temporary directories.
namespace Paths {

// Directory of the running executable: holds the store, the help file and the
// parameter file.
QString programDir();
// Settings file; empty means the platform's native settings location.
QString settingsFile();
// Oracle's list of homes (not used on Windows, which has the registry).
QString oratabPath();

void setProgramDir(const QString &dir);
void setSettingsFile(const QString &file);
void setOratabPath(const QString &file);
// Back to the defaults.
void reset();

} // namespace Paths
