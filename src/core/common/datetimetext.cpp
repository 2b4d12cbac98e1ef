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

QString dateTimeText(const QDateTime &time)
{
    const QLocale locale;
    const QString date = locale.toString(time.date(), QLocale::ShortFormat);
    const QTime t = time.time();
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        return date;
    // The long time format without its time-zone part.
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(zone);
    return date + QLatin1Char(' ') + locale.toString(QTime(t.hour(), t.minute(), t.second()), format.trimmed());
}
