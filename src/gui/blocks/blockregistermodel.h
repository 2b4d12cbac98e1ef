#pragma once

#include "core/blocks/blockadvice.h"
#include "core/blocks/blockregister.h"
#include "core/store/tasks.h"

#include <QAbstractTableModel>
#include <QList>

#include <optional>

class Store;

// The register of one datafile's bad blocks as rows of neighbouring blocks
// that stand alike. It is read a part at a time from the event loop, so that
// a datafile of many bad blocks never holds the window.
class BlockRegisterModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Blocks, Kind, State, BelongsTo, FirstFound, LastFound, GoneSince, ColumnCount };

    explicit BlockRegisterModel(Store &store, QObject *parent = nullptr);

    // Reads the register of a task, or shows none.
    void showTask(std::optional<TaskKey> task);
    // Reads the register of the task shown again.
    void reload();
    const std::optional<TaskKey> &task() const { return m_task; }
    bool isLoading() const { return m_loading; }

    const RegisterRange &range(int row) const { return m_ranges.at(row); }
    // Of the register read so far: corrupt blocks still bad, influx blocks
    // still found, blocks gone and gone when checked again.
    qint64 stillBad() const { return m_stillBad; }
    qint64 influx() const { return m_influx; }
    qint64 gone() const { return m_gone; }
    qint64 goneTransient() const { return m_goneTransient; }
    // Every block still found bad, of either kind, as ranges: what a check
    // of the bad blocks again reads.
    const QList<BlockRange> &stillBadRanges() const { return m_stillBadRanges; }
    // The blocks still bad by what they belong to, for the advice.
    const QList<OwnedRanges> &stillBadOwners() const { return m_stillBadOwners; }
    // Blocks still bad that were never looked up, and the latest lookup of
    // any (stored time text; empty: none).
    qint64 notLookedUp() const { return m_notLookedUp; }
    const QString &lookedUp() const { return m_lookedUp; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The whole register is read.
    void loaded();
    // Reading the store failed; the rows read so far stay.
    void failed(const QString &message);

private:
    void readPart(quint64 generation);
    void count(const RegisterBlock &block);

    Store &m_store;
    std::optional<TaskKey> m_task;
    QList<RegisterRange> m_ranges;
    QList<BlockRange> m_stillBadRanges;
    QList<OwnedRanges> m_stillBadOwners;
    qint64 m_notLookedUp = 0;
    QString m_lookedUp;
    qint64 m_stillBad = 0;
    qint64 m_influx = 0;
    qint64 m_gone = 0;
    qint64 m_goneTransient = 0;
    qint64 m_after = 0; // the last block read
    bool m_loading = false;
    quint64 m_generation = 0; // a reload makes pending parts stale
    // Blocks read per part: sized to take a few milliseconds.
    int m_partSize = 2000;
};
