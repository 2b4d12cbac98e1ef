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
    // them that is not found was looked at and found good.
    QList<BlockRange> verified;

    QList<qint64> blocksOf(BlockKind kind) const;
};

// The blocks of a stored log: of each of its sections, or of one check of
// startblock..endblock (0: from the file's first block, to its last).
LogBlocks readLogBlocks(QByteArrayView content, qint64 startblock = 0, qint64 endblock = 0);
