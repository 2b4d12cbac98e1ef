#include "core/store/claims.h"

#include "core/store/store.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace {
// Two schedulers handle a due minute within the minute clock's five-minute
// window of each other; a claim much older than that is not for this occurrence.
constexpr qint64 claimLifetimeMs = 15 * 60 * 1000;
constexpr qint64 pruneAfterMs = 2 * 24 * 60 * 60 * 1000;
} // namespace

bool claimScheduledRun(const Store &store, int tasklistid, const QString &dueMinute, const QString &owner, qint64 nowMs)
{
    bool claimed = false;
    store.transaction([&] {
        QSqlQuery prune = store.prepare(QStringLiteral("DELETE FROM scheduleclaim WHERE claimedat < ?"));
        prune.addBindValue(nowMs - pruneAfterMs);
        Store::exec(prune);
        QSqlQuery claim = store.prepare(QStringLiteral(
            "INSERT INTO scheduleclaim (tasklistid, dueminute, claimedat, owner, pid, host) VALUES (?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (tasklistid, dueminute) DO UPDATE SET claimedat = excluded.claimedat, owner = excluded.owner, "
            "pid = excluded.pid, host = excluded.host "
            // The claim in the table named, as PostgreSQL finds a bare column name ambiguous here.
            "WHERE scheduleclaim.owner = excluded.owner OR abs(scheduleclaim.claimedat - excluded.claimedat) > ?"));
        claim.addBindValue(tasklistid);
        claim.addBindValue(dueMinute);
        claim.addBindValue(nowMs);
        claim.addBindValue(owner);
        claim.addBindValue(QCoreApplication::applicationPid());
        claim.addBindValue(QSysInfo::machineHostName());
        claim.addBindValue(claimLifetimeMs);
        Store::exec(claim);
        claimed = claim.numRowsAffected() == 1;
    });
    return claimed;
}

void addScheduleClaims(const Store &store)
{
    // Times in milliseconds need PostgreSQL's 64-bit integers; SQLite's all are.
    store.execute(store.isPostgres()
                      ? QStringLiteral("CREATE TABLE scheduleclaim (tasklistid bigint NOT NULL, dueminute text COLLATE "
                                       "\"C\" NOT NULL, claimedat bigint NOT NULL, owner text COLLATE \"C\" NOT NULL, "
                                       "pid bigint, host text COLLATE \"C\", PRIMARY KEY (tasklistid, dueminute))")
                      : QStringLiteral("CREATE TABLE scheduleclaim (tasklistid INTEGER NOT NULL, dueminute TEXT NOT "
                                       "NULL, claimedat INTEGER NOT NULL, owner TEXT NOT NULL, pid INTEGER, host TEXT, "
                                       "PRIMARY KEY (tasklistid, dueminute))"));
}
