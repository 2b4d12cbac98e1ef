#pragma once

#include "support/core/fixedclock.h"

#include <QStringList>
#include <QTemporaryDir>

// A private program directory with a fresh store, a private settings file, a
// runtime folder of its own (XDG_RUNTIME_DIR, where the parameter files go)
// and a fixed clock; everything is put back on destruction.
class CoreEnv {
public:
    CoreEnv();
    virtual ~CoreEnv();
    CoreEnv(const CoreEnv &) = delete;
    CoreEnv &operator=(const CoreEnv &) = delete;

    QString programDir() const { return m_dir.path(); }
    // The store's address: kestrix.db in the program folder, or in the
    // PostgreSQL run of a test (KESTRIX_TEST_BACKEND=postgresql) a database of
    // its own on the test server, which the settings file names.
    QString storePath() const;
    bool isPostgres() const { return m_storePath.startsWith(QLatin1String("postgresql:")); }
    // Moves the store into a shared store folder ("shared"), as a package
    // install keeps it, and leaves the program folder without one; the tests
    // then act as a member of its group, also when they run as root.
    void shareStore();
    QString settingsPath() const;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    FixedClock clock;

private:
    QTemporaryDir m_dir;
    QString m_storePath;
    QByteArray m_runtimeBefore;
};

// Writes a store from the schema at path; fails the test on error.
void makeStore(const QString &path);
// Writes a file, making its folders; false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);
// Whether text is in any file below folder, hidden ones too: to show that a
// secret was written nowhere.
bool foundIn(const QString &folder, const QByteArray &text);
// Makes a file or folder refuse writes, also to an administrator (with the
// immutable flag where the file system has one). False when this machine
// offers no way that binds the user running the tests.
bool lockAgainstWriting(const QString &path);
void unlockForWriting(const QString &path);
// A synthetic datafile of pages of 8192 bytes made by the stand-in's
// generator at path (genArgs go to the generator); misbehaviour lines go into
// its .dbvsim file. Fails the test when it cannot be made.
QString makeDatafile(const QString &path, int pages, const QStringList &genArgs = {},
                     const QStringList &misbehaviour = {});
// The path of the dbverify stand-in of the build.
QString standInProgram();
