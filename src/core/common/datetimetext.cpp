#include "datetimetext.h"

#include <QLocale>
#include <QRegularExpression>

namespace {
const QString storeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
}

QString toStoreTime(const QDateTime &time)
{
    return time.toString(storeFormat);
}

QDateTime fromStoreTime(const QString &text)
{
    return QDateTime::fromString(text, storeFormat);
}

namespace {
// The long time format without its time-zone part.
QString timeFormatWithoutZone(const QLocale &locale)
{
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(zone);
    return format.trimmed();
}

QString joinedText(const QLocale &locale, const QDate &date, const QTime &t, const QString &timeFormat)
{
    const QString day = locale.toString(date, QLocale::ShortFormat);
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        return day;
    return day + QLatin1Char(' ') + locale.toString(QTime(t.hour(), t.minute(), t.second()), timeFormat);
}

// Digits at [from, from + count) of text as a number; -1 when one is no digit.
int digitsAt(const QString &text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}
} // namespace

QString dateTimeText(const QDateTime &time)
{
    const QLocale locale;
    return joinedText(locale, time.date(), time.time(), timeFormatWithoutZone(locale));
}

StoreTimeText::StoreTimeText() : m_timeFormat(timeFormatWithoutZone(m_locale)) {}

QString StoreTimeText::operator()(const QString &stored) const
{
    // 'yyyy-MM-dd HH:mm:ss', and the milliseconds, which are not shown.
    if (stored.size() < 19 || stored.at(4) != QLatin1Char('-') || stored.at(7) != QLatin1Char('-')
        || stored.at(10) != QLatin1Char(' ') || stored.at(13) != QLatin1Char(':') || stored.at(16) != QLatin1Char(':'))
        return stored;
    const QDate date(digitsAt(stored, 0, 4), digitsAt(stored, 5, 2), digitsAt(stored, 8, 2));
    const QTime time(digitsAt(stored, 11, 2), digitsAt(stored, 14, 2), digitsAt(stored, 17, 2));
    if (!date.isValid() || !time.isValid())
        return stored;
    return joinedText(m_locale, date, time, m_timeFormat);
}
