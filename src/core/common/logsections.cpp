#include "core/common/logsections.h"

namespace {
const QByteArray Section = "Section ";

bool readNumber(QByteArrayView &s, qint64 &value)
{
    qsizetype i = 0;
    value = 0;
    while (i < s.size() && i < 18 && s[i] >= '0' && s[i] <= '9')
        value = value * 10 + (s[i++] - '0');
    if (i == 0 || (i < s.size() && s[i] >= '0' && s[i] <= '9'))
        return false;
    s = s.sliced(i);
    return true;
}

bool readWord(QByteArrayView &s, QByteArrayView word)
{
    if (!s.startsWith(word))
        return false;
    s = s.sliced(word.size());
    return true;
}

// A heading line exactly as sectionHeading() writes it.
bool readHeading(QByteArrayView line, LogSection &section)
{
    qint64 number = 0;
    qint64 count = 0;
    qint64 first = 0;
    qint64 last = 0;
    if (!readWord(line, Section) || !readNumber(line, number) || !readWord(line, " of ") || !readNumber(line, count)
        || !readWord(line, ": blocks ") || !readNumber(line, first) || !readWord(line, " to ")
        || !readNumber(line, last) || !line.isEmpty())
        return false;
    if (number < 1 || count < number || count > 1000000)
        return false;
    section.number = int(number);
    section.count = int(count);
    section.first = first;
    section.last = last;
    return true;
}
} // namespace

QByteArray sectionHeading(int number, int count, qint64 first, qint64 last)
{
    return Section + QByteArray::number(number) + " of " + QByteArray::number(count) + ": blocks "
           + QByteArray::number(first) + " to " + QByteArray::number(last);
}

QList<LogSection> splitSections(QByteArrayView log)
{
    QList<LogSection> sections;
    qsizetype bodyStart = 0;
    for (qsizetype start = 0; start < log.size();) {
        qsizetype end = start;
        while (end < log.size() && log[end] != '\n' && log[end] != '\r')
            ++end;
        LogSection heading;
        const QByteArrayView line = log.sliced(start, end - start);
        const bool isHeading = line.startsWith(Section) && readHeading(line, heading);
        // Only a log that starts with a heading is made of sections.
        if (!isHeading && sections.isEmpty() && !line.isEmpty())
            return {};
        if (isHeading) {
            if (!sections.isEmpty())
                sections.last().output = log.sliced(bodyStart, start - bodyStart);
            sections.append(heading);
            bodyStart = end;
        }
        start = end + 1;
    }
    if (!sections.isEmpty())
        sections.last().output = log.sliced(std::min(bodyStart, log.size()));
    return sections;
}
