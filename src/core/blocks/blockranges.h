#pragma once

#include "core/common/blockrange.h"

#include <QList>
#include <QString>

// Consecutive blocks as ranges, as every list of blocks is shown: "17, 500-502, 3999".

// The ranges of ascending blocks, each block once.
QList<BlockRange> rangesOf(const QList<qint64> &blocks);
// "17, 500-502, 3999"; after mostRanges ranges the rest is left out as ", ...".
QString rangesText(const QList<BlockRange> &ranges, qsizetype mostRanges = -1);
QString blocksText(const QList<qint64> &blocks, qsizetype mostRanges = -1);
// "500-502", "17".
QString rangeText(const BlockRange &range);
// How many blocks the ranges hold.
qint64 blockCount(const QList<BlockRange> &ranges);
