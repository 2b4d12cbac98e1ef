#include "core/blocks/blockranges.h"

QList<BlockRange> rangesOf(const QList<qint64> &blocks)
{
    QList<BlockRange> ranges;
    for (const qint64 block : blocks) {
        if (!ranges.isEmpty() && ranges.last().last + 1 == block)
            ranges.last().last = block;
        else
            ranges.append({block, block});
    }
    return ranges;
}

QString rangeText(const BlockRange &range)
{
    return range.first == range.last ? QString::number(range.first)
                                     : QString::number(range.first) + QLatin1Char('-') + QString::number(range.last);
}

QString rangesText(const QList<BlockRange> &ranges, qsizetype mostRanges)
{
    QString text;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        if (i > 0)
            text += QStringLiteral(", ");
        if (mostRanges >= 0 && i == mostRanges)
            return text + QStringLiteral("...");
        text += rangeText(ranges.at(i));
    }
    return text;
}

QString blocksText(const QList<qint64> &blocks, qsizetype mostRanges)
{
    return rangesText(rangesOf(blocks), mostRanges);
}

qint64 blockCount(const QList<BlockRange> &ranges)
{
    qint64 count = 0;
    for (const BlockRange &range : ranges)
        count += range.count();
    return count;
}
