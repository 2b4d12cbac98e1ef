#pragma once

#include "core/common/blockrange.h"

#include <QList>
#include <QString>

// What a bad block belongs to, as the database answered: the extent of a
// segment that holds it, a segment's header, or free space.

// Stored as these numbers; NotLookedUp is stored as NULL.
enum class OwnerKind { NotLookedUp = -1, Nothing = 0, Extent = 1, Header = 2, Free = 3 };

struct BlockOwner {
    OwnerKind kind = OwnerKind::NotLookedUp;
    QString owner;
    QString segmentType; // TABLE, INDEX, LOBSEGMENT, TYPE2 UNDO, TABLE PARTITION, ...
    QString partition;
    QString segmentName;
    QString lookedUp; // when it was asked, stored time text; empty until then

    bool hasSegment() const { return kind == OwnerKind::Extent || kind == OwnerKind::Header; }
    bool isIndex() const { return hasSegment() && segmentType.startsWith(QLatin1String("INDEX")); }
    // "SCOTT.EMP TABLE", "SH.SALES TABLE PARTITION Q1"; empty without a segment.
    QString segmentText() const;
    // As the register shows it: the segment, with "(segment header)" for its
    // header; "free space"; "no segment"; empty before it was looked up.
    QString text() const;
    // The same segment (not the same block kind).
    bool sameSegment(const BlockOwner &other) const;
};

// An Oracle name as it may be written in a command: plain when it is an
// unquoted identifier (upper case letters, digits, _ $ #), else between
// double quotes.
QString sqlName(const QString &name);
