#pragma once

#include <QDateTime>

#include <functional>

class Store;

// Row ids are the milliseconds since local midnight, moved up to the next free
// value when taken, so that ids made in the same millisecond never collide.
inline constexpr int RowIdsPerDay = 86'400'000;

enum class RowTable { Tasklist, Task, Tasklog };

int millisecondsSinceMidnight(const QDateTime &time);

// The first id from start upward (wrapping to 0) for which used() is false.
int nextFreeRowId(int start, const std::function<bool(int)> &used);

// A new id for a row of table, free in that table.
int NewRowId(const Store &store, RowTable table);
