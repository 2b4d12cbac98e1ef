// USERID and the environment of dbv for datafiles in ASM.

#include "core/oracle/dbvlogin.h"

#include "core/exec/childenvironment.h"
#include "core/exec/dbvlanguage.h"
#include "core/oracle/readdatabase.h"
#include "core/oracle/sqlplusscript.h"

#include <algorithm>

namespace {
// '#' would begin a comment of the parameter file, a blank end the value.
bool isPlainPassword(const QString &password)
{
    return std::all_of(password.cbegin(), password.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
               || c == u'$';
    });
}
} // namespace

bool isAsmFile(const QString &filename)
{
    return filename.startsWith(QLatin1Char('+'));
}

std::optional<DbvLogin> dbvLogin(const OracleDatabaseRow &database, const CredentialStore &credentials)
{
    const DatabaseLogin &login = database.login;
    if (login.method == LoginMethod::OsAuthentication)
        return std::nullopt;
    if (const QString problem = loginProblem(login); !problem.isEmpty())
        throw OracleError(problem);
    DbvLogin result;
    result.oracleHome = databaseOracleHome(database);
    result.sid = database.sid;
    if (login.method == LoginMethod::WalletAlias) {
        result.userid = QStringLiteral("/@") + login.alias;
        return result;
    }
    const QString password = loginPassword(database, credentials);
    if (const QString problem = passwordProblem(password); !problem.isEmpty())
        throw OracleError(problem);
    result.userid = login.user + QLatin1Char('/')
                    + (isPlainPassword(password) ? password : QLatin1Char('"') + password + QLatin1Char('"'));
    if (!login.alias.isEmpty())
        result.userid += QLatin1Char('@') + login.alias;
    return result;
}

QProcessEnvironment dbvEnvironment(const DbvLogin &login, const QProcessEnvironment &environment)
{
    QProcessEnvironment result = login.oracleHome.isEmpty()
                                     ? childEnvironment(environment)
                                     : oracleEnvironment(login.oracleHome, login.sid, environment);
    if (login.oracleHome.isEmpty() && !login.sid.isEmpty())
        result.insert(QStringLiteral("ORACLE_SID"), login.sid);
    return dbverifyEnvironment(result);
}
