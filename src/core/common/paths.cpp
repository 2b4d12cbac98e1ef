#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>

#include <optional>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <vector>
#endif

#ifndef KESTRIX_SYSTEM_STORE_DIR
#define KESTRIX_SYSTEM_STORE_DIR ""
#endif

namespace {
const QString StoreFileName = QStringLiteral("kestrix.db");

QString programDirOverride;
QString settingsFileOverride;
QString oratabOverride;
std::optional<QString> systemStoreDirOverride;
std::optional<bool> runsAsRootOverride;

#ifdef Q_OS_UNIX
bool inGroup(gid_t group)
{
    if (getegid() == group)
        return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    groups.resize(static_cast<size_t>(std::max(getgroups(count, groups.data()), 0)));
    return std::find(groups.cbegin(), groups.cend(), group) != groups.cend();
}

QString userName()
{
    if (const passwd *entry = getpwuid(geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(geteuid());
}

// The shared store is kept for one group; someone outside it cannot even see
// the store, so say that rather than "cannot be written".
QString groupProblem(const QString &dir)
{
    const QFileInfo info(dir);
    const QByteArray native = QFile::encodeName(dir);
    if (!info.exists() || faccessat(AT_FDCWD, native.constData(), R_OK | W_OK | X_OK, AT_EACCESS) == 0
        || inGroup(info.groupId()))
        return {};
    const QString group = info.group().isEmpty() ? QString::number(info.groupId()) : info.group();
    const QString user = userName();
    return QStringLiteral("The store %1 is shared by the members of group %2, and user %3 is not one of them. "
                          "An administrator adds %3 with \"adduser %3 %2\"; it takes effect at the next login.")
        .arg(QDir::toNativeSeparators(QDir(dir).filePath(StoreFileName)), group, user);
}

// A folder of this user's alone: made with mode 0700, and one that is there
// must be a real folder (no link) owned by this user that nobody else may write.
QString privateFolder(const QString &path, QString *problem)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if ((::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) || ::lstat(native.constData(), &info) != 0) {
        *problem = QStringLiteral("%1 cannot be made (%2)").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *problem = QStringLiteral("%1 is not a folder of this user's alone").arg(path);
        return {};
    }
    return path;
}

bool runsAsRoot()
{
    return runsAsRootOverride.value_or(geteuid() == 0);
}

// A folder that only this user may write: made with mode, and one that is
// there must be a real folder owned by this user that others may not write.
QString ownFolder(const QString &path, mode_t mode, bool make, QString *problem)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if ((make && ::mkdir(native.constData(), mode) != 0 && errno != EEXIST)
        || ::lstat(native.constData(), &info) != 0) {
        *problem = QStringLiteral("%1 cannot be made (%2)").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *problem = QStringLiteral("%1 is not a folder that only this user may write").arg(path);
        return {};
    }
    return path;
}

bool ownedByThisUser(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && info.st_uid == geteuid();
}

QString privateRunDir(QString *problem)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return privateFolder(QDir(runtime).filePath(QStringLiteral("kestrix")), problem);
    // Cron and su give no runtime folder.
    return privateFolder(QDir(QDir::tempPath()).filePath(QStringLiteral("kestrix-%1").arg(geteuid())), problem);
}
#else
QString groupProblem(const QString &) { return {}; }

QString ownFolder(const QString &path, int, bool make, QString *problem)
{
    if (make ? !QDir().mkpath(path) : !QFileInfo(path).isDir()) {
        *problem = QStringLiteral("%1 cannot be made").arg(path);
        return {};
    }
    return path;
}

bool ownedByThisUser(const QString &)
{
    return true;
}

bool runsAsRoot()
{
    return runsAsRootOverride.value_or(false);
}

QString privateRunDir(QString *)
{
    return QDir::tempPath();
}
#endif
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

QString systemStoreDir()
{
    return systemStoreDirOverride.value_or(QStringLiteral(KESTRIX_SYSTEM_STORE_DIR));
}

QString storeDir()
{
    const QString program = programDir();
    const QString system = systemStoreDir();
    // A self-contained program folder keeps its store, as it always has; a
    // package install's folder is read-only and holds none. Someone who may
    // write everywhere (root) still uses the shared store when there is one.
    if (system.isEmpty() || QFileInfo::exists(QDir(program).filePath(StoreFileName)))
        return program;
    if (QFileInfo::exists(QDir(system).filePath(StoreFileName)) || !QFileInfo(program).isWritable())
        return system;
    return program;
}

QString storePath()
{
    return QDir(storeDir()).filePath(StoreFileName);
}

bool storeInProgramDir()
{
    return QDir(storeDir()) == QDir(programDir());
}

QString outboxDir(QString *problem, bool make)
{
    QString reason;
    QString dir;
    const QString store = storeDir();
    const QString system = systemStoreDir();
    // A shared store folder that is not this user's may be written by every
    // member of its group, who could swap a file under the outbox.
    if (storeInProgramDir() || (!system.isEmpty() && QDir(store) == QDir(system) && ownedByThisUser(store))) {
        // Others of the group read the service's results waiting there (--last merges them).
        dir =
            ownFolder(QDir(store).filePath(QStringLiteral("outbox")), storeInProgramDir() ? 0700 : 0750, make, &reason);
    } else {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        if (data.isEmpty() || (make && !QDir().mkpath(data)))
            reason = QStringLiteral("the user's data folder %1 cannot be made").arg(data);
        else
            dir = ownFolder(QDir(data).filePath(QStringLiteral("outbox")), 0700, make, &reason);
    }
    if (problem)
        *problem = reason;
    return dir;
}

QString serviceOutboxDir()
{
    const QString system = systemStoreDir();
    return system.isEmpty() ? QString() : QDir(system).filePath(QStringLiteral("outbox"));
}

QString parFileDir()
{
    QString problem;
    return privateRunDir(&problem);
}

QString defaultLogDir()
{
    if (storeInProgramDir())
        return programDir();
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString storeDirProblem()
{
    const QString dir = storeDir();
    const bool own = storeInProgramDir();
    if (!own) {
        if (const QString problem = groupProblem(dir); !problem.isEmpty())
            return problem;
        if (!QFileInfo(dir).isDir())
            return QStringLiteral("There is no store: the program folder %1 holds none and cannot be written, and "
                                  "there is no folder %2 (installing the package makes it).")
                .arg(QDir::toNativeSeparators(programDir()), QDir::toNativeSeparators(dir));
    }
    if (const QString problem = parFileDirProblem(); !problem.isEmpty())
        return problem;
    // Asking for permissions is not enough (an administrator passes every
    // check, an immutable folder refuses even them): make a file and remove it.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral("kestrix-XXXXXX.probe")));
    if (probe.open())
        return {};
    return QStringLiteral("The %1 %2 cannot be written (%3); Kestrix keeps its store's journal there.")
        .arg(own ? QStringLiteral("program folder") : QStringLiteral("store folder"), QDir::toNativeSeparators(dir),
             probe.errorString());
}

QString parFileDirProblem()
{
    QString problem;
    if (privateRunDir(&problem).isEmpty())
        return QStringLiteral("There is no folder for the parameter files of the runs: %1.").arg(problem);
    return {};
}

QString rootRunProblem(const QString &storeFile, const QString &systemDir)
{
    if (!runsAsRoot() || systemDir.isEmpty())
        return {};
    // Through whatever links the names take.
    const QFileInfo file(storeFile);
    const QString canonical = file.canonicalFilePath();
    const QString storeFolder =
        canonical.isEmpty() ? QDir(file.absolutePath()).canonicalPath() : QFileInfo(canonical).path();
    const QString systemFolder = QDir(systemDir).canonicalPath();
    if (storeFolder.isEmpty() || storeFolder != systemFolder)
        return {};
    const QString group = QFileInfo(systemDir).group();
    return QStringLiteral("Root does not run checks from the shared store %1, whose tasks every member of group %2 "
                          "may change: run them as the account kestrix (sudo -u kestrix kestrix-run ...) or as a "
                          "member of the group.")
        .arg(QDir::toNativeSeparators(QDir(systemDir).filePath(StoreFileName)),
             group.isEmpty() ? QStringLiteral("kestrix") : group);
}

QString passwordFile()
{
    const QString named = qEnvironmentVariable("PGPASSFILE");
    if (!named.isEmpty())
        return named;
#ifdef Q_OS_WIN
    return QDir(qEnvironmentVariable("APPDATA")).filePath(QStringLiteral("postgresql/pgpass.conf"));
#else
    return QDir::home().filePath(QStringLiteral(".pgpass"));
#endif
}

QString passwordFileProblem()
{
#ifdef Q_OS_UNIX
    // The same test as libpq's, which follows a link too.
    const QString file = passwordFile();
    struct stat info {};
    if (::stat(QFile::encodeName(file).constData(), &info) != 0 || !S_ISREG(info.st_mode)
        || (info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return {};
    return QStringLiteral("The password file %1 may be read or written by others than its owner (mode %2); make it "
                          "private with \"chmod 600 %1\".")
        .arg(file, QStringLiteral("%1").arg(info.st_mode & 0777, 4, 8, QLatin1Char('0')));
#else
    return {};
#endif
}

void setProgramDir(const QString &dir) { programDirOverride = dir; }
void setSettingsFile(const QString &file) { settingsFileOverride = file; }
void setOratabPath(const QString &file) { oratabOverride = file; }
void setSystemStoreDir(const QString &dir) { systemStoreDirOverride = dir; }
void setRunsAsRoot(std::optional<bool> root)
{
    runsAsRootOverride = root;
}

void reset()
{
    programDirOverride.clear();
    settingsFileOverride.clear();
    oratabOverride.clear();
    systemStoreDirOverride.reset();
    runsAsRootOverride.reset();
}

} // namespace Paths
