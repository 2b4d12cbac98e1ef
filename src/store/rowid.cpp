#include "rowid.h"

#include "common/clock.h"
#include "common/errors.h"
#include "store/store.h"

int millisecondsSinceMidnight(const QDateTime &time)
{
    const QTime t = time.time();
    return t.hour() * 3'600'000 + t.minute() * 60'000 + t.second() * 1'000 + t.msec();
}

int nextFreeRowId(int start, const std::function<bool(int)> &used)
{
    int id = start;
    for (int tried = 0; tried < RowIdsPerDay; ++tried) {
        if (!used(id))
            return id;
        id = (id + 1) % RowIdsPerDay;
    }
    throw StoreError(QStringLiteral("No free row id is left."));
}

int NewRowId(const Store &store, RowTable table)
{
    QString sql;
    switch (table) {
    case RowTable::Tasklist: sql = QStringLiteral("SELECT 1 FROM tasklist WHERE id=?"); break;
    case RowTable::Task: sql = QStringLiteral("SELECT 1 FROM task WHERE id=? LIMIT 1"); break;
    case RowTable::Tasklog: sql = QStringLiteral("SELECT 1 FROM tasklog WHERE id=? LIMIT 1"); break;
    }
    QSqlQuery query = store.prepare(sql);
    return nextFreeRowId(millisecondsSinceMidnight(Clock::current()), [&query](int id) {
        query.bindValue(0, id);
        Store::exec(query);
        const bool found = query.next();
        query.finish();
        return found;
    });
}
