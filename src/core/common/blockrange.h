#pragma once

#include <QtGlobal>

// Blocks first..last of a datafile, both included.
struct BlockRange {
    qint64 first = 0;
    qint64 last = 0;
    qint64 count() const { return last - first + 1; }
    bool operator==(const BlockRange &other) const { return first == other.first && last == other.last; }
};
