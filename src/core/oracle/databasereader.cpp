#include "core/oracle/databasereader.h"

DatabaseReader sqlplusDatabaseReader()
{
    // Stands in until the sqlplus reader is part of the build.
    return [](const OracleDatabaseRow &database) -> DatabaseInfo {
        throw OracleError(QStringLiteral("%1 cannot be read: this Kestrix has no sqlplus reader.").arg(database.name));
    };
}
