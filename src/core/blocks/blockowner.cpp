#include "core/blocks/blockowner.h"

#include <algorithm>

QString BlockOwner::segmentText() const
{
    if (!hasSegment())
        return {};
    QString text = owner + QLatin1Char('.') + segmentName + QLatin1Char(' ') + segmentType;
    if (!partition.isEmpty())
        text += QLatin1Char(' ') + partition;
    return text;
}

QString BlockOwner::text() const
{
    switch (kind) {
    case OwnerKind::NotLookedUp: return {};
    case OwnerKind::Nothing: return QStringLiteral("no segment");
    case OwnerKind::Free: return QStringLiteral("free space");
    case OwnerKind::Header: return segmentText() + QStringLiteral(" (segment header)");
    case OwnerKind::Extent: break;
    }
    return segmentText();
}

bool BlockOwner::sameSegment(const BlockOwner &other) const
{
    return hasSegment() && other.hasSegment() && owner == other.owner && segmentName == other.segmentName
           && partition == other.partition && segmentType == other.segmentType;
}

QString sqlName(const QString &name)
{
    const bool plain =
        !name.isEmpty() && name.front() >= u'A' && name.front() <= u'Z'
        && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
               return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$' || c == u'#';
           });
    return plain ? name : QLatin1Char('"') + name + QLatin1Char('"');
}
