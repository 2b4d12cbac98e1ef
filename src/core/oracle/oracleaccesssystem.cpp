// Kestrix's own way to Oracle: each database's sqlplus, the system keyring,
// and the instances this machine lists.
#include "core/oracle/blocklookup.h"
#include "core/oracle/keychaincredentials.h"
#include "core/oracle/oracleaccess.h"
#include "core/oracle/oracleinstances.h"
#include "core/oracle/readdatabase.h"

#include <memory>

OracleAccess OracleAccess::system()
{
    const auto credentials = std::make_shared<KeychainCredentialStore>();
    OracleAccess access;
    access.read = [credentials](const OracleDatabaseRow &database) {
        return readDatabase(database, *credentials, DatabaseReadTimeLimitMs);
    };
    access.lookUpBlocks = [credentials](const OracleDatabaseRow &database, int fileNumber,
                                        const QList<BlockRange> &ranges, int timeLimitMs,
                                        const std::atomic<bool> *cancel) {
        return ::lookUpBlocks(database, *credentials, fileNumber, ranges, timeLimitMs, cancel);
    };
    access.keepPassword = [credentials](const OracleDatabaseRow &database, const QString &password) {
        credentials->setPassword(database, password);
    };
    access.instances = [] {
        QList<InstanceChoice> choices;
        for (const LocalInstance &instance : localInstances())
            choices << InstanceChoice{instance.sid, instance.oracleHome};
        return choices;
    };
    access.dbvLogin = [credentials](const OracleDatabaseRow &database) { return ::dbvLogin(database, *credentials); };
    return access;
}
