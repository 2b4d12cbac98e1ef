#pragma once

// How dbv logs in to read a datafile kept in ASM: it needs USERID, which
// Kestrix writes only into a private parameter file of the run.

#include "core/oracle/credentialstore.h"
#include "core/oracle/databaseinfo.h"

#include <QProcessEnvironment>
#include <QString>

#include <optional>

struct DbvLogin {
    // As it follows "userid=" in the parameter file: "/@ALIAS", or
    // "user/password" with "@ALIAS" when the login has one, the password
    // between double quotes unless it is letters, digits, _ and $ alone.
    QString userid;
    QString oracleHome; // dbv's ORACLE_HOME; empty: as Kestrix's environment has it
    QString sid;        // dbv's ORACLE_SID; empty: as Kestrix's environment has it
};

// Whether a task's datafile is in ASM ("+DATA/ORCL/DATAFILE/users.259.1123456789").
bool isAsmFile(const QString &filename);

// dbv's login for the datafiles of database: nullopt for OS authentication,
// which USERID cannot carry. Throws OracleError when the keyring holds no
// password or cannot be reached, or when the login cannot be written into a
// parameter file.
std::optional<DbvLogin> dbvLogin(const OracleDatabaseRow &database, const CredentialStore &credentials);

// The environment of a dbv run with login: as every dbv run's, with the
// database's ORACLE_HOME and ORACLE_SID.
QProcessEnvironment dbvEnvironment(const DbvLogin &login,
                                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
