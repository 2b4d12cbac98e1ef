#include "rowid.h"

#include "core/common/clock.h"
#include "core/common/errors.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"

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

int newRowIdFrom(QSqlQuery &lookup)
{
    return nextFreeRowId(millisecondsSinceMidnight(Clock::current()), [&lookup](int id) {
        lookup.bindValue(0, id);
        Store::exec(lookup);
        const bool found = lookup.next();
        lookup.finish();
        return found;
    });
}

int NewRowId(const Store &store, RowTable table)
{
    switch (table) {
    case RowTable::Tasklist: return newTasklistId(store);
    case RowTable::Task: return newTaskId(store);
    case RowTable::Tasklog: return newTaskLogId(store);
    }
    return newTaskLogId(store);
}
