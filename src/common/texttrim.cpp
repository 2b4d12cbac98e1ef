/*
 * Trims typed text and parses typed decimals: " 42 " gives 42, while "4x" or an overflowing number
 * gives the fallback.
 */
#include "texttrim.h"

namespace {
bool isTrimmed(QChar c)
{
    return c.unicode() <= 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control;
}
} // namespace

QString trimTyped(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin)))
        ++begin;
    // Text of only blanks leaves begin equal to end, so the result is empty.
    while (end > begin && isTrimmed(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

int typedInt(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : fallback;
}
