#include "core/store/claims.h"

#include "core/common/datafilename.h"
#include "core/common/processalive.h"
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

std::optional<TaskClaimHolder> claimTask(const Store &store, int taskid, int tasklistid, const QString &owner,
                                         qint64 nowMs)
{
    const qint64 ownPid = QCoreApplication::applicationPid();
    const QString ownHost = QSysInfo::machineHostName();
    std::optional<TaskClaimHolder> holder;
    store.transaction([&] {
        holder.reset();
        QSqlQuery held = store.prepare(
            QStringLiteral("SELECT owner, pid, host, claimedat FROM taskclaim WHERE taskid = ? AND tasklistid = ?"));
        held.addBindValue(taskid);
        held.addBindValue(tasklistid);
        Store::exec(held);
        if (held.next()) {
            TaskClaimHolder other{held.value(1).toLongLong(), held.value(2).toString(), false};
            other.onThisHost = other.host == ownHost;
            const bool ours = held.value(0).toString() == owner;
            const bool gone = other.onThisHost && !processRuns(other.pid);
            // A claim dated ahead of now (another host's clock) is not taken early.
            const bool abandoned = nowMs - held.value(3).toLongLong() > TaskClaimLifetimeMs;
            if (!ours && !gone && !abandoned) {
                holder = other;
                return;
            }
        }
        QSqlQuery claim = store.prepare(QStringLiteral(
            "INSERT INTO taskclaim (taskid, tasklistid, owner, pid, host, claimedat) VALUES (?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (taskid, tasklistid) DO UPDATE SET owner = excluded.owner, pid = excluded.pid, "
            "host = excluded.host, claimedat = excluded.claimedat"));
        claim.addBindValue(taskid);
        claim.addBindValue(tasklistid);
        claim.addBindValue(owner);
        claim.addBindValue(ownPid);
        claim.addBindValue(ownHost);
        claim.addBindValue(nowMs);
        Store::exec(claim);
    });
    return holder;
}

QList<std::optional<TaskClaimHolder>> claimTasks(const Store &store, const QList<QPair<int, int>> &keys,
                                                 const QString &owner, qint64 nowMs)
{
    QList<std::optional<TaskClaimHolder>> holders;
    store.transaction([&] {
        holders.clear();
        for (const QPair<int, int> &key : keys)
            holders << claimTask(store, key.first, key.second, owner, nowMs);
    });
    return holders;
}

void renewTaskClaims(const Store &store, const QString &owner, qint64 nowMs)
{
    QSqlQuery renew = store.prepare(QStringLiteral("UPDATE taskclaim SET claimedat = ? WHERE owner = ?"));
    renew.addBindValue(nowMs);
    renew.addBindValue(owner);
    Store::exec(renew);
}

void releaseTaskClaim(const Store &store, int taskid, int tasklistid, const QString &owner)
{
    QSqlQuery release =
        store.prepare(QStringLiteral("DELETE FROM taskclaim WHERE taskid = ? AND tasklistid = ? AND owner = ?"));
    release.addBindValue(taskid);
    release.addBindValue(tasklistid);
    release.addBindValue(owner);
    Store::exec(release);
}

void releaseTaskClaims(const Store &store, const QString &owner)
{
    QSqlQuery release = store.prepare(QStringLiteral("DELETE FROM taskclaim WHERE owner = ?"));
    release.addBindValue(owner);
    Store::exec(release);
}

QString claimedElsewhereText(const QString &filename, const TaskClaimHolder &holder)
{
    const QString where = holder.onThisHost ? QStringLiteral("this host") : QStringLiteral("host ") + holder.host;
    return QStringLiteral("%1 is being checked by pid %2 on %3")
        .arg(datafileShortName(filename))
        .arg(holder.pid)
        .arg(where);
}

void addClaims(const Store &store)
{
    // Times in milliseconds need PostgreSQL's 64-bit integers; SQLite's all are.
    if (store.isPostgres()) {
        store.execute(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS scheduleclaim (tasklistid bigint NOT NULL, dueminute text COLLATE \"C\" NOT "
            "NULL, claimedat bigint NOT NULL, owner text COLLATE \"C\" NOT NULL, pid bigint, host text COLLATE \"C\", "
            "PRIMARY KEY (tasklistid, dueminute))"));
        store.execute(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS taskclaim (taskid bigint NOT NULL, tasklistid bigint NOT NULL, owner text "
            "COLLATE \"C\" NOT NULL, pid bigint, host text COLLATE \"C\", claimedat bigint NOT NULL, "
            "PRIMARY KEY (taskid, tasklistid))"));
        return;
    }
    store.execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS scheduleclaim (tasklistid INTEGER NOT NULL, dueminute TEXT NOT NULL, "
        "claimedat INTEGER NOT NULL, owner TEXT NOT NULL, pid INTEGER, host TEXT, PRIMARY KEY (tasklistid, "
        "dueminute))"));
    store.execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS taskclaim (taskid INTEGER NOT NULL, tasklistid INTEGER NOT NULL, "
        "owner TEXT NOT NULL, pid INTEGER, host TEXT, claimedat INTEGER NOT NULL, PRIMARY KEY (taskid, tasklistid))"));
}
