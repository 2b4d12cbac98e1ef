#pragma once

// Reads databases and brings their tasklists in step away from the thread
// that asks: a read waits for sqlplus up to its time limit, and the sync of a
// database of thousands of files writes thousands of rows.

#include "core/oracle/datafilesync.h"

#include <QList>
#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

class QThread;
class Store;

// Each read runs on a thread of its own with a store connection of its own,
// and its result is told on the refresher's thread. One database is read once
// at a time: asking again while it is read gets the result under way.
class DatafileRefresher : public QObject {
    Q_OBJECT

public:
    struct Request {
        int databaseid = 0;
        qint64 acceptedDbid = 0;          // a new DBID the DBA confirmed
        std::optional<DatabaseInfo> read; // what was read already: taken without reading again
    };

    DatafileRefresher(const Store &store, DatabaseReader reader, QObject *parent = nullptr);
    // Waits for the reads under way, which end at their time limit at the latest.
    ~DatafileRefresher() override;

    void setReader(DatabaseReader reader) { m_reader = std::move(reader); }
    const DatabaseReader &reader() const { return m_reader; }

    // Starts a refresh; false when the database is being read already.
    bool refresh(const Request &request);
    // Makes the database with its tasklist from what was read (see
    // addDatabaseTasklist); added() tells how it went.
    void add(const OracleDatabaseRow &database, const DatabaseInfo &read);
    // Reads the instance of a database that is not stored (yet); answered()
    // tells what it said, with the number returned here.
    quint64 probe(const OracleDatabaseRow &database);

    bool isReading(int databaseid) const { return m_reading.contains(databaseid); }
    bool isBusy() const { return !m_threads.isEmpty(); }

signals:
    // With the tasks each of its tasklists' runs queues now, when the store could say.
    void refreshed(const DatabaseRefresh &result);
    // tasklistid is 0 when it failed; then error says why.
    void added(int tasklistid, const QString &error);
    // error is empty when the instance answered.
    void answered(quint64 probe, const DatabaseInfo &info, const QString &error);

private:
    // Runs on a thread of its own with a store connection of its own, which
    // it opens at the store's address if it needs it; what it returns runs
    // on this thread.
    using Work = std::function<std::function<void()>(Store &own, const QString &address)>;
    void start(Work work);

    const Store &m_store;
    DatabaseReader m_reader;
    QSet<int> m_reading;
    QList<QThread *> m_threads;
    quint64 m_lastProbe = 0;
};
