#pragma once

// What Kestrix knows of an Oracle database: how it logs in, and what the
// instance answered about itself and its datafiles.

#include "core/common/errors.h"

#include <QList>
#include <QString>

// How Kestrix logs in to a database. No secret is ever in the store or the
// settings: OS authentication and a wallet alias need none, and a password
// lives in the system keyring.
enum class LoginMethod {
    OsAuthentication = 0, // "/ AS SYSDBA", for an account in the dba group
    WalletAlias = 1,      // "/@ALIAS", Oracle's secure external password store
    Password = 2,         // "USER@ALIAS" (or USER on the local SID), the password in the keyring
};

struct DatabaseLogin {
    LoginMethod method = LoginMethod::OsAuthentication;
    QString alias; // WalletAlias and Password: the connect identifier; empty for the local SID
    QString user;  // Password: the user name

    // The text the DBA reads ("OS authentication", "wallet alias /@ORCL", "scott@ORCL").
    QString text() const;
};

// A database a tasklist may be bound to, as the store keeps it.
struct OracleDatabaseRow {
    int id = 0;
    QString host; // the host whose instance it is; empty on a store of one machine
    QString name; // as the DBA named it ("ORCL")
    QString oracleHome;
    QString sid;
    DatabaseLogin login;
    qint64 dbid = 0;   // 0 until it was first read
    QString lastRead;  // stored time text of the last successful read
    QString lastError; // the sentence of the last failed read; empty after a good one
};

// One row of V$DATAFILE, with its tablespace and container.
struct DatafileInfo {
    int fileNumber = 0; // the absolute file number (FILE#)
    int blockSize = 0;
    qint64 bytes = 0;
    QString tablespace;
    QString container; // empty outside a container database
    QString name;      // the file's path, or its ASM name ("+DATA/...")

    bool inAsm() const { return name.startsWith(QLatin1Char('+')); }
};

// What one read of an instance answered.
struct DatabaseInfo {
    qint64 dbid = 0;
    QString name;     // V$DATABASE.NAME
    QString role;     // DATABASE_ROLE: PRIMARY, PHYSICAL STANDBY, ...
    QString openMode; // OPEN_MODE: READ WRITE, MOUNTED, ...
    QString version;  // V$INSTANCE.VERSION_FULL (or VERSION before 18c)
    QList<DatafileInfo> files;

    // "ORCL (DBID 1692376488), 19.21.0.0.0, open read write, 11 datafiles, 2 in ASM"
    QString summary() const;
};

// A read of a database failed; the message is one sentence for the DBA,
// with Oracle's own line where there is one ("ORA-01034: ORACLE not
// available"), and never a password.
class OracleError : public KestrixError {
public:
    using KestrixError::KestrixError;
};
