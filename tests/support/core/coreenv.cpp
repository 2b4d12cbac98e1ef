#include "support/core/coreenv.h"

#include "core/common/errors.h"
#include "core/common/paths.h"
#include "core/common/runstate.h"
#include "core/store/storeaddress.h"
#include "core/store/storecopy.h"
#include "core/store/storeinit.h"
#include "support/core/pgtest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

void makeStore(const QString &path)
{
    QString reason;
    const StoreInitResult result = createStoreFromSchema(QStringLiteral(KESTRIX_SCHEMA_PATH), path, &reason);
    if (result != StoreInitResult::Created)
        qFatal("cannot create the test store %s: %s", qPrintable(path), qPrintable(reason));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

namespace {
// Whether writing into path (a folder) or to path (a file) is refused now.
bool writesRefused(const QString &path)
{
    if (QFileInfo(path).isDir()) {
        QFile probe(QDir(path).filePath(QStringLiteral("probe")));
        if (!probe.open(QIODevice::WriteOnly))
            return true;
        probe.remove();
        return false;
    }
    QFile file(path);
    return !file.open(QIODevice::ReadWrite);
}
} // namespace

bool lockAgainstWriting(const QString &path)
{
    QFile::setPermissions(path, QFileInfo(path).isDir() ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
    if (writesRefused(path))
        return true;
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path});
    if (writesRefused(path))
        return true;
    unlockForWriting(path);
    return false;
}

void unlockForWriting(const QString &path)
{
    if (QFileInfo(path).exists())
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool foundIn(const QString &folder, const QByteArray &text)
{
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

QString makeDatafile(const QString &path, int pages, const QStringList &genArgs, const QStringList &misbehaviour)
{
    QProcess gen;
    gen.start(QStringLiteral(KESTRIX_BUILD_DIR "/tools/dbvsim-gen"),
              QStringList{path, QStringLiteral("--pages"), QString::number(pages)} + genArgs);
    if (!gen.waitForFinished(60000) || gen.exitCode() != 0)
        qFatal("dbvsim-gen failed: %s", gen.readAllStandardError().constData());
    if (!misbehaviour.isEmpty()
        && !writeFile(path + QStringLiteral(".dbvsim"), misbehaviour.join(QLatin1Char('\n')).toUtf8() + '\n'))
        qFatal("cannot write the misbehaviour file");
    return path;
}

QString standInProgram()
{
    return QStringLiteral(KESTRIX_BUILD_DIR "/oracle_home/bin/dbv");
}

CoreEnv::CoreEnv()
{
    Q_ASSERT(m_dir.isValid());
    m_storePath = m_dir.filePath(QStringLiteral("kestrix.db"));
    makeStore(storePath());
    if (PgTest::isBackend()) {
        // The store on the test server; the settings name it, as a site's do.
        // kestrix.db stays beside it for what the program folder needs.
        m_storePath = PgTest::createDatabase();
        try {
            createStore(m_storePath);
        } catch (const KestrixError &error) {
            qFatal("cannot make the PostgreSQL test store: %s", qPrintable(error.message()));
        }
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("store"), m_storePath);
    }
    Paths::setProgramDir(m_dir.path());
    // Never the machine's own shared store.
    Paths::setSystemStoreDir(QString());
    Paths::setSettingsFile(settingsPath());
    Paths::setOratabPath(m_dir.filePath(QStringLiteral("oratab")));
    // The parameter files of one test never meet those of the next.
    const QString runtime = m_dir.filePath(QStringLiteral("run"));
    if (!QDir().mkdir(runtime)
        || !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        qFatal("cannot make the test's runtime folder");
    m_runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    Clock::install(&clock);
    resetRunState();
}

CoreEnv::~CoreEnv()
{
    if (StoreAddress::isPostgres(m_storePath))
        PgTest::dropDatabase(m_storePath);
    Clock::install(nullptr);
    qputenv("XDG_RUNTIME_DIR", m_runtimeBefore);
    Paths::reset();
    resetRunState();
}

QString CoreEnv::storePath() const
{
    return m_storePath;
}

void CoreEnv::shareStore()
{
    const QString shared = m_dir.filePath(QStringLiteral("shared"));
    const QString moved = QDir(shared).filePath(QStringLiteral("kestrix.db"));
    if (!QDir().mkpath(shared) || !QFile::rename(m_storePath, moved))
        qFatal("cannot move the test store");
    m_storePath = moved;
    Paths::setSystemStoreDir(shared);
    Paths::setRunsAsRoot(false);
}

QString CoreEnv::settingsPath() const
{
    return m_dir.filePath(QStringLiteral("Kestrix.conf"));
}
