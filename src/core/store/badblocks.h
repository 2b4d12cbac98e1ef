#pragma once

#include "core/blocks/blockowner.h"
#include "core/blocks/blockregister.h"
#include "core/blocks/logblocks.h"
#include "core/store/store.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// Every statement on the tables of bad blocks: logblock, the blocks each run
// found, and badblock, the register of each datafile (see
// core/blocks/blockregister.h). The register follows every log as it is
// stored; deleting logs leaves it, deleting a task takes its register along.

// Inside the transaction that stores a log: keeps the blocks it found and
// brings the register up to it. begintime is the log's, stored form. The
// ranges it verified count within its task's blocks.
void recordLogBlocks(const Store &store, const TaskLogKey &key, const QString &begintime, const LogBlocks &blocks);
// On PostgreSQL, the write that marks the blocks of verified ranges gone,
// for a log stored in one round trip beside other writers. It names the
// log's id through the setting idSetting; a log that was not stored (its id
// taken meanwhile) marks nothing. Empty for a log that verified nothing.
std::optional<StoreWrite> postgresGoneWrite(const TaskLogKey &key, const QString &begintime, const LogBlocks &blocks,
                                            const QString &idSetting);

// The register of a task, ascending by block, a part at a time: up to limit
// blocks after the block `after`.
QList<RegisterBlock> readRegister(const Store &store, int taskid, int tasklistid, qint64 after, int limit);
// The blocks one log found, ascending.
QList<FoundBlock> loadLogBlocks(const Store &store, const TaskLogKey &key);
// The blocks one log found, each as the register has it now.
struct LoggedBlock {
    FoundBlock found;
    BlockState now = BlockState::StillBad;
};
QList<LoggedBlock> loadLogBlockStates(const Store &store, const TaskLogKey &key);
// The blocks the latest log of each task found, by (tasklistid, taskid), of
// the tasklists given or of all: for a report of the last results.
QHash<QPair<int, int>, QList<FoundBlock>> loadLatestLogBlocks(const Store &store,
                                                              const std::optional<QList<int>> &tasklistids);

// How many corrupt blocks of a task are still bad.
struct TaskBlocksStillBad {
    int tasklistid = 0;
    int taskid = 0;
    qint64 blocks = 0;
};
// Every task (that still exists) with blocks still bad, by tasklist and task.
QList<TaskBlocksStillBad> loadBlocksStillBad(const Store &store);
// The same summed per tasklist, of one tasklist or of all.
QHash<int, qint64> loadBlocksStillBadByTasklist(const Store &store, std::optional<int> tasklistid = std::nullopt);

// A condition on a log of tasklog under alias: it found a block that is still bad.
QString foundBlockStillBadCondition(const QString &alias);

// On SQLite, the trigger that deletes a log's blocks with the log, to make
// again after deleting every log with it dropped.
QString logBlockDeleteTrigger();

// Store version 11: the tables, their triggers and indexes, filled from the
// logs already stored that can name bad blocks.
void addBlockRegister(const Store &store);

// Keeps what a lookup answered, in one transaction: each block of the
// register within the ranges asked gets its owner from owners, or none of
// them, and the time it was asked (stored form).
void saveBlockOwners(const Store &store, const TaskKey &task, const QList<BlockRange> &asked,
                     const QHash<qint64, BlockOwner> &owners, const QString &at);
// The segments the blocks belong to as far as the register knows,
// "SCOTT.EMP TABLE", each once, in the order of their first block.
QStringList loadBlockSegments(const Store &store, int tasklistid, int taskid, const QList<qint64> &blocks);

// Store version 14: what the blocks of the register belong to.
void addBlockOwners(const Store &store);
