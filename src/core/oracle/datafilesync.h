#pragma once

// Keeps the tasks of a tasklist bound to a database in step with the
// datafiles its instance lists: new files become tasks, a file renamed or
// moved keeps its task and history (it is known by its file number), a file
// no longer in the database keeps its task and logs but is no longer checked,
// and a changed size or block size is taken over.

#include "core/oracle/databaseinfo.h"
#include "core/oracle/oracleaccess.h"
#include "core/store/tasks.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class Store;

// What a read changes in one tasklist's tasks.
struct DatafileSyncPlan {
    QList<TaskRow> added;   // new tasks, without ids yet
    QList<TaskRow> changed; // tasks as they are to be stored
    int renamed = 0;        // a new name under the same file number
    int resized = 0;        // a new size or block size
    int dropped = 0;        // no longer in the database
    int returned = 0;       // back in the database after it was marked gone
    int adopted = 0;        // added by hand and now known by its file number

    bool changesNothing() const { return added.isEmpty() && changed.isEmpty(); }
};

// Matches the tasks of tasklistid to the files a read listed. A task is its
// file's by file number; one added by hand (no number) is taken on by a file
// of the same name. A task marked gone comes back only for its number and
// name together: the database may give a number of a dropped file to a new one.
DatafileSyncPlan planDatafileSync(int tasklistid, const QList<TaskRow> &tasks, const QList<DatafileInfo> &files);

// A task's size is its file's size on disk, as for a file added by hand: the
// instance's byte count leaves out the file's header block.
qint64 datafileSizeOnDisk(const DatafileInfo &file);

// The instance answered with a DBID other than the one its tasks were read
// from: a database re-created, or restored elsewhere, under the same SID.
class DbidChangedError : public OracleError {
public:
    DbidChangedError(const QString &database, qint64 known, qint64 answered);
    qint64 knownDbid() const { return m_known; }
    qint64 answeredDbid() const { return m_answered; }

private:
    qint64 m_known;
    qint64 m_answered;
};

// How one read of a database went, for all the tasklists bound to it.
struct DatabaseRefresh {
    enum class Outcome {
        Synced,      // read, and its tasklists are in step
        ReadFailed,  // the instance could not be read; nothing changed
        DbidChanged, // read, but refused until the DBA confirms the new DBID
        StoreFailed, // read, but the changes could not be stored
    };
    Outcome outcome = Outcome::ReadFailed;
    int databaseid = 0;
    QString database; // its name
    QList<int> tasklists;
    QString error; // the sentence, for every outcome but Synced
    qint64 knownDbid = 0;
    std::optional<DatabaseInfo> info; // what was read, when it was
    int datafiles = 0;
    int added = 0;
    int renamed = 0;
    int resized = 0;
    int dropped = 0;
    int returned = 0;
    // The tasks each tasklist's run now queues, read after the refresh
    // (DatafileRefresher); none when the store could not say.
    QHash<int, QList<TaskRow>> tasksToRun;

    bool succeeded() const { return outcome == Outcome::Synced; }
    // "ORCL: 11 datafiles; 1 new, 1 no longer in the database", or the
    // problem: "could not read the datafiles of ORCL: ORA-01034: ...".
    QString text() const;
};

// Reads the database through reader (or takes what was read already) and
// brings every tasklist bound to it in step, in one transaction. A DBID other
// than the one stored is refused unless it is acceptedDbid. A failure is
// noted on the database, where the tasklists and the Overview show it, and
// changes no task. Store errors other than those of the sync are thrown.
DatabaseRefresh refreshDatabase(const Store &store, int databaseid, const DatabaseReader &reader,
                                qint64 acceptedDbid = 0, const std::optional<DatabaseInfo> &read = std::nullopt);

// Makes the database and a tasklist bound to it, named "<name> datafiles"
// (on the database's host), with one task per file of what was read, in one
// transaction. Returns the tasklist's id. Throws KestrixError when the name
// is taken.
int addDatabaseTasklist(const Store &store, OracleDatabaseRow database, const DatabaseInfo &read);
// "ORCL datafiles"
QString databaseTasklistName(const QString &database);
