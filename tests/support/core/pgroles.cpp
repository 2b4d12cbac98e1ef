#include "support/core/pgroles.h"

#include "support/core/pgtest.h"

#include <QFile>
#include <QStringList>
#include <QUrl>
#include <QUuid>

namespace PgTest {

Role::Role(const QString &password)
    : m_name(QStringLiteral("kx_") + QUuid::createUuid().toString(QUuid::Id128).left(12))
{
    adminExec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(m_name, password));
    m_oldPassFile = qgetenv("PGPASSFILE");
    QFile old(QString::fromLocal8Bit(m_oldPassFile));
    old.open(QIODevice::ReadOnly);
    const QUrl server(address(QStringLiteral("postgres")));
    QFile file(m_dir.filePath(QStringLiteral("pgpass")));
    file.open(QIODevice::WriteOnly);
    file.write(old.readAll());
    file.write(QStringLiteral("%1:%2:*:%3:%4\n").arg(server.host()).arg(server.port()).arg(m_name, password).toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    qputenv("PGPASSFILE", QFile::encodeName(file.fileName()));
}

Role::~Role()
{
    qputenv("PGPASSFILE", m_oldPassFile);
    adminExec(QStringLiteral("DROP OWNED BY %1").arg(m_name));
    adminExec(QStringLiteral("DROP ROLE %1").arg(m_name));
}

void grantHostRole(const QString &database, const QString &role, const QString &host)
{
    const QStringList statements{
        QStringLiteral("GRANT CONNECT ON DATABASE {database} TO {role}"),
        QStringLiteral("GRANT USAGE ON SCHEMA public TO {role}"),
        QStringLiteral("GRANT SELECT ON kestrix_schema, tasklist, task, tasklog, tasklastrun, scheduleclaim, "
                       "taskclaim, runrequest, hostservice, logblock, badblock, sectioncheck, missedrun TO {role}"),
        QStringLiteral("GRANT INSERT, UPDATE, DELETE ON tasklog, tasklastrun, scheduleclaim, taskclaim, logblock, "
                       "badblock TO {role}"),
        QStringLiteral("GRANT INSERT, DELETE ON sectioncheck TO {role}"),
        QStringLiteral("GRANT INSERT ON missedrun TO {role}"),
        QStringLiteral("GRANT UPDATE, DELETE ON runrequest TO {role}"),
        QStringLiteral("GRANT INSERT, UPDATE ON hostservice TO {role}"),
        QStringLiteral("INSERT INTO hostrole (rolename, host) VALUES ('{role}', '{host}')"),
    };
    for (const QString &statement : statements)
        adminExec(QString(statement)
                      .replace(QLatin1String("{database}"), database)
                      .replace(QLatin1String("{role}"), role)
                      .replace(QLatin1String("{host}"), host),
                  database);
}

void grantDatabaseReads(const QString &database, const QString &role)
{
    adminExec(QStringLiteral("GRANT SELECT, UPDATE ON oracledatabase TO %1").arg(role), database);
    adminExec(QStringLiteral("GRANT INSERT, UPDATE ON task TO %1").arg(role), database);
}

void grantWindowRole(const QString &database, const QString &role)
{
    const QStringList statements{
        QStringLiteral("GRANT CONNECT ON DATABASE {database} TO {role}"),
        QStringLiteral("GRANT USAGE ON SCHEMA public TO {role}"),
        QStringLiteral("GRANT SELECT ON kestrix_schema, hostservice TO {role}"),
        QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON tasklist, task, tasklog, tasklastrun, scheduleclaim, "
                       "taskclaim, logblock, badblock TO {role}"),
        QStringLiteral("GRANT SELECT, INSERT, DELETE ON runrequest, sectioncheck TO {role}"),
        QStringLiteral("GRANT SELECT, INSERT ON missedrun TO {role}"),
        QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON oracledatabase TO {role}"),
    };
    for (const QString &statement : statements)
        adminExec(
            QString(statement).replace(QLatin1String("{database}"), database).replace(QLatin1String("{role}"), role),
            database);
}

} // namespace PgTest
