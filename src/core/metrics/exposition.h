// Prometheus' text exposition format (version 0.0.4), written into one buffer.
#pragma once

// An exposition of ten thousand datafiles is a hundred thousand lines, each
// made of parts built once.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

// The media type an HTTP answer in this format names.
inline constexpr char ExpositionContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// A label value as the format writes it between its double quotes:
// backslash, double quote and line feed escaped, in UTF-8.
QByteArray escapedLabelValue(QStringView value);
// One label, name="value", with the value escaped.
QByteArray labelPair(QByteArrayView name, QStringView value);

class ExpositionWriter {
public:
    explicit ExpositionWriter(QByteArray &out) : m_out(out) {}

    // The # HELP and # TYPE lines that open a metric family; type is
    // "gauge" or "counter". The help text is escaped as the format asks.
    void family(QByteArrayView name, QByteArrayView type, QStringView help);
    // name{labels,extra} value, where labels is made of labelPair()s joined
    // by commas; either may be empty.
    void sample(QByteArrayView name, QByteArrayView labels, QByteArrayView extra, QByteArrayView value);

    // A value as the format writes it, without exponents, held where it is
    // made: a hundred thousand of them must not cost as many allocations.
    struct Value {
        char text[32];
        int size = 0;
        operator QByteArrayView() const { return QByteArrayView(text, size); }
    };
    static Value number(qint64 value);
    // Milliseconds as seconds with three decimals: 1767225600.123.
    static Value seconds(qint64 ms);

private:
    QByteArray &m_out;
};
