#include "core/oracle/datafilesync.h"

#include "core/common/clock.h"
#include "core/common/datetimetext.h"
#include "core/common/errors.h"
#include "core/store/oracledatabases.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace {

QString nameKey(const QString &name)
{
#ifdef Q_OS_WIN
    return name.toLower();
#else
    return name;
#endif
}

QString counted(int n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace

qint64 datafileSizeOnDisk(const DatafileInfo &file)
{
    return file.bytes > 0 ? file.bytes + file.blockSize : 0;
}

DatafileSyncPlan planDatafileSync(int tasklistid, const QList<TaskRow> &tasks, const QList<DatafileInfo> &files)
{
    DatafileSyncPlan plan;
    // The first task of a number (lowest id) is its file's; any other of the
    // same number is not, and goes as a file no longer there.
    QHash<int, qsizetype> live;
    QHash<int, QList<qsizetype>> gone;
    QHash<QString, qsizetype> byHand;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const TaskRow &task = tasks.at(i);
        if (task.filenumber <= 0) {
            if (!byHand.contains(nameKey(task.filename)))
                byHand.insert(nameKey(task.filename), i);
        } else if (task.dropped) {
            gone[task.filenumber] << i;
        } else if (!live.contains(task.filenumber)) {
            live.insert(task.filenumber, i);
        }
    }
    QSet<qsizetype> matched;
    QSet<int> numbersSeen;
    for (const DatafileInfo &file : files) {
        if (file.fileNumber <= 0 || numbersSeen.contains(file.fileNumber))
            continue;
        numbersSeen.insert(file.fileNumber);
        std::optional<qsizetype> found;
        if (const auto task = live.constFind(file.fileNumber); task != live.cend()) {
            found = *task;
        } else {
            for (const qsizetype index : gone.value(file.fileNumber)) {
                if (nameKey(tasks.at(index).filename) == nameKey(file.name)) {
                    found = index;
                    ++plan.returned;
                    break;
                }
            }
            if (!found) {
                if (const auto task = byHand.constFind(nameKey(file.name));
                    task != byHand.cend() && !matched.contains(*task)) {
                    found = *task;
                    ++plan.adopted;
                }
            }
        }
        const qint64 size = datafileSizeOnDisk(file);
        if (!found) {
            TaskRow task;
            task.tasklistid = tasklistid;
            task.filename = file.name;
            task.blocksize = file.blockSize;
            task.filesize = size;
            task.filenumber = file.fileNumber;
            plan.added << task;
            continue;
        }
        matched.insert(*found);
        const TaskRow &before = tasks.at(*found);
        TaskRow after = before;
        after.filenumber = file.fileNumber;
        after.dropped = false;
        if (before.filename != file.name && before.filenumber > 0) {
            after.filename = file.name;
            ++plan.renamed;
        }
        // A file the instance cannot size now (offline, say) keeps its size.
        const bool newBlockSize = file.blockSize > 0 && file.blockSize != before.blocksize;
        const bool newSize = size > 0 && size != before.filesize;
        if (newBlockSize)
            after.blocksize = file.blockSize;
        if (newSize)
            after.filesize = size;
        if (newBlockSize || newSize)
            ++plan.resized;
        if (after.filename != before.filename || after.blocksize != before.blocksize
            || after.filesize != before.filesize || after.filenumber != before.filenumber
            || after.dropped != before.dropped)
            plan.changed << after;
    }
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const TaskRow &task = tasks.at(i);
        if (task.filenumber <= 0 || task.dropped || matched.contains(i))
            continue;
        TaskRow after = task;
        after.dropped = true;
        plan.changed << after;
        ++plan.dropped;
    }
    return plan;
}

DbidChangedError::DbidChangedError(const QString &database, qint64 known, qint64 answered)
    : OracleError(QStringLiteral("%1 now answers with DBID %2, but its datafiles were read from DBID %3: a database "
                                 "re-created or restored elsewhere under the same SID is not merged with the tasks of "
                                 "another until you confirm it (Tasklist > Refresh Datafiles, or kestrix-run --sync "
                                 "%1 --confirm-dbid %2).")
                      .arg(database)
                      .arg(answered)
                      .arg(known)),
      m_known(known), m_answered(answered)
{}

QString DatabaseRefresh::text() const
{
    if (outcome == Outcome::StoreFailed)
        return QStringLiteral("the datafiles read from %1 could not be stored: %2").arg(database, error);
    if (!succeeded())
        return DatabaseReadProblem{0, database, error}.text();
    QStringList changes;
    if (added > 0)
        changes << QStringLiteral("%1 new").arg(added);
    if (renamed > 0)
        changes << QStringLiteral("%1 renamed or moved").arg(renamed);
    if (resized > 0)
        changes << QStringLiteral("%1 resized").arg(resized);
    if (returned > 0)
        changes << QStringLiteral("%1 back in the database").arg(returned);
    if (dropped > 0)
        changes << QStringLiteral("%1 no longer in the database").arg(dropped);
    const QString files = counted(datafiles, "datafile", "datafiles");
    return changes.isEmpty() ? QStringLiteral("%1: %2, no change").arg(database, files)
                             : QStringLiteral("%1: %2; %3").arg(database, files, changes.join(QStringLiteral(", ")));
}

namespace {

// Brings the tasks of one tasklist in step (inside the caller's transaction).
DatafileSyncPlan syncTasklist(const Store &store, int tasklistid, const QList<DatafileInfo> &files)
{
    const DatafileSyncPlan plan = planDatafileSync(tasklistid, loadTasks(store, tasklistid), files);
    if (!plan.changed.isEmpty()) {
        DatafileTaskWriter writer(store);
        for (const TaskRow &task : plan.changed)
            writer.update(task);
    }
    if (!plan.added.isEmpty()) {
        TaskWriter writer(store);
        for (const TaskRow &task : plan.added)
            writer.add(task);
    }
    return plan;
}

void noteFailure(const Store &store, int databaseid, const QString &sentence)
{
    try {
        noteDatabaseReadFailed(store, databaseid, sentence);
    } catch (const KestrixError &) {
        // The refresh tells it still; a store that refuses this much refuses the rest too.
    }
}

} // namespace

DatabaseRefresh refreshDatabase(const Store &store, int databaseid, const DatabaseReader &reader, qint64 acceptedDbid,
                                const std::optional<DatabaseInfo> &read)
{
    DatabaseRefresh result;
    result.databaseid = databaseid;
    const std::optional<OracleDatabaseRow> database = findOracleDatabase(store, databaseid);
    if (!database)
        throw KestrixError(QStringLiteral("The database with id %1 is no longer in the store.").arg(databaseid));
    result.database = database->name;
    result.knownDbid = database->dbid;
    result.tasklists = loadDatabaseTasklists(store, databaseid);
    try {
        result.info = read ? *read : reader(*database);
    } catch (const OracleError &error) {
        result.error = error.message();
        noteFailure(store, databaseid, result.error);
        return result;
    }
    const DatabaseInfo &info = *result.info;
    result.datafiles = int(info.files.size());
    if (database->dbid != 0 && info.dbid != database->dbid && info.dbid != acceptedDbid) {
        result.outcome = DatabaseRefresh::Outcome::DbidChanged;
        result.error = DbidChangedError(database->name, database->dbid, info.dbid).message();
        noteFailure(store, databaseid, result.error);
        return result;
    }
    DatabaseRefresh counts;
    try {
        store.transaction([&] {
            counts = DatabaseRefresh();
            for (const int tasklistid : std::as_const(result.tasklists)) {
                const DatafileSyncPlan plan = syncTasklist(store, tasklistid, info.files);
                counts.added += int(plan.added.size());
                counts.renamed += plan.renamed;
                counts.resized += plan.resized;
                counts.dropped += plan.dropped;
                counts.returned += plan.returned;
            }
            noteDatabaseRead(store, databaseid, info.dbid, toStoreTime(Clock::current()));
        });
    } catch (const StoreError &error) {
        result.outcome = DatabaseRefresh::Outcome::StoreFailed;
        result.error = error.message();
        noteFailure(store, databaseid, QStringLiteral("what was read could not be stored: ") + result.error);
        return result;
    }
    result.outcome = DatabaseRefresh::Outcome::Synced;
    result.added = counts.added;
    result.renamed = counts.renamed;
    result.resized = counts.resized;
    result.dropped = counts.dropped;
    result.returned = counts.returned;
    return result;
}

QString databaseTasklistName(const QString &database)
{
    return database + QStringLiteral(" datafiles");
}

int addDatabaseTasklist(const Store &store, OracleDatabaseRow database, const DatabaseInfo &read)
{
    int tasklistid = 0;
    store.transaction([&] {
        database.dbid = read.dbid;
        database.lastRead = toStoreTime(Clock::current());
        database.lastError.clear();
        const OracleDatabaseRow added = addOracleDatabase(store, database);
        const QString description =
            QStringLiteral("The datafiles of %1 (DBID %2), read from its instance").arg(database.name).arg(read.dbid);
        tasklistid = addTasklist(store, databaseTasklistName(database.name), description, database.host).id;
        setTasklistDatabase(store, tasklistid, added.id);
        syncTasklist(store, tasklistid, read.files);
    });
    return tasklistid;
}
