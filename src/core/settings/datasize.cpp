#include "core/settings/datasize.h"

#include <QLocale>

#include <algorithm>
#include <limits>

std::optional<qint64> parseDataSize(const QString &text)
{
    QString digits = text.trimmed().toUpper();
    if (digits.endsWith(QLatin1Char('B')))
        digits.chop(1);
    int shift = 0;
    if (!digits.isEmpty()) {
        switch (digits.back().unicode()) {
        case 'K': shift = 10; break;
        case 'M': shift = 20; break;
        case 'G': shift = 30; break;
        case 'T': shift = 40; break;
        default: break;
        }
    }
    if (shift > 0)
        digits.chop(1);
    digits = digits.trimmed();
    if (digits.isEmpty() || !std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok, 10);
    if (!ok || number > (std::numeric_limits<qint64>::max() >> shift))
        return std::nullopt;
    return number << shift;
}

QString megabytesText(int megabytes)
{
    if (megabytes > 0 && megabytes % (1024 * 1024) == 0)
        return QStringLiteral("%1T").arg(megabytes / (1024 * 1024));
    if (megabytes > 0 && megabytes % 1024 == 0)
        return QStringLiteral("%1G").arg(megabytes / 1024);
    return megabytes == 0 ? QStringLiteral("0") : QStringLiteral("%1M").arg(megabytes);
}

QString readableSize(qint64 bytes)
{
    static const char *const Units[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    double value = double(bytes);
    int unit = -1;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QLocale().toString(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(Units[unit]);
}

std::optional<int> sectionSizeMegabytes(const QString &text)
{
    const std::optional<qint64> bytes = parseDataSize(text);
    if (!bytes || (*bytes != 0 && *bytes < MinSectionBytes))
        return std::nullopt;
    const qint64 megabytes = (*bytes + MinSectionBytes / 2) / MinSectionBytes;
    if (megabytes > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(megabytes);
}
