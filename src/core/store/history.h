#pragma once

#include "core/store/tasklogs.h"
#include "core/common/verdict.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

class Store;

// The run history: every task log of the store, newest first, read a chunk at
// a time along the store's indexes, so that a store of millions of logs is
// never read whole.

struct HistoryFilter {
    bool problemsOnly = false;            // Corrupt or Error
    std::optional<Verdict::Kind> verdict; // one verdict only; not with problemsOnly
    std::optional<int> tasklistid;
    std::optional<QString> host; // the host of the log's tasklist; empty for this machine's
    QDate from;   // runs begun on or after this day; null for no bound
    QDate to;     // runs begun on or before this day; null for no bound
    QString text; // in the captured output, as TextSearch finds it; empty for any
    bool stillBad = false; // runs that found a block still bad (see badblocks.h)

    // Whether every log the index gives matches: no text to find, and no
    // tasklist beside a verdict.
    bool indexAnswersAll() const;

    bool operator==(const HistoryFilter &other) const;
    bool operator!=(const HistoryFilter &other) const { return !(*this == other); }
};

struct HistoryRow {
    qint64 rowid = 0;
    TaskLogKey key;
    QString begintime; // stored form
    qint64 duration = 0;
    std::optional<Verdict> verdict;
    QString tasklist; // null when the tasklist is gone
    QString filename; // null when the task is gone
    QString host;     // the tasklist's host; empty for this machine or a tasklist gone
    qint64 filesize = 0; // the size the run found, as TaskLogRecord::filesize
};

// A place in history order: just after the last log looked at.
struct HistoryCursor {
    QString begintime;
    qint64 rowid = 0;
};

struct HistoryChunk {
    QList<HistoryRow> rows;            // the logs of the chunk that match, newest first
    std::optional<HistoryCursor> next; // where the next chunk starts; none at the end
    int scanned = 0;                   // logs looked at
};

// How a chunk finds the logs that hold the filter's text: by looking at every
// log the rest of the filter selects, or at those the word index gives.
enum class TextPath { Scan, Words };

// Looks at up to scanLimit logs after the cursor (from the newest without
// one) that the indexed part of the filter selects (its verdict, else its
// tasklist, and its dates), on the Words path only those that hold the
// words of its text, and returns those that match the rest. With a text to
// find, a chunk may match nothing; the caller goes on from next.
HistoryChunk readHistoryChunk(const Store &store, const HistoryFilter &filter,
                              const std::optional<HistoryCursor> &after, int scanLimit, TextPath path = TextPath::Scan);

// The word index puts up to this many logs in history order for every chunk.
inline constexpr qint64 WordPathMostLogs = 5000;
// Words when the word index holds at most WordPathMostLogs logs with the
// words of the filter's text, else Scan: the logs that hold them are then
// near enough to each other in history order. Takes as long as a look in
// the word index.
TextPath textPathFor(const Store &store, const HistoryFilter &filter);

// The logs newer than a place in history order that match the filter,
// newest first; none when there are more than limit (the history is then
// better read anew).
std::optional<QList<HistoryRow>> readHistoryNewerThan(const Store &store, const HistoryFilter &filter,
                                                      const HistoryCursor &place, int limit);
