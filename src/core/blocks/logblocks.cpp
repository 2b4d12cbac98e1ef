#include "core/blocks/logblocks.h"

#include "core/common/logsections.h"
#include "core/common/verdict.h"

#include <algorithm>

namespace {
void addPages(LogBlocks &blocks, const OutputPages &pages)
{
    for (const qint64 block : pages.corrupt)
        blocks.found.append({block, BlockKind::Corrupt});
    for (const qint64 block : pages.influx)
        blocks.found.append({block, BlockKind::Influx});
}
} // namespace

QList<qint64> LogBlocks::blocksOf(BlockKind kind) const
{
    QList<qint64> blocks;
    for (const FoundBlock &found : found) {
        if (found.kind == kind)
            blocks.append(found.block);
    }
    return blocks;
}

LogBlocks readLogBlocks(QByteArrayView content)
{
    LogBlocks blocks;
    const QList<LogSection> sections = content.startsWith("Section ") ? splitSections(content) : QList<LogSection>();
    if (sections.isEmpty()) {
        const OutputPages pages = outputPages(content);
        addPages(blocks, pages);
        if (pages.verified)
            blocks.verified.append({1, ToFileEnd});
    } else {
        bool wholeFile = sections.size() >= 2 && sections.first().first == 1;
        for (qsizetype i = 1; i < sections.size(); ++i)
            wholeFile = wholeFile && sections.at(i).first == sections.at(i - 1).last + 1;
        blocks.recheck = !wholeFile;
        for (const LogSection &section : sections) {
            const OutputPages pages = outputPages(section.output);
            addPages(blocks, pages);
            if (pages.verified && section.first <= section.last)
                blocks.verified.append({section.first, section.last});
        }
        std::sort(blocks.verified.begin(), blocks.verified.end(),
                  [](const BlockRange &a, const BlockRange &b) { return a.first < b.first; });
        // The sections of a whole file make one range.
        QList<BlockRange> joined;
        for (const BlockRange &range : std::as_const(blocks.verified)) {
            if (!joined.isEmpty() && range.first <= joined.last().last + 1)
                joined.last().last = std::max(joined.last().last, range.last);
            else
                joined.append(range);
        }
        blocks.verified = joined;
    }
    // One block in two sections, or corrupt in one and influx in another: once, corrupt.
    std::sort(blocks.found.begin(), blocks.found.end(), [](const FoundBlock &a, const FoundBlock &b) {
        return a.block != b.block ? a.block < b.block : a.kind < b.kind;
    });
    blocks.found.erase(std::unique(blocks.found.begin(), blocks.found.end(),
                                   [](const FoundBlock &a, const FoundBlock &b) { return a.block == b.block; }),
                       blocks.found.end());
    return blocks;
}

QList<BlockRange> withinTask(const QList<BlockRange> &ranges, qint64 startblock, qint64 endblock)
{
    const qint64 first = std::max<qint64>(startblock, 1);
    const qint64 last = endblock > 0 ? endblock : ToFileEnd;
    QList<BlockRange> within;
    for (const BlockRange &range : ranges) {
        const BlockRange cut{std::max(range.first, first), std::min(range.last, last)};
        if (cut.first <= cut.last)
            within.append(cut);
    }
    return within;
}
