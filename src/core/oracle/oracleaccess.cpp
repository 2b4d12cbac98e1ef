#include "core/oracle/oracleaccess.h"

#include "core/common/paths.h"

#include <QFile>

OracleAccess OracleAccess::system()
{
    OracleAccess access;
    // Stand in until the sqlplus reader and the keyring are part of the build.
    access.read = [](const OracleDatabaseRow &database) -> DatabaseInfo {
        throw OracleError(QStringLiteral("%1 cannot be read: this Kestrix has no sqlplus reader.").arg(database.name));
    };
    access.keepPassword = [](const OracleDatabaseRow &, const QString &) {
        throw KestrixError(QStringLiteral("This Kestrix has no keyring to keep a password in."));
    };
    access.instances = [] {
        QList<InstanceChoice> choices;
        QFile oratab(Paths::oratabPath());
        if (!oratab.open(QIODevice::ReadOnly | QIODevice::Text))
            return choices;
        while (!oratab.atEnd()) {
            const QString line = QString::fromLocal8Bit(oratab.readLine()).trimmed();
            const QString sid = line.section(QLatin1Char(':'), 0, 0).trimmed();
            if (line.startsWith(QLatin1Char('#')) || sid.isEmpty() || sid == QLatin1String("*")
                || sid.startsWith(QLatin1Char('+')))
                continue;
            choices << InstanceChoice{sid, line.section(QLatin1Char(':'), 1, 1).trimmed()};
        }
        return choices;
    };
    return access;
}
