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

// Why the program's directory cannot hold what Kestrix writes there (the
// store's journal, the parameter file); empty when it can.
QString programDirProblem();

void setProgramDir(const QString &dir);
void setSettingsFile(const QString &file);
void setOratabPath(const QString &file);
// Back to the defaults.
void reset();

} // namespace Paths
