#include "core/store/datafilefigures.h"

#include "core/common/errors.h"
#include "core/store/store.h"

#include <QSqlError>
#include <QStringList>
#include <QVariant>

namespace {
// The stored codes of isCompleteCheck(): clean, corrupt, influx.
const QString CompleteCondition = QStringLiteral("verdict IN (1, 2, 3)");
} // namespace

bool isCompleteCheck(int verdict)
{
    return verdict == 1 || verdict == 2 || verdict == 3;
}

void forEachDatafileFigures(const Store &store, const std::optional<QList<int>> &tasklistids,
                            const std::function<void(const DatafileFigures &)> &visit)
{
    // The latest run comes from tasklastrun and its log by key. Most latest
    // runs are complete; the others look back through the task's own logs,
    // newest first, in itasklogtask (a plan by verdict would walk every log
    // of that verdict in the store).
    QString sql =
        QStringLiteral(
            "SELECT t.tasklistid, t.id, t.filename, t.filesize, t.startblock = 0 AND t.endblock = 0, "
            "r.logid IS NOT NULL, r.begintime, l.endtime, l.duration, r.verdict, r.badpages, "
            "CASE WHEN t.startblock <> 0 OR t.endblock <> 0 THEN NULL WHEN r.%1 THEN l.endtime ELSE "
            "(SELECT c.endtime FROM tasklog c%2 WHERE c.taskid = t.id AND c.tasklistid = t.tasklistid AND c.%1 "
            "ORDER BY c.begintime DESC, c.rowid DESC LIMIT 1) END "
            "FROM task t LEFT JOIN tasklastrun r ON r.tasklistid = t.tasklistid AND r.taskid = t.id "
            "LEFT JOIN tasklog l ON l.id = r.logid AND l.taskid = r.taskid AND l.tasklistid = r.tasklistid")
            .arg(CompleteCondition, store.indexedBy("itasklogtask"));
    if (tasklistids) {
        if (tasklistids->isEmpty())
            return;
        QStringList marks;
        for (qsizetype i = 0; i < tasklistids->size(); ++i)
            marks << QStringLiteral("?");
        sql += QStringLiteral(" WHERE t.tasklistid IN (%1)").arg(marks.join(QLatin1Char(',')));
    }
    sql += QStringLiteral(" ORDER BY t.tasklistid, t.id");
    QSqlQuery query = store.prepare(sql);
    query.setForwardOnly(true);
    if (tasklistids) {
        for (const int id : *tasklistids)
            query.addBindValue(id);
    }
    Store::exec(query);
    DatafileFigures figures;
    while (query.next()) {
        figures.tasklistid = query.value(0).toInt();
        figures.taskid = query.value(1).toInt();
        figures.filename = query.value(2).toString();
        figures.filesize = query.value(3).toLongLong();
        figures.wholeFile = query.value(4).toBool();
        figures.checked = query.value(5).toBool();
        figures.begintime = query.value(6).toString();
        figures.endtime = query.value(7).toString();
        figures.durationMs = query.value(8).toLongLong();
        figures.verdict = query.value(9).toInt();
        figures.badpages = query.value(10).toLongLong();
        figures.completeEndtime = query.value(11).toString();
        visit(figures);
    }
    // A read that breaks off (a damaged store) must not pass for fewer datafiles.
    if (query.lastError().isValid())
        throw StoreError(query.lastError().text());
}

QHash<int, QString> loadTasklistDatabaseNames(const Store &store)
{
    // A store without bound tasklists is not asked about databases: a role
    // may have no rights on them.
    QSqlQuery bound = store.prepare(QStringLiteral("SELECT 1 FROM tasklist WHERE databaseid <> 0 LIMIT 1"));
    Store::exec(bound);
    if (!bound.next())
        return {};
    QSqlQuery query = store.prepare(QStringLiteral(
        "SELECT t.id, d.name FROM tasklist t JOIN oracledatabase d ON d.id = t.databaseid WHERE t.databaseid <> 0"));
    Store::exec(query);
    QHash<int, QString> names;
    while (query.next())
        names.insert(query.value(0).toInt(), query.value(1).toString());
    return names;
}
