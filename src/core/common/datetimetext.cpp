#include "datetimetext.h"

#include <QLocale>
#include <QRegularExpression>

namespace {
const QString storeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// The digits of text from..from+count as a number; -1 when one is no digit.
int digits(const QString &text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The locale's formats for the shown form, worked out once per locale: lists
// of thousands of logs format a time per row.
struct ShownFormats {
    QLocale locale;
    QString date;
    QString time;
};

const ShownFormats &shownFormats()
{
    static thread_local ShownFormats formats{QLocale::c(), QString(), QString()};
    const QLocale current;
    if (formats.date.isEmpty() || formats.locale != current) {
        formats.locale = current;
        formats.date = current.dateFormat(QLocale::ShortFormat);
        // The long time format without its time-zone part.
        static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
        QString time = current.timeFormat(QLocale::LongFormat);
        time.remove(zone);
        formats.time = time.trimmed();
    }
    return formats;
}
} // namespace

QString toStoreTime(const QDateTime &time)
{
    return time.toString(storeFormat);
}

QDateTime fromStoreTime(const QString &text)
{
    // The stored form is fixed; reading it by hand is many times faster than
    // a format parser, and anything else still goes through one.
    if (text.size() == 23 && text.at(4) == u'-' && text.at(7) == u'-' && text.at(10) == u' ' && text.at(13) == u':'
        && text.at(16) == u':' && text.at(19) == u'.') {
        const QDate date(digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2));
        const QTime time(digits(text, 11, 2), digits(text, 14, 2), digits(text, 17, 2), digits(text, 20, 3));
        if (date.isValid() && time.isValid())
            return QDateTime(date, time);
    }
    return QDateTime::fromString(text, storeFormat);
}

QString dateTimeText(const QDateTime &time)
{
    const ShownFormats &formats = shownFormats();
    const QString date = formats.locale.toString(time.date(), formats.date);
    const QTime t = time.time();
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        return date;
    return date + QLatin1Char(' ') + formats.locale.toString(QTime(t.hour(), t.minute(), t.second()), formats.time);
}
