#pragma once

#include <QString>
#include <QVariant>

#include <functional>

class Store;
class TextSearch;

// The index of the words of every log's captured output, through which a
// text search reads only the logs that can hold the text. What depends on
// how the store indexes words is here alone: on SQLite, an FTS5 table over
// tasklog.content that triggers keep as logs are stored, changed and deleted;
// on PostgreSQL, a GIN index over the same words of tasklog.content. Either
// gives every log that holds a text's words, and TextSearch decides, so that
// both find the same.

// Whether the index can narrow a search for text: the store has one, and the
// text has a word worth looking up. Otherwise the logs are read.
bool wordIndexNarrows(const Store &store, const TextSearch &text);
// How many logs, up to limit, hold text's words.
qint64 countWordMatches(const Store &store, const TextSearch &text, qint64 limit);
// A subquery of the logs that hold text's words: on SQLite with one column,
// rowid; on PostgreSQL with rowid, begintime, verdict and tasklistid. Its one
// parameter is bound to value.
struct WordMatches {
    QString sql;
    QVariant value;
};
WordMatches wordMatches(const Store &store, const TextSearch &text);

// Runs deleteEveryLog, which deletes every log, with the index emptied at
// once rather than log by log.
void emptyWordIndex(const Store &store, const std::function<void()> &deleteEveryLog);

// Store version 7: on PostgreSQL the index, made over the logs already stored
// in one statement; nothing on SQLite, which has it from version 6.
void addLogTextSearchIndex(const Store &store);

// Store version 6: on SQLite the index, filled with the logs already stored a batch at
// a time (telling the store's upgrade progress), and its triggers.
void addTaskLogWordIndex(const Store &store);
