#include "core/exec/sections.h"

QList<BlockRange> sectionRanges(const TTaskRec &task, qint64 fileSize, qint64 sectionBytes)
{
    if (sectionBytes <= 0 || fileSize <= sectionBytes || task.startblock != 0 || task.endblock != 0
        || task.blocksize <= 0)
        return {};
    // Block 0 holds the file's own header; dbverify counts from block 1.
    const qint64 blocks = fileSize / task.blocksize - 1;
    const qint64 perSection = std::max<qint64>(1, sectionBytes / task.blocksize);
    // Each section is a process and a part of the log: a huge file gets
    // larger sections rather than more of them.
    const qint64 count = std::min<qint64>((blocks + perSection - 1) / perSection, MaxSections);
    if (count < 2)
        return {};
    // Evenly cut, so that no section is a sliver at the end.
    const qint64 size = blocks / count;
    const qint64 longer = blocks % count; // the first sections take a block more
    QList<BlockRange> ranges;
    qint64 first = 1;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 last = first + size - 1 + (i < longer ? 1 : 0);
        ranges.append({first, last});
        first = last + 1;
    }
    return ranges;
}
