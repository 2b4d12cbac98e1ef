/*
 * Brings a store to version 12 and reads back when each block range of a task was last checked
 * completely. The upgrade keeps a strict order: the column tasklog.checked, the new tables, the
 * grants on them for PostgreSQL, and last the ranges found in the logs already stored, which need
 * both column and table. It runs inside the transaction that Store holds for an upgrade, so an
 * error takes back all of it. The reading half runs one grouped query, through SqliteRows where
 * possible and QSqlQuery otherwise, and hands each row to a visitor.
 */
#include "core/store/sectionchecks.h"

#include "core/common/checkedranges.h"
#include "core/common/verdict.h"
#include "core/store/schemas.h"
#include "core/store/sqliterows.h"
#include "core/store/store.h"
#include "core/store/storeinit.h"
#include "core/store/tasklists.h"

#include <QSqlQuery>
#include <QVariant>

#include <limits>
#include <memory>
#include <vector>

namespace {

// max() compares the times as text. The upgrade stores '' for a log without an end time, which
// sorts before any other text, so it counts only where a range has no dated check.
const char *const LatestChecks =
    "SELECT taskid, firstblock, lastblock, max(checkedat) FROM sectioncheck WHERE tasklistid = ? AND taskid >= ? "
    "AND taskid <= ? GROUP BY taskid, firstblock, lastblock ORDER BY taskid, firstblock, lastblock";

// The statements of version 12 that make its tables, as the schema script
// has them: a store upgraded has what a store made new has.
QStringList version12Statements(const Store &store)
{
    // Everything from the matching statement to the end of the script is returned, so whatever the
    // schema script has after it is run by this step as well.
    const QStringList all =
        schemaStatements(QString::fromUtf8(store.isPostgres() ? PostgresSchemaScript : SqliteSchemaScript));
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all.at(i).startsWith(QLatin1String("CREATE TABLE sectioncheck")))
            return all.mid(i);
    }
    return {};
}

// The roles that read or write logs may do the same with what the logs
// bring along, and the schedulers' roles note the runs they missed: a
// store's roles keep working once it is upgraded.
const char *const CopyGrants = R"(DO $$ DECLARE g record; BEGIN
FOR g IN SELECT DISTINCT a.grantee, a.privilege_type, c.relname FROM pg_class c CROSS JOIN LATERAL aclexplode(c.relacl) a
    WHERE c.relnamespace = current_schema()::regnamespace AND c.relname IN ('tasklog', 'scheduleclaim')
    AND a.grantee <> c.relowner AND a.privilege_type IN ('SELECT', 'INSERT', 'DELETE') LOOP
    IF g.relname = 'tasklog' THEN
        EXECUTE format('GRANT %s ON sectioncheck TO %s', g.privilege_type,
            CASE WHEN g.grantee = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(g.grantee)) END);
    END IF;
    IF g.relname = 'scheduleclaim' AND g.privilege_type <> 'DELETE' OR g.relname = 'tasklog' AND g.privilege_type = 'SELECT' THEN
        EXECUTE format('GRANT %s ON missedrun TO %s', g.privilege_type,
            CASE WHEN g.grantee = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(g.grantee)) END);
    END IF;
END LOOP;
END $$)";

// The ranges of the logs already stored. A clean check made in one piece
// checked its task whole; the others are read from their content (those
// made in sections, and those that found corruption, which may have
// stopped short), a batch at a time.
void fillRanges(const Store &store)
{
    // SQLite never finds text equal to a blob, so the start of the content is cast to a BLOB
    // before it is compared.
    const QString sectioned = store.isPostgres()
                                  ? QStringLiteral("substring(content from 1 for 8) = '\\x53656374696f6e20'::bytea")
                                  : QStringLiteral("CAST(substr(content, 1, 8) AS BLOB) = X'53656374696f6e20'");
    store.upgradeProgress(QStringLiteral("Finding what every log checked"), 0, 1);
    store.execute(QStringLiteral("UPDATE tasklog SET checked = '[[0,0]]' WHERE verdict = 1 AND content IS NOT NULL "
                                 "AND NOT (%1)")
                      .arg(sectioned));
    // Runs before the batches below: a log they mark with the same text would otherwise be
    // inserted a second time here.
    store.execute(QStringLiteral("INSERT INTO sectioncheck (tasklistid, taskid, firstblock, lastblock, checkedat, "
                                 "logid) SELECT tasklistid, taskid, 0, 0, coalesce(endtime, ''), id FROM tasklog "
                                 "WHERE checked = '[[0,0]]'"));

    constexpr int Batch = 2000;
    // The parentheses matter: AND binds tighter than OR, so without them a log made in sections
    // would match whatever its rowid, and be read again by later batches.
    const QString condition = QStringLiteral("(verdict = 2 OR %1)").arg(sectioned);
    QSqlQuery read = store.prepare(
        QStringLiteral(
            "SELECT rowid, id, taskid, tasklistid, content, coalesce(endtime, '') FROM tasklog WHERE rowid > ? AND ")
        + condition + QStringLiteral(" ORDER BY rowid LIMIT ?"));
    QSqlQuery mark = store.prepare(QStringLiteral("UPDATE tasklog SET checked = ? WHERE rowid = ?"));
    QSqlQuery add = store.prepare(QStringLiteral("INSERT INTO sectioncheck (tasklistid, taskid, firstblock, "
                                                 "lastblock, checkedat, logid) VALUES (?, ?, ?, ?, ?, ?)"));
    qint64 total = 0;
    {
        QSqlQuery count = store.prepare(QStringLiteral("SELECT count(*) FROM tasklog WHERE ") + condition);
        Store::exec(count);
        total = count.next() ? count.value(0).toLongLong() : 0;
    }
    // Holds the ranges instead of the content, so a batch does not keep 2000 log texts in memory.
    struct Read {
        qint64 rowid;
        int id;
        int taskid;
        int tasklistid;
        QString endtime;
        QList<CheckedRange> ranges;
    };
    std::vector<Read> batch;
    qint64 last = std::numeric_limits<qint64>::min();
    qint64 done = 0;
    // Each batch starts after the last rowid read. With 4500 matching logs the batches are 2000,
    // 2000 and 500, and the short one ends the loop; with 4000, a third and empty batch does.
    for (;;) {
        batch.clear();
        read.bindValue(0, last);
        read.bindValue(1, Batch);
        Store::exec(read);
        while (read.next()) {
            last = read.value(0).toLongLong();
            const QByteArray content = read.value(4).toByteArray();
            batch.push_back(Read{last, read.value(1).toInt(), read.value(2).toInt(), read.value(3).toInt(),
                                 read.value(5).toString(), checkedRanges(content, Verdict::fromOutput(content))});
        }
        // Ends the read before the loop below writes to the table it reads from.
        read.finish();
        for (const Read &row : batch) {
            // No range was checked completely: the log is left unmarked and sectioncheck gets no
            // row.
            if (row.ranges.isEmpty())
                continue;
            mark.bindValue(0, checkedRangesText(row.ranges));
            mark.bindValue(1, row.rowid);
            Store::exec(mark);
            // A log with the ranges 1 to 100 and 201 to 300 gets one text in tasklog but two rows
            // here.
            for (const CheckedRange &range : row.ranges) {
                add.bindValue(0, row.tasklistid);
                add.bindValue(1, row.taskid);
                add.bindValue(2, range.first);
                add.bindValue(3, range.last);
                add.bindValue(4, row.endtime);
                add.bindValue(5, row.id);
                Store::exec(add);
            }
        }
        done += qint64(batch.size());
        store.upgradeProgress(QStringLiteral("Finding what every log checked"), done, total);
        if (batch.size() < size_t(Batch))
            break;
    }
}

} // namespace

void forEachLatestRangeCheck(const Store &store, int tasklistid, int fromTaskid, int toTaskid,
                             const std::function<void(const LatestRangeCheck &)> &visit)
{
    // One object serves all rows, so a visitor must copy what it wants to keep.
    LatestRangeCheck check;
    if (const std::unique_ptr<SqliteRows> rows = SqliteRows::prepare(store, LatestChecks)) {
        rows->addBindValue(qint64(tasklistid));
        rows->addBindValue(qint64(fromTaskid));
        rows->addBindValue(qint64(toTaskid));
        while (rows->next()) {
            check.taskid = rows->toInt(0);
            check.first = rows->toLongLong(1);
            check.last = rows->toLongLong(2);
            check.checkedat = rows->toString(3);
            visit(check);
        }
        return;
    }
    QSqlQuery query = store.prepare(QString::fromLatin1(LatestChecks));
    // Replaces what prepare() chose for PostgreSQL: rows now come one by one instead of as a whole
    // result. The visitor must therefore run no statement on this connection, or the remaining
    // rows are dropped.
    query.setForwardOnly(true);
    query.addBindValue(tasklistid);
    query.addBindValue(fromTaskid);
    query.addBindValue(toTaskid);
    Store::exec(query);
    while (query.next()) {
        check.taskid = query.value(0).toInt();
        check.first = query.value(1).toLongLong();
        check.last = query.value(2).toLongLong();
        check.checkedat = query.value(3).toString();
        visit(check);
    }
}

void addWindowsAndCoverage(const Store &store)
{
    addTasklistWindows(store);
    // SQLite has no IF NOT EXISTS for a new column, so there the step fails if checked is already
    // present.
    store.execute(store.isPostgres() ? QStringLiteral("ALTER TABLE tasklog ADD COLUMN IF NOT EXISTS checked text "
                                                      "COLLATE \"C\"")
                                     : QStringLiteral("ALTER TABLE tasklog ADD COLUMN checked TEXT"));
    for (const QString &statement : version12Statements(store))
        store.execute(statement);
    // The grants name the new tables, so they follow their creation. A role with SELECT on tasklog
    // gets SELECT on sectioncheck and missedrun; INSERT on scheduleclaim brings INSERT on
    // missedrun, while DELETE on it brings nothing.
    if (store.isPostgres())
        store.execute(QString::fromLatin1(CopyGrants));
    fillRanges(store);
}
