#include "exec/queuesource.h"

#include "store/store.h"

#include <QVariant>

QList<TaskRow> tasksToRun(const Store &store, int tasklistid)
{
    QSqlQuery query = store.prepare(QStringLiteral(
        "SELECT t.filename, t.filesize, t.id, t.tasklistid, t.blocksize, t.startblock, t.endblock "
        "FROM task t, tasklist tl WHERE t.tasklistid=tl.id AND tl.id=? ORDER BY t.id DESC"));
    query.addBindValue(tasklistid);
    Store::exec(query);
    QList<TaskRow> rows;
    while (query.next()) {
        TaskRow row;
        row.filename = query.value(0).toString();
        row.filesize = query.value(1).toLongLong();
        row.id = query.value(2).toInt();
        row.tasklistid = query.value(3).toInt();
        row.blocksize = query.value(4).toInt();
        row.startblock = query.value(5).toInt();
        row.endblock = query.value(6).toInt();
        rows << row;
    }
    return rows;
}
