#pragma once

#include "core/oracle/databaseinfo.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A temporary Oracle home whose bin/sqlplus is the build's stand-in, with a
// description of instances the stand-ins answer for (see
// tools/sqlplussim/instances.h). The build's dbv stand-in reads the same
// description when a run gives it this home as ORACLE_HOME.
class SimOracleHome {
public:
    SimOracleHome();

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // Replaces the description of instances.
    void describe(const QByteArray &instances);
    // A database row of this home: its SID, its name the SID's.
    OracleDatabaseRow database(const QString &sid, const DatabaseLogin &login = {}) const;

private:
    QTemporaryDir m_dir;
};

// Logins of a database of the stand-ins: through the wallet's alias, or as
// scott with the password kept in the keyring.
DatabaseLogin walletLogin(const QString &alias = QStringLiteral("ORCL"));
DatabaseLogin passwordLogin(const QString &alias = QStringLiteral("ORCL"));
