#include "core/blocks/blockregister.h"

BlockState RegisterBlock::state() const
{
    if (goneAt.isEmpty())
        return BlockState::StillBad;
    return transient ? BlockState::GoneTransient : BlockState::Gone;
}

void addToRanges(QList<RegisterRange> &ranges, const RegisterBlock &block)
{
    const BlockState state = block.state();
    if (!ranges.isEmpty()) {
        RegisterRange &last = ranges.last();
        if (last.blocks.last + 1 == block.block && last.kind == block.kind && last.state == state
            && last.firstFound == block.firstFound && last.lastFound == block.lastFound && last.goneAt == block.goneAt
            && last.belongsTo == block.belongsTo) {
            last.blocks.last = block.block;
            return;
        }
    }
    ranges.append(RegisterRange{{block.block, block.block}, block.kind, state, block.firstFound, block.lastFound,
                                block.goneAt, block.belongsTo});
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
