#include "core/exec/capture.h"

#include <algorithm>
#include <cstring>

void OutputCapture::append(char byte, Events &events)
{
    if (m_limitHit)
        return;
    m_text += byte;
    if (m_text.size() > UnknownAfter && !m_progressShown) {
        m_progressShown = true;
        events.unknown = true;
    }
    if (m_text.size() > LimitChars)
        m_limitHit = true;
}

namespace {
// The first position at or after from that is not a dot; eight bytes at a time.
qsizetype endOfDots(const char *data, qsizetype from, qsizetype size)
{
    constexpr quint64 dots = 0x2e2e2e2e2e2e2e2eULL;
    qsizetype i = from;
    while (i + 8 <= size) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        if (word != dots)
            break;
        i += 8;
    }
    while (i < size && data[i] == '.')
        ++i;
    return i;
}
} // namespace

qsizetype OutputCapture::feed(const char *data, qsizetype size, Events &events)
{
    qsizetype i = 0;
    while (i < size) {
        if (data[i] == '.') {
            // Dot runs are counted as a whole: a flood of dots is the hot path.
            const qsizetype end = endOfDots(data, i, size);
            const qint64 before = m_dots;
            const qint64 after = before + (end - i);
            if (after >= 3) {
                // The third dot brings three steps, every further dot one.
                events.progress += int(before >= 3 ? after - before : after);
                m_progressShown = true;
            }
            // Past three only "three or more" matters.
            m_dots = int(std::min<qint64>(after, 3));
            i = end;
            continue;
        }
        if (m_dots == 1 || m_dots == 2) {
            for (int d = 0; d < m_dots && !m_limitHit; ++d)
                append('.', events);
        }
        m_dots = 0;
        if (data[i] != '\0')
            append(data[i], events);
        ++i;
        if (m_limitHit)
            return i;
    }
    return size;
}

void OutputCapture::finish()
{
    Events ignored;
    if (m_dots == 1 || m_dots == 2) {
        for (int d = 0; d < m_dots; ++d)
            append('.', ignored);
    }
    m_dots = 0;
}
