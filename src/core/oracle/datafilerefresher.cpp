#include "core/oracle/datafilerefresher.h"

#include "core/common/errors.h"
#include "core/store/store.h"

#include <QThread>

DatafileRefresher::DatafileRefresher(const Store &store, DatabaseReader reader, QObject *parent)
    : QObject(parent), m_store(store), m_reader(std::move(reader))
{}

DatafileRefresher::~DatafileRefresher()
{
    for (QThread *thread : std::as_const(m_threads))
        thread->wait();
    qDeleteAll(m_threads);
}

void DatafileRefresher::start(Work work)
{
    const QString address = m_store.path();
    const int busyTimeoutMs = m_store.busyTimeout();
    QThread *thread = QThread::create([this, address, busyTimeoutMs, work = std::move(work)] {
        std::function<void()> done;
        {
            // Opened here and opened by the work, which tells its failure
            // too; closed on this thread, which a PostgreSQL connection
            // belongs to.
            Store own;
            own.setBusyTimeout(busyTimeoutMs);
            done = work(own, address);
        }
        QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
    });
    m_threads << thread;
    connect(thread, &QThread::finished, this, [this, thread] {
        m_threads.removeOne(thread);
        thread->deleteLater();
    });
    thread->start();
}

bool DatafileRefresher::refresh(const Request &request)
{
    if (m_reading.contains(request.databaseid))
        return false;
    m_reading.insert(request.databaseid);
    const DatabaseReader reader = m_reader;
    start([this, request, reader](Store &own, const QString &address) -> std::function<void()> {
        DatabaseRefresh result;
        result.databaseid = request.databaseid;
        try {
            own.open(address);
            result = refreshDatabase(own, request.databaseid, reader, request.acceptedDbid, request.read);
        } catch (const KestrixError &error) {
            // The store could not even say what to read.
            result.outcome = DatabaseRefresh::Outcome::StoreFailed;
            result.error = error.message();
        }
        // Read here, so that a run queued after the refresh needs no store
        // work on the queue's thread; without them it goes on the tasks it had.
        try {
            for (const int tasklistid : std::as_const(result.tasklists))
                result.tasksToRun.insert(tasklistid, loadTasksToRun(own, tasklistid));
        } catch (const KestrixError &) {
            result.tasksToRun.clear();
        }
        return [this, result] {
            m_reading.remove(result.databaseid);
            emit refreshed(result);
        };
    });
    return true;
}

void DatafileRefresher::add(const OracleDatabaseRow &database, const DatabaseInfo &read)
{
    start([this, database, read](Store &own, const QString &address) -> std::function<void()> {
        int tasklistid = 0;
        QString error;
        try {
            own.open(address);
            tasklistid = addDatabaseTasklist(own, database, read);
        } catch (const KestrixError &failure) {
            error = failure.message();
        }
        return [this, tasklistid, error] { emit added(tasklistid, error); };
    });
}

quint64 DatafileRefresher::probe(const OracleDatabaseRow &database)
{
    const DatabaseReader reader = m_reader;
    const quint64 serial = ++m_lastProbe;
    start([this, serial, database, reader](Store &, const QString &) -> std::function<void()> {
        DatabaseInfo info;
        QString error;
        try {
            info = reader(database);
        } catch (const KestrixError &failure) {
            error = failure.message();
        }
        return [this, serial, info, error] { emit answered(serial, info, error); };
    });
    return serial;
}
