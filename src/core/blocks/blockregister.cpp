#include "core/blocks/blockregister.h"

BlockState RegisterBlock::state() const
{
    if (goneAt.isEmpty())
        return BlockState::StillBad;
    return transient ? BlockState::GoneTransient : BlockState::Gone;
}

bool continuesRange(const RegisterRange &range, const RegisterBlock &block)
{
    return range.blocks.last + 1 == block.block && range.kind == block.kind && range.state == block.state()
           && range.firstFound == block.firstFound && range.lastFound == block.lastFound && range.goneAt == block.goneAt
           && range.belongsTo == block.belongsTo;
}

RegisterRange rangeOfBlock(const RegisterBlock &block)
{
    return RegisterRange{{block.block, block.block},
                         block.kind,
                         block.state(),
                         block.firstFound,
                         block.lastFound,
                         block.goneAt,
                         block.belongsTo};
}

void addToRanges(QList<RegisterRange> &ranges, const RegisterBlock &block)
{
    if (!ranges.isEmpty() && continuesRange(ranges.last(), block))
        ranges.last().blocks.last = block.block;
    else
        ranges.append(rangeOfBlock(block));
}

QString blockStateText(BlockState state)
{
    switch (state) {
    case BlockState::StillBad: return QStringLiteral("still bad");
    case BlockState::Gone: return QStringLiteral("gone");
    case BlockState::GoneTransient: break;
    }
    return QStringLiteral("gone (transient)");
}

QString blockKindText(BlockKind kind)
{
    return kind == BlockKind::Influx ? QStringLiteral("influx") : QStringLiteral("corrupt");
}
