#pragma once

// How Kestrix asks an instance about itself and its datafiles: a function,
// so that the sync can be driven by another reader than sqlplus.

#include "core/oracle/databaseinfo.h"

#include <functional>

// Reads what the instance of a database answers; throws OracleError with the
// sentence for the DBA when it cannot. May be called on any thread.
using DatabaseReader = std::function<DatabaseInfo(const OracleDatabaseRow &)>;

// How long a read may take before its sqlplus is ended.
inline constexpr int DatabaseReadTimeLimitMs = 60000;

// The reader through the database's own sqlplus, with the login's password
// (if any) from the system keyring.
DatabaseReader sqlplusDatabaseReader();
