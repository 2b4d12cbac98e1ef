#pragma once

#include "core/blocks/blockowner.h"
#include "core/blocks/logblocks.h"

#include <QList>
#include <QString>

// The register of a datafile's bad blocks: every block a run ever found bad,
// when it was first and last found, and whether the latest run that checked
// it still found it.

enum class BlockState {
    StillBad,      // the latest run that checked the block found it bad
    Gone,          // a later run checked it and found it good: repaired or reformatted
    GoneTransient, // found good when the bad blocks alone were checked again
};

struct RegisterBlock {
    qint64 block = 0;
    BlockKind kind = BlockKind::Corrupt; // as the latest run that found it found it
    QString firstFound;                  // begin times, stored form
    int firstLogId = 0;
    QString lastFound;
    int lastLogId = 0;
    QString goneAt; // empty while still bad
    int goneLogId = 0;
    bool transient = false;
    // What the block belongs to, once asked of the database; ranges part where it changes.
    BlockOwner owner;
    QString belongsTo; // owner.text()

    BlockState state() const;
    // Still bad and corrupt: what counts as a bad block.
    bool isStillBad() const { return state() == BlockState::StillBad && kind == BlockKind::Corrupt; }
};

// Neighbouring blocks that stand alike, as one row.
struct RegisterRange {
    BlockRange blocks;
    BlockKind kind = BlockKind::Corrupt;
    BlockState state = BlockState::StillBad;
    QString firstFound;
    QString lastFound;
    QString goneAt;
    QString belongsTo;
};

// Whether the block follows the range and stands alike, so that it belongs to it.
bool continuesRange(const RegisterRange &range, const RegisterBlock &block);
// A range of the block alone.
RegisterRange rangeOfBlock(const RegisterBlock &block);
// Adds a block, one after those added before (ascending), to the ranges:
// to the last one when it continues it.
void addToRanges(QList<RegisterRange> &ranges, const RegisterBlock &block);

// "still bad", "gone", "gone (transient)".
QString blockStateText(BlockState state);
// "corrupt", "influx": for people and for programs alike.
QString blockKindText(BlockKind kind);
