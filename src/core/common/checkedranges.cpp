#include "core/common/checkedranges.h"

#include "core/common/logsections.h"

namespace {
bool counts(const Verdict &verdict)
{
    return verdict.isComplete() && (verdict.kind() == Verdict::Kind::Clean || verdict.kind() == Verdict::Kind::Corrupt);
}
} // namespace

QList<CheckedRange> checkedRanges(QByteArrayView content, const Verdict &verdict)
{
    const QList<LogSection> sections = content.startsWith("Section ") ? splitSections(content) : QList<LogSection>();
    if (sections.isEmpty())
        return counts(verdict) ? QList<CheckedRange>{CheckedRange{}} : QList<CheckedRange>();
    QList<CheckedRange> ranges;
    for (const LogSection &section : sections) {
        if (section.first > 0 && section.last >= section.first && counts(Verdict::fromOutput(section.output)))
            ranges.append({section.first, section.last});
    }
    return ranges;
}

QString checkedRangesText(const QList<CheckedRange> &ranges)
{
    if (ranges.isEmpty())
        return QString();
    QString text = QStringLiteral("[");
    for (const CheckedRange &range : ranges) {
        if (text.size() > 1)
            text += QLatin1Char(',');
        text += QStringLiteral("[%1,%2]").arg(range.first).arg(range.last);
    }
    return text + QLatin1Char(']');
}
