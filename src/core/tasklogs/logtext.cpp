#include "core/tasklogs/logtext.h"

#include "core/common/verdict.h"

QString taskLogText(const QByteArray &content)
{
    QByteArray bytes = content;
    bytes.removeIf([](char c) { return c == '\0'; });
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

qint64 durationSeconds(qint64 milliseconds)
{
    return milliseconds / 1000;
}

QString runSummaryText(const Verdict &verdict, const PageCounts &counts)
{
    const auto count = [](const std::optional<qint64> &value) {
        return value ? QString::number(*value) : QStringLiteral("?");
    };
    if (!counts.examined && !counts.failing && !counts.markedCorrupt && !counts.influx && !counts.empty)
        return verdict.text() + QStringLiteral(": dbverify printed no page counts");
    return QStringLiteral("%1: %2 pages examined, %3 failing, %4 marked corrupt, %5 influx, %6 empty")
        .arg(verdict.text(), count(counts.examined), count(counts.failing), count(counts.markedCorrupt),
             count(counts.influx), count(counts.empty));
}
