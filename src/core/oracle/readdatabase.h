#pragma once

// Reading a database's datafiles from its instance through sqlplus.

#include "core/oracle/credentialstore.h"
#include "core/oracle/databaseinfo.h"
#include "core/oracle/sqlplusanswer.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <atomic>
#include <optional>

constexpr int DefaultReadTimeLimitMs = 60000;

// What one sqlplus run printed, and how it ended.
struct SqlplusOutput {
    QByteArray output;
    SqlplusEnd end;
};

// Runs program as "sqlplus -S -L /nolog" without a shell, script on its
// standard input, its output and errors read together. Past timeLimitMs it
// is ended with every process it started. Throws OracleError when it cannot
// be started.
// A set cancel ends it as the time limit does, within a second.
SqlplusOutput runSqlplus(const QString &program, const QByteArray &script, const QProcessEnvironment &environment,
                         int timeLimitMs, const std::atomic<bool> *cancel = nullptr);

// The password of a database's login from credentials. Throws OracleError
// when none is kept or the keyring cannot be reached.
QString loginPassword(const OracleDatabaseRow &database, const CredentialStore &credentials);

// Runs Kestrix's script (or other queries, see sqlplusScript()) with the
// database's sqlplus and login. The password goes along for the reader to
// keep out of its sentences. Throws OracleError when it cannot be started.
struct DatabaseRun {
    SqlplusOutput run;
    QString password;
};
DatabaseRun runDatabaseScript(const OracleDatabaseRow &database, const CredentialStore &credentials,
                              const std::optional<QByteArray> &queries, int timeLimitMs,
                              const std::atomic<bool> *cancel = nullptr);

// Reads what the database's instance says of itself and its datafiles, with
// sqlplus of the database's Oracle home (see databaseOracleHome()). Blocks
// the calling thread until sqlplus has answered or the time limit has
// passed. Throws OracleError with one sentence for the DBA when the read
// fails; it never holds the password.
DatabaseInfo readDatabase(const OracleDatabaseRow &database, const CredentialStore &credentials,
                          int timeLimitMs = DefaultReadTimeLimitMs);
