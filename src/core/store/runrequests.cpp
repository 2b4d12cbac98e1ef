#include "core/store/runrequests.h"

#include "core/common/datetimetext.h"
#include "core/common/processalive.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"

#include <QCoreApplication>
#include <QVariant>

namespace {
constexpr qint64 PruneEndedAfterMs = 24 * 60 * 60 * 1000;

const QString RequestColumns =
    QStringLiteral("id, taskid, tasklistid, host, requestedat, state, progress, updatedat, logid, message");

RunRequest readRequest(const QSqlQuery &query)
{
    RunRequest request;
    request.id = query.value(0).toLongLong();
    request.taskid = query.value(1).toInt();
    request.tasklistid = query.value(2).toInt();
    request.host = query.value(3).toString();
    request.requestedAtMs = query.value(4).toLongLong();
    const int state = query.value(5).toInt();
    request.progress = query.value(6).toInt();
    request.state = state == 1   ? (request.progress < 0 ? RunRequestState::Claimed : RunRequestState::Running)
                    : state == 2 ? RunRequestState::Ended
                                 : RunRequestState::Waiting;
    request.updatedAtMs = query.value(7).toLongLong();
    request.logid = query.value(8).toLongLong();
    request.message = query.value(9).toString();
    return request;
}
} // namespace

QList<qint64> requestRuns(const Store &store, const QList<std::pair<int, int>> &taskKeys, const QString &host,
                          qint64 nowMs)
{
    QList<qint64> ids;
    const QString clock = store.clockSql();
    store.transaction([&] {
        ids.clear();
        QSqlQuery insert = store.prepare(
            QStringLiteral("INSERT INTO runrequest (taskid, tasklistid, host, requestedat, state, progress, updatedat) "
                           "VALUES (?, ?, ?, %1, 0, 0, %1) RETURNING id")
                .arg(clock));
        for (const auto &[taskid, tasklistid] : taskKeys) {
            insert.addBindValue(taskid);
            insert.addBindValue(tasklistid);
            insert.addBindValue(host);
            store.bindClock(insert, nowMs);
            store.bindClock(insert, nowMs);
            Store::exec(insert);
            if (insert.next())
                ids << insert.value(0).toLongLong();
            insert.finish();
        }
    });
    return ids;
}

QList<RunRequest> loadRunRequests(const Store &store)
{
    QSqlQuery query =
        store.prepare(QStringLiteral("SELECT ") + RequestColumns + QStringLiteral(" FROM runrequest ORDER BY id"));
    Store::exec(query);
    QList<RunRequest> requests;
    while (query.next())
        requests << readRequest(query);
    return requests;
}

void removeRunRequest(const Store &store, qint64 id)
{
    QSqlQuery query = store.prepare(QStringLiteral("DELETE FROM runrequest WHERE id = ?"));
    query.addBindValue(id);
    Store::exec(query);
}

QList<RunRequest> claimRunRequests(const Store &store, const QString &host, const QString &owner, qint64 nowMs,
                                   int limit)
{
    // One statement picks and marks the requests. On PostgreSQL the rows
    // another service is claiming at the same moment are skipped, not waited
    // for; SQLite has one writer at a time, and the transaction around it
    // takes the write lock before the rows are read.
    // No progress until the service reports that the check started: a
    // request may wait in the service's queue behind its limits. One renewed
    // ahead of now beyond the clocks' skew would never lapse.
    const QString clock = store.clockSql();
    const QString sql =
        QStringLiteral("UPDATE runrequest SET state = 1, claimedby = ?, updatedat = %1, progress = -1 "
                       "WHERE id IN (SELECT id FROM runrequest WHERE host = ? AND (state = 0 OR (state = 1 AND "
                       "(updatedat < %1 - %2 OR updatedat > %1 + %3))) ORDER BY id LIMIT ?%4) RETURNING ")
            .arg(clock)
            .arg(ServiceGoneAfterMs)
            .arg(ClockSkewAllowedMs)
            .arg(store.isPostgres() ? QStringLiteral(" FOR UPDATE SKIP LOCKED") : QString())
        + RequestColumns;
    QList<RunRequest> claimed;
    auto claim = [&] {
        claimed.clear();
        // Every service runs it every poll: kept prepared, it costs the
        // server one round trip and no planning.
        QSqlQuery query = store.prepareKept(sql);
        query.addBindValue(owner);
        store.bindClock(query, nowMs);
        query.addBindValue(host);
        store.bindClock(query, nowMs);
        store.bindClock(query, nowMs);
        query.addBindValue(limit);
        Store::exec(query);
        while (query.next())
            claimed << readRequest(query);
    };
    if (store.isPostgres())
        claim();
    else
        store.transaction(claim);
    std::sort(claimed.begin(), claimed.end(), [](const RunRequest &a, const RunRequest &b) { return a.id < b.id; });
    return claimed;
}

void returnRunRequests(const Store &store, const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return;
    store.transaction([&] {
        QSqlQuery query = store.prepare(QStringLiteral(
            "UPDATE runrequest SET state = 0, claimedby = NULL, progress = 0 WHERE id = ? AND state = 1"));
        for (const qint64 id : ids) {
            query.bindValue(0, id);
            Store::exec(query);
        }
    });
}

void setRunRequestProgress(const Store &store, qint64 id, int percent, qint64 nowMs)
{
    QSqlQuery query =
        store.prepare(QStringLiteral("UPDATE runrequest SET progress = ?, updatedat = %1 WHERE id = ? AND state = 1")
                          .arg(store.clockSql()));
    query.addBindValue(percent);
    store.bindClock(query, nowMs);
    query.addBindValue(id);
    Store::exec(query);
}

void endRunRequest(const Store &store, qint64 id, qint64 logid, const QString &message, qint64 nowMs)
{
    QSqlQuery query = store.prepare(
        QStringLiteral("UPDATE runrequest SET state = 2, progress = 100, logid = ?, message = ?, updatedat = %1 "
                       "WHERE id = ?")
            .arg(store.clockSql()));
    query.addBindValue(logid > 0 ? QVariant(logid) : QVariant());
    query.addBindValue(message);
    store.bindClock(query, nowMs);
    query.addBindValue(id);
    Store::exec(query);
}

std::optional<ServiceMark> liveService(const Store &store, const QString &host, qint64 nowMs)
{
    QSqlQuery query = store.prepare(
        QStringLiteral("SELECT owner, pid, machine, startedat, %1 - seenat FROM hostservice WHERE host = ?")
            .arg(store.clockSql()));
    store.bindClock(query, nowMs);
    query.addBindValue(host);
    Store::exec(query);
    if (!query.next() || query.value(0).toString().isEmpty())
        return std::nullopt;
    ServiceMark mark{host,
                     query.value(0).toString(),
                     query.value(1).toLongLong(),
                     query.value(2).toString(),
                     query.value(3).toLongLong(),
                     query.value(4).toLongLong()};
    // A mark dated ahead beyond the clocks' skew is none, or it would hold for good.
    if (mark.silentMs >= ServiceGoneAfterMs || mark.silentMs < -ClockSkewAllowedMs)
        return std::nullopt;
    // On this machine a mark of this very pid is one of an earlier boot: a
    // service asks before it marks.
    if (mark.machine == thisHostName() && (mark.pid == QCoreApplication::applicationPid() || !processRuns(mark.pid)))
        return std::nullopt;
    return mark;
}

std::optional<ServiceMark> markServiceAlive(const Store &store, ServiceMark &self, qint64 nowMs,
                                            std::optional<qint64> waitingSinceMs)
{
    const QString clock = store.clockSql();
    std::optional<ServiceMark> other;
    store.transaction([&] {
        other = liveService(store, self.host, nowMs);
        if (other && other->owner == self.owner)
            other.reset();
        // The clash is dated by the store's clock, as the marks are.
        QSqlQuery mark = store.prepareKept(
            QStringLiteral("INSERT INTO hostservice (host, seenat, pid, owner, machine, startedat, clashat, clash, "
                           "waitingsince) VALUES (?, %1, ?, ?, ?, coalesce(?, %1), CASE WHEN ? THEN %1 END, ?, ?) "
                           "ON CONFLICT (host) DO UPDATE SET seenat = excluded.seenat, pid = excluded.pid, "
                           "owner = excluded.owner, machine = excluded.machine, startedat = excluded.startedat, "
                           "clashat = coalesce(excluded.clashat, hostservice.clashat), "
                           "clash = coalesce(excluded.clash, hostservice.clash), "
                           "waitingsince = excluded.waitingsince RETURNING startedat")
                .arg(clock));
        mark.addBindValue(self.host);
        store.bindClock(mark, nowMs);
        mark.addBindValue(QCoreApplication::applicationPid());
        mark.addBindValue(self.owner);
        mark.addBindValue(self.machine);
        mark.addBindValue(self.startedAtMs > 0 ? QVariant(self.startedAtMs) : QVariant(QMetaType(QMetaType::LongLong)));
        store.bindClock(mark, nowMs);
        mark.addBindValue(other.has_value());
        store.bindClock(mark, nowMs);
        mark.addBindValue(other ? QVariant(serviceMarkText(*other)) : QVariant(QMetaType(QMetaType::QString)));
        mark.addBindValue(waitingSinceMs ? QVariant(*waitingSinceMs) : QVariant(QMetaType::fromType<qint64>()));
        Store::exec(mark);
        if (mark.next())
            self.startedAtMs = mark.value(0).toLongLong();
        mark.finish();
        QSqlQuery renew = store.prepareKept(
            QStringLiteral("UPDATE runrequest SET updatedat = %1 WHERE claimedby = ? AND state = 1").arg(clock));
        store.bindClock(renew, nowMs);
        renew.addBindValue(self.owner);
        Store::exec(renew);
        QSqlQuery prune =
            store.prepareKept(QStringLiteral("DELETE FROM runrequest WHERE state = 2 AND updatedat < %1 - %2")
                                  .arg(clock)
                                  .arg(PruneEndedAfterMs));
        store.bindClock(prune, nowMs);
        Store::exec(prune);
    });
    self.pid = QCoreApplication::applicationPid();
    return other;
}

void markServiceAlive(const Store &store, const QString &host, const QString &owner, qint64 nowMs,
                      std::optional<qint64> waitingSinceMs)
{
    ServiceMark self{host, owner, QCoreApplication::applicationPid(), thisHostName(), 0, 0};
    markServiceAlive(store, self, nowMs, waitingSinceMs);
}

void markServiceStopped(const Store &store, const ServiceMark &self)
{
    QSqlQuery query = store.prepare(QStringLiteral("UPDATE hostservice SET owner = NULL WHERE host = ? AND owner = ?"));
    query.addBindValue(self.host);
    query.addBindValue(self.owner);
    Store::exec(query);
}

QString serviceMarkText(const ServiceMark &mark)
{
    return QStringLiteral("pid %1 on %2, started %3")
        .arg(mark.pid)
        .arg(mark.machine.isEmpty() ? QStringLiteral("a machine not named") : mark.machine,
             dateTimeText(QDateTime::fromMSecsSinceEpoch(mark.startedAtMs)));
}

QList<ServiceClash> loadServiceClashes(const Store &store, qint64 nowMs)
{
    const QString clock = store.clockSql();
    QSqlQuery query = store.prepare(
        QStringLiteral("SELECT host, owner, pid, machine, startedat, clash FROM hostservice WHERE clashat > %1 - %2 "
                       "AND clashat <= %1 + %3 ORDER BY host")
            .arg(clock)
            .arg(ServiceGoneAfterMs)
            .arg(ClockSkewAllowedMs));
    store.bindClock(query, nowMs);
    store.bindClock(query, nowMs);
    Store::exec(query);
    QList<ServiceClash> clashes;
    while (query.next()) {
        clashes.append({{query.value(0).toString(), query.value(1).toString(), query.value(2).toLongLong(),
                         query.value(3).toString(), query.value(4).toLongLong(), 0},
                        query.value(5).toString()});
    }
    return clashes;
}

QString serviceClashText(const ServiceClash &clash)
{
    return QStringLiteral("2 services run for host %1 at once: %2, and %3")
        .arg(clash.writer.host, serviceMarkText(clash.writer), clash.other);
}

QHash<QString, qint64> loadServicesAlive(const Store &store)
{
    QSqlQuery query = store.prepare(QStringLiteral("SELECT host, seenat FROM hostservice"));
    Store::exec(query);
    QHash<QString, qint64> alive;
    while (query.next())
        alive.insert(query.value(0).toString(), query.value(1).toLongLong());
    return alive;
}

QHash<QString, qint64> loadResultsWaiting(const Store &store)
{
    QSqlQuery query =
        store.prepare(QStringLiteral("SELECT host, waitingsince FROM hostservice WHERE waitingsince IS NOT NULL"));
    Store::exec(query);
    QHash<QString, qint64> waiting;
    while (query.next())
        waiting.insert(query.value(0).toString(), query.value(1).toLongLong());
    return waiting;
}

void addServiceWaiting(const Store &store)
{
    store.execute(store.isPostgres() ? QStringLiteral("ALTER TABLE hostservice ADD COLUMN waitingsince bigint")
                                     : QStringLiteral("ALTER TABLE hostservice ADD COLUMN waitingsince INTEGER"));
}

void addRunRequests(const Store &store)
{
    if (store.isPostgres()) {
        store.execute(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS runrequest (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
            "taskid bigint NOT NULL, tasklistid bigint NOT NULL, host text COLLATE \"C\" NOT NULL, "
            "requestedat bigint NOT NULL, state bigint NOT NULL, claimedby text COLLATE \"C\", "
            "progress bigint NOT NULL DEFAULT 0, updatedat bigint, logid bigint, message text COLLATE \"C\")"));
        store.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS irunrequesthost ON runrequest (host, state, id)"));
        store.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS hostservice (host text COLLATE \"C\" NOT NULL "
                                     "PRIMARY KEY, seenat bigint NOT NULL, pid bigint)"));
        return;
    }
    store.execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS runrequest (id INTEGER PRIMARY KEY AUTOINCREMENT, taskid INTEGER NOT NULL, "
        "tasklistid INTEGER NOT NULL, host TEXT NOT NULL, requestedat INTEGER NOT NULL, state INTEGER NOT NULL, "
        "claimedby TEXT, progress INTEGER NOT NULL DEFAULT 0, updatedat INTEGER, logid INTEGER, message TEXT)"));
    store.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS irunrequesthost ON runrequest (host, state, id)"));
    store.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS hostservice (host TEXT NOT NULL PRIMARY KEY, seenat "
                                 "INTEGER NOT NULL, pid INTEGER)"));
}

void addServiceMarks(const Store &store)
{
    const QList<std::pair<const char *, const char *>> columns{
        {"owner", "text"}, {"machine", "text"}, {"startedat", "bigint"}, {"clashat", "bigint"}, {"clash", "text"}};
    if (store.isPostgres()) {
        for (const auto &[name, type] : columns) {
            const QString collate = qstrcmp(type, "text") == 0 ? QStringLiteral(" COLLATE \"C\"") : QString();
            store.execute(QStringLiteral("ALTER TABLE hostservice ADD COLUMN IF NOT EXISTS %1 %2%3")
                              .arg(QLatin1String(name), QLatin1String(type), collate));
        }
        return;
    }
    for (const auto &[name, type] : columns) {
        QSqlQuery has = store.prepare(QStringLiteral("SELECT 1 FROM pragma_table_info('hostservice') WHERE name = ?"));
        has.addBindValue(QLatin1String(name));
        Store::exec(has);
        if (!has.next())
            store.execute(QStringLiteral("ALTER TABLE hostservice ADD COLUMN %1 %2")
                              .arg(QLatin1String(name),
                                   qstrcmp(type, "text") == 0 ? QStringLiteral("TEXT") : QStringLiteral("INTEGER")));
    }
}
