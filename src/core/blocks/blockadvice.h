#pragma once

#include "core/blocks/blockowner.h"

#include <QList>
#include <QString>

// What a DBA can do about a datafile's blocks still bad, by what they belong
// to, with the commands filled in. Kestrix shows them; it never runs them.

// Blocks of one owner, ascending.
struct OwnedRanges {
    BlockOwner owner;
    QList<BlockRange> blocks;
};

// Adds a block, after those added before (ascending), to the group of its
// segment (or of free space, of nothing, of not known).
void addOwnedBlock(QList<OwnedRanges> &groups, qint64 block, const BlockOwner &owner);

struct RepairContext {
    int fileNumber = 0; // the absolute file number; 0: not known
    QString fileName;
    bool standby = false;
    int majorVersion = 0; // of the database; 0: not known
    // The query that tells what blocks of unknown owner belong to, and why it
    // was not run.
    QString lookupQuery;
    QString notLookedUpReason;
};

struct RepairAdvice {
    enum class Kind { NothingToRepair, RebuildIndex, MediaRecovery, LookUpFirst };
    Kind kind = Kind::MediaRecovery;
    QList<BlockRange> blocks;
    QString text;
    QString command; // empty: nothing to run
    QString query;   // LookUpFirst: the lookup, to run by hand
};

// Media recovery for table, LOB, undo and any other segment's blocks, and
// for those of no segment; a rebuild per index; nothing for free space; the
// recovery command and the lookup for blocks whose owner is not known.
QList<RepairAdvice> repairAdvice(const QList<OwnedRanges> &groups, const RepairContext &context);

// "RECOVER DATAFILE 4 BLOCK 17, 500 TO 502;" (BLOCKRECOVER, block by block,
// before 11g); past a thousand ranges the restore and recovery of the whole
// datafile.
QString blockRecoverCommand(const RepairContext &context, const QList<BlockRange> &blocks);
