// Prometheus' text exposition format: escaping and the lines of families and samples.
#include "core/metrics/exposition.h"

#include <QString>

QByteArray escapedLabelValue(QStringView value)
{
    QByteArray utf8 = value.toUtf8();
    if (!utf8.contains('\\') && !utf8.contains('"') && !utf8.contains('\n'))
        return utf8;
    QByteArray escaped;
    escaped.reserve(utf8.size() + 8);
    for (const char c : std::as_const(utf8)) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '"': escaped += "\\\""; break;
        case '\n': escaped += "\\n"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

QByteArray labelPair(QByteArrayView name, QStringView value)
{
    QByteArray pair;
    pair.reserve(name.size() + value.size() + 3);
    pair.append(name);
    pair.append("=\"");
    pair.append(escapedLabelValue(value));
    pair.append('"');
    return pair;
}

void ExpositionWriter::family(QByteArrayView name, QByteArrayView type, QStringView help)
{
    // A help text escapes backslash and line feed, not the double quote.
    QByteArray text = help.toUtf8();
    text.replace("\\", "\\\\").replace("\n", "\\n");
    m_out.append("# HELP ").append(name).append(' ').append(text).append('\n');
    m_out.append("# TYPE ").append(name).append(' ').append(type).append('\n');
}

void ExpositionWriter::sample(QByteArrayView name, QByteArrayView labels, QByteArrayView extra, QByteArrayView value)
{
    m_out.append(name);
    if (!labels.isEmpty() || !extra.isEmpty()) {
        m_out.append('{').append(labels);
        if (!labels.isEmpty() && !extra.isEmpty())
            m_out.append(',');
        m_out.append(extra).append('}');
    }
    m_out.append(' ').append(value).append('\n');
}

namespace {
// The digits of value at the end of v's text so far.
void appendDigits(ExpositionWriter::Value &v, quint64 value, int atLeast = 1)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0 || count < atLeast);
    while (count > 0)
        v.text[v.size++] = digits[--count];
}

quint64 magnitude(qint64 value)
{
    return value < 0 ? quint64(0) - quint64(value) : quint64(value);
}
} // namespace

ExpositionWriter::Value ExpositionWriter::number(qint64 value)
{
    Value v;
    if (value < 0)
        v.text[v.size++] = '-';
    appendDigits(v, magnitude(value));
    return v;
}

ExpositionWriter::Value ExpositionWriter::seconds(qint64 ms)
{
    Value v;
    if (ms < 0)
        v.text[v.size++] = '-';
    const quint64 all = magnitude(ms);
    appendDigits(v, all / 1000);
    v.text[v.size++] = '.';
    appendDigits(v, all % 1000, 3);
    return v;
}
