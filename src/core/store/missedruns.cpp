#include "core/store/missedruns.h"

#include "core/store/store.h"

#include <QSqlQuery>
#include <QVariant>

QStringList recordMissedRuns(const Store &store, int tasklistid, const QStringList &dueMinutes, const QString &host,
                             qint64 nowMs)
{
    QStringList added;
    store.transaction([&] {
        added.clear();
        QSqlQuery prune = store.prepare(QStringLiteral("DELETE FROM missedrun WHERE noticedat < ?"));
        prune.addBindValue(nowMs - MissedRunsKeptMs);
        Store::exec(prune);
        QSqlQuery insert = store.prepare(
            store.isPostgres() ? QStringLiteral("INSERT INTO missedrun (tasklistid, dueminute, noticedat, host) VALUES "
                                                "(?, ?, ?, ?) ON CONFLICT DO NOTHING")
                               : QStringLiteral("INSERT OR IGNORE INTO missedrun (tasklistid, dueminute, noticedat, "
                                                "host) VALUES (?, ?, ?, ?)"));
        for (const QString &due : dueMinutes) {
            insert.bindValue(0, tasklistid);
            insert.bindValue(1, due);
            insert.bindValue(2, nowMs);
            insert.bindValue(3, host);
            Store::exec(insert);
            if (insert.numRowsAffected() > 0)
                added << due;
        }
    });
    return added;
}

QString latestRunOf(const Store &store, int tasklistid)
{
    QSqlQuery query =
        store.prepare(QStringLiteral("SELECT (SELECT max(begintime) FROM tasklastrun WHERE tasklistid = ?), "
                                     "(SELECT max(dueminute) FROM scheduleclaim WHERE tasklistid = ?)"));
    query.addBindValue(tasklistid);
    query.addBindValue(tasklistid);
    Store::exec(query);
    if (!query.next())
        return {};
    const QString logged = query.value(0).toString();
    const QString claimed = query.value(1).toString();
    return logged > claimed ? logged : claimed;
}

QHash<int, MissedRuns> loadMissedRuns(const Store &store, std::optional<int> tasklistid)
{
    // Stored times sort as text, and a due minute before the latest begin
    // time of its own minute.
    QSqlQuery query = store.prepare(
        QStringLiteral("SELECT m.tasklistid, count(*), max(m.dueminute) FROM missedrun m WHERE (? OR m.tasklistid = ?) "
                       "AND m.dueminute > coalesce((SELECT max(r.begintime) FROM tasklastrun r WHERE r.tasklistid = "
                       "m.tasklistid), '') GROUP BY m.tasklistid"));
    query.addBindValue(!tasklistid.has_value());
    query.addBindValue(tasklistid.value_or(0));
    Store::exec(query);
    QHash<int, MissedRuns> runs;
    while (query.next())
        runs.insert(query.value(0).toInt(), MissedRuns{query.value(1).toInt(), query.value(2).toString()});
    return runs;
}
