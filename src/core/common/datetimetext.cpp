#include "datetimetext.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace {
const QString storeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// Digits at [at, at + count) as a number; -1 when any is not a digit.
int digits(const QString &text, qsizetype at, qsizetype count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

int digits(QByteArrayView text, qsizetype at, qsizetype count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char c = text.at(i);
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

char16_t unit(const QString &text, qsizetype at)
{
    return text.at(at).unicode();
}
char16_t unit(QByteArrayView text, qsizetype at)
{
    return char16_t(uchar(text.at(at)));
}

// The date and time of a text in the stored form yyyy-MM-dd HH:mm:ss.zzz;
// nothing for any other text.
template <typename Text>
std::optional<std::pair<QDate, QTime>> storedParts(const Text &stored)
{
    if (stored.size() != 23)
        return std::nullopt;
    const std::pair<qsizetype, char> separators[] = {{4, '-'}, {7, '-'}, {10, ' '}, {13, ':'}, {16, ':'}, {19, '.'}};
    for (const auto &[at, separator] : separators) {
        if (unit(stored, at) != char16_t(separator))
            return std::nullopt;
    }
    const int year = digits(stored, 0, 4);
    const QDate date(year, digits(stored, 5, 2), digits(stored, 8, 2));
    const QTime time(digits(stored, 11, 2), digits(stored, 14, 2), digits(stored, 17, 2), digits(stored, 20, 3));
    // A year that is no number would read as a valid year before the common era.
    if (year < 0 || !date.isValid() || !time.isValid())
        return std::nullopt;
    return std::make_pair(date, time);
}
} // namespace

QString toStoreTime(const QDateTime &time)
{
    return time.toString(storeFormat);
}

QString isoTimeText(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
        + QStringLiteral("%1%2:%3")
              .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

std::optional<std::pair<QDate, QTime>> storedWallClock(const QString &stored)
{
    return storedParts(stored);
}

QDateTime fromStoreTime(const QString &text)
{
    // The stored form is fixed; reading it by hand is many times faster than
    // a format parser, and anything else still goes through one.
    const std::optional<std::pair<QDate, QTime>> parts = storedParts(text);
    if (parts)
        return QDateTime(parts->first, parts->second);
    return QDateTime::fromString(text, storeFormat);
}

namespace {

// The locale's long time format taken apart once, so that a file of thousands
// of logs does not run the general formatter for each of its times. Only plain
// fields with Western digits are taken; any other format keeps the formatter.
class TimePattern {
public:
    TimePattern() = default;
    TimePattern(const QLocale &locale, const QString &format)
    {
        if (locale.zeroDigit() != QLatin1String("0"))
            return;
        const bool twelveHours = hasAmPm(format);
        QString literal;
        for (qsizetype i = 0; i < format.size();) {
            const QChar c = format.at(i);
            if (c == QLatin1Char('\'')) {
                const qsizetype close = format.indexOf(QLatin1Char('\''), i + 1);
                if (close < 0)
                    return;
                literal += close == i + 1 ? QStringLiteral("'") : format.mid(i + 1, close - i - 1);
                i = close + 1;
                continue;
            }
            qsizetype repeat = 1;
            while (i + repeat < format.size() && format.at(i + repeat) == c)
                ++repeat;
            Field field = Field::Literal;
            switch (c.unicode()) {
            case 'h': field = twelveHours ? Field::Hour12 : Field::Hour24; break;
            case 'H': field = Field::Hour24; break;
            case 'm': field = Field::Minute; break;
            case 's': field = Field::Second; break;
            case 'a':
            case 'A':
                repeat = format.mid(i + 1).startsWith(QLatin1Char('p'), Qt::CaseInsensitive) ? 2 : 1;
                field = c == QLatin1Char('a') ? Field::AmPmLower : Field::AmPmUpper;
                break;
            default:
                // Another field letter (time zone, milliseconds, a date part) is
                // left to the general formatter.
                if (QStringLiteral("dMyzt").contains(c))
                    return;
                literal += QString(repeat, c);
                i += repeat;
                continue;
            }
            if (!literal.isEmpty())
                m_parts.append({Field::Literal, false, literal, literal.toUtf8()});
            literal.clear();
            const bool padded = field != Field::AmPmLower && field != Field::AmPmUpper && repeat >= 2;
            if (field == Field::Hour12 || field == Field::Hour24 || field == Field::Minute || field == Field::Second)
                repeat = std::min<qsizetype>(repeat, 2);
            m_parts.append({field, padded, QString(), QByteArray()});
            i += repeat;
        }
        if (!literal.isEmpty())
            m_parts.append({Field::Literal, false, literal, literal.toUtf8()});
        m_am = locale.amText();
        m_pm = locale.pmText();
        m_amUtf8 = {m_am.toUpper().toUtf8(), m_am.toLower().toUtf8()};
        m_pmUtf8 = {m_pm.toUpper().toUtf8(), m_pm.toLower().toUtf8()};
        m_usable = true;
    }

    bool usable() const { return m_usable; }

    QString text(const QTime &time) const
    {
        QString out;
        out.reserve(16);
        for (const Part &part : m_parts) {
            switch (part.field) {
            case Field::Literal: out += part.text; break;
            case Field::Hour24: number(out, time.hour(), part.padded); break;
            case Field::Hour12: number(out, time.hour() % 12 == 0 ? 12 : time.hour() % 12, part.padded); break;
            case Field::Minute: number(out, time.minute(), part.padded); break;
            case Field::Second: number(out, time.second(), part.padded); break;
            case Field::AmPmUpper: out += (time.hour() < 12 ? m_am : m_pm).toUpper(); break;
            case Field::AmPmLower: out += (time.hour() < 12 ? m_am : m_pm).toLower(); break;
            }
        }
        return out;
    }

    // The same as text(), in UTF-8 at out, which has room for utf8Size()
    // bytes; returns the end of what was written.
    char *writeUtf8(char *out, int hour, int minute, int second) const
    {
        for (const Part &part : m_parts) {
            switch (part.field) {
            case Field::Literal:
                std::memcpy(out, part.utf8.constData(), size_t(part.utf8.size()));
                out += part.utf8.size();
                break;
            case Field::Hour24: out = number(out, hour, part.padded); break;
            case Field::Hour12: out = number(out, hour % 12 == 0 ? 12 : hour % 12, part.padded); break;
            case Field::Minute: out = number(out, minute, part.padded); break;
            case Field::Second: out = number(out, second, part.padded); break;
            case Field::AmPmUpper:
            case Field::AmPmLower: {
                const auto &texts = hour < 12 ? m_amUtf8 : m_pmUtf8;
                const QByteArray &text = part.field == Field::AmPmUpper ? texts.first : texts.second;
                std::memcpy(out, text.constData(), size_t(text.size()));
                out += text.size();
                break;
            }
            }
        }
        return out;
    }
    // The most bytes writeUtf8() writes.
    qsizetype utf8Size() const
    {
        qsizetype size = 0;
        for (const Part &part : m_parts) {
            if (part.field == Field::Literal)
                size += part.utf8.size();
            else if (part.field == Field::AmPmUpper || part.field == Field::AmPmLower)
                size += std::max(
                    {m_amUtf8.first.size(), m_amUtf8.second.size(), m_pmUtf8.first.size(), m_pmUtf8.second.size()});
            else
                size += 2;
        }
        return size;
    }

private:
    // An AM/PM field outside quoted text makes 'h' a 12-hour clock.
    static bool hasAmPm(const QString &format)
    {
        bool quoted = false;
        for (const QChar c : format) {
            if (c == QLatin1Char('\''))
                quoted = !quoted;
            else if (!quoted && (c == QLatin1Char('a') || c == QLatin1Char('A')))
                return true;
        }
        return false;
    }

    enum class Field { Literal, Hour24, Hour12, Minute, Second, AmPmUpper, AmPmLower };
    struct Part {
        Field field;
        bool padded;
        QString text;
        QByteArray utf8; // text in UTF-8
    };

    static void number(QString &out, int value, bool padded)
    {
        if (padded || value >= 10)
            out += QLatin1Char(char('0' + value / 10));
        out += QLatin1Char(char('0' + value % 10));
    }
    static char *number(char *out, int value, bool padded)
    {
        if (padded || value >= 10)
            *out++ = char('0' + value / 10);
        *out++ = char('0' + value % 10);
        return out;
    }

    QList<Part> m_parts;
    QString m_am;
    QString m_pm;
    // Upper and lower case, in UTF-8.
    std::pair<QByteArray, QByteArray> m_amUtf8;
    std::pair<QByteArray, QByteArray> m_pmUtf8;
    bool m_usable = false;
};

// The locale's formats, worked out once per locale, and the last date shown:
// the logs of one file mostly share their date.
struct ShownFormats {
    QLocale locale = QLocale::c();
    QString time;
    TimePattern pattern;
    QDate lastDate;
    QString lastDateText;
    bool ready = false;
};

ShownFormats &shownFormats()
{
    thread_local ShownFormats formats;
    const QLocale locale;
    if (!formats.ready || formats.locale != locale) {
        // The long time format without its time-zone part.
        static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
        QString time = locale.timeFormat(QLocale::LongFormat);
        time.remove(zone);
        time = time.trimmed();
        formats = ShownFormats();
        formats.locale = locale;
        formats.time = time;
        formats.pattern = TimePattern(locale, time);
        formats.ready = true;
    }
    return formats;
}

} // namespace

QString dateTimeText(const QDateTime &time)
{
    return dateTimeText(time.date(), time.time());
}

QString dateTimeText(const QDate &date, const QTime &time)
{
    ShownFormats &formats = shownFormats();
    if (formats.lastDate != date || !date.isValid()) {
        formats.lastDate = date;
        formats.lastDateText = formats.locale.toString(date, QLocale::ShortFormat);
    }
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0)
        return formats.lastDateText;
    const QTime whole(time.hour(), time.minute(), time.second());
    return formats.lastDateText + QLatin1Char(' ') +
           (formats.pattern.usable() ? formats.pattern.text(whole) : formats.locale.toString(whole, formats.time));
}

QString storedTimeText(const QString &stored)
{
    const std::optional<std::pair<QDate, QTime>> parts = storedParts(stored);
    return parts ? dateTimeText(parts->first, parts->second) : stored;
}

struct StoredTimeWriter::Formats {
    explicit Formats(const ShownFormats &formats) : shown(formats) {}
    ShownFormats shown;
    // The stored date shown last (yyyy-MM-dd); the text begins with how it is
    // shown, in UTF-8, and has room for a time after it.
    char date[10] = {};
    bool hasDate = false;
    QByteArray text;
    qsizetype dateSize = 0;
};

StoredTimeWriter::StoredTimeWriter() : m_formats(std::make_unique<Formats>(shownFormats())) {}

StoredTimeWriter::~StoredTimeWriter() = default;

QByteArrayView StoredTimeWriter::text(QByteArrayView stored)
{
    Formats &f = *m_formats;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (stored.size() == 23 && f.hasDate && std::memcmp(stored.data(), f.date, sizeof f.date) == 0) {
        // The date was read already: the time of day alone, as storedParts() reads it.
        if (stored.at(10) != ' ' || stored.at(13) != ':' || stored.at(16) != ':' || stored.at(19) != '.')
            return stored;
        hour = digits(stored, 11, 2);
        minute = digits(stored, 14, 2);
        second = digits(stored, 17, 2);
        if (!QTime::isValid(hour, minute, second, digits(stored, 20, 3)))
            return stored;
    } else {
        const std::optional<std::pair<QDate, QTime>> parts = storedParts(stored);
        if (!parts)
            return stored;
        std::memcpy(f.date, stored.data(), sizeof f.date);
        f.hasDate = true;
        f.text = f.shown.locale.toString(parts->first, QLocale::ShortFormat).toUtf8();
        f.dateSize = f.text.size();
        if (f.shown.pattern.usable())
            f.text.resize(f.dateSize + 1 + f.shown.pattern.utf8Size());
        hour = parts->second.hour();
        minute = parts->second.minute();
        second = parts->second.second();
    }
    if (hour == 0 && minute == 0 && second == 0)
        return QByteArrayView(f.text).first(f.dateSize);
    if (!f.shown.pattern.usable()) {
        f.text.truncate(f.dateSize);
        f.text += ' ' + f.shown.locale.toString(QTime(hour, minute, second), f.shown.time).toUtf8();
        return f.text;
    }
    char *const first = f.text.data();
    char *out = first + f.dateSize;
    *out++ = ' ';
    out = f.shown.pattern.writeUtf8(out, hour, minute, second);
    return QByteArrayView(first, out - first);
}
