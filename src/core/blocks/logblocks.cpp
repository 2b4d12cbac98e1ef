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

LogBlocks readLogBlocks(QByteArrayView content, qint64 startblock, qint64 endblock)
{
    LogBlocks blocks;
    const QList<LogSection> sections = content.startsWith("Section ") ? splitSections(content) : QList<LogSection>();
    if (sections.isEmpty()) {
        const OutputPages pages = outputPages(content);
        addPages(blocks, pages);
        if (pages.verified)
            blocks.verified.append({startblock > 0 ? startblock : 1, endblock > 0 ? endblock : ToFileEnd});
    } else {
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
