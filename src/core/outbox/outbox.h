// The outbox: logs the store could not take, kept on this machine until it takes them, and what run queues have under
// way.
#pragma once

#include "core/store/tasklogs.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// A log waiting for its store.
struct OutboxLog {
    qint64 id = 0;      // grows in the order logs came
    QString deliveryId; // stored with the log: a delivery that is done twice stores it once
    QString store;      // Outbox::storeKey() of the store it is for
    TaskLogRecord log;
    QString filename; // the task's datafile, for lines that name it
    // Written for a check whose program ended during it: stored only when no
    // log of the task begun since is in the store.
    bool trace = false;
};

struct OutboxWaiting {
    int count = 0;
    QDateTime since; // the end of the oldest check waiting
};

// A row of a run queue whose program ended while it was under way.
struct AbandonedRow {
    int taskid = 0;
    int tasklistid = 0;
    QString filename;
    QDateTime begintime; // invalid: it was still waiting
};

struct OutboxRecovery {
    QList<AbandonedRow> running; // each now waits as a trace: Incomplete
    QList<AbandonedRow> waiting; // to be queued again by the service of its host
};

// One SQLite file of this machine's, in Paths::outboxDir(): a log the store
// refuses is written to it in a commit of its own, synced to the disk, before
// its run counts as ended, and waits there until the store takes it again;
// then it is delivered with its own times and a delivery id that the store
// keeps with it, so that a delivery cut off half-way and done again stores it
// once. It also keeps, per run queue (its owner), the rows under way: a
// program that is killed during a check leaves them, and the next start finds
// them. Each object is a connection of its own and is used on the thread that
// opened it. Errors are thrown as KestrixError.
class Outbox {
public:
    explicit Outbox(const QString &path);
    ~Outbox();
    Outbox(const Outbox &) = delete;
    Outbox &operator=(const Outbox &) = delete;

    // outbox.db in Paths::outboxDir(), whose folder is made unless make is
    // false; empty, with the reason, when there is no such folder.
    static QString defaultPath(QString *problem = nullptr, bool make = true);
    // The file of the shared store folder's owner, which --last reads beside its own.
    static QString servicePath();
    // The logs waiting for store in the outboxes a program of this user's
    // can read on this machine (its own and the service's), oldest first;
    // problems hears why one that is there could not be read.
    static QList<OutboxLog> readWaiting(const QString &store, QStringList *problems = nullptr);
    // The same store however its address was written: a file's absolute path,
    // a server's address as it is shown.
    static QString storeKey(const QString &storePath);

    const QString &path() const { return m_path; }
    // Opens the file, making it and its tables when missing. Each commit is
    // synced to the disk (logs must survive a power cut) unless
    // syncEachCommit is false (what a queue has under way need only survive
    // its program).
    void open(bool syncEachCommit = true);
    // Opens an existing file for reading alone; false when there is none.
    bool openForReading();
    bool isOpen() const { return !m_connection.isEmpty(); }
    void close();

    // Keeps a log for store in one commit, with the delivery id it was
    // first tried with (it may have reached the store after all); returns its row.
    qint64 addLog(const QString &store, const TaskLogRecord &log, const QString &filename, const QString &deliveryId);
    // A new delivery id.
    static QString newDeliveryId();
    // The logs waiting for store, oldest first; limit < 0: all of them.
    QList<OutboxLog> waitingLogs(const QString &store, int limit = -1) const;
    void removeLogs(const QList<qint64> &ids);
    // Removes the logs for store up to and with the row upTo: the oldest,
    // which a delivery has taken (rows that come meanwhile come after them).
    void removeLogsUpTo(const QString &store, qint64 upTo);
    OutboxWaiting waiting(const QString &store) const;

    // A run queue of this program that may claim tasks of store; serviceHost
    // names the host of a service's queue, empty for another program's.
    void registerOwner(const QString &owner, const QString &store, const QString &serviceHost);
    // Rows of owner's queue, all in one commit: waiting, or running since begin.
    void markWaiting(const QString &owner, const QList<AbandonedRow> &rows);
    void markRunning(const QString &owner, const AbandonedRow &row);
    void forgetRows(const QString &owner, const QList<QPair<int, int>> &keys);
    // The queue has stopped: with claimsLeft its claims are still in the
    // store and are released at the next delivery, else it is forgotten.
    void ownerStopped(const QString &owner, bool claimsLeft);
    // Stopped or vanished queues of store whose claims are to be released.
    QStringList ownersToRelease(const QString &store) const;
    void forgetOwner(const QString &owner);

    // Takes over the queues of store whose programs are gone from this
    // machine, in one commit: each row that was running waits as a trace
    // ("the service ended during the check"), the rows that waited are
    // returned, and their claims are left to the next delivery to release.
    // A service (serviceHost) takes those of services of its host and of
    // other programs; another program only those of other programs, as the
    // rows of a service are queued again by its next start.
    OutboxRecovery recover(const QString &store, const QString &serviceHost = QString());

private:
    void openConnection(bool readOnly, bool syncEachCommit);
    void createTables();
    // Whether outlog has the column of version 2.
    bool hasFileSizes() const;
    void transaction(const std::function<void()> &work);

    QString m_path;
    QString m_connection;
};
