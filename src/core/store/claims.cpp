#include "core/store/claims.h"

#include "core/common/datafilename.h"
#include "core/common/processalive.h"
#include "core/store/store.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QVariant>

#include <algorithm>

namespace {
// "45 minutes", "2 hours", "3 days": whole units, rounded down.
QString spanText(qint64 ms)
{
    const qint64 minutes = ms / 60000;
    const auto counted = [](qint64 n, const char *unit) {
        return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(unit), n == 1 ? QString() : QStringLiteral("s"));
    };
    if (minutes < 120)
        return counted(minutes, "minute");
    if (minutes < 48 * 60)
        return counted(minutes / 60, "hour");
    return counted(minutes / (24 * 60), "day");
}

// Schedulers of one host date a due minute's claim by the minute itself,
// however late they handle it (a late tick, a minute kept while the store was
// away), so they agree on it to the millisecond; a claim dated much further
// off is not for this occurrence.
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
    const QString clock = store.clockSql();
    std::optional<TaskClaimHolder> holder;
    store.transaction([&] {
        holder.reset();
        QSqlQuery held = store.prepare(
            QStringLiteral("SELECT owner, pid, host, claimedat, refusedat, %1 FROM taskclaim WHERE taskid = ? AND "
                           "tasklistid = ?")
                .arg(clock));
        store.bindClock(held, nowMs);
        held.addBindValue(taskid);
        held.addBindValue(tasklistid);
        Store::exec(held);
        if (held.next()) {
            TaskClaimHolder other{held.value(1).toLongLong(), held.value(2).toString(), false};
            other.onThisHost = other.host == ownHost;
            const qint64 now = held.value(5).toLongLong();
            const qint64 claimedAt = held.value(3).toLongLong();
            const bool ours = held.value(0).toString() == owner;
            const bool gone = other.onThisHost && !processRuns(other.pid);
            // One dated ahead of now beyond the clocks' skew is no program's
            // that keeps time with the store, and would hold the task for good.
            const bool abandoned = now - claimedAt > TaskClaimLifetimeMs || claimedAt - now > ClockSkewAllowedMs;
            if (!ours && !gone && !abandoned) {
                const QVariant refusedAt = held.value(4);
                held.finish();
                if (refusedAt.isNull()) {
                    QSqlQuery refused = store.prepare(
                        QStringLiteral("UPDATE taskclaim SET refusedat = %1 WHERE taskid = ? AND tasklistid = ? AND "
                                       "refusedat IS NULL")
                            .arg(clock));
                    store.bindClock(refused, nowMs);
                    refused.addBindValue(taskid);
                    refused.addBindValue(tasklistid);
                    Store::exec(refused);
                } else {
                    other.refusedForMs = std::max<qint64>(0, now - refusedAt.toLongLong());
                }
                holder = other;
                return;
            }
        }
        held.finish();
        QSqlQuery claim = store.prepare(
            QStringLiteral(
                "INSERT INTO taskclaim (taskid, tasklistid, owner, pid, host, claimedat) VALUES (?, ?, ?, ?, ?, %1) "
                "ON CONFLICT (taskid, tasklistid) DO UPDATE SET owner = excluded.owner, pid = excluded.pid, "
                "host = excluded.host, claimedat = excluded.claimedat, refusedat = NULL")
                .arg(clock));
        claim.addBindValue(taskid);
        claim.addBindValue(tasklistid);
        claim.addBindValue(owner);
        claim.addBindValue(ownPid);
        claim.addBindValue(ownHost);
        store.bindClock(claim, nowMs);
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

void renewTaskClaims(const Store &store, const QString &owner, qint64 nowMs, const QList<QPair<int, int>> &keys)
{
    if (keys.isEmpty())
        return;
    // Who was refused, and since when, stays: renewing is no check's progress.
    store.transaction([&] {
        QSqlQuery renew = store.prepare(
            QStringLiteral("UPDATE taskclaim SET claimedat = %1 WHERE owner = ? AND taskid = ? AND tasklistid = ?")
                .arg(store.clockSql()));
        for (const QPair<int, int> &key : keys) {
            store.bindClock(renew, nowMs);
            renew.addBindValue(owner);
            renew.addBindValue(key.first);
            renew.addBindValue(key.second);
            Store::exec(renew);
        }
    });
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

bool TaskClaimHolder::heldTooLong() const
{
    return refusedForMs > TaskClaimLifetimeMs;
}

QString claimedElsewhereText(const QString &filename, const TaskClaimHolder &holder)
{
    const QString where = holder.onThisHost ? QStringLiteral("this host") : QStringLiteral("host ") + holder.host;
    if (holder.heldTooLong())
        return QStringLiteral("%1: skipped for %2, claimed by pid %3 on %4")
            .arg(datafileShortName(filename), spanText(holder.refusedForMs))
            .arg(holder.pid)
            .arg(where);
    return QStringLiteral("%1 is being checked by pid %2 on %3")
        .arg(datafileShortName(filename))
        .arg(holder.pid)
        .arg(where);
}

QList<HeldTask> loadTasksHeldTooLong(const Store &store, qint64 nowMs, std::optional<int> tasklistid)
{
    // A claim that lapsed no longer keeps anyone from the task: the next claim takes it.
    const QString clock = store.clockSql();
    QSqlQuery query = store.prepare(
        QStringLiteral("SELECT c.taskid, c.tasklistid, t.filename, c.pid, c.host, n.now - c.refusedat FROM taskclaim c "
                       "JOIN task t ON t.id = c.taskid AND t.tasklistid = c.tasklistid CROSS JOIN (SELECT %1 AS now) n "
                       "WHERE c.refusedat < n.now - %2 AND c.claimedat >= n.now - %2 AND c.claimedat <= n.now + %3 "
                       "%4 ORDER BY c.tasklistid, c.taskid")
            .arg(clock)
            .arg(TaskClaimLifetimeMs)
            .arg(ClockSkewAllowedMs)
            .arg(tasklistid ? QStringLiteral("AND c.tasklistid = ?") : QString()));
    store.bindClock(query, nowMs);
    if (tasklistid)
        query.addBindValue(*tasklistid);
    Store::exec(query);
    const QString ownHost = QSysInfo::machineHostName();
    QList<HeldTask> held;
    while (query.next()) {
        HeldTask task{query.value(0).toInt(), query.value(1).toInt(), query.value(2).toString(), {}};
        task.holder.pid = query.value(3).toLongLong();
        task.holder.host = query.value(4).toString();
        task.holder.onThisHost = task.holder.host == ownHost;
        task.holder.refusedForMs = query.value(5).toLongLong();
        held << task;
    }
    return held;
}

void addClaimRefusals(const Store &store)
{
    if (store.isPostgres()) {
        store.execute(QStringLiteral("ALTER TABLE taskclaim ADD COLUMN IF NOT EXISTS refusedat bigint"));
        return;
    }
    QSqlQuery has =
        store.prepare(QStringLiteral("SELECT 1 FROM pragma_table_info('taskclaim') WHERE name='refusedat'"));
    Store::exec(has);
    if (!has.next())
        store.execute(QStringLiteral("ALTER TABLE taskclaim ADD COLUMN refusedat INTEGER"));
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
