// Prometheus' text exposition format: escaping and the lines of families and samples.
#include "core/metrics/exposition.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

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

QByteArray ExpositionWriter::number(qint64 value)
{
    return QByteArray::number(value);
}

QByteArray ExpositionWriter::seconds(qint64 ms)
{
    char text[32];
    const qint64 whole = ms / 1000;
    const int part = int(std::llabs(ms % 1000));
    // -0.5 s has no whole seconds to carry the sign.
    const int size = std::snprintf(text, sizeof text, "%s%lld.%03d", ms < 0 && whole == 0 ? "-" : "",
                                   static_cast<long long>(whole), part);
    return QByteArray(text, size);
}
