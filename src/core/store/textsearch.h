#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A text looked for in the captured output of runs. It is found where it
// begins a word: "users01" finds ".../users01.dbf" and "ORA-015" finds
// "ORA-01578", but "sers01" finds nothing. A text that begins with a
// character that is no part of a word (": 0", "-00103") is found wherever it
// stands. A word is a run of ASCII letters and digits and of characters beyond
// ASCII. ASCII letter case is ignored, as SQL's LIKE ignores it.
//
// Because a log that holds the text holds its words, an index of the words of
// every log (see textindex.h) tells which few logs can hold it; foundIn() then
// decides for each of them.
class TextSearch {
public:
    TextSearch() = default;
    explicit TextSearch(const QString &text);

    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }
    // Every place the text stands counts, not only the beginnings of words.
    bool anywhere() const { return m_anywhere; }
    // Whether content holds the text as described above.
    bool foundIn(const QByteArray &content) const;

    // Words that every log holding the text holds, ASCII letters in lower
    // case: the words that end inside the text, and the beginning of a word
    // that the text ends in. A text without a word gives none.
    struct Words {
        QList<QByteArray> whole;
        QByteArray prefix; // empty: none
    };
    const Words &words() const { return m_words; }

private:
    QString m_text;
    QByteArray m_utf8;
    bool m_anywhere = true;
    Words m_words;
};
