#include "core/exec/childenvironment.h"

#include <QStringList>

namespace {
// libpq's connection variables, later versions' too: each one of them can
// carry a login, point at one, or choose the server a login is sent to.
const QStringList &libpqVariables()
{
    static const QStringList names{
        QStringLiteral("PGHOST"),
        QStringLiteral("PGHOSTADDR"),
        QStringLiteral("PGPORT"),
        QStringLiteral("PGDATABASE"),
        QStringLiteral("PGUSER"),
        QStringLiteral("PGPASSWORD"),
        QStringLiteral("PGPASSFILE"),
        QStringLiteral("PGREQUIREAUTH"),
        QStringLiteral("PGCHANNELBINDING"),
        QStringLiteral("PGSERVICE"),
        QStringLiteral("PGSERVICEFILE"),
        QStringLiteral("PGOPTIONS"),
        QStringLiteral("PGAPPNAME"),
        QStringLiteral("PGSSLMODE"),
        QStringLiteral("PGSSLNEGOTIATION"),
        QStringLiteral("PGREQUIRESSL"),
        QStringLiteral("PGSSLCOMPRESSION"),
        QStringLiteral("PGSSLCERT"),
        QStringLiteral("PGSSLKEY"),
        QStringLiteral("PGSSLCERTMODE"),
        QStringLiteral("PGSSLROOTCERT"),
        QStringLiteral("PGSSLCRL"),
        QStringLiteral("PGSSLCRLDIR"),
        QStringLiteral("PGSSLSNI"),
        QStringLiteral("PGSSLPASSWORD"),
        QStringLiteral("PGREQUIREPEER"),
        QStringLiteral("PGSSLMINPROTOCOLVERSION"),
        QStringLiteral("PGSSLMAXPROTOCOLVERSION"),
        QStringLiteral("PGMINPROTOCOLVERSION"),
        QStringLiteral("PGMAXPROTOCOLVERSION"),
        QStringLiteral("PGGSSENCMODE"),
        QStringLiteral("PGKRBSRVNAME"),
        QStringLiteral("PGGSSLIB"),
        QStringLiteral("PGGSSDELEGATION"),
        QStringLiteral("PGCONNECT_TIMEOUT"),
        QStringLiteral("PGCLIENTENCODING"),
        QStringLiteral("PGTARGETSESSIONATTRS"),
        QStringLiteral("PGLOADBALANCEHOSTS"),
        QStringLiteral("PGDATESTYLE"),
        QStringLiteral("PGTZ"),
        QStringLiteral("PGGEQO"),
        QStringLiteral("PGSYSCONFDIR"),
        QStringLiteral("PGLOCALEDIR"),
    };
    return names;
}
} // namespace

QProcessEnvironment childEnvironment(QProcessEnvironment environment)
{
    for (const QString &name : libpqVariables())
        environment.remove(name);
    return environment;
}
