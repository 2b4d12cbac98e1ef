/*
 * Reads stored runs from the Store in chunks and hands them to a table view as rows. A new filter
 * goes through reload, which empties the list and calls fetchChunk. That reads on from m_cursor,
 * appends what it finds and, while rows are still wanted, queues itself again on the event loop.
 * showNewer works at the other end, putting rows on top without moving the cursor. m_generation,
 * m_atEnd, m_searching and m_changing together decide whether a fetch may run, so a change to one
 * path must keep them right for the others.
 */
#include "gui/history/historymodel.h"

#include "core/store/tasklists.h"

#include "core/common/errors.h"
#include "core/settings/datasize.h"
#include "core/tasklogs/logtext.h"
#include "gui/tasklogs/verdictcell.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QTimer>

#include <algorithm>

namespace {
// Bounds for m_searchChunk, which fetchChunk halves or doubles: from 200 it can fall by 100 and 50
// to 25, or rise by 400, 800, 1600 and 3200 to 5000, where 6400 is cut off.
constexpr int MinSearchChunk = 25;
constexpr int MaxSearchChunk = 5000;
// A text found in fewer than one log in RareTextShare of the first
// RareTextSample read is rare.
constexpr qint64 RareTextSample = 200;
constexpr qint64 RareTextShare = 100;

// Only a null name counts as gone; a name that is empty but not null is shown as it is.
QString nameOrGone(const QString &name)
{
    return name.isNull() ? QStringLiteral("(deleted)") : name;
}
} // namespace

HistoryModel::HistoryModel(Store &store, QObject *parent) : QAbstractTableModel(parent), m_store(store) {}

void HistoryModel::setFilter(const HistoryFilter &filter)
{
    m_filter = filter;
    reload();
}

void HistoryModel::reload()
{
    // Raised before anything else, so that a chunk still queued for the old filter returns at its
    // first check. m_searchChunk is left alone, and the pace learnt carries over.
    ++m_generation;
    m_changing = true;
    beginResetModel();
    m_rows.clear();
    m_cursor.reset();
    m_atEnd = false;
    m_searching = false;
    m_textPath = TextPath::Scan;
    m_textPathChosen = false;
    m_textScanned = 0;
    m_textFound = 0;
    endResetModel();
    m_changing = false;
    fetchChunk(m_generation, PageRows);
}

HistoryModel::Entry HistoryModel::entryOf(const HistoryRow &row) const
{
    return Entry{row, storedTimeText(row.begintime)};
}

void HistoryModel::fetchChunk(quint64 generation, int wanted)
{
    // A fetch from before a reload must not add its rows to the new list.
    if (generation != m_generation || m_atEnd)
        return;
    // Without more of the filter to try, every log the index gives is a row.
    const bool searching = !m_filter.indexAnswersAll();
    const int scan = searching ? m_searchChunk : wanted;
    HistoryChunk chunk;
    QElapsedTimer took;
    took.start();
    try {
        // Reading every log finds a common text at once; a rare one is found
        // faster through the word index, which is asked once the logs read
        // so far say the text is rare.
        if (!m_filter.text.isEmpty() && !m_textPathChosen && m_textScanned >= RareTextSample) {
            m_textPathChosen = true;
            // With 200 logs read, 1 hit gives 100 < 200 and the text is rare; 2 hits give 200 <
            // 200, which is false, so scanning goes on.
            if (m_textFound * RareTextShare < m_textScanned)
                m_textPath = textPathFor(m_store, m_filter);
        }
        chunk = readHistoryChunk(m_store, m_filter, m_cursor, scan, m_textPath);
        m_textScanned += chunk.scanned;
        m_textFound += chunk.rows.size();
    } catch (const KestrixError &error) {
        // Ends fetching, or the view would ask again and meet the same error. failed is emitted
        // after stateChanged, because the panel's status text is rewritten on stateChanged and
        // would wipe the message.
        m_atEnd = true;
        setSearching(false);
        emit failed(error.message());
        return;
    }
    if (!chunk.rows.isEmpty()) {
        const int first = int(m_rows.size());
        m_changing = true;
        beginInsertRows({}, first, first + int(chunk.rows.size()) - 1);
        for (const HistoryRow &row : std::as_const(chunk.rows))
            m_rows << entryOf(row);
        endInsertRows();
        m_changing = false;
    }
    if (searching) {
        // Aim at 5 to 20 ms a chunk, so the window never waits long for one.
        const qint64 ms = took.elapsed();
        if (ms > 20)
            m_searchChunk = std::max(MinSearchChunk, m_searchChunk / 2);
        else if (ms < 5)
            m_searchChunk = std::min(MaxSearchChunk, m_searchChunk * 2);
    }
    // Moved on only after the rows are in; until then m_changing keeps a view from fetching from
    // the old position.
    m_cursor = chunk.next;
    m_atEnd = !chunk.next.has_value();
    // Of 200 rows wanted, 30 found leave 170 for the next chunk. A search chunk may find more than
    // wanted, which makes this negative and ends the fetch.
    const int still = wanted - int(chunk.rows.size());
    if (still > 0 && !m_atEnd) {
        // Back to the event loop between chunks.
        setSearching(true);
        QTimer::singleShot(0, this, [this, generation, still] { fetchChunk(generation, still); });
        return;
    }
    setSearching(false);
}

void HistoryModel::showNewer()
{
    if (m_rows.isEmpty()) {
        reload();
        return;
    }
    const HistoryRow &top = m_rows.first().row;
    std::optional<QList<HistoryRow>> newer;
    try {
        // Asks for what lies beyond the top row. A result without a value leads to a full reload,
        // an empty one to no change.
        newer = readHistoryNewerThan(m_store, m_filter, HistoryCursor{top.begintime, top.rowid}, PageRows);
    } catch (const KestrixError &error) {
        // Unlike in fetchChunk, the rows shown and the end mark stay as they were.
        emit failed(error.message());
        return;
    }
    if (!newer) {
        reload();
        return;
    }
    if (newer->isEmpty())
        return;
    m_changing = true;
    beginInsertRows({}, 0, int(newer->size()) - 1);
    QList<Entry> entries;
    entries.reserve(newer->size());
    for (const HistoryRow &row : std::as_const(*newer))
        entries << entryOf(row);
    m_rows = entries + m_rows;
    endInsertRows();
    m_changing = false;
    emit stateChanged();
}

// Emits even when the flag keeps its value, since fetchChunk relies on it to announce new rows and
// a changed m_atEnd as well.
void HistoryModel::setSearching(bool searching)
{
    m_searching = searching;
    emit stateChanged();
}

int HistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int HistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Entry &entry = m_rows.at(index.row());
    // Taken before the role checks below, so that verdictData answers for every role of this
    // column.
    if (index.column() == Result)
        return verdictData(entry.row.verdict, role);
    if (role == Qt::TextAlignmentRole && (index.column() == Duration || index.column() == Size))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case Began:
        return entry.began;
    case Tasklist:
        return nameOrGone(entry.row.tasklist);
    case Host:
        // Empty for this machine, as the tree shows it.
        return isRemoteHost(entry.row.host) ? entry.row.host : QString();
    case File:
        return nameOrGone(entry.row.filename);
    case Size:
        // The size the run found; none for runs of versions that did not keep it.
        if (entry.row.filesize <= 0)
            return {};
        return role == Qt::DisplayRole ? readableSize(entry.row.filesize)
                                       : QStringLiteral("%1 bytes").arg(QLocale().toString(entry.row.filesize));
    case Duration:
        return role == Qt::DisplayRole ? QVariant(durationSeconds(entry.row.duration)) : QVariant();
    default:
        return {};
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Began:
        return QStringLiteral("Began");
    case Result:
        return QStringLiteral("Result");
    case Tasklist:
        return QStringLiteral("Tasklist");
    case Host: return QStringLiteral("Host");
    case File:
        return QStringLiteral("File");
    case Size: return QStringLiteral("Size");
    case Duration:
        return QStringLiteral("Duration (Sec)");
    default:
        return {};
    }
}

bool HistoryModel::canFetchMore(const QModelIndex &parent) const
{
    // While a search runs, its queued chunk is already on the way; a second fetch would start from
    // the same cursor and list the same rows twice.
    return !parent.isValid() && !m_atEnd && !m_searching && !m_changing;
}

void HistoryModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        fetchChunk(m_generation, PageRows);
}
