/*
 * Presents a task's bad block register as table rows, each a range of blocks, and gathers totals
 * on the way. reload() empties everything and reads the first part itself; readPart() then reads
 * the rest one part at a time through the event loop, each part starting after the last block of
 * the one before. The parts end with loaded() or failed(), unless another reload() takes over.
 * Merging ranges across parts relies on the blocks arriving in ascending order.
 */
#include "gui/blocks/blockregistermodel.h"

#include "core/blocks/blockranges.h"
#include "core/common/datetimetext.h"
#include "core/common/errors.h"
#include "core/store/badblocks.h"

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>

#include <limits>

namespace {
// Limits, in blocks, within which readPart() adapts the size of a part.
constexpr int MinPart = 200;
constexpr int MaxPart = 50000;
} // namespace

BlockRegisterModel::BlockRegisterModel(Store &store, QObject *parent) : QAbstractTableModel(parent), m_store(store) {}

void BlockRegisterModel::showTask(std::optional<TaskKey> task)
{
    m_task = task;
    reload();
}

void BlockRegisterModel::reload()
{
    // A part still waiting in the event loop carries the old number and drops out in readPart(),
    // so blocks of the former task never mix with the new rows.
    ++m_generation;
    beginResetModel();
    m_ranges.clear();
    m_stillBadRanges.clear();
    m_stillBadOwners.clear();
    m_notLookedUp = 0;
    m_lookedUp.clear();
    m_stillBad = m_influx = m_gone = m_goneTransient = 0;
    // Lower than any block number, so the first part starts at the beginning of the register.
    m_after = std::numeric_limits<qint64>::min();
    m_loading = m_task.has_value();
    endResetModel();
    // The first part is read before reload() returns, so loaded() or failed() may be emitted
    // within this call.
    if (m_loading)
        readPart(m_generation);
    else
        emit loaded();
}

// Adds one block to the totals. It must see each block once and in order, as nothing here detects
// a repeat.
void BlockRegisterModel::count(const RegisterBlock &block)
{
    if (block.owner.lookedUp > m_lookedUp)
        m_lookedUp = block.owner.lookedUp;
    switch (block.state()) {
    case BlockState::StillBad:
        (block.kind == BlockKind::Corrupt ? m_stillBad : m_influx) += 1;
        // Adjacent blocks join whatever their kind: 7, 8 and 10 give the ranges 7 to 8 and 10 to
        // 10.
        if (!m_stillBadRanges.isEmpty() && m_stillBadRanges.last().last + 1 == block.block)
            m_stillBadRanges.last().last = block.block;
        else
            m_stillBadRanges.append({block.block, block.block});
        addOwnedBlock(m_stillBadOwners, block.block, block.owner);
        if (block.owner.kind == OwnerKind::NotLookedUp)
            ++m_notLookedUp;
        break;
    case BlockState::Gone: ++m_gone; break;
    case BlockState::GoneTransient: ++m_goneTransient; break;
    }
}

void BlockRegisterModel::readPart(quint64 generation)
{
    if (generation != m_generation || !m_task)
        return;
    QElapsedTimer took;
    took.start();
    const int asked = m_partSize;
    QList<RegisterBlock> blocks;
    try {
        blocks = readRegister(m_store, m_task->id, m_task->tasklistid, m_after, asked);
    } catch (const KestrixError &error) {
        // The rows read so far stay, and no further part is asked for until the next reload().
        m_loading = false;
        emit failed(error.message());
        return;
    }
    // The part's first blocks may continue the last row; the rest make rows
    // that the view is told of at once.
    QList<RegisterRange> added;
    bool lastGrew = false;
    for (const RegisterBlock &block : std::as_const(blocks)) {
        count(block);
        // Only blocks before the first new row can extend the last shown one. If it ends at 9 and
        // the part brings 10, 11 and 20, it can grow to 11, while 20 opens a new row.
        if (added.isEmpty() && !m_ranges.isEmpty() && continuesRange(m_ranges.last(), block)) {
            m_ranges.last().blocks.last = block.block;
            lastGrew = true;
        } else {
            addToRanges(added, block);
        }
    }
    if (lastGrew) {
        const int row = int(m_ranges.size()) - 1;
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
    if (!added.isEmpty()) {
        // The last index is inclusive: 2 rows added to 3 are announced as rows 3 to 4.
        beginInsertRows({}, int(m_ranges.size()), int(m_ranges.size() + added.size()) - 1);
        m_ranges.append(added);
        endInsertRows();
    }
    // A part shorter than asked for is the end. When the last part is exactly full, one more read
    // finds nothing and ends the load here.
    if (blocks.size() < asked) {
        m_loading = false;
        emit loaded();
        return;
    }
    m_after = blocks.last().block;
    // Aim at a few milliseconds a part, so that the window never waits long for one.
    const qint64 ms = took.elapsed();
    // The time includes the view's handling of the new rows. At 9 ms a part of 1000 blocks drops
    // to 500, and one of 300 to the minimum of 200; from 3 to 8 ms the size stays.
    if (ms > 8)
        m_partSize = std::max(MinPart, m_partSize / 2);
    else if (ms < 3)
        m_partSize = std::min(MaxPart, m_partSize * 2);
    // Back to the event loop between parts.
    QTimer::singleShot(0, this, [this, generation] { readPart(generation); });
}

int BlockRegisterModel::rowCount(const QModelIndex &parent) const
{
    // In a table the cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_ranges.size());
}

int BlockRegisterModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BlockRegisterModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_ranges.size())
        return {};
    const RegisterRange &range = m_ranges.at(index.row());
    if (role == Qt::ForegroundRole && index.column() == State && range.state == BlockState::StillBad)
        return QColor(0xc8, 0x10, 0x2e);
    if (role == Qt::ToolTipRole && index.column() == Blocks) {
        const qint64 count = range.blocks.count();
        return count == 1 ? QStringLiteral("1 block") : QStringLiteral("%1 blocks").arg(count);
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Blocks: return rangeText(range.blocks);
    case Kind: return blockKindText(range.kind);
    case State: return blockStateText(range.state);
    case BelongsTo: return range.belongsTo;
    case FirstFound: return storedTimeText(range.firstFound);
    case LastFound: return storedTimeText(range.lastFound);
    // A block that is still bad has no such time, and its cell stays blank.
    case GoneSince: return range.goneAt.isEmpty() ? QString() : storedTimeText(range.goneAt);
    default: return {};
    }
}

QVariant BlockRegisterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Blocks: return QStringLiteral("Blocks");
    case Kind: return QStringLiteral("Found");
    case State: return QStringLiteral("Now");
    case BelongsTo: return QStringLiteral("Belongs to");
    case FirstFound: return QStringLiteral("First found");
    case LastFound: return QStringLiteral("Last found");
    case GoneSince: return QStringLiteral("Found good");
    default: return {};
    }
}
