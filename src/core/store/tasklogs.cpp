#include "core/store/tasklogs.h"

#include "core/blocks/logblocks.h"
#include "core/common/checkedranges.h"
#include "core/common/clock.h"
#include "core/common/datetimetext.h"
#include "core/common/errors.h"
#include "core/store/badblocks.h"
#include "core/store/claims.h"
#include "core/store/rowid.h"
#include "core/store/sqliterows.h"
#include "core/store/store.h"
#include "core/store/storeconnection.h"
#include "core/store/tasks.h"
#include "core/store/textindex.h"

#include <QSqlError>
#include <QVariant>

#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {
// Codes of the verdicts that count as problems; the partial index itasklogproblem
// is defined on exactly this condition.
const QString ProblemCondition = QStringLiteral("verdict IN (2, 4)");

// Each task's latest log, kept by triggers: the last result and the marks
// then never look through a task's logs. The latest is the log of the latest
// begin time, of the larger rowid when two begin together.
const QString LatestOfTask =
    QStringLiteral("SELECT taskid, tasklistid, id, begintime, verdict, badpages, verdictdetail FROM tasklog "
                   "WHERE taskid=%1.taskid AND tasklistid=%1.tasklistid ORDER BY begintime DESC, rowid DESC LIMIT 1");
const QString LastRunColumns =
    QStringLiteral("tasklastrun (taskid, tasklistid, logid, begintime, verdict, badpages, verdictdetail) ");
QString latestOf(const char *row)
{
    return LatestOfTask.arg(QLatin1String(row));
}
QString forgetLatestOf(const char *row)
{
    return QStringLiteral("DELETE FROM tasklastrun WHERE tasklistid=%1.tasklistid AND taskid=%1.taskid; ")
        .arg(QLatin1String(row));
}
const QStringList LastRunTriggers = {
    QStringLiteral("CREATE TRIGGER tasklastrun_insert AFTER INSERT ON tasklog BEGIN INSERT OR REPLACE INTO ")
        + LastRunColumns + latestOf("new") + QStringLiteral("; END"),
    // Retention and deleting single logs leave the latest mostly alone.
    QStringLiteral("CREATE TRIGGER tasklastrun_delete AFTER DELETE ON tasklog WHEN old.id = "
                   "(SELECT logid FROM tasklastrun WHERE tasklistid=old.tasklistid AND taskid=old.taskid) BEGIN ")
        + forgetLatestOf("old") + QStringLiteral("INSERT INTO ") + LastRunColumns + latestOf("old")
        + QStringLiteral("; END"),
    QStringLiteral("CREATE TRIGGER tasklastrun_update AFTER UPDATE OF taskid, tasklistid, begintime, verdict, "
                   "badpages, verdictdetail ON tasklog BEGIN ")
        + forgetLatestOf("old") + forgetLatestOf("new") + QStringLiteral("INSERT INTO ") + LastRunColumns
        + latestOf("old") + QStringLiteral("; INSERT OR REPLACE INTO ") + LastRunColumns + latestOf("new")
        + QStringLiteral("; END"),
};

// The same kept on PostgreSQL. Logs added or deleted are taken a statement
// at a time (a retention run or the copy of a store touches many), through
// the rows the statement changed; a change of a log's key, time or verdict a
// row at a time, as transition tables do not go with a column list.
const QString PostgresLastRunColumns =
    QStringLiteral("taskid, tasklistid, logid, begintime, verdict, badpages, verdictdetail");
QString postgresLatestOf(const QString &keys)
{
    return QStringLiteral("INSERT INTO tasklastrun (") + PostgresLastRunColumns
           + QStringLiteral(
               ") SELECT l.taskid, l.tasklistid, l.id, l.begintime, l.verdict, l.badpages, l.verdictdetail FROM ")
           + keys
           + QStringLiteral(
               " CROSS JOIN LATERAL (SELECT taskid, tasklistid, id, begintime, verdict, badpages, verdictdetail "
               "FROM tasklog WHERE taskid=k.taskid AND tasklistid=k.tasklistid "
               "ORDER BY begintime DESC, rowid DESC LIMIT 1) l");
}
const QString PostgresReplaceLatest = QStringLiteral(
    " ON CONFLICT (tasklistid, taskid) DO UPDATE SET logid=excluded.logid, begintime=excluded.begintime, "
    "verdict=excluded.verdict, badpages=excluded.badpages, verdictdetail=excluded.verdictdetail");
const QStringList PostgresLastRunTriggers = {
    QStringLiteral("CREATE FUNCTION tasklastrun_added() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN ")
        + postgresLatestOf(QStringLiteral("(SELECT DISTINCT taskid, tasklistid FROM added) k")) + PostgresReplaceLatest
        + QStringLiteral("; RETURN NULL; END $$"),
    QStringLiteral("CREATE FUNCTION tasklastrun_gone() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                   "DELETE FROM tasklastrun r USING gone g "
                   "WHERE r.tasklistid=g.tasklistid AND r.taskid=g.taskid AND r.logid=g.id; ")
        + postgresLatestOf(QStringLiteral("(SELECT DISTINCT taskid, tasklistid FROM gone) k"))
        + QStringLiteral(" WHERE NOT EXISTS (SELECT 1 FROM tasklastrun r WHERE r.tasklistid=k.tasklistid "
                         "AND r.taskid=k.taskid); RETURN NULL; END $$"),
    QStringLiteral("CREATE FUNCTION tasklastrun_changed() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                   "DELETE FROM tasklastrun WHERE tasklistid=OLD.tasklistid AND taskid=OLD.taskid; "
                   "DELETE FROM tasklastrun WHERE tasklistid=NEW.tasklistid AND taskid=NEW.taskid; ")
        + postgresLatestOf(QStringLiteral("(SELECT OLD.taskid, OLD.tasklistid) k")) + QStringLiteral("; ")
        + postgresLatestOf(QStringLiteral("(SELECT NEW.taskid, NEW.tasklistid) k")) + PostgresReplaceLatest
        + QStringLiteral("; RETURN NULL; END $$"),
    QStringLiteral("CREATE TRIGGER tasklastrun_insert AFTER INSERT ON tasklog REFERENCING NEW TABLE AS added "
                   "FOR EACH STATEMENT EXECUTE FUNCTION tasklastrun_added()"),
    QStringLiteral("CREATE TRIGGER tasklastrun_delete AFTER DELETE ON tasklog REFERENCING OLD TABLE AS gone "
                   "FOR EACH STATEMENT EXECUTE FUNCTION tasklastrun_gone()"),
    QStringLiteral(
        "CREATE TRIGGER tasklastrun_update AFTER UPDATE OF taskid, tasklistid, begintime, verdict, badpages, "
        "verdictdetail ON tasklog FOR EACH ROW EXECUTE FUNCTION tasklastrun_changed()"),
};

void bindVerdict(QSqlQuery &query, const Verdict &verdict)
{
    query.addBindValue(verdict.storedCode());
    query.addBindValue(verdict.storedBadPages());
    query.addBindValue(verdict.storedDetail());
}
} // namespace

std::optional<Verdict> storedVerdict(const QVariant &code, const QVariant &badPages, const QVariant &detail)
{
    if (code.isNull())
        return std::nullopt;
    return Verdict::fromStored(code.toInt(), badPages.toLongLong(), detail.toString());
}

int newTaskLogId(const Store &store)
{
    QSqlQuery query = store.prepareKept(QStringLiteral("SELECT 1 FROM tasklog WHERE id=? LIMIT 1"));
    return newRowIdFrom(query);
}

namespace {
// On PostgreSQL one statement finds the task, takes an id found from the
// first one, and inserts; its row tells whether the task is known and the id
// stored, NULL when no id was found. Its values come in the order of
// PostgresLogValueTypes, once each, the first id first.
const QStringList PostgresLogValueTypes = {QStringLiteral("bigint"), QStringLiteral("bigint"), QStringLiteral("bigint"),
                                           QStringLiteral("bytea"),  QStringLiteral("text"),   QStringLiteral("text"),
                                           QStringLiteral("bigint"), QStringLiteral("bigint"), QStringLiteral("bigint"),
                                           QStringLiteral("text"),   QStringLiteral("text"),   QStringLiteral("text"),
                                           QStringLiteral("bigint")};
// The first id or, when it is taken, the end of the run of taken ids it
// starts (logs stored faster than one a millisecond run ahead of the clock);
// when the run reaches midnight's wrap, the id is left to the walk. The run
// is walked from the id this connection stored last when that lies a little
// ahead in it, as the ids before were taken when it was chosen: hosts
// storing logs at full speed then each walk past the few ids the others took
// since, not along the whole run.
const QString LastLogIdSetting = QStringLiteral("kestrix.lastlogid");
// How far ahead of the clock that id may lie: ids stay near the clock.
constexpr int RunAheadMs = 60'000;
const QString RunEndId =
    QStringLiteral("CASE WHEN NOT EXISTS (SELECT 1 FROM tasklog WHERE id = v.first) THEN v.first ELSE (SELECT t.id + 1 "
                   "FROM tasklog t WHERE t.id >= greatest(v.first, (SELECT h FROM (VALUES (nullif(current_setting("
                   "'%1', true), '')::bigint)) last (h) WHERE h > v.first AND h <= v.first + %2 AND EXISTS (SELECT 1 "
                   "FROM tasklog WHERE id = h))) AND NOT EXISTS (SELECT 1 FROM tasklog u WHERE u.id = t.id + 1) "
                   "ORDER BY t.id LIMIT 1) END")
        .arg(LastLogIdSetting)
        .arg(RunAheadMs);
// The first id given, if it is still free.
const QString FreeFirstId =
    QStringLiteral("CASE WHEN NOT EXISTS (SELECT 1 FROM tasklog WHERE id = v.first) THEN v.first END");

QString postgresInsertLog(const QStringList &values, const QString &idOf)
{
    QStringList typed;
    for (qsizetype i = 0; i < values.size(); ++i)
        typed << values.at(i) + QStringLiteral("::") + PostgresLogValueTypes.at(i);
    return QStringLiteral(
               "WITH v (first, taskid, tasklistid, content, begintime, endtime, duration, verdict, badpages, "
               "verdictdetail, deliveryid, checked, filesize) AS (VALUES (")
           + typed.join(QStringLiteral(", "))
           + QStringLiteral(")), p AS (SELECT v.*, EXISTS (SELECT 1 FROM task t WHERE t.id = v.taskid "
                            "AND t.tasklistid = v.tasklistid) AS known, ")
           + idOf
           + QStringLiteral(
                 " AS id FROM v), s AS (INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, endtime, "
                 "duration, verdict, badpages, verdictdetail, deliveryid, checked, filesize) SELECT id, taskid, "
                 "tasklistid, content, begintime, endtime, duration, verdict, badpages, verdictdetail, deliveryid, "
                 "checked, filesize FROM p WHERE known AND id < %1 RETURNING id) "
                 "SELECT known, (SELECT id FROM s), set_config('%2', coalesce((SELECT id FROM s)::text, "
                 "current_setting('%2', true), ''), false) FROM p")
                 .arg(RowIdsPerDay)
                 .arg(LastLogIdSetting);
}

// Writers of logs that share the store's lock keep apart through locks of
// their own (see storeconnection.h): each task's logs are stored one at a
// time, as the trigger that keeps its latest log reads the others, and an id
// is held by the one writer that locked it.

// Ids a writer tries, from the first free one: as many as writers may be
// taking the ones before it at the same moment.
constexpr int IdCandidates = 8;
// Tries before a writer that keeps finding its candidates held, or an id
// taken after all, takes the whole lock and the walk.
constexpr int SharedAttempts = 8;
// The setting through which the chosen id passes to the insert.
const QString ChosenIdSetting = QStringLiteral("kestrix.logid");

// A task's lock: its ids folded into 32 bits, the same on every host. Two
// tasks that share one only wait for each other.
int taskLockKey(int taskid, int tasklistid)
{
    return int(quint32(tasklistid) * 2654435761u ^ quint32(taskid));
}

// Locks the first of the candidate ids that no other writer holds, from the
// id chosen before in the same transaction or else the first one, and
// passes it on in ChosenIdSetting (empty when every one was held); answers
// whether the candidates lie before midnight's wrap. The candidates are
// looked up one by one in the index, never by reading the table; OFFSET 0
// keeps the lock out of the subquery, where it would be tried on every
// candidate, holding them all.
QString postgresChooseLogId()
{
    return QStringLiteral("WITH v (first) AS (VALUES (coalesce(nullif(current_setting('%1', true), '')::bigint, "
                          "$1::bigint))), f AS MATERIALIZED (SELECT ")
               .arg(ChosenIdSetting)
           + RunEndId
           + QStringLiteral(
                 " AS id FROM v) SELECT set_config('%1', coalesce((SELECT c FROM (SELECT f.id + k AS c "
                 "FROM f CROSS JOIN generate_series(0, %2) k WHERE f.id + k < %3 AND NOT EXISTS (SELECT 1 "
                 "FROM tasklog WHERE id = f.id + k) ORDER BY k OFFSET 0) free WHERE pg_try_advisory_xact_lock(%4, "
                 "c::integer) LIMIT 1)::text, ''), true), f.id < %3 FROM f")
                 .arg(ChosenIdSetting)
                 .arg(IdCandidates - 1)
                 .arg(RowIdsPerDay)
                 .arg(LogIdLockSpace);
}

QVariant deliveryValue(const QString &deliveryId)
{
    return deliveryId.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(deliveryId);
}

// The block ranges the log checked completely, for the triggers that keep them.
QVariant checkedValue(const TaskLogRecord &log, const Verdict &verdict)
{
    const QString text = checkedRangesText(checkedRanges(log.content, verdict));
    return text.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

// NULL where the run did not learn the file's size.
QVariant fileSizeValue(const TaskLogRecord &log)
{
    return log.filesize > 0 ? QVariant(log.filesize) : QVariant(QMetaType::fromType<qlonglong>());
}

QVariantList logValues(const TaskLogRecord &log, const Verdict &verdict, const QString &deliveryId)
{
    return {log.taskid,
            log.tasklistid,
            log.content,
            toStoreTime(log.begintime),
            toStoreTime(log.endtime),
            log.duration,
            verdict.storedCode(),
            verdict.storedBadPages(),
            verdict.storedDetail(),
            deliveryValue(deliveryId),
            checkedValue(log, verdict),
            fileSizeValue(log)};
}

// What the statement above answered: whether the task is known, and the id
// stored, if any.
std::pair<bool, std::optional<int>> readInserted(QSqlQuery &query)
{
    if (!query.next())
        throw StoreError(QStringLiteral("Storing a log gave no answer."));
    const bool known = query.value(0).toBool();
    const std::optional<int> id = query.value(1).isNull() ? std::nullopt : std::optional<int>(query.value(1).toInt());
    query.finish();
    return {known, id};
}

const QString InsertLogRow =
    QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, endtime, duration, verdict, "
                   "badpages, verdictdetail, deliveryid, checked, filesize) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");

void insertLogRow(QSqlQuery &insert, const TaskLogKey &key, const TaskLogRecord &log, const Verdict &verdict,
                  const QString &deliveryId)
{
    insert.addBindValue(key.id);
    insert.addBindValue(log.taskid);
    insert.addBindValue(log.tasklistid);
    insert.addBindValue(log.content);
    insert.addBindValue(toStoreTime(log.begintime));
    insert.addBindValue(toStoreTime(log.endtime));
    insert.addBindValue(log.duration);
    bindVerdict(insert, verdict);
    insert.addBindValue(deliveryValue(deliveryId));
    insert.addBindValue(checkedValue(log, verdict));
    insert.addBindValue(fileSizeValue(log));
    Store::exec(insert);
}

void insertLogRow(const Store &store, const TaskLogKey &key, const TaskLogRecord &log, const Verdict &verdict,
                  const QString &deliveryId)
{
    QSqlQuery insert = store.prepareKept(InsertLogRow);
    insertLogRow(insert, key, log, verdict, deliveryId);
}

// The first free id from first on, walked an id at a time: for a run of
// taken ids that reaches midnight's wrap.
int walkToFreeId(const Store &store, int first)
{
    QSqlQuery lookup = store.prepareKept(QStringLiteral("SELECT 1 FROM tasklog WHERE id=? LIMIT 1"));
    return newRowIdFrom(lookup, first);
}

// Stores a log under the store's lock shared with other writers of logs, in
// one round trip: the task's lock, then the choice of an id among those free
// from first on that no other writer holds, then the insert, which reads the
// table anew and stores the log only if its id is still free. An id whose
// writer committed after the choice read the table is free to lock but
// taken: the choice is made a second time, reading the table after the
// first one's lock, which keeps the id or moves past it; the rare id taken
// after that too is tried again from the start. False when the log is left
// to the whole lock, as its id is not found that way; otherwise stored holds
// its key, or nothing when its task is gone.
bool storeLogBeside(const Store &store, int first, const TaskLogRecord &log, const Verdict &verdict,
                    const LogBlocks &blocks, std::optional<TaskLogKey> *stored)
{
    static const QString LockTask =
        QStringLiteral("SELECT pg_advisory_xact_lock(%1, $1::integer)").arg(TaskLogLockSpace);
    static const QString Choose = postgresChooseLogId();
    static const QString Insert = [] {
        QStringList marks{QStringLiteral("nullif(current_setting('%1', true), '')").arg(ChosenIdSetting)};
        for (qsizetype i = 1; i < PostgresLogValueTypes.size(); ++i)
            marks << QStringLiteral("$%1").arg(i);
        return postgresInsertLog(marks, FreeFirstId);
    }();
    QList<StoreWrite> writes{
        {QStringLiteral("kestrix_lock_log_task"), LockTask, {taskLockKey(log.taskid, log.tasklistid)}},
        {QStringLiteral("kestrix_choose_log_id"), Choose, {first}},
        {QStringLiteral("kestrix_choose_log_id"), Choose, {first}},
        {QStringLiteral("kestrix_store_chosen_log"), Insert, logValues(log, verdict, QString())},
    };
    // The blocks it checked and found good, in the same round trip.
    if (const std::optional<StoreWrite> gone = postgresGoneWrite(TaskLogKey{0, log.taskid, log.tasklistid},
                                                                 toStoreTime(log.begintime), blocks, ChosenIdSetting))
        writes << *gone;
    for (int attempt = 0; attempt < SharedAttempts; ++attempt) {
        QSqlQuery query = store.writeAlone(writes, StoreLock::Shared);
        store.nextResult(query);
        store.nextResult(query);
        const bool beforeWrap = query.next() && query.value(1).toBool();
        store.nextResult(query);
        const auto [known, id] = readInserted(query);
        if (!known || id) {
            if (id)
                *stored = TaskLogKey{*id, log.taskid, log.tasklistid};
            return true;
        }
        // Only the walk goes on past midnight's wrap.
        if (!beforeWrap)
            break;
    }
    return false;
}

// The statements that store a log on SQLite, prepared once for the logs of
// one transaction: SQLite prepares them anew for each query.
struct SqliteLogStatements {
    // One round trip finds the task, tries the first id and, when that is
    // taken, the end of the run of taken ids it starts, and looks for a log
    // of the same delivery.
    QSqlQuery probe;
    // Prepared once the probe has read the schema: an insert prepared on a
    // schema that another program has changed since fails in the trigger of
    // the word index.
    std::optional<QSqlQuery> insert;

    explicit SqliteLogStatements(const Store &store)
        : probe(store.prepare(
            QStringLiteral("SELECT EXISTS (SELECT 1 FROM task WHERE id=? AND tasklistid=?), "
                           "EXISTS (SELECT 1 FROM tasklog WHERE id=?), "
                           "(SELECT t.id + 1 FROM tasklog t WHERE t.id >= ? "
                           "AND NOT EXISTS (SELECT 1 FROM tasklog u WHERE u.id = t.id + 1) ORDER BY t.id LIMIT 1), "
                           "EXISTS (SELECT 1 FROM tasklog WHERE deliveryid=?)")))
    {}
};

// Inside the caller's transaction; see insertTaskLog().
std::optional<TaskLogKey> insertSqliteLog(const Store &store, SqliteLogStatements &statements, const TaskLogRecord &log,
                                          const Verdict &verdict, const LogBlocks &blocks, int first,
                                          const QString &deliveryId, bool *found)
{
    QSqlQuery &probe = statements.probe;
    // The ids between the clock's and the last this connection stored were
    // taken when it stored that one.
    const int last = store.lastLogId();
    const int from = last > first && last < first + RunAheadMs ? last : first;
    probe.addBindValue(log.taskid);
    probe.addBindValue(log.tasklistid);
    probe.addBindValue(first);
    probe.addBindValue(from);
    probe.addBindValue(deliveryValue(found ? deliveryId : QString()));
    Store::exec(probe);
    const bool taskKnown = probe.next() && probe.value(0).toBool();
    const bool firstTaken = probe.value(1).toBool();
    const qint64 runEnd = probe.value(2).isNull() ? -1 : probe.value(2).toLongLong();
    const bool delivered = probe.value(3).toBool();
    probe.finish();
    if (found && delivered) {
        *found = true;
        return std::nullopt;
    }
    if (!taskKnown)
        return std::nullopt;
    int id = first;
    if (firstTaken)
        id = runEnd > first && runEnd < RowIdsPerDay ? int(runEnd) : walkToFreeId(store, (first + 1) % RowIdsPerDay);
    const TaskLogKey key{id, log.taskid, log.tasklistid};
    if (!statements.insert)
        statements.insert = store.prepare(InsertLogRow);
    insertLogRow(*statements.insert, key, log, verdict, deliveryId);
    store.setLastLogId(id);
    recordLogBlocks(store, key, toStoreTime(log.begintime), blocks);
    return key;
}

// With found, a log stored under deliveryId before is looked for first: then
// nothing is stored and found is set.
std::optional<TaskLogKey> insertTaskLog(const Store &store, TaskLogRecord &log, bool endsNow,
                                        const QString &releaseClaimOf = QString(),
                                        const QString &deliveryId = QString(), bool *found = nullptr)
{
    // The verdict and the blocks are read before the write lock is taken.
    const Verdict verdict = Verdict::fromOutput(log.content);
    const LogBlocks blocks = readLogBlocks(log.content);
    const int first = millisecondsSinceMidnight(Clock::current());

    // A log with its end time given is stored in one round trip, locks and
    // commit included, beside other hosts storing theirs. A log that ends
    // now reads the clock under the whole lock: a periodic log file written
    // meanwhile then either waits for it or is due before its end.
    std::optional<TaskLogKey> stored;
    // A log that found bad blocks has more to write: it takes the whole lock.
    if (store.isPostgres() && !endsNow && releaseClaimOf.isEmpty() && deliveryId.isEmpty() && !store.inTransaction()
        && blocks.found.isEmpty() && storeLogBeside(store, first, log, verdict, blocks, &stored))
        return stored;

    // One transaction: another program storing a log at the same moment
    // cannot take the same id.
    store.transaction([&] {
        // A commit of its own would sync the disk as often again as the log.
        if (!releaseClaimOf.isEmpty())
            releaseTaskClaim(store, log.taskid, log.tasklistid, releaseClaimOf);
        if (endsNow)
            log.endtime = Clock::current();
        if (store.isPostgres()) {
            if (found) {
                QSqlQuery done = store.prepareKept(QStringLiteral("SELECT 1 FROM tasklog WHERE deliveryid = ?"));
                done.addBindValue(deliveryId);
                Store::exec(done);
                *found = done.next();
                done.finish();
                if (*found)
                    return;
            }
            QStringList marks;
            for (qsizetype i = 0; i < PostgresLogValueTypes.size(); ++i)
                marks << QStringLiteral("?");
            QSqlQuery query = store.prepareKept(postgresInsertLog(marks, RunEndId));
            query.addBindValue(first);
            for (const QVariant &value : logValues(log, verdict, deliveryId))
                query.addBindValue(value);
            Store::exec(query);
            const auto [known, id] = readInserted(query);
            if (!known)
                return;
            if (id) {
                stored = TaskLogKey{*id, log.taskid, log.tasklistid};
            } else {
                const TaskLogKey key{walkToFreeId(store, (first + 1) % RowIdsPerDay), log.taskid, log.tasklistid};
                insertLogRow(store, key, log, verdict, deliveryId);
                stored = key;
            }
            recordLogBlocks(store, *stored, toStoreTime(log.begintime), blocks);
            return;
        }
        SqliteLogStatements statements(store);
        stored = insertSqliteLog(store, statements, log, verdict, blocks, first, deliveryId, found);
    });
    return stored;
}
} // namespace

std::optional<TaskLogKey> storeTaskLog(const Store &store, const TaskLogRecord &log)
{
    TaskLogRecord copy = log;
    return insertTaskLog(store, copy, false);
}

std::optional<TaskLogKey> storeEndedRunLog(const Store &store, TaskLogRecord &log, const QString &releaseClaimOf,
                                           const QString &deliveryId)
{
    return insertTaskLog(store, log, true, releaseClaimOf, deliveryId);
}

QList<DeliveryOutcome> deliverTaskLogs(const Store &store, const QList<LogToDeliver> &logs)
{
    QList<DeliveryOutcome> outcomes;
    store.transaction([&] {
        outcomes.clear();
        std::optional<SqliteLogStatements> statements;
        std::optional<QSqlQuery> later;
        for (const LogToDeliver &delivery : logs) {
            const TaskLogRecord &log = *delivery.log;
            if (delivery.onlyIfLatest) {
                if (!later)
                    later = store.prepare(QStringLiteral(
                        "SELECT 1 FROM tasklog WHERE taskid = ? AND tasklistid = ? AND begintime >= ? LIMIT 1"));
                later->addBindValue(log.taskid);
                later->addBindValue(log.tasklistid);
                later->addBindValue(toStoreTime(log.begintime));
                Store::exec(*later);
                const bool superseded = later->next();
                later->finish();
                if (superseded) {
                    outcomes << DeliveryOutcome::Superseded;
                    continue;
                }
            }
            // Inside the write lock: a delivery done at the same moment
            // elsewhere waits, and then finds this one.
            bool found = false;
            std::optional<TaskLogKey> stored;
            if (store.isPostgres()) {
                TaskLogRecord copy = log;
                stored = insertTaskLog(store, copy, false, QString(), delivery.deliveryId, &found);
            } else {
                if (!statements)
                    statements.emplace(store);
                stored = insertSqliteLog(store, *statements, log, Verdict::fromOutput(log.content),
                                         readLogBlocks(log.content), millisecondsSinceMidnight(Clock::current()),
                                         delivery.deliveryId, &found);
            }
            outcomes << (stored  ? DeliveryOutcome::Stored
                         : found ? DeliveryOutcome::AlreadyStored
                                 : DeliveryOutcome::TaskGone);
        }
    });
    return outcomes;
}

DeliveryOutcome deliverTaskLog(const Store &store, const TaskLogRecord &log, const QString &deliveryId,
                               bool onlyIfLatest)
{
    return deliverTaskLogs(store, {LogToDeliver{&log, deliveryId, onlyIfLatest}}).first();
}

bool appendTaskLogContent(const Store &store, const TaskLogKey &key, const QByteArray &bytes)
{
    // SQLite's || joins as text; the cast keeps the bytes a blob, exactly as
    // they were. PostgreSQL joins bytea as bytes.
    QSqlQuery query = store.prepare(
        store.isPostgres() ? QStringLiteral("UPDATE tasklog SET content = coalesce(content, ''::bytea) || ? "
                                            "WHERE id=? AND taskid=? AND tasklistid=?")
                           : QStringLiteral("UPDATE tasklog SET content = CAST(ifnull(content, x'') || ? AS BLOB) "
                                            "WHERE id=? AND taskid=? AND tasklistid=?"));
    query.addBindValue(bytes);
    query.addBindValue(key.id);
    query.addBindValue(key.taskid);
    query.addBindValue(key.tasklistid);
    Store::exec(query);
    return query.numRowsAffected() > 0;
}

QList<TaskLogEntry> loadTaskLogs(const Store &store, int taskid, int tasklistid)
{
    // Served by the index itasklogtask: no sort and no content read.
    QSqlQuery query = store.prepare(
        QStringLiteral("SELECT id, taskid, tasklistid, begintime, duration, verdict, badpages, verdictdetail, "
                       "filesize FROM tasklog WHERE taskid=? AND tasklistid=? ORDER BY begintime DESC"));
    query.addBindValue(taskid);
    query.addBindValue(tasklistid);
    Store::exec(query);
    QList<TaskLogEntry> rows;
    while (query.next()) {
        rows << TaskLogEntry{query.value(0).toInt(),      query.value(1).toInt(),
                             query.value(2).toInt(),      query.value(3).toString(),
                             query.value(4).toLongLong(), storedVerdict(query.value(5), query.value(6), query.value(7)),
                             query.value(8).toLongLong()};
    }
    return rows;
}

std::optional<QByteArray> readTaskLogContent(const Store &store, const TaskLogKey &key)
{
    QSqlQuery query =
        store.prepare(QStringLiteral("SELECT content FROM tasklog WHERE id=? AND taskid=? AND tasklistid=?"));
    query.addBindValue(key.id);
    query.addBindValue(key.taskid);
    query.addBindValue(key.tasklistid);
    Store::exec(query);
    if (!query.next())
        return std::nullopt;
    return query.value(0).toByteArray();
}

qint64 forEachLogBetween(const Store &store, const QDateTime &from, const QDateTime &to,
                         const std::function<void(const PeriodLog &)> &visit, bool throughQt)
{
    // A task is known by its id and its tasklist's id together: ids alone
    // repeat across tasklists.
    static const char *const Statement =
        "SELECT l.begintime, l.endtime, l.content, t.id IS NOT NULL, t.filename, t.blocksize, l.verdict "
        "FROM tasklog l LEFT JOIN task t ON t.id=l.taskid AND t.tasklistid=l.tasklistid "
        "WHERE l.endtime>=? AND l.endtime<? ORDER BY l.endtime";
    // Taking the write lock once waits for a log being stored: its end time
    // was read under that lock, so it is either visible below or later than
    // any moment this file was due at.
    store.transaction([] {});
    qint64 count = 0;
    PeriodLog log;
    if (std::unique_ptr<SqliteRows> rows = throughQt ? nullptr : SqliteRows::prepare(store, Statement)) {
        rows->addBindValue(toStoreTime(from));
        rows->addBindValue(toStoreTime(to));
        while (rows->next()) {
            ++count;
            log.begintime = rows->text(0);
            log.endtime = rows->text(1);
            log.content = rows->bytes(2);
            log.hasTask = rows->toInt(3) != 0;
            log.filename = rows->text(4);
            log.blocksize = rows->toInt(5);
            log.verdict = rows->toInt(6);
            visit(log);
        }
        return count;
    }
    QSqlQuery query = store.prepare(QString::fromLatin1(Statement));
    query.addBindValue(toStoreTime(from));
    query.addBindValue(toStoreTime(to));
    Store::exec(query);
    QByteArray begintime;
    QByteArray endtime;
    QByteArray content;
    QByteArray filename;
    while (query.next()) {
        ++count;
        begintime = query.value(0).toString().toUtf8();
        endtime = query.value(1).toString().toUtf8();
        content = query.value(2).toByteArray();
        log.hasTask = query.value(3).toBool();
        filename = query.value(4).toString().toUtf8();
        log.blocksize = query.value(5).toInt();
        log.verdict = query.value(6).toInt();
        log.begintime = begintime;
        log.endtime = endtime;
        log.content = content;
        log.filename = filename;
        visit(log);
    }
    // A read that breaks off (a damaged store) must not pass for the end of the period.
    if (query.lastError().isValid())
        throw StoreError(query.lastError().text());
    return count;
}

QList<bool> deleteTaskLogRows(Store &store, const QList<TaskLogKey> &keys)
{
    QList<bool> deleted;
    deleted.reserve(keys.size());
    store.transaction([&] {
        QSqlQuery query =
            store.prepare(QStringLiteral("DELETE FROM tasklog WHERE id=? AND taskid=? AND tasklistid=?"));
        for (const TaskLogKey &key : keys) {
            query.bindValue(0, key.id);
            query.bindValue(1, key.taskid);
            query.bindValue(2, key.tasklistid);
            Store::exec(query);
            deleted << (query.numRowsAffected() > 0);
        }
    });
    return deleted;
}

void DeleteTaskLogs(const Store &store, int taskid, int tasklistid)
{
    QSqlQuery query = store.prepare(QStringLiteral("DELETE FROM tasklog WHERE taskid=? AND tasklistid=?"));
    query.addBindValue(taskid);
    query.addBindValue(tasklistid);
    Store::exec(query);
}

void deleteTasklistTaskLogs(const Store &store, int tasklistid)
{
    // The logs of a tasklist's tasks all carry its id.
    QSqlQuery query = store.prepare(QStringLiteral(
        "DELETE FROM tasklog WHERE tasklistid=? AND taskid IN (SELECT id FROM task WHERE tasklistid=?)"));
    query.addBindValue(tasklistid);
    query.addBindValue(tasklistid);
    Store::exec(query);
}

void emptyTaskLogs(const Store &store)
{
    // Triggers that follow a log at a time would make this take long; with
    // every log gone, what they keep is emptied at once.
    emptyWordIndex(store, [&store] {
        const auto run = [&store](const QString &sql) {
            QSqlQuery query = store.prepare(sql);
            Store::exec(query);
        };
        // PostgreSQL's trigger takes the whole statement at once; dropping it
        // would also need a right the role of a host may not have.
        if (store.isPostgres()) {
            run(QStringLiteral("DELETE FROM tasklog"));
            run(QStringLiteral("DELETE FROM tasklastrun"));
            return;
        }
        run(QStringLiteral("DROP TRIGGER tasklastrun_delete"));
        run(QStringLiteral("DROP TRIGGER logblock_delete"));
        run(QStringLiteral("DELETE FROM tasklog"));
        run(QStringLiteral("DELETE FROM tasklastrun"));
        run(QStringLiteral("DELETE FROM logblock"));
        run(LastRunTriggers.at(1));
        run(logBlockDeleteTrigger());
    });
}

int deleteTaskLogsBefore(Store &store, const QDateTime &before, bool keepCorrupt)
{
    int deleted = 0;
    store.transaction([&] {
        // A log whose verdict is not known may have found corruption: it
        // stays. A task's latest log stays too: the last result and the marks
        // come from it, and without it an older alarm would come back.
        QString sql = QStringLiteral("DELETE FROM tasklog WHERE begintime < ? AND NOT EXISTS (SELECT 1 FROM "
                                     "tasklastrun r WHERE r.tasklistid=tasklog.tasklistid AND r.taskid=tasklog.taskid "
                                     "AND r.logid=tasklog.id)");
        if (keepCorrupt)
            sql += QStringLiteral(" AND verdict IS NOT NULL AND verdict <> 2");
        QSqlQuery query = store.prepare(sql);
        query.addBindValue(toStoreTime(before));
        Store::exec(query);
        deleted = query.numRowsAffected();
    });
    return deleted;
}

QHash<int, LastRun> loadLastRuns(const Store &store, int tasklistid)
{
    // The size each run found is read from its log, by its key.
    QSqlQuery query = store.prepare(QStringLiteral(
        "SELECT r.taskid, r.begintime, r.verdict, r.badpages, r.verdictdetail, l.filesize FROM tasklastrun r "
        "LEFT JOIN tasklog l ON l.id=r.logid AND l.taskid=r.taskid AND l.tasklistid=r.tasklistid "
        "WHERE r.tasklistid=?"));
    query.addBindValue(tasklistid);
    Store::exec(query);
    QHash<int, LastRun> runs;
    while (query.next())
        runs.insert(query.value(0).toInt(),
                    {query.value(1).toString(), storedVerdict(query.value(2), query.value(3), query.value(4)),
                     query.value(5).toLongLong()});
    return runs;
}

QList<TaskLastResult> loadLastResults(const Store &store, const std::optional<QList<int>> &tasklistids)
{
    // One lookup in itasklogtask per task, for the latest log's duration.
    QString sql = QStringLiteral("SELECT t.tasklistid, t.id, t.filename, l.rowid IS NOT NULL, l.begintime, l.duration, "
                                 "l.verdict, l.badpages, l.verdictdetail FROM task t LEFT JOIN tasklog l ON l.rowid = "
                                 "(SELECT rowid FROM tasklog WHERE taskid=t.id AND tasklistid=t.tasklistid "
                                 "ORDER BY begintime DESC, rowid DESC LIMIT 1)");
    if (tasklistids) {
        QStringList marks;
        for (qsizetype i = 0; i < tasklistids->size(); ++i)
            marks << QStringLiteral("?");
        sql += QStringLiteral(" WHERE t.tasklistid IN (%1)").arg(marks.join(QLatin1Char(',')));
    }
    sql += QStringLiteral(" ORDER BY t.tasklistid, t.id DESC");
    QSqlQuery query = store.prepare(sql);
    if (tasklistids) {
        for (const int id : *tasklistids)
            query.addBindValue(id);
    }
    Store::exec(query);
    QList<TaskLastResult> results;
    while (query.next()) {
        TaskLastResult result;
        result.tasklistid = query.value(0).toInt();
        result.taskid = query.value(1).toInt();
        result.filename = query.value(2).toString();
        result.checked = query.value(3).toBool();
        if (result.checked) {
            result.begintime = query.value(4).toString();
            result.duration = query.value(5).toLongLong();
            result.verdict = storedVerdict(query.value(6), query.value(7), query.value(8));
        }
        results << result;
    }
    // A read that breaks off (a damaged store) must not pass for fewer tasks.
    if (query.lastError().isValid())
        throw StoreError(query.lastError().text());
    return results;
}

QHash<int, Verdict::Kind> loadProblemTasklists(const Store &store)
{
    // Only the tasks whose latest log found a problem, which the partial
    // index holds on its own. A log of a task that is gone marks nothing.
    // Corrupt (2) sorts before Error (4).
    QSqlQuery query =
        store.prepare(QStringLiteral("SELECT r.tasklistid, min(r.verdict) FROM tasklastrun r")
                      + store.indexedBy("itasklastrunproblem")
                      + QStringLiteral(" JOIN task t ON t.id = r.taskid AND t.tasklistid = r.tasklistid WHERE r.")
                      + ProblemCondition + QStringLiteral(" GROUP BY r.tasklistid"));
    Store::exec(query);
    QHash<int, Verdict::Kind> problems;
    while (query.next())
        problems.insert(query.value(0).toInt(), Verdict::Kind(query.value(1).toInt()));
    return problems;
}

int countProblemDatafiles(const Store &store)
{
    // The partial index holds the problems alone.
    QSqlQuery query =
        store.prepare(QStringLiteral("SELECT count(*) FROM tasklastrun r") + store.indexedBy("itasklastrunproblem")
                      + QStringLiteral(" JOIN task t ON t.id = r.taskid AND t.tasklistid = r.tasklistid "
                                       "WHERE t.dbstate = 0 AND r.")
                      + ProblemCondition);
    Store::exec(query);
    return query.next() ? query.value(0).toInt() : 0;
}

std::optional<LastRun> loadLastRun(const Store &store, int taskid, int tasklistid)
{
    QSqlQuery query = store.prepare(
        QStringLiteral("SELECT begintime, verdict, badpages, verdictdetail FROM tasklastrun WHERE tasklistid=? AND "
                       "taskid=?"));
    query.addBindValue(tasklistid);
    query.addBindValue(taskid);
    Store::exec(query);
    if (!query.next())
        return std::nullopt;
    return LastRun{query.value(0).toString(), storedVerdict(query.value(1), query.value(2), query.value(3)), 0};
}

namespace {
// Reads the verdict of each log that condition selects from its content and
// stores it. A batch at a time: the contents of a large store never sit in
// memory together, and no row is written while the table is being read.
void readVerdicts(const Store &store, const QString &condition)
{
    constexpr int Batch = 5000;
    QSqlQuery read = store.prepare(QStringLiteral("SELECT rowid, content FROM tasklog WHERE rowid > ? AND (")
                                   + condition + QStringLiteral(") ORDER BY rowid LIMIT ?"));
    QSqlQuery write =
        store.prepare(QStringLiteral("UPDATE tasklog SET verdict=?, badpages=?, verdictdetail=? WHERE rowid=?"));
    std::vector<std::pair<qint64, Verdict>> verdicts;
    verdicts.reserve(Batch);
    qint64 total = 0;
    {
        QSqlQuery count = store.prepare(QStringLiteral("SELECT count(*) FROM tasklog WHERE ") + condition);
        Store::exec(count);
        total = count.next() ? count.value(0).toLongLong() : 0;
    }
    const QString what = QStringLiteral("Reading the result of every log");
    qint64 done = 0;
    store.upgradeProgress(what, done, total);
    qint64 last = std::numeric_limits<qint64>::min();
    for (;;) {
        verdicts.clear();
        read.bindValue(0, last);
        read.bindValue(1, Batch);
        Store::exec(read);
        while (read.next()) {
            last = read.value(0).toLongLong();
            verdicts.emplace_back(last, Verdict::fromOutput(read.value(1).toByteArray()));
        }
        read.finish();
        for (const auto &[rowid, verdict] : verdicts) {
            write.bindValue(0, verdict.storedCode());
            write.bindValue(1, verdict.storedBadPages());
            write.bindValue(2, verdict.storedDetail());
            write.bindValue(3, rowid);
            Store::exec(write);
        }
        done += qint64(verdicts.size());
        store.upgradeProgress(what, done, total);
        if (verdicts.size() < size_t(Batch))
            break;
    }
}
} // namespace

void addTaskLogVerdicts(const Store &store)
{
    const auto run = [&store](const QString &sql) { store.execute(sql); };
    run(QStringLiteral("ALTER TABLE tasklog ADD COLUMN verdict INTEGER"));
    run(QStringLiteral("ALTER TABLE tasklog ADD COLUMN badpages INTEGER"));
    run(QStringLiteral("ALTER TABLE tasklog ADD COLUMN verdictdetail TEXT"));

    readVerdicts(store, QStringLiteral("1=1"));

    // Made after the fill, so that the fill does not keep them up to date row by row.
    run(QStringLiteral("CREATE INDEX itasklogverdict ON tasklog (verdict, begintime)"));
    run(QStringLiteral("CREATE INDEX itasklogproblem ON tasklog (begintime) WHERE ") + ProblemCondition);
    run(QStringLiteral("CREATE INDEX itasklogtasklist ON tasklog (tasklistid, begintime)"));
}

void rereadTaskLogVerdicts(const Store &store)
{
    // The version is written once every step is done: a store coming from
    // version 1 had its verdicts read by this very reader a step ago.
    if (store.version() < 2)
        return;
    // Only these can change: corruption found stays found, and an error stays
    // an error.
    readVerdicts(store, QStringLiteral("verdict IN (1, 3, 5)"));
}

void addTaskLogEndIndex(const Store &store)
{
    store.execute(QStringLiteral("CREATE INDEX itasklogend ON tasklog (endtime)"));
}

void addTaskLogFileSizes(const Store &store)
{
    // Older logs did not keep it: NULL, and their task's size stands.
    store.execute(store.isPostgres() ? QStringLiteral("ALTER TABLE tasklog ADD COLUMN filesize bigint")
                                     : QStringLiteral("ALTER TABLE tasklog ADD COLUMN filesize INTEGER"));
}

void addTaskLogDeliveryIds(const Store &store)
{
    // Older logs have none.
    store.execute(store.isPostgres() ? QStringLiteral("ALTER TABLE tasklog ADD COLUMN deliveryid text COLLATE \"C\"")
                                     : QStringLiteral("ALTER TABLE tasklog ADD COLUMN deliveryid TEXT"));
    store.execute(
        QStringLiteral("CREATE UNIQUE INDEX itasklogdelivery ON tasklog (deliveryid) WHERE deliveryid IS NOT NULL"));
}

void addTaskLastRuns(const Store &store)
{
    const auto run = [&store](const QString &sql) { store.execute(sql); };
    if (store.isPostgres())
        run(QStringLiteral("CREATE TABLE tasklastrun (taskid bigint NOT NULL, tasklistid bigint NOT NULL, "
                           "logid bigint NOT NULL, begintime text COLLATE \"C\", verdict bigint, badpages bigint, "
                           "verdictdetail text COLLATE \"C\", PRIMARY KEY (tasklistid, taskid))"));
    else
        run(QStringLiteral("CREATE TABLE tasklastrun (taskid INTEGER NOT NULL, tasklistid INTEGER NOT NULL, "
                           "logid INTEGER NOT NULL, begintime TEXT, verdict INTEGER, badpages INTEGER, "
                           "verdictdetail TEXT, PRIMARY KEY (tasklistid, taskid)) WITHOUT ROWID"));
    store.upgradeProgress(QStringLiteral("Finding the latest log of every task"), 0, 1);
    QSqlQuery fill = store.prepare(
        QStringLiteral("INSERT INTO ") + LastRunColumns
        + QStringLiteral(
            "SELECT l.taskid, l.tasklistid, l.id, l.begintime, l.verdict, l.badpages, l.verdictdetail FROM "
            "(SELECT DISTINCT taskid, tasklistid FROM tasklog) k JOIN tasklog l ON l.rowid = (SELECT rowid "
            "FROM tasklog WHERE taskid=k.taskid AND tasklistid=k.tasklistid "
            "ORDER BY begintime DESC, rowid DESC LIMIT 1)"));
    Store::exec(fill);
    run(QStringLiteral("CREATE INDEX itasklastrunproblem ON tasklastrun (tasklistid, verdict) WHERE ")
        + ProblemCondition);
    for (const QString &trigger : store.isPostgres() ? PostgresLastRunTriggers : LastRunTriggers)
        run(trigger);
}
