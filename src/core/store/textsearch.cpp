/*
 * Splits a search text once, in the constructor, into lower-case words for an index lookup and a
 * flag telling where a match may begin. foundIn() then compares the text's UTF-8 bytes with a
 * log's bytes, using the same two helpers, so both steps agree on words and case.
 */
#include "core/store/textsearch.h"

namespace {

bool isWordByte(uchar c)
{
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so such a character never
    // splits a word.
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

uchar lower(uchar c)
{
    return c >= 'A' && c <= 'Z' ? uchar(c + ('a' - 'A')) : c;
}

} // namespace

TextSearch::TextSearch(const QString &text) : m_text(text), m_utf8(text.toUtf8())
{
    m_anywhere = m_utf8.isEmpty() || !isWordByte(uchar(m_utf8.front()));
    QByteArray word;
    for (const char c : std::as_const(m_utf8)) {
        if (isWordByte(uchar(c))) {
            word += char(lower(uchar(c)));
        } else if (!word.isEmpty()) {
            m_words.whole << word;
            word.clear();
        }
    }
    // The word still open at the end may go on in a log: "ORA-015" gives the whole word "ora" and
    // the prefix "015".
    m_words.prefix = word;
}

bool TextSearch::foundIn(const QByteArray &content) const
{
    const qsizetype length = m_utf8.size();
    if (length == 0)
        return true;
    const auto *text = reinterpret_cast<const uchar *>(m_utf8.constData());
    const auto *bytes = reinterpret_cast<const uchar *>(content.constData());
    const uchar first = lower(text[0]);
    // Negative when the content is shorter than the text, and then the loop never runs.
    const qsizetype last = content.size() - length;
    for (qsizetype at = 0; at <= last; ++at) {
        if (lower(bytes[at]) != first || (!m_anywhere && at > 0 && isWordByte(bytes[at - 1])))
            continue;
        qsizetype i = 1;
        while (i < length && lower(bytes[at + i]) == lower(text[i]))
            ++i;
        if (i == length)
            return true;
    }
    return false;
}
