/*
 * Picks row ids by walking the day's milliseconds from a start until a free one turns up. The walk
 * either asks the database about each id or, in RowIdSequence, consults a cached block of taken
 * ids. Neither way reserves the id, so the row must be inserted in the same transaction.
 */
#include "rowid.h"

#include "core/common/clock.h"
#include "core/common/errors.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"

#include <QVariant>

#include <algorithm>

int millisecondsSinceMidnight(const QDateTime &time)
{
    const QTime t = time.time();
    return t.hour() * 3'600'000 + t.minute() * 60'000 + t.second() * 1'000 + t.msec();
}

// Start must lie within 0 to RowIdsPerDay - 1, since the modulo is applied only after a miss. Each
// id is tried once before this throws.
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
    return newRowIdFrom(lookup, millisecondsSinceMidnight(Clock::current()));
}

int newRowIdFrom(QSqlQuery &lookup, int start)
{
    return nextFreeRowId(start, [&lookup](int id) {
        lookup.bindValue(0, id);
        Store::exec(lookup);
        const bool found = lookup.next();
        lookup.finish();
        return found;
    });
}

// Offsets count from m_runStart, so a run across midnight works too: in a run from 86,399,998 to
// 1, id 0 has offset 2 and the end 3.
bool RowIdSequence::inRun(int id) const
{
    if (m_runStart < 0)
        return false;
    const int offset = (id - m_runStart + RowIdsPerDay) % RowIdsPerDay;
    return offset <= (m_runEnd - m_runStart + RowIdsPerDay) % RowIdsPerDay;
}

bool RowIdSequence::isTaken(int id)
{
    constexpr int Block = 4096;
    if (id < m_knownFrom || id >= m_knownTo) {
        m_knownFrom = id;
        m_knownTo = std::min(id + Block, RowIdsPerDay);
        m_known.clear();
        m_taken.bindValue(0, m_knownFrom);
        m_taken.bindValue(1, m_knownTo);
        Store::exec(m_taken);
        while (m_taken.next())
            m_known.insert(m_taken.value(0).toInt());
        m_taken.finish();
    }
    return m_known.contains(id);
}

int RowIdSequence::next()
{
    if (m_store.transactionSerial() != m_transaction) {
        m_transaction = m_store.transactionSerial();
        m_knownFrom = m_knownTo = 0;
        m_known.clear();
        m_runStart = m_runEnd = -1;
    }
    const int now = millisecondsSinceMidnight(Clock::current());
    // Ids from now up to the end of the run are taken: the first free one lies beyond.
    const bool extends = inRun(now);
    // With 1000 to 1002 taken at time 1000, the first call gives 1003; a second call at 1001
    // starts at 1004.
    const int id = nextFreeRowId(extends ? (m_runEnd + 1) % RowIdsPerDay : now, [this](int id) { return isTaken(id); });
    // The cached block was read before the caller inserts this row, so the id is added by hand.
    m_known.insert(id);
    if (!extends)
        m_runStart = now;
    m_runEnd = id;
    return id;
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
