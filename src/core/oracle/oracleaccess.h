#pragma once

// How Kestrix reaches Oracle and the keyring: reading an instance, keeping a
// login's password, and the instances this machine knows. The window and
// kestrix-run take them as one set, which tests replace.

#include "core/blocks/blockowner.h"
#include "core/oracle/databaseinfo.h"
#include "core/oracle/dbvlogin.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>

struct BlockLookupAnswer;

// Reads what the instance of a database answers; throws OracleError with the
// sentence for the DBA when it cannot. May be called on any thread.
using DatabaseReader = std::function<DatabaseInfo(const OracleDatabaseRow &)>;

// How long a read may take before its sqlplus is ended.
inline constexpr int DatabaseReadTimeLimitMs = 60000;

// An instance this machine knows, to choose a database's SID from.
struct InstanceChoice {
    QString sid;
    QString oracleHome;
};

struct OracleAccess {
    DatabaseReader read;
    // Keeps the password of a database's login in the system keyring;
    // throws KestrixError, saying why, when no keyring can take it.
    std::function<void(const OracleDatabaseRow &database, const QString &password)> keepPassword;
    // The SIDs of /etc/oratab (on Windows, of the registry's Oracle homes).
    std::function<QList<InstanceChoice>()> instances;
    // The login dbv reads a datafile in ASM of the database with (see
    // dbvLogin()); unset, such files are not checked.
    std::function<std::optional<DbvLogin>(const OracleDatabaseRow &database)> dbvLogin;
    // Asks the database what blocks of its file fileNumber belong to (see
    // lookUpBlocks()); throws OracleError. May be called on any thread.
    std::function<BlockLookupAnswer(const OracleDatabaseRow &database, int fileNumber, const QList<BlockRange> &ranges,
                                    int timeLimitMs, const std::atomic<bool> *cancel)>
        lookUpBlocks;

    // Through the database's own sqlplus, with passwords in the system
    // keyring (part of the keyring's library, apart from the core).
    static OracleAccess system();
};
