#pragma once

#include "core/common/datetimetext.h"
#include "core/store/history.h"

#include <QAbstractTableModel>
#include <QList>

#include <optional>

class Store;

// The rows of the History page: the runs that match a filter, newest first.
// Rows are read a chunk at a time as the view scrolls (canFetchMore and
// fetchMore); a search of the output that finds little goes on chunk after
// chunk from the event loop, so the window never waits on a long scan.
class HistoryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Began, Result, Tasklist, Host, File, Size, Duration, ColumnCount };
    // Rows added by one fetch.
    static constexpr int PageRows = 200;

    explicit HistoryModel(Store &store, QObject *parent = nullptr);

    const HistoryFilter &filter() const { return m_filter; }
    // Shows the runs that match filter, from the newest.
    void setFilter(const HistoryFilter &filter);
    // Reads the rows again from the newest.
    void reload();
    // Puts runs stored since the newest row shown at the top.
    void showNewer();

    const HistoryRow &row(int index) const { return m_rows.at(index).row; }
    bool isSearching() const { return m_searching; }
    // Every run that matches is listed.
    bool atEnd() const { return m_atEnd; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    // The rows read so far, the search or the end changed.
    void stateChanged();
    // Reading the store failed; no more rows are read until the next reload.
    void failed(const QString &message);

private:
    struct Entry {
        HistoryRow row;
        QString began; // shown form, made once
    };

    void fetchChunk(quint64 generation, int wanted);
    void setSearching(bool searching);
    Entry entryOf(const HistoryRow &row) const;

    Store &m_store;
    HistoryFilter m_filter;
    QList<Entry> m_rows;
    std::optional<HistoryCursor> m_cursor; // where the next chunk starts; none: at the newest
    // Nothing is read before the first filter is set (the page is shown).
    bool m_atEnd = true;
    bool m_searching = false;
    // While a reset or new rows are being told, a fetch asked for by whoever
    // hears of it would read the same rows again.
    bool m_changing = false;
    // How a text is found: read every log at first; once a sample says the
    // text is rare, ask the word index which logs hold its words.
    TextPath m_textPath = TextPath::Scan;
    bool m_textPathChosen = false;
    qint64 m_textScanned = 0;
    qint64 m_textFound = 0;
    quint64 m_generation = 0; // a reload makes pending chunks stale
    // Logs looked at per chunk while searching: sized to take a few
    // milliseconds, whatever the disk and the logs are like.
    int m_searchChunk = 200;
};
