#include "core/store/badblocks.h"

#include "core/common/errors.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace {

const QStringList SqliteTables = {
    QStringLiteral(
        "CREATE TABLE logblock (tasklistid INTEGER NOT NULL, taskid INTEGER NOT NULL, logid INTEGER NOT NULL, "
        "block INTEGER NOT NULL, kind INTEGER NOT NULL, PRIMARY KEY (tasklistid, taskid, logid, block)) "
        "WITHOUT ROWID"),
    QStringLiteral(
        "CREATE TABLE badblock (tasklistid INTEGER NOT NULL, taskid INTEGER NOT NULL, block INTEGER NOT NULL, "
        "kind INTEGER NOT NULL, firstfound TEXT NOT NULL, firstlogid INTEGER NOT NULL, lastfound TEXT NOT "
        "NULL, lastlogid INTEGER NOT NULL, goneat TEXT, gonelogid INTEGER, transient INTEGER NOT NULL "
        "DEFAULT 0, PRIMARY KEY (tasklistid, taskid, block)) WITHOUT ROWID"),
};
const QStringList SqliteTriggers = {
    QStringLiteral("CREATE TRIGGER logblock_delete AFTER DELETE ON tasklog BEGIN DELETE FROM logblock WHERE "
                   "tasklistid=old.tasklistid AND taskid=old.taskid AND logid=old.id; END"),
    QStringLiteral("CREATE TRIGGER badblock_task_delete AFTER DELETE ON task BEGIN DELETE FROM badblock WHERE "
                   "tasklistid=old.tasklistid AND taskid=old.id; END"),
};

const QStringList PostgresTables = {
    QStringLiteral("CREATE TABLE logblock (tasklistid bigint NOT NULL, taskid bigint NOT NULL, logid bigint NOT NULL, "
                   "block bigint NOT NULL, kind bigint NOT NULL, PRIMARY KEY (tasklistid, taskid, logid, block))"),
    QStringLiteral("CREATE TABLE badblock (tasklistid bigint NOT NULL, taskid bigint NOT NULL, block bigint NOT NULL, "
                   "kind bigint NOT NULL, firstfound text COLLATE \"C\" NOT NULL, firstlogid bigint NOT NULL, "
                   "lastfound text COLLATE \"C\" NOT NULL, lastlogid bigint NOT NULL, goneat text COLLATE \"C\", "
                   "gonelogid bigint, transient bigint NOT NULL DEFAULT 0, PRIMARY KEY (tasklistid, taskid, block))"),
};
// A statement at a time, through the rows it took: emptying the logs or a
// tasklist deletes many at once.
const QStringList PostgresTriggers = {
    QStringLiteral(
        "CREATE FUNCTION logblock_gone() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN DELETE FROM logblock b "
        "USING gone g WHERE b.tasklistid = g.tasklistid AND b.taskid = g.taskid AND b.logid = g.id; "
        "RETURN NULL; END $$"),
    QStringLiteral("CREATE TRIGGER logblock_delete AFTER DELETE ON tasklog REFERENCING OLD TABLE AS gone "
                   "FOR EACH STATEMENT EXECUTE FUNCTION logblock_gone()"),
    QStringLiteral(
        "CREATE FUNCTION badblock_gone() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN DELETE FROM badblock b "
        "USING gone g WHERE b.tasklistid = g.tasklistid AND b.taskid = g.id; RETURN NULL; END $$"),
    QStringLiteral("CREATE TRIGGER badblock_task_delete AFTER DELETE ON task REFERENCING OLD TABLE AS gone "
                   "FOR EACH STATEMENT EXECUTE FUNCTION badblock_gone()"),
};
// Exactly the condition of loadBlocksStillBad(), or the index cannot serve it.
const QString StillBadIndex =
    QStringLiteral("CREATE INDEX ibadblockstill ON badblock (tasklistid, taskid) WHERE goneat IS NULL AND kind = 2");

// The same policies as the logs': a host's role changes the rows of its own
// host's tasklists only.
QString ownTasklist(const QString &table)
{
    return QStringLiteral("NOT EXISTS (SELECT 1 FROM hostrole r WHERE r.rolename = current_user) OR EXISTS (SELECT 1 "
                          "FROM tasklist l JOIN hostrole r ON r.host = l.host WHERE l.id = %1.tasklistid AND "
                          "r.rolename = current_user)")
        .arg(table);
}

// A list of blocks bound as one value, and the rows it makes, each as u.b.
QString boundList(const Store &store, const QList<qint64> &blocks)
{
    QString text;
    for (const qint64 block : blocks) {
        if (!text.isEmpty())
            text += QLatin1Char(',');
        text += QString::number(block);
    }
    return store.isPostgres() ? QLatin1Char('{') + text + QLatin1Char('}') : QLatin1Char('[') + text + QLatin1Char(']');
}
QString listRows(const Store &store)
{
    return store.isPostgres() ? QStringLiteral("unnest(CAST(? AS bigint[])) AS u(b)")
                              : QStringLiteral("(SELECT value AS b FROM json_each(?)) u");
}

void insertLogBlocks(const Store &store, const TaskLogKey &key, BlockKind kind, const QList<qint64> &blocks)
{
    QSqlQuery insert = store.prepareKept(QStringLiteral("INSERT INTO logblock (tasklistid, taskid, logid, block, kind) "
                                                        "SELECT CAST(? AS bigint), CAST(? AS bigint), CAST(? AS "
                                                        "bigint), u.b, CAST(? AS bigint) FROM ")
                                         + listRows(store));
    insert.addBindValue(key.tasklistid);
    insert.addBindValue(key.taskid);
    insert.addBindValue(key.id);
    insert.addBindValue(int(kind));
    insert.addBindValue(boundList(store, blocks));
    Store::exec(insert);
}

// Found by a run begun at `at`: first and last found move out to it, and a
// block found good before it is bad again. Order-free: a log stored late
// changes only what its time says.
void registerFound(const Store &store, const TaskLogKey &key, const QString &at, BlockKind kind,
                   const QList<qint64> &blocks)
{
    QSqlQuery upsert = store.prepareKept(
        QStringLiteral("INSERT INTO badblock (tasklistid, taskid, block, kind, firstfound, firstlogid, lastfound, "
                       "lastlogid, goneat, gonelogid, transient) SELECT CAST(? AS bigint), CAST(? AS bigint), u.b, "
                       "CAST(? AS bigint), CAST(? AS text), CAST(? AS bigint), CAST(? AS text), CAST(? AS bigint), "
                       "NULL, NULL, 0 FROM ")
        + listRows(store)
        + QStringLiteral(
            " WHERE true ON CONFLICT (tasklistid, taskid, block) DO UPDATE SET "
            "firstfound = CASE WHEN excluded.firstfound < badblock.firstfound THEN excluded.firstfound "
            "ELSE badblock.firstfound END, "
            "firstlogid = CASE WHEN excluded.firstfound < badblock.firstfound THEN excluded.firstlogid "
            "ELSE badblock.firstlogid END, "
            "kind = CASE WHEN excluded.lastfound >= badblock.lastfound THEN excluded.kind ELSE badblock.kind END, "
            "lastlogid = CASE WHEN excluded.lastfound >= badblock.lastfound THEN excluded.lastlogid "
            "ELSE badblock.lastlogid END, "
            "lastfound = CASE WHEN excluded.lastfound >= badblock.lastfound THEN excluded.lastfound "
            "ELSE badblock.lastfound END, "
            "goneat = CASE WHEN excluded.lastfound >= badblock.goneat THEN NULL ELSE badblock.goneat END, "
            "gonelogid = CASE WHEN excluded.lastfound >= badblock.goneat THEN NULL ELSE badblock.gonelogid END, "
            "transient = CASE WHEN excluded.lastfound >= badblock.goneat THEN 0 ELSE badblock.transient END"));
    upsert.addBindValue(key.tasklistid);
    upsert.addBindValue(key.taskid);
    upsert.addBindValue(int(kind));
    upsert.addBindValue(at);
    upsert.addBindValue(key.id);
    upsert.addBindValue(at);
    upsert.addBindValue(key.id);
    upsert.addBindValue(boundList(store, blocks));
    Store::exec(upsert);
}

// Checked and not found by a run begun at `at`: gone, unless a later run
// found it again. The blocks this run found were last found at `at` itself.
void registerVerified(const Store &store, const TaskLogKey &key, const QString &at, const BlockRange &range,
                      bool recheck)
{
    QSqlQuery gone = store.prepareKept(QStringLiteral(
        "UPDATE badblock SET goneat = ?, gonelogid = ?, transient = ? WHERE tasklistid = ? AND "
        "taskid = ? AND block >= ? AND block <= ? AND lastfound < ? AND (goneat IS NULL OR goneat > ?)"));
    gone.addBindValue(at);
    gone.addBindValue(key.id);
    gone.addBindValue(recheck ? 1 : 0);
    gone.addBindValue(key.tasklistid);
    gone.addBindValue(key.taskid);
    gone.addBindValue(range.first);
    gone.addBindValue(range.last);
    gone.addBindValue(at);
    gone.addBindValue(at);
    Store::exec(gone);
}

RegisterBlock readBlock(const QSqlQuery &query)
{
    RegisterBlock block;
    block.block = query.value(0).toLongLong();
    block.kind = query.value(1).toInt() == int(BlockKind::Influx) ? BlockKind::Influx : BlockKind::Corrupt;
    block.firstFound = query.value(2).toString();
    block.firstLogId = query.value(3).toInt();
    block.lastFound = query.value(4).toString();
    block.lastLogId = query.value(5).toInt();
    block.goneAt = query.value(6).toString();
    block.goneLogId = query.value(7).toInt();
    block.transient = query.value(8).toInt() != 0;
    if (!query.value(9).isNull()) {
        block.owner.kind = OwnerKind(query.value(9).toInt());
        block.owner.owner = query.value(10).toString();
        block.owner.segmentType = query.value(11).toString();
        block.owner.partition = query.value(12).toString();
        block.owner.segmentName = query.value(13).toString();
        block.owner.lookedUp = query.value(14).toString();
    }
    block.belongsTo = block.owner.text();
    return block;
}

BlockKind kindOf(const QVariant &value)
{
    return value.toInt() == int(BlockKind::Influx) ? BlockKind::Influx : BlockKind::Corrupt;
}

// The register of one task as the upgrade works it out from its logs, in
// time order: a block found bad again and found good again.
class TaskRegister {
public:
    void found(const FoundBlock &found, const QString &at, int logid)
    {
        const auto [entry, added] = m_blocks.try_emplace(found.block);
        RegisterBlock &block = entry->second;
        if (added) {
            block.block = found.block;
            block.firstFound = at;
            block.firstLogId = logid;
        }
        block.kind = found.kind;
        block.lastFound = at;
        block.lastLogId = logid;
        block.goneAt.clear();
        block.goneLogId = 0;
        block.transient = false;
        m_bad.insert(found.block);
    }
    void verified(const BlockRange &range, const QString &at, int logid, bool recheck)
    {
        for (auto bad = m_bad.lower_bound(range.first); bad != m_bad.end() && *bad <= range.last;) {
            RegisterBlock &block = m_blocks.at(*bad);
            // A block this very log found was last found at `at`.
            if (block.lastFound < at) {
                block.goneAt = at;
                block.goneLogId = logid;
                block.transient = recheck;
                bad = m_bad.erase(bad);
            } else {
                ++bad;
            }
        }
    }
    // The blocks, with the first clean run after each one's last finding
    // (within the task's blocks) where that came before any other finding good.
    std::map<qint64, RegisterBlock> &blocks() { return m_blocks; }
    bool isEmpty() const { return m_blocks.empty(); }

private:
    std::map<qint64, RegisterBlock> m_blocks;
    std::set<qint64> m_bad; // not found good since last found
};

void insertRegister(const Store &store, int tasklistid, int taskid, const std::map<qint64, RegisterBlock> &blocks)
{
    // A row a statement: Qt's driver looks every value's place up by its
    // number, which costs as many steps as the statement has values.
    QSqlQuery insert = store.prepare(QStringLiteral(
        "INSERT INTO badblock (tasklistid, taskid, block, kind, firstfound, firstlogid, lastfound, lastlogid, goneat, "
        "gonelogid, transient) VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
    for (const auto &[number, block] : blocks) {
        insert.bindValue(0, tasklistid);
        insert.bindValue(1, taskid);
        insert.bindValue(2, number);
        insert.bindValue(3, int(block.kind));
        insert.bindValue(4, block.firstFound);
        insert.bindValue(5, block.firstLogId);
        insert.bindValue(6, block.lastFound);
        insert.bindValue(7, block.lastLogId);
        insert.bindValue(8, block.goneAt.isEmpty() ? QVariant() : QVariant(block.goneAt));
        insert.bindValue(9, block.goneAt.isEmpty() ? QVariant() : QVariant(block.goneLogId));
        insert.bindValue(10, block.transient ? 1 : 0);
        Store::exec(insert);
    }
}

// A log the upgrade reads: one that may name bad blocks.
struct BlockLog {
    qint64 rowid = 0;
    int tasklistid = 0;
    int taskid = 0;
    QString begintime;
};

// Works out the register of a task from its logs (in time order) and writes
// it: each log's findings and checks in turn, then the clean runs, which
// checked the task's blocks whole.
void fillTask(const Store &store, const std::vector<BlockLog> &logs, qsizetype from, qsizetype to, QSqlQuery &readLog,
              qint64 &done, qint64 total)
{
    const int tasklistid = logs[size_t(from)].tasklistid;
    const int taskid = logs[size_t(from)].taskid;
    QSqlQuery task =
        store.prepareKept(QStringLiteral("SELECT startblock, endblock FROM task WHERE id=? AND tasklistid=?"));
    task.addBindValue(taskid);
    task.addBindValue(tasklistid);
    Store::exec(task);
    const bool known = task.next();
    const qint64 startblock = known ? task.value(0).toLongLong() : 0;
    const qint64 endblock = known ? task.value(1).toLongLong() : 0;
    task.finish();

    TaskRegister reg;
    const QString what = QStringLiteral("Reading the bad blocks of the logs");
    for (qsizetype i = from; i < to; ++i) {
        readLog.bindValue(0, logs[size_t(i)].rowid);
        Store::exec(readLog);
        if (!readLog.next())
            continue;
        const TaskLogKey key{readLog.value(0).toInt(), taskid, tasklistid};
        const LogBlocks blocks = readLogBlocks(readLog.value(1).toByteArray());
        readLog.finish();
        if (++done % 500 == 0)
            store.upgradeProgress(what, done, total);
        for (const BlockKind kind : {BlockKind::Corrupt, BlockKind::Influx}) {
            const QList<qint64> found = blocks.blocksOf(kind);
            if (!found.isEmpty())
                insertLogBlocks(store, key, kind, found);
        }
        // A log of a task that is gone keeps its blocks, and makes no register.
        if (!known)
            continue;
        const QString &at = logs[size_t(i)].begintime;
        for (const FoundBlock &found : blocks.found)
            reg.found(found, at, key.id);
        for (const BlockRange &range : withinTask(blocks.verified, startblock, endblock))
            reg.verified(range, at, key.id, blocks.recheck);
    }
    if (reg.isEmpty())
        return;

    // The first clean run after a time, asked once for each time blocks were last found.
    QSqlQuery clean = store.prepareKept(QStringLiteral(
        "SELECT id, begintime FROM tasklog WHERE taskid=? AND tasklistid=? AND begintime > ? AND verdict = 1 "
        "ORDER BY begintime LIMIT 1"));
    std::map<QString, std::optional<std::pair<int, QString>>> firstClean;
    const qint64 last = endblock > 0 ? endblock : ToFileEnd;
    for (auto &[number, block] : reg.blocks()) {
        if (number < std::max<qint64>(startblock, 1) || number > last)
            continue;
        auto [entry, added] = firstClean.try_emplace(block.lastFound);
        if (added) {
            clean.bindValue(0, taskid);
            clean.bindValue(1, tasklistid);
            clean.bindValue(2, block.lastFound);
            Store::exec(clean);
            if (clean.next())
                entry->second = std::make_pair(clean.value(0).toInt(), clean.value(1).toString());
            clean.finish();
        }
        if (entry->second && (block.goneAt.isEmpty() || entry->second->second < block.goneAt)) {
            block.goneAt = entry->second->second;
            block.goneLogId = entry->second->first;
            block.transient = false;
        }
    }
    insertRegister(store, tasklistid, taskid, reg.blocks());
}

} // namespace

void recordLogBlocks(const Store &store, const TaskLogKey &key, const QString &begintime, const LogBlocks &blocks)
{
    for (const BlockKind kind : {BlockKind::Corrupt, BlockKind::Influx}) {
        const QList<qint64> found = blocks.blocksOf(kind);
        if (found.isEmpty())
            continue;
        insertLogBlocks(store, key, kind, found);
        registerFound(store, key, begintime, kind, found);
    }
    if (blocks.verified.isEmpty())
        return;
    QSqlQuery task =
        store.prepareKept(QStringLiteral("SELECT startblock, endblock FROM task WHERE id=? AND tasklistid=?"));
    task.addBindValue(key.taskid);
    task.addBindValue(key.tasklistid);
    Store::exec(task);
    const bool known = task.next();
    const qint64 startblock = known ? task.value(0).toLongLong() : 0;
    const qint64 endblock = known ? task.value(1).toLongLong() : 0;
    task.finish();
    for (const BlockRange &range : withinTask(blocks.verified, startblock, endblock))
        registerVerified(store, key, begintime, range, blocks.recheck);
}

std::optional<StoreWrite> postgresGoneWrite(const TaskLogKey &key, const QString &begintime, const LogBlocks &blocks,
                                            const QString &idSetting)
{
    if (blocks.verified.isEmpty())
        return std::nullopt;
    QStringList firsts;
    QStringList lasts;
    for (const BlockRange &range : blocks.verified) {
        firsts << QString::number(range.first);
        lasts << QString::number(range.last);
    }
    const auto array = [](const QStringList &values) {
        return QLatin1Char('{') + values.join(QLatin1Char(',')) + QLatin1Char('}');
    };
    static const QString Statement =
        QStringLiteral(
            "UPDATE badblock SET goneat = $1, gonelogid = l.id, transient = $2 FROM (SELECT id FROM tasklog WHERE id = "
            "nullif(current_setting('%1', true), '')::bigint AND taskid = $3 AND tasklistid = $4) l WHERE "
            "badblock.tasklistid = $4 AND badblock.taskid = $3 AND badblock.lastfound < $1 AND (badblock.goneat IS "
            "NULL OR badblock.goneat > $1) AND EXISTS (SELECT 1 FROM unnest($5::bigint[], $6::bigint[]) r (f, t) "
            "WHERE badblock.block BETWEEN r.f AND r.t) AND EXISTS (SELECT 1 FROM task WHERE id = $3 AND "
            "tasklistid = $4 AND badblock.block >= greatest(startblock, 1) AND (endblock IS NULL OR endblock <= 0 "
            "OR badblock.block <= endblock))")
            .arg(idSetting);
    return StoreWrite{QStringLiteral("kestrix_mark_blocks_gone"),
                      Statement,
                      {begintime, blocks.recheck ? 1 : 0, key.taskid, key.tasklistid, array(firsts), array(lasts)}};
}

QList<RegisterBlock> readRegister(const Store &store, int taskid, int tasklistid, qint64 after, int limit)
{
    QSqlQuery query = store.prepareKept(QStringLiteral(
        "SELECT block, kind, firstfound, firstlogid, lastfound, lastlogid, goneat, gonelogid, transient, "
        "ownerkind, owner, segmenttype, partitionname, segmentname, ownerat FROM badblock WHERE "
        "tasklistid=? AND taskid=? AND block > ? ORDER BY block LIMIT ?"));
    query.addBindValue(tasklistid);
    query.addBindValue(taskid);
    query.addBindValue(after);
    query.addBindValue(limit);
    Store::exec(query);
    QList<RegisterBlock> blocks;
    blocks.reserve(limit);
    while (query.next())
        blocks.append(readBlock(query));
    if (query.lastError().isValid())
        throw StoreError(query.lastError().text());
    return blocks;
}

QList<FoundBlock> loadLogBlocks(const Store &store, const TaskLogKey &key)
{
    QSqlQuery query = store.prepare(
        QStringLiteral("SELECT block, kind FROM logblock WHERE tasklistid=? AND taskid=? AND logid=? ORDER BY block"));
    query.addBindValue(key.tasklistid);
    query.addBindValue(key.taskid);
    query.addBindValue(key.id);
    Store::exec(query);
    QList<FoundBlock> blocks;
    while (query.next())
        blocks.append({query.value(0).toLongLong(), kindOf(query.value(1))});
    return blocks;
}

QList<LoggedBlock> loadLogBlockStates(const Store &store, const TaskLogKey &key)
{
    QSqlQuery query = store.prepare(QStringLiteral(
        "SELECT b.block, b.kind, r.goneat, r.transient FROM logblock b LEFT JOIN badblock r ON r.tasklistid = "
        "b.tasklistid AND r.taskid = b.taskid AND r.block = b.block WHERE b.tasklistid=? AND b.taskid=? AND "
        "b.logid=? ORDER BY b.block"));
    query.addBindValue(key.tasklistid);
    query.addBindValue(key.taskid);
    query.addBindValue(key.id);
    Store::exec(query);
    QList<LoggedBlock> blocks;
    while (query.next()) {
        const bool gone = !query.value(2).isNull();
        blocks.append({{query.value(0).toLongLong(), kindOf(query.value(1))},
                       !gone                         ? BlockState::StillBad
                       : query.value(3).toInt() != 0 ? BlockState::GoneTransient
                                                     : BlockState::Gone});
    }
    return blocks;
}

QHash<QPair<int, int>, QList<FoundBlock>> loadLatestLogBlocks(const Store &store,
                                                              const std::optional<QList<int>> &tasklistids)
{
    QString sql = QStringLiteral("SELECT r.tasklistid, r.taskid, b.block, b.kind FROM tasklastrun r JOIN logblock b ON "
                                 "b.tasklistid = r.tasklistid AND b.taskid = r.taskid AND b.logid = r.logid "
                                 "WHERE r.verdict IN (2, 3)");
    if (tasklistids) {
        QStringList marks;
        for (qsizetype i = 0; i < tasklistids->size(); ++i)
            marks << QStringLiteral("?");
        sql += QStringLiteral(" AND r.tasklistid IN (%1)").arg(marks.join(QLatin1Char(',')));
    }
    sql += QStringLiteral(" ORDER BY r.tasklistid, r.taskid, b.block");
    QSqlQuery query = store.prepare(sql);
    if (tasklistids) {
        for (const int id : *tasklistids)
            query.addBindValue(id);
    }
    Store::exec(query);
    QHash<QPair<int, int>, QList<FoundBlock>> blocks;
    while (query.next())
        blocks[{query.value(0).toInt(), query.value(1).toInt()}].append(
            {query.value(2).toLongLong(), kindOf(query.value(3))});
    return blocks;
}

QList<TaskBlocksStillBad> loadBlocksStillBad(const Store &store)
{
    QSqlQuery query = store.prepare(
        QStringLiteral("SELECT b.tasklistid, b.taskid, count(*) FROM badblock b") + store.indexedBy("ibadblockstill")
        + QStringLiteral(" JOIN task t ON t.id = b.taskid AND t.tasklistid = b.tasklistid WHERE b.goneat IS NULL AND "
                         "b.kind = 2 GROUP BY b.tasklistid, b.taskid ORDER BY b.tasklistid, b.taskid"));
    Store::exec(query);
    QList<TaskBlocksStillBad> tasks;
    while (query.next())
        tasks.append({query.value(0).toInt(), query.value(1).toInt(), query.value(2).toLongLong()});
    return tasks;
}

QHash<int, qint64> loadBlocksStillBadByTasklist(const Store &store, std::optional<int> tasklistid)
{
    QSqlQuery query = store.prepare(
        QStringLiteral("SELECT b.tasklistid, count(*) FROM badblock b") + store.indexedBy("ibadblockstill")
        + QStringLiteral(" JOIN task t ON t.id = b.taskid AND t.tasklistid = b.tasklistid WHERE b.goneat IS NULL AND "
                         "b.kind = 2")
        + (tasklistid ? QStringLiteral(" AND b.tasklistid = ?") : QString())
        + QStringLiteral(" GROUP BY b.tasklistid"));
    if (tasklistid)
        query.addBindValue(*tasklistid);
    Store::exec(query);
    QHash<int, qint64> counts;
    while (query.next())
        counts.insert(query.value(0).toInt(), query.value(1).toLongLong());
    return counts;
}

QString foundBlockStillBadCondition(const QString &alias)
{
    return QStringLiteral(
               "EXISTS (SELECT 1 FROM logblock b JOIN badblock r ON r.tasklistid = b.tasklistid AND "
               "r.taskid = b.taskid AND r.block = b.block WHERE b.tasklistid = %1.tasklistid AND "
               "b.taskid = %1.taskid AND b.logid = %1.id AND b.kind = 2 AND r.goneat IS NULL AND r.kind = 2)")
        .arg(alias);
}

QString logBlockDeleteTrigger()
{
    return SqliteTriggers.at(0);
}

void addBlockRegister(const Store &store)
{
    const bool postgres = store.isPostgres();
    for (const QString &table : postgres ? PostgresTables : SqliteTables)
        store.execute(table);

    // The logs that can name bad blocks: a clean one names none. The index
    // of verdicts finds them; they are read a task at a time, in time order.
    std::vector<BlockLog> logs;
    {
        QSqlQuery query = store.prepare(QStringLiteral("SELECT rowid, tasklistid, taskid, begintime FROM tasklog WHERE "
                                                       "verdict IN (2, 3, 4, 5) OR verdict IS NULL"));
        Store::exec(query);
        while (query.next())
            logs.push_back({query.value(0).toLongLong(), query.value(1).toInt(), query.value(2).toInt(),
                            query.value(3).toString()});
    }
    std::sort(logs.begin(), logs.end(), [](const BlockLog &a, const BlockLog &b) {
        return std::tie(a.tasklistid, a.taskid, a.begintime, a.rowid)
               < std::tie(b.tasklistid, b.taskid, b.begintime, b.rowid);
    });
    const qint64 total = qint64(logs.size());
    qint64 done = 0;
    store.upgradeProgress(QStringLiteral("Reading the bad blocks of the logs"), done, total);
    QSqlQuery readLog = store.prepare(QStringLiteral("SELECT id, content FROM tasklog WHERE rowid = ?"));
    for (size_t from = 0; from < logs.size();) {
        size_t to = from + 1;
        while (to < logs.size() && logs[to].tasklistid == logs[from].tasklistid && logs[to].taskid == logs[from].taskid)
            ++to;
        fillTask(store, logs, qsizetype(from), qsizetype(to), readLog, done, total);
        from = to;
    }
    store.upgradeProgress(QStringLiteral("Reading the bad blocks of the logs"), total, total);

    // Made after the fill, so that the fill does not keep it up to date row by row.
    store.execute(StillBadIndex);
    for (const QString &trigger : postgres ? PostgresTriggers : SqliteTriggers)
        store.execute(trigger);
    if (postgres) {
        for (const char *table : {"logblock", "badblock"}) {
            const QString name = QLatin1String(table);
            store.execute(QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(name));
            store.execute(QStringLiteral("CREATE POLICY kestrix_read ON %1 FOR SELECT USING (true)").arg(name));
            store.execute(QStringLiteral("CREATE POLICY kestrix_own_host ON %1 USING (%2) WITH CHECK (%2)")
                              .arg(name, ownTasklist(name)));
        }
    }
}

void saveBlockOwners(const Store &store, const TaskKey &task, const QList<BlockRange> &asked,
                     const QHash<qint64, BlockOwner> &owners, const QString &at)
{
    store.transaction([&] {
        QSqlQuery none = store.prepare(QStringLiteral(
            "UPDATE badblock SET ownerkind = 0, owner = NULL, segmenttype = NULL, partitionname = NULL, segmentname = "
            "NULL, ownerat = ? WHERE tasklistid = ? AND taskid = ? AND block BETWEEN ? AND ?"));
        for (const BlockRange &range : asked) {
            none.addBindValue(at);
            none.addBindValue(task.tasklistid);
            none.addBindValue(task.id);
            none.addBindValue(range.first);
            none.addBindValue(range.last);
            Store::exec(none);
        }
        QSqlQuery owned = store.prepare(
            QStringLiteral("UPDATE badblock SET ownerkind = ?, owner = ?, segmenttype = ?, partitionname = ?, "
                           "segmentname = ? WHERE tasklistid = ? AND taskid = ? AND block = ?"));
        for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
            owned.addBindValue(int(it->kind));
            owned.addBindValue(it->owner);
            owned.addBindValue(it->segmentType);
            owned.addBindValue(it->partition);
            owned.addBindValue(it->segmentName);
            owned.addBindValue(task.tasklistid);
            owned.addBindValue(task.id);
            owned.addBindValue(it.key());
            Store::exec(owned);
        }
    });
}

QStringList loadBlockSegments(const Store &store, int tasklistid, int taskid, const QList<qint64> &blocks)
{
    if (blocks.isEmpty())
        return {};
    QSqlQuery query = store.prepare(
        QStringLiteral("SELECT owner, segmenttype, partitionname, segmentname FROM badblock WHERE tasklistid = ? AND "
                       "taskid = ? AND ownerkind IN (1, 2) AND block IN (SELECT u.b FROM ")
        + listRows(store) + QStringLiteral(") ORDER BY block"));
    query.addBindValue(tasklistid);
    query.addBindValue(taskid);
    query.addBindValue(boundList(store, blocks));
    Store::exec(query);
    QStringList segments;
    while (query.next()) {
        BlockOwner owner;
        owner.kind = OwnerKind::Extent;
        owner.owner = query.value(0).toString();
        owner.segmentType = query.value(1).toString();
        owner.partition = query.value(2).toString();
        owner.segmentName = query.value(3).toString();
        const QString text = owner.segmentText();
        if (!segments.contains(text))
            segments << text;
    }
    return segments;
}

void addBlockOwners(const Store &store)
{
    const bool postgres = store.isPostgres();
    const QString text = postgres ? QStringLiteral("text") : QStringLiteral("TEXT");
    const QString number = postgres ? QStringLiteral("bigint") : QStringLiteral("INTEGER");
    const QList<QPair<QString, QString>> columns = {
        {QStringLiteral("ownerkind"), number},
        {QStringLiteral("owner"), text},
        {QStringLiteral("segmenttype"), text},
        {QStringLiteral("partitionname"), text},
        {QStringLiteral("segmentname"), text},
        {QStringLiteral("ownerat"), postgres ? QStringLiteral("text COLLATE \"C\"") : text},
    };
    // The columns are the register's own: its grants and row policies cover them.
    for (const auto &[name, type] : columns)
        store.execute(QStringLiteral("ALTER TABLE badblock ADD COLUMN %1 %2").arg(name, type));
}
