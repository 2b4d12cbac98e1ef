// The names under which login passwords are kept.

#include "core/oracle/credentialstore.h"

QString credentialKey(const OracleDatabaseRow &database)
{
    const QString user = database.login.user.toUpper();
    if (!database.login.alias.isEmpty())
        return user + QLatin1Char('@') + database.login.alias.toUpper();
    return user + QStringLiteral(" on ") + database.sid;
}
