#pragma once

// Every statement on the table oracledatabase: the databases whose datafiles
// tasklists follow, bound through tasklist.databaseid; and the writes that
// keep a bound tasklist's tasks in step with its database.

#include "core/oracle/databaseinfo.h"
#include "core/store/tasks.h"

#include <QList>
#include <QSqlQuery>
#include <QString>

#include <optional>

class Store;

// Adds a database with a new id; returns its row. Throws KestrixError when
// its host already has a database of that name.
OracleDatabaseRow addOracleDatabase(const Store &store, OracleDatabaseRow row);
std::optional<OracleDatabaseRow> findOracleDatabase(const Store &store, int id);
// The database of that name on host (empty for a store of one machine).
std::optional<OracleDatabaseRow> findOracleDatabaseByName(const Store &store, const QString &host, const QString &name);
// Every database, by host and name.
QList<OracleDatabaseRow> loadOracleDatabases(const Store &store);
// The database a tasklist is bound to; none when it is bound to none.
std::optional<OracleDatabaseRow> findTasklistDatabase(const Store &store, int tasklistid);

// Binds a tasklist to a database (0: to none).
void setTasklistDatabase(const Store &store, int tasklistid, int databaseid);
// The tasklists bound to a database, ascending id.
QList<int> loadDatabaseTasklists(const Store &store, int databaseid);

// A good read: the DBID it answered and when (stored time text); the last
// error goes.
void noteDatabaseRead(const Store &store, int id, qint64 dbid, const QString &when);
// A failed read: its sentence stays until the next good one.
void noteDatabaseReadFailed(const Store &store, int id, const QString &sentence);

// A tasklist whose database could not be read the last time it was tried.
struct DatabaseReadProblem {
    int tasklistid = 0;
    QString database; // the database's name
    QString error;    // the sentence of the failed read

    // The sentence without its full stop, to go on after it.
    QString reason() const;
    // "could not read the datafiles of ORCL: ORA-01034: ORACLE not available"
    QString text() const;
};
// Every such tasklist, ascending id.
QList<DatabaseReadProblem> loadDatabaseReadProblems(const Store &store);

// Writes what a read of its database changed in a tasklist's tasks (inside
// the caller's transaction): the file's name, sizes, number and state.
class DatafileTaskWriter {
public:
    explicit DatafileTaskWriter(const Store &store);
    DatafileTaskWriter(const DatafileTaskWriter &) = delete;
    DatafileTaskWriter &operator=(const DatafileTaskWriter &) = delete;
    void update(const TaskRow &task);

private:
    QSqlQuery m_update;
};

// Store upgrade step: the table oracledatabase, tasklist.databaseid, and the
// file number and state of each task.
void addOracleDatabases(const Store &store);
