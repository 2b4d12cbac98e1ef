#include "core/oracle/tasklogin.h"

#include "core/store/oracledatabases.h"

DbvLoginResolver tasklistDbvLogin(const Store &store, const OracleAccess &oracle)
{
    const auto login = oracle.dbvLogin;
    return [&store, login](const TTaskRec &task) -> std::optional<DbvLogin> {
        if (!login)
            return std::nullopt;
        const std::optional<OracleDatabaseRow> database = findTasklistDatabase(store, task.tasklistid);
        if (!database)
            return std::nullopt;
        return login(*database);
    };
}
