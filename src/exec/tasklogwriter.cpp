/*
 * Measures how long a run took and writes its log as one tasklog row, provided the task is still
 * found in its tasklist.
 */
#include "exec/tasklogwriter.h"

#include "common/datetimetext.h"
#include "store/rowid.h"
#include "store/store.h"
#include "store/tasks.h"

#include <QVariant>

qint64 runDuration(const QDateTime &begin, const QDateTime &end)
{
    // The dates count, so 23:59:59 to 00:00:01 the next day gives 2000; an end before the begin
    // gives a negative number.
    return begin.msecsTo(end);
}

bool storeTaskLog(const Store &store, const TaskLogRecord &log)
{
    if (!findTask(store, log.taskid, log.tasklistid))
        return false; // deleted during its run

    QSqlQuery insert = store.prepare(QStringLiteral(
        "INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, endtime, duration) VALUES (?,?,?,?,?,?,?)"));
    // The placeholders are filled by position, so these calls must keep the order of the column
    // list.
    insert.addBindValue(NewRowId(store, RowTable::Tasklog));
    insert.addBindValue(log.taskid);
    insert.addBindValue(log.tasklistid);
    insert.addBindValue(log.content);
    insert.addBindValue(toStoreTime(log.begintime));
    insert.addBindValue(toStoreTime(log.endtime));
    insert.addBindValue(log.duration);
    Store::exec(insert);
    return true;
}
