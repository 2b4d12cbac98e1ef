#include "core/store/hostroles.h"

#include "core/store/store.h"

#include <QString>

namespace {

// The same expressions as schema-postgresql.sql's: a store upgraded has the
// policies of a store made new.
const QString AnyHost = QStringLiteral("NOT EXISTS (SELECT 1 FROM hostrole r WHERE r.rolename = current_user)");

QString hostColumnIsOwn(const QString &table)
{
    return AnyHost
           + QStringLiteral(
                 " OR EXISTS (SELECT 1 FROM hostrole r WHERE r.rolename = current_user AND r.host = %1.host)")
                 .arg(table);
}

QString tasklistIsOwn(const QString &table)
{
    return AnyHost
           + QStringLiteral(" OR EXISTS (SELECT 1 FROM tasklist l JOIN hostrole r ON r.host = l.host WHERE l.id = "
                            "%1.tasklistid AND r.rolename = current_user)")
                 .arg(table);
}

void guard(const Store &store, const QString &table, const QString &own)
{
    store.execute(QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(table));
    store.execute(QStringLiteral("CREATE POLICY kestrix_read ON %1 FOR SELECT USING (true)").arg(table));
    store.execute(QStringLiteral("CREATE POLICY kestrix_own_host ON %1 USING (%2) WITH CHECK (%2)").arg(table, own));
}

} // namespace

void addHostRoles(const Store &store)
{
    if (!store.isPostgres())
        return;
    store.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS hostrole (rolename text COLLATE \"C\" NOT NULL, "
                                 "host text COLLATE \"C\" NOT NULL, PRIMARY KEY (rolename, host))"));
    // The policies read it as the role whose rows they check.
    store.execute(QStringLiteral("GRANT SELECT ON hostrole TO PUBLIC"));
    for (const char *table : {"tasklist", "runrequest", "hostservice"})
        guard(store, QLatin1String(table), hostColumnIsOwn(QLatin1String(table)));
    for (const char *table : {"task", "tasklog", "tasklastrun", "scheduleclaim", "taskclaim"})
        guard(store, QLatin1String(table), tasklistIsOwn(QLatin1String(table)));
}

void guardHostRows(const Store &store, const char *table)
{
    if (store.isPostgres())
        guard(store, QLatin1String(table), hostColumnIsOwn(QLatin1String(table)));
}
