#include "texttrim.h"

#include <algorithm>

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

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

namespace {
QString visible(const QString &text, bool keepLines)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const bool lineCharacter = c == u'\r' || c == u'\n' || c == u'\t';
        if (c.category() != QChar::Other_Control || (keepLines && lineCharacter)) {
            shown += c;
            continue;
        }
        switch (c.unicode()) {
        case '\r': shown += QStringLiteral("\\r"); break;
        case '\n': shown += QStringLiteral("\\n"); break;
        case '\t': shown += QStringLiteral("\\t"); break;
        default: shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0')); break;
        }
    }
    return shown;
}
} // namespace

QString visibleControlCharacters(const QString &text)
{
    return visible(text, false);
}

QString visibleControlCharactersInLines(const QString &text)
{
    return visible(text, true);
}
