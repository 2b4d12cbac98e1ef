#pragma once

#include <QString>

#include <optional>

// Where Kestrix finds its files. Tests point these at temporary directories.
namespace Paths {

// Directory of the running executable: holds the help file, and the store
// unless the program was installed for the whole machine.
QString programDir();
// Settings file; empty means the platform's native settings location.
QString settingsFile();
// Oracle's list of homes (not used on Windows, which has the registry).
QString oratabPath();

// Where a package install keeps the store shared by the machine's users
// (/var/lib/kestrix); empty where there is none.
QString systemStoreDir();
// The folder of the store, which also takes what Kestrix writes of its own:
// the store's journal and, unless set otherwise, the periodic log files. That
// is the program's directory when it holds a store or can take one (a
// self-contained program folder), else the system store folder.
QString storeDir();
QString storePath();
// Whether the store lives in the program's directory.
bool storeInProgramDir();

// The folder of the parameter files, in every layout: a folder that only this
// user may write ($XDG_RUNTIME_DIR/kestrix, else kestrix-<uid> in the
// temporary folder), so that nobody can swap a file under a run or read the
// datafile it names. Empty when that folder cannot be made safely.
QString parFileDir();
// The periodic log files' folder unless the settings name one: the program's
// directory, or with a shared store the user's own data folder.
QString defaultLogDir();

// The folder of the outbox, where logs the store could not take wait for it
// (see core/outbox): a folder of this user's that nobody else may write. It is
// the store folder's "outbox" when the store folder is the program's or this
// user's own (the package service's account owns the shared store folder), and
// others of the group may read it there; else it is in the user's own data
// folder. Empty, with the reason in problem, when it cannot be made safely
// (without make: when it is not there).
QString outboxDir(QString *problem = nullptr, bool make = true);
// The outbox folder of the shared store folder's owner (the package service),
// which others may read but not write; empty where there is no shared store folder.
QString serviceOutboxDir();

// Why the store's folder or the parameter files' folder cannot take what
// Kestrix writes there; empty when they can.
QString storeDirProblem();
// The same for the parameter files' folder alone, for a store kept elsewhere
// (on a PostgreSQL server, or a file named on the command line).
QString parFileDirProblem();

// Why root may not run checks from the store file storeFile: the system store
// is written by every member of its group, who would choose what root's
// dbverify opens. systemDir is the system store folder, also when the command
// line named it as a program folder. Empty when root may, and for anyone else.
QString rootRunProblem(const QString &storeFile, const QString &systemDir);

// The file libpq takes passwords from: PGPASSFILE, else ~/.pgpass.
QString passwordFile();
// Why that file may not be used: others than its owner may read or write it
// (libpq would pass it over, and the password is not theirs). Empty when it
// is private or missing.
QString passwordFileProblem();

void setProgramDir(const QString &dir);
void setSettingsFile(const QString &file);
void setOratabPath(const QString &file);
// An empty dir means no system store: the program's directory only.
void setSystemStoreDir(const QString &dir);
// Whether to count as root; unset, the effective user decides. Tests that act
// as a member of the store's group while running as root say no.
void setRunsAsRoot(std::optional<bool> root);
// Back to the defaults.
void reset();

} // namespace Paths
