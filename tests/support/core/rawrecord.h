#pragma once

#include "core/exchange/exportrecord.h"

#include <QByteArray>

// An export record written byte by byte to the file's layout, as a person
// might make one by hand.
class RawRecord {
public:
    RawRecord() : m_bytes(ExportRecordSize, '\0') {}
    RawRecord &integer(int offset, qint32 value)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[offset + i] = char((quint32(value) >> (8 * i)) & 0xFF);
        return *this;
    }
    RawRecord &text(int offset, const QByteArray &value)
    {
        m_bytes.replace(offset, value.size(), value);
        return *this;
    }
    RawRecord &tasklistid(qint32 value) { return integer(0, value); }
    RawRecord &name(const QByteArray &value) { return text(8, value); }
    RawRecord &filename(const QByteArray &value) { return text(148, value); }
    operator QByteArray() const { return m_bytes; }

private:
    QByteArray m_bytes;
};
