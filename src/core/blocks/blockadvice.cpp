#include "core/blocks/blockadvice.h"

#include "core/blocks/blockranges.h"

#include <QStringList>

namespace {
// Past this many ranges block media recovery is no longer the repair: the
// datafile is restored and recovered whole.
constexpr qsizetype MaxBlockRecoveryRanges = 1000;

// The groups blocks fall into: a segment's own, or one per kind without one.
bool sameGroup(const BlockOwner &a, const BlockOwner &b)
{
    if (a.hasSegment() || b.hasSegment())
        return a.sameSegment(b);
    return a.kind == b.kind;
}

void addRange(QList<BlockRange> &ranges, const BlockRange &range)
{
    if (!ranges.isEmpty() && ranges.last().last + 1 == range.first)
        ranges.last().last = range.last;
    else
        ranges.append(range);
}

QList<BlockRange> merged(QList<BlockRange> ranges)
{
    std::sort(ranges.begin(), ranges.end(), [](const BlockRange &a, const BlockRange &b) { return a.first < b.first; });
    QList<BlockRange> result;
    for (const BlockRange &range : std::as_const(ranges))
        addRange(result, range);
    return result;
}

QString blocksPhrase(const QList<BlockRange> &ranges)
{
    return (blockCount(ranges) == 1 ? QStringLiteral("Block ") : QStringLiteral("Blocks ")) + rangesText(ranges, 20);
}

// "Block 17 belongs", "Blocks 17, 500 belong".
QString blocksBelong(const QList<BlockRange> &ranges)
{
    return blocksPhrase(ranges) + (blockCount(ranges) == 1 ? QStringLiteral(" belongs") : QStringLiteral(" belong"));
}

// "SCOTT.PK_EMP", "SH.SALES_IX partition Q1".
QString indexName(const BlockOwner &index)
{
    QString name = index.owner + QLatin1Char('.') + index.segmentName;
    if (!index.partition.isEmpty())
        name += (index.segmentType.contains(QLatin1String("SUBPARTITION")) ? QStringLiteral(" subpartition ")
                                                                           : QStringLiteral(" partition "))
                + index.partition;
    return name;
}

QString datafileSpec(const RepairContext &context)
{
    if (context.fileNumber > 0)
        return QString::number(context.fileNumber);
    QString name = context.fileName;
    return QLatin1Char('\'') + name.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

QString indexCommand(const BlockOwner &index)
{
    QString command = QStringLiteral("ALTER INDEX ") + sqlName(index.owner) + QLatin1Char('.')
                      + sqlName(index.segmentName) + QStringLiteral(" REBUILD");
    if (!index.partition.isEmpty())
        command += (index.segmentType.contains(QLatin1String("SUBPARTITION")) ? QStringLiteral(" SUBPARTITION ")
                                                                              : QStringLiteral(" PARTITION "))
                   + sqlName(index.partition);
    return command + QStringLiteral(" ONLINE;");
}

QString standbyNote(const RepairContext &context)
{
    if (!context.standby)
        return {};
    return QStringLiteral(" This is a standby: the primary's copy of the blocks can serve, as a standby with Active "
                          "Data Guard repairs them from the primary by itself, and RMAN on the standby can restore "
                          "them from the primary's backups.");
}

QString recoveryText(const RepairContext &context)
{
    QString text = QStringLiteral("Repair them by block media recovery in RMAN. It needs the database in ARCHIVELOG "
                                  "mode, a full or level 0 backup of the datafile, and every archived log since "
                                  "that backup. RMAN repairs only blocks the database knows as corrupt: BACKUP "
                                  "VALIDATE DATAFILE %1; first records them in V$DATABASE_BLOCK_CORRUPTION.")
                       .arg(datafileSpec(context));
    if (context.majorVersion == 0)
        text += QStringLiteral(" The command is that of Oracle 11g and later; before 11g it is BLOCKRECOVER "
                               "DATAFILE with the blocks one by one.");
    return text + standbyNote(context);
}
} // namespace

void addOwnedBlock(QList<OwnedRanges> &groups, qint64 block, const BlockOwner &owner)
{
    for (OwnedRanges &group : groups) {
        if (sameGroup(group.owner, owner)) {
            addRange(group.blocks, {block, block});
            return;
        }
    }
    groups.append({owner, {{block, block}}});
}

QString blockRecoverCommand(const RepairContext &context, const QList<BlockRange> &blocks)
{
    if (blocks.size() > MaxBlockRecoveryRanges) {
        const QString file = datafileSpec(context);
        // Within SQL '...' a quote of the file's name is doubled again.
        const QString inSql = QString(file).replace(QLatin1Char('\''), QStringLiteral("''"));
        return QStringLiteral("RUN {\n  SQL 'ALTER DATABASE DATAFILE %2 OFFLINE';\n  RESTORE DATAFILE %1;\n  RECOVER "
                              "DATAFILE %1;\n  SQL 'ALTER DATABASE DATAFILE %2 ONLINE';\n}")
            .arg(file, inSql);
    }
    QStringList parts;
    const bool old = context.majorVersion > 0 && context.majorVersion < 11;
    for (const BlockRange &range : blocks) {
        if (range.first == range.last)
            parts << QString::number(range.first);
        else if (!old)
            parts << QStringLiteral("%1 TO %2").arg(range.first).arg(range.last);
        else
            for (qint64 block = range.first; block <= range.last; ++block)
                parts << QString::number(block);
    }
    return (old ? QStringLiteral("BLOCKRECOVER DATAFILE ") : QStringLiteral("RECOVER DATAFILE "))
           + datafileSpec(context) + QStringLiteral(" BLOCK ") + parts.join(QStringLiteral(", ")) + QLatin1Char(';');
}

QList<RepairAdvice> repairAdvice(const QList<OwnedRanges> &groups, const RepairContext &context)
{
    QList<RepairAdvice> advice;
    QList<BlockRange> recover;
    QStringList recoverOwners;
    QList<BlockRange> unknown;
    QList<RepairAdvice> indexes;
    QList<BlockRange> free;
    for (const OwnedRanges &group : groups) {
        const BlockOwner &owner = group.owner;
        if (owner.kind == OwnerKind::NotLookedUp) {
            unknown += group.blocks;
        } else if (owner.kind == OwnerKind::Free) {
            free += group.blocks;
        } else if (owner.isIndex()) {
            RepairAdvice rebuild;
            rebuild.kind = RepairAdvice::Kind::RebuildIndex;
            rebuild.blocks = group.blocks;
            rebuild.text = QStringLiteral("%1 to the index %2. Once the blocks of its table are sound, rebuild it: "
                                          "ONLINE reads the table, not the damaged index.")
                               .arg(blocksBelong(group.blocks), indexName(owner));
            rebuild.command = indexCommand(owner);
            indexes << rebuild;
        } else {
            recover += group.blocks;
            recoverOwners << (owner.hasSegment() ? owner.segmentText() : QStringLiteral("no segment"));
        }
    }
    if (!recover.isEmpty()) {
        RepairAdvice media;
        media.blocks = merged(recover);
        media.text =
            QStringLiteral("%1 to %2. %3")
                .arg(blocksBelong(media.blocks), recoverOwners.join(QStringLiteral("; ")), recoveryText(context));
        media.command = blockRecoverCommand(context, media.blocks);
        advice << media;
    }
    advice += indexes;
    if (!free.isEmpty()) {
        RepairAdvice nothing;
        nothing.kind = RepairAdvice::Kind::NothingToRepair;
        nothing.blocks = merged(free);
        const bool one = blockCount(nothing.blocks) == 1;
        nothing.text =
            QStringLiteral("%1: free space, not used by any object; %2 reformatted when space is "
                           "allocated; nothing to repair.")
                .arg(blocksPhrase(nothing.blocks), one ? QStringLiteral("it is") : QStringLiteral("they are"));
        advice << nothing;
    }
    if (!unknown.isEmpty()) {
        RepairAdvice lookUp;
        lookUp.kind = RepairAdvice::Kind::LookUpFirst;
        lookUp.blocks = merged(unknown);
        QString why = context.notLookedUpReason;
        if (why.endsWith(QLatin1Char('.')))
            why.chop(1);
        lookUp.text =
            QStringLiteral("%1: what they belong to is not known%2. The query below tells it; for the "
                           "blocks of a table, LOB or undo segment, block media recovery repairs them "
                           "(ARCHIVELOG mode, a full or level 0 backup of the datafile, and the archived "
                           "logs since).")
                .arg(blocksPhrase(lookUp.blocks), why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why))
            + standbyNote(context);
        lookUp.command = blockRecoverCommand(context, lookUp.blocks);
        lookUp.query = context.lookupQuery;
        advice << lookUp;
    }
    return advice;
}
