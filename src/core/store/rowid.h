#pragma once

#include <QDateTime>

#include <functional>

class QSqlQuery;

// Row ids are the milliseconds since local midnight, moved up to the next free
// value when taken, so that ids made in the same millisecond never collide.
inline constexpr int RowIdsPerDay = 86'400'000;

int millisecondsSinceMidnight(const QDateTime &time);

// The first id from start upward (wrapping to 0) for which used() is false.
int nextFreeRowId(int start, const std::function<bool(int)> &used);

// A free id from now upward; lookup is a prepared query with one bound id
// that returns a row when that id is taken.
int newRowIdFrom(QSqlQuery &lookup);

class Store;
enum class RowTable { Tasklist, Task, Tasklog };
// A new id for a row of table, free in that table.
int NewRowId(const Store &store, RowTable table);
