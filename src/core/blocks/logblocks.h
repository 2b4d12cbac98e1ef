#pragma once

#include "core/common/blockrange.h"

#include <QByteArrayView>
#include <QList>

#include <limits>

// The bad blocks a check's log names, and the blocks it checked to the end.

// How a run found a block; stored, the numbers of the verdicts.
enum class BlockKind { Corrupt = 2, Influx = 3 };

struct FoundBlock {
    qint64 block = 0;
    BlockKind kind = BlockKind::Corrupt;
    bool operator==(const FoundBlock &other) const { return block == other.block && kind == other.kind; }
};

// The last block of a range that runs to the end of the file.
inline constexpr qint64 ToFileEnd = std::numeric_limits<qint64>::max();

struct LogBlocks {
    QList<FoundBlock> found; // ascending, each block once; corrupt where a run saw it both ways
    // The ranges whose check read to its summary, ascending: every block in
    // them that is not found was looked at and found good. A check of the
    // task's own blocks in one piece reads 1..ToFileEnd: the log does not
    // say where they begin and end.
    QList<BlockRange> verified;
    // The log is a check of chosen blocks alone: of sections that are not
    // the whole file in order (a whole file checked in sections has at least
    // two, from block 1 on, one after the other). Kestrix makes such a run
    // to check the bad blocks again.
    bool recheck = false;

    QList<qint64> blocksOf(BlockKind kind) const;
};

// The blocks of a stored log: of each of its sections, or of its one check.
LogBlocks readLogBlocks(QByteArrayView content);
// The ranges cut to a task's blocks, startblock..endblock (0: from the
// file's first, to its last).
QList<BlockRange> withinTask(const QList<BlockRange> &ranges, qint64 startblock, qint64 endblock);
