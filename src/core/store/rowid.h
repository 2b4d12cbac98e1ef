#pragma once

#include <QDateTime>
#include <QSet>

#include <functional>

class QSqlQuery;

// Row ids are the milliseconds since local midnight, moved up to the next free
// value when taken, so that ids made in the same millisecond never collide.
inline constexpr int RowIdsPerDay = 86'400'000;

int millisecondsSinceMidnight(const QDateTime &time);

// The first id from start upward (wrapping to 0) for which used() is false.
int nextFreeRowId(int start, const std::function<bool(int)> &used);

// A free id from now upward; lookup is a prepared query with one bound id
// that returns a row when that id is taken. The id stays free only inside the
// store's transaction that inserts the row.
int newRowIdFrom(QSqlQuery &lookup);
// The same, trying ids from start on.
int newRowIdFrom(QSqlQuery &lookup, int start);

class Store;

// Ids for many rows made in one go, each the one newRowIdFrom would give. It
// reads which ids are taken a block at a time, and remembers the run of taken
// ids it has walked, so that a thousand rows made within one millisecond cost
// neither a thousand lookups each nor one lookup per id. Each id it hands out
// must be inserted before the next call, in the store's transaction that
// chose it: what it knows of the table holds for that transaction alone,
// since another program may add rows between two.
class RowIdSequence {
public:
    // taken: a prepared query with two bound ids, from and to, that gives the
    // taken ids from `from` up to, not including, `to`.
    RowIdSequence(const Store &store, QSqlQuery &taken) : m_store(store), m_taken(taken) {}
    RowIdSequence(const RowIdSequence &) = delete;
    RowIdSequence &operator=(const RowIdSequence &) = delete;
    int next();

private:
    bool isTaken(int id);
    bool inRun(int id) const;

    const Store &m_store;
    quint64 m_transaction = 0;
    QSqlQuery &m_taken;
    // The taken ids from m_knownFrom up to m_knownTo.
    int m_knownFrom = 0;
    int m_knownTo = 0;
    QSet<int> m_known;
    // Every id from m_runStart up to m_runEnd (wrapping at midnight) is taken.
    int m_runStart = -1;
    int m_runEnd = -1;
};

enum class RowTable { Tasklist, Task, Tasklog };
// A new id for a row of table, free in that table (for the transaction it is
// chosen in).
int NewRowId(const Store &store, RowTable table);
