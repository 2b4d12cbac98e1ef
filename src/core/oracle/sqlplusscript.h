#pragma once

// What Kestrix hands sqlplus to read a database: the script on its standard
// input (the only place a login goes), its environment and its program.

#include "core/oracle/databaseinfo.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

// Why a login cannot be written into sqlplus's CONNECT line or dbv's USERID,
// as a sentence; empty when it can. Values come from the store, so a line
// break or a quote there would add commands or parameters of their own.
QString loginProblem(const DatabaseLogin &login);
// The same for a password, which is quoted in both places: a double quote
// or a control character cannot be carried. Never quotes the password.
QString passwordProblem(const QString &password);

// The script: WHENEVER SQLERROR/OSERROR EXIT FAILURE, the SET line, the
// CONNECT line of login, then the queries whose rows are KXDB|... and
// KXFILE|... lines. Throws OracleError for a login or password that cannot be
// written into it.
QByteArray sqlplusScript(const DatabaseLogin &login, const QString &password = {});
// The same with other queries after the CONNECT line, which end with EXIT.
QByteArray sqlplusScript(const DatabaseLogin &login, const QString &password, const QByteArray &queries);

// The environment of sqlplus (and of dbv reading a datafile in ASM):
// environment without the store's libpq variables, with ORACLE_HOME and
// ORACLE_SID set, NLS_LANG asking for English and TWO_TASK left out, which
// would send "/ AS SYSDBA" to another database than the SID's. An empty sid
// leaves ORACLE_SID out.
QProcessEnvironment
oracleEnvironment(const QString &oracleHome, const QString &sid,
                  const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// sqlplus in an Oracle home, whether it is there or not.
QString sqlplusProgram(const QString &oracleHome);

// The Oracle home a database is read through: its own, else the home of its
// SID among the local instances, else the machine's Oracle home.
QString databaseOracleHome(const OracleDatabaseRow &database);
