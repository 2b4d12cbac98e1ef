#include "support/core/simoraclehome.h"

#include "support/core/coreenv.h"

#include <QDir>
#include <QFile>

SimOracleHome::SimOracleHome()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("bin/sqlplus.exe");
    const bool made = QFile::copy(QStringLiteral(KESTRIX_BUILD_DIR "/oracle_home/") + name, m_dir.filePath(name));
#else
    const QString name = QStringLiteral("bin/sqlplus");
    const bool made = QFile::link(QStringLiteral(KESTRIX_BUILD_DIR "/oracle_home/") + name, m_dir.filePath(name));
#endif
    if (!made)
        qFatal("cannot put the sqlplus stand-in into %s", qPrintable(m_dir.path()));
}

void SimOracleHome::describe(const QByteArray &instances)
{
    if (!writeFile(m_dir.filePath(QStringLiteral("instances.sim")), instances))
        qFatal("cannot write the description of instances");
}

OracleDatabaseRow SimOracleHome::database(const QString &sid, const DatabaseLogin &login) const
{
    OracleDatabaseRow row;
    row.name = sid;
    row.sid = sid;
    row.oracleHome = m_dir.path();
    row.login = login;
    return row;
}

DatabaseLogin walletLogin(const QString &alias)
{
    return DatabaseLogin{LoginMethod::WalletAlias, alias, {}};
}

DatabaseLogin passwordLogin(const QString &alias)
{
    return DatabaseLogin{LoginMethod::Password, alias, QStringLiteral("scott")};
}
