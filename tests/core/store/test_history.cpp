// The run history read a chunk at a time: every filter against a store of
// known logs, whatever the chunk size, and the logs stored since.
#include "core/common/errors.h"
#include "core/store/history.h"
#include "core/store/schemaplan.h"
#include "core/store/store.h"
#include "core/store/tasklogs.h"
#include "support/core/coreenv.h"
#include "support/core/storesql.h"

#include <QFile>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

// One log as the tests know it, kept beside the store so that the expected results are worked out
// in plain C++, apart from the SQL under test. Log 1 is made from i = 0, so the text "output of
// run 7" stands in log 8.
struct Log {
    qint64 rowid;
    int tasklistid;
    QString begintime; // empty: none
    int verdict;       // 0: none
    QByteArray content;
};

// 40 logs over five days of two tasklists; runs 3 and 4 of each day begin in
// the same millisecond; task 2 of tasklist 2 no longer exists.
QList<Log> fixtureLogs()
{
    // The nine verdicts are dealt out in turn. As 9 is a multiple of 3, tasklist 2, which takes
    // each third log, gets only the verdicts 2, 3 and none; the verdicts 1, 4 and 5 all fall to
    // tasklist 1. A change to the length or order of this list changes which filters find
    // anything.
    const int verdicts[] = {1, 1, 2, 1, 4, 3, 5, 1, 0};
    QList<Log> logs;
    for (int i = 0; i < 40; ++i) {
        // The fifth run of a day takes the time of the fourth. Logs 4 and 5, for example, both
        // begin at 11:15 on the first day, so only their rowids can order them.
        const int slot = i % 8 == 4 ? 3 : i % 8;
        Log log;
        log.rowid = i + 1;
        log.tasklistid = i % 3 == 2 ? 2 : 1;
        // Eight logs fall on each day. For i = 12 the day is 1 + 12 / 8 = 2 and the slot 4 becomes
        // 3, which gives "2026-03-02 11:15:00.000". The fixed width lets these strings be compared
        // as times.
        log.begintime = QStringLiteral("2026-03-0%1 %2:15:00.000").arg(1 + i / 8).arg(8 + slot, 2, 10, QLatin1Char('0'));
        log.verdict = verdicts[i % 9];
        log.content = "output of run " + QByteArray::number(i) + "\r\n";
        if (i % 4 == 1)
            log.content += "FILE = /u02/oradata/users0" + QByteArray::number(i % 3) + ".dbf\r\n";
        if (i % 5 == 0)
            log.content += "ORA-01578: ORACLE data block corrupted (file # 4, block # 17)\r\n";
        if (i % 7 == 3)
            log.content += "DBV-00103: Specified BLOCKSIZE (8192) differs from actual (16384)\r\n";
        // Logs 8 and 9 form a pair. In SQL's LIKE, % and _ are wildcards, so an unescaped search
        // for "100%" or "done_x" would find "1000 donexx" too.
        if (i == 7)
            log.content += "100% done_x\r\n";
        if (i == 8)
            log.content += "1000 donexx\r\n";
        // Where word splitters differ: a line of GBK output, a zero byte,
        // backslashes, dots, underscores, letters after digits, UTF-8.
        if (i == 9)
            log.content += QByteArray("ERROR \xb4\xed\xce\xf3 ORA-27041 1e5abc C:\\ORACLE\\DATA\\UNDO_01.DBF v1.2.3 "
                                      "caf\xc3\xa9_au_lait a")
                           + '\0' + "bzz\r\n";
        // A word longer than an index keeps.
        if (i == 10)
            log.content += "blob" + QByteArray(2100, '7') + "\r\n";
        logs << log;
    }
    // A log without a begin time has no place in the history, so no filter may return it, not even
    // the empty one.
    logs << Log{41, 1, QString(), 2, "a log without a begin time"};
    return logs;
}

// The text where it begins a word, or anywhere when it begins with no part
// of one; ASCII letter case ignored.
bool holds(const QByteArray &content, const QString &text)
{
    // Bytes that are not UTF-8 become replacement characters, which are neither letters nor
    // digits, so a word right after them still counts as beginning there.
    const QString output = QString::fromUtf8(content);
    // Each place is tried, since the first may lie inside a word and a later one begin it. The
    // text must not be empty, because front() needs a character; matches() sees to that.
    for (qsizetype at = output.indexOf(text, 0, Qt::CaseInsensitive); at >= 0;
         at = output.indexOf(text, at + 1, Qt::CaseInsensitive)) {
        // "sers01" in "users01" follows a letter and does not count, but "-00103" begins with no
        // letter or digit and so counts anywhere.
        if (at == 0 || !text.front().isLetterOrNumber() || !output.at(at - 1).isLetterOrNumber())
            return true;
    }
    return false;
}

// The filter's rules written out in C++: every condition that is set must hold, and one left unset
// lets all logs through.
bool matches(const Log &log, const HistoryFilter &f)
{
    if (log.begintime.isEmpty())
        return false;
    // A log without a verdict has 0 here, so it is not a problem either.
    if (f.problemsOnly && log.verdict != 2 && log.verdict != 4)
        return false;
    if (f.verdict && log.verdict != int(*f.verdict))
        return false;
    if (f.tasklistid && log.tasklistid != *f.tasklistid)
        return false;
    // The first ten characters of the begin time are its day. Both ends of the range belong to it,
    // and an invalid date leaves that end open.
    const QDate day = QDate::fromString(log.begintime.left(10), QStringLiteral("yyyy-MM-dd"));
    if ((f.from.isValid() && day < f.from) || (f.to.isValid() && day > f.to))
        return false;
    return f.text.isEmpty() || holds(log.content, f.text);
}

// What the history must list: the matching logs, newest first.
QList<qint64> expectedRows(const QList<Log> &logs, const HistoryFilter &filter)
{
    QList<Log> kept;
    std::copy_if(logs.cbegin(), logs.cend(), std::back_inserter(kept),
                 [&](const Log &log) { return matches(log, filter); });
    // Of logs that begin in the same millisecond the one with the higher rowid comes first, so log
    // 5 is listed before log 4. The cursor needs such a strict order to go on between the two.
    std::sort(kept.begin(), kept.end(), [](const Log &a, const Log &b) {
        return a.begintime != b.begintime ? a.begintime > b.begintime : a.rowid > b.rowid;
    });
    QList<qint64> rows;
    for (const Log &log : kept)
        rows << log.rowid;
    return rows;
}

// A store filled with the fixture's logs, together with the list of them. Tests change both in
// step: what is added to or deleted from the store has to be done to logs as well, or expectedRows
// no longer describes the store.
class HistoryStore {
public:
    HistoryStore()
    {
        store.open(env.storePath());
        exec(QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'Nightly'), (2, 'Weekly')"));
        // A task is known by its id and tasklist together. There is no task 2 in tasklist 2, so
        // the logs with that pair have no file name.
        exec(QStringLiteral("INSERT INTO task (id, tasklistid, filename) VALUES (1, 1, '/u02/system01.dbf'), "
                            "(2, 1, '/u02/users01.dbf'), (1, 2, '/u03/data01.dbf')"));
        // One transaction for all the logs spares a commit for each.
        store.transaction([this] {
            for (const Log &log : logs)
                add(log);
        });
    }

    // Inserts by SQL instead of storeTaskLog, so that a test can choose the rowid and leave the
    // begin time or the verdict out.
    void add(const Log &log)
    {
        QSqlQuery query = store.prepare(QStringLiteral(
            "INSERT INTO tasklog (rowid, id, taskid, tasklistid, content, begintime, duration, verdict, badpages) "
            "VALUES (?, ?, ?, ?, ?, ?, 61500, ?, 0)"));
        query.addBindValue(log.rowid);
        // The id is ten times the rowid, so code that mixes up the two does not pass by chance.
        query.addBindValue(int(log.rowid) * 10);
        // Odd rowids belong to task 2 and even ones to task 1.
        query.addBindValue(int(log.rowid % 2) + 1);
        query.addBindValue(log.tasklistid);
        query.addBindValue(log.content);
        // An invalid QVariant is bound as NULL. An empty string or a verdict of 0 would be stored
        // as a value instead.
        query.addBindValue(log.begintime.isEmpty() ? QVariant() : QVariant(log.begintime));
        query.addBindValue(log.verdict == 0 ? QVariant() : QVariant(log.verdict));
        Store::exec(query);
    }

    void exec(const QString &sql)
    {
        QSqlQuery query = store.prepare(sql);
        Store::exec(query);
    }

    // Reads the whole history chunk by chunk.
    QList<HistoryRow> readAll(const HistoryFilter &filter, int scanLimit, TextPath path = TextPath::Scan)
    {
        QList<HistoryRow> rows;
        std::optional<HistoryCursor> cursor;
        // The limit turns a cursor that stops moving into a failure instead of an endless loop.
        // The fixture's logs need far fewer chunks, even when read one at a time.
        for (int chunks = 0; chunks < 1000; ++chunks) {
            const HistoryChunk chunk = readHistoryChunk(store, filter, cursor, scanLimit, path);
            // scanLimit bounds the logs looked at, not the rows found. qFatal is used because
            // QVERIFY returns without a value, which does not compile in a function that returns a
            // list.
            if (chunk.scanned > scanLimit || chunk.rows.size() > chunk.scanned)
                qFatal("a chunk looked at more than it may");
            rows << chunk.rows;
            // Only a missing cursor means the end. A chunk may have no rows and still have a next
            // one, when none of the logs it looked at matched.
            if (!chunk.next)
                return rows;
            cursor = chunk.next;
        }
        qFatal("the history never ends");
    }

    // The order of these members matters: the store is destroyed before the environment it lives
    // in, and logs is filled before the constructor's body stores it.
    CoreEnv env;
    Store store;
    QList<Log> logs = fixtureLogs();
};

QList<qint64> rowids(const QList<HistoryRow> &rows)
{
    QList<qint64> ids;
    for (const HistoryRow &row : rows)
        ids << row.rowid;
    return ids;
}

} // namespace

// Lets QTest::addColumn and QFETCH carry a HistoryFilter.
Q_DECLARE_METATYPE(HistoryFilter)

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void filters_data();
    void filters();
    void wordSearchFindsWhatSubstringsFind_data();
    void wordSearchFindsWhatSubstringsFind();
    void wordIndexFollowsStoredAndDeletedLogs();
    void upgradeIndexesTheStoredLogs();
    void interruptedIndexingChangesNothing();
    void rowsNameTheirTasklistAndFile();
    void newerLogs();
};

// Rows hold only the filter. What it must find is worked out by expectedRows, so a new row needs
// no list of rowids.
void TestHistory::filters_data()
{
    QTest::addColumn<HistoryFilter>("filter");
    // Starts from an empty filter, so each row shows just the conditions it sets.
    const auto filter = [](const std::function<void(HistoryFilter &)> &set) {
        HistoryFilter f;
        set(f);
        return f;
    };
    QTest::newRow("everything") << HistoryFilter{};
    QTest::newRow("problems only") << filter([](HistoryFilter &f) { f.problemsOnly = true; });
    QTest::newRow("clean") << filter([](HistoryFilter &f) { f.verdict = Verdict::Kind::Clean; });
    QTest::newRow("incomplete") << filter([](HistoryFilter &f) { f.verdict = Verdict::Kind::Incomplete; });
    QTest::newRow("one tasklist") << filter([](HistoryFilter &f) { f.tasklistid = 2; });
    // This leaves logs 5, 14, 23 and 32, the ones of tasklist 1 with verdict 4.
    QTest::newRow("problems of one tasklist") << filter([](HistoryFilter &f) {
        f.problemsOnly = true;
        f.tasklistid = 1;
    });
    QTest::newRow("error of one tasklist") << filter([](HistoryFilter &f) {
        f.verdict = Verdict::Kind::Error;
        f.tasklistid = 2;
    });
    // Both days count in full, which gives the logs 9 to 24.
    QTest::newRow("two days") << filter([](HistoryFilter &f) {
        f.from = QDate(2026, 3, 2);
        f.to = QDate(2026, 3, 3);
    });
    QTest::newRow("from a day on") << filter([](HistoryFilter &f) { f.from = QDate(2026, 3, 4); });
    QTest::newRow("up to a day") << filter([](HistoryFilter &f) { f.to = QDate(2026, 3, 1); });
    QTest::newRow("text in any letter case") << filter([](HistoryFilter &f) { f.text = QStringLiteral("ora-01578"); });
    // Only log 8 may be found; log 9 has "1000" in its place.
    QTest::newRow("percent is a percent") << filter([](HistoryFilter &f) { f.text = QStringLiteral("100%"); });
    QTest::newRow("underscore is an underscore") << filter([](HistoryFilter &f) { f.text = QStringLiteral("done_x"); });
    QTest::newRow("text nowhere") << filter([](HistoryFilter &f) { f.text = QStringLiteral("DBV-00200"); });
    QTest::newRow("beginning of a word") << filter([](HistoryFilter &f) { f.text = QStringLiteral("users0"); });
    // The text stands only inside "users01", so the expected list is empty.
    QTest::newRow("inside a word") << filter([](HistoryFilter &f) { f.text = QStringLiteral("sers01"); });
    QTest::newRow("text that begins with no word")
        << filter([](HistoryFilter &f) { f.text = QStringLiteral("-00103"); });
    QTest::newRow("text of one tasklist") << filter([](HistoryFilter &f) {
        f.tasklistid = 2;
        f.text = QStringLiteral("DBV-00103");
    });
    // All conditions have to hold together, which leaves the logs 32, 23 and 14; log 5 meets the
    // others but is from the first day.
    QTest::newRow("everything at once") << filter([](HistoryFilter &f) {
        f.problemsOnly = true;
        f.tasklistid = 1;
        f.from = QDate(2026, 3, 2);
        f.text = QStringLiteral("run");
    });
}

void TestHistory::filters()
{
    QFETCH(HistoryFilter, filter);
    HistoryStore h;
    const QList<qint64> expected = expectedRows(h.logs, filter);
    // Both ways of searching must give the same list, since the choice between them is a matter of
    // speed only.
    for (const TextPath path : {TextPath::Scan, TextPath::Words}) {
        // With a limit of 1 the cursor is put to use after every log, also between two that begin
        // at the same time. 500 is more than the store holds and reads it in one chunk; 3 and 7
        // end chunks in the middle of a day.
        for (const int scanLimit : {1, 3, 7, 500}) {
            const QList<qint64> got = rowids(h.readAll(filter, scanLimit, path));
            // Printed apart, because QVERIFY2 shows only its message and not the two lists.
            if (got != expected)
                qWarning() << "got" << got << "expected" << expected;
            QVERIFY2(got == expected,
                     qPrintable(QStringLiteral("chunks of %1, %2")
                                    .arg(scanLimit)
                                    .arg(path == TextPath::Scan ? "reading every log" : "by the word index")));
        }
    }
}

void TestHistory::wordSearchFindsWhatSubstringsFind_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("same"); // whether every place the text stands begins a word
    QTest::newRow("error number") << "DBV-00103" << true;
    QTest::newRow("error in lower case") << "ora-01578" << true;
    QTest::newRow("file name") << "users01" << true;
    QTest::newRow("beginning of a file name") << "users0" << true;
    QTest::newRow("path") << "/u02/oradata/users02.dbf" << true;
    QTest::newRow("words and numbers") << "BLOCKSIZE (8192) differs" << true;
    QTest::newRow("ends with no word") << "(16384)" << true;
    QTest::newRow("several words") << "output of run 1" << true;
    QTest::newRow("found nowhere") << "ORA-99999" << true;
    // With no word in the text there is nothing to look up in an index, yet the search by words
    // must still find these logs.
    QTest::newRow("no word at all") << ": " << true;
    QTest::newRow("mixed case") << "Dbv-00103" << true;
    QTest::newRow("after bytes of another encoding") << "ORA-27041" << true;
    QTest::newRow("letters after digits") << "1e5abc" << true;
    QTest::newRow("beginning of letters after digits") << "1e5a" << true;
    QTest::newRow("backslashes") << "C:\\ORACLE\\DATA" << true;
    QTest::newRow("underscore and dot") << "undo_01.dbf" << true;
    QTest::newRow("dotted numbers") << "v1.2" << true;
    QTest::newRow("beyond ASCII") << "caf\u00e9" << true;
    QTest::newRow("after a zero byte") << "bzz" << true;
    // The searched text has 2054 characters and the stored word 2104, so it is a beginning of that
    // word, but itself too long to be found by an index entry alone.
    QTest::newRow("longer than a word is indexed") << QStringLiteral("blob") + QString(2050, QLatin1Char('7')) << true;
    // In these last two rows the text is there, but only inside words, so a plain substring search
    // finds it and both history paths must not.
    QTest::newRow("inside a file name") << "sers01" << false;
    QTest::newRow("inside an error number") << "RA-01578" << false;
}

void TestHistory::wordSearchFindsWhatSubstringsFind()
{
    QFETCH(QString, text);
    QFETCH(bool, same);
    HistoryStore h;
    HistoryFilter filter;
    filter.text = text;
    QList<qint64> substrings;
    // The empty filter gives the rowids in the history's order and leaves out the log without a
    // begin time, so the substring hits can be compared with the results as they are.
    for (const qint64 rowid : expectedRows(h.logs, HistoryFilter{})) {
        const auto log = std::find_if(h.logs.cbegin(), h.logs.cend(), [&](const Log &l) { return l.rowid == rowid; });
        // Unlike holds(), this takes the text wherever it stands, without asking whether a word
        // begins there.
        if (QString::fromUtf8(log->content).contains(text, Qt::CaseInsensitive))
            substrings << rowid;
    }
    const QList<qint64> byWords = rowids(h.readAll(filter, 7, TextPath::Words));
    // The two paths must agree in every row, including those where both differ from the plain
    // substring search.
    QCOMPARE(rowids(h.readAll(filter, 7, TextPath::Scan)), byWords);
    if (same) {
        QCOMPARE(byWords, substrings);
    } else {
        // Shows that the text does stand in some log; without this, an empty result would prove
        // nothing about where words begin.
        QVERIFY(!substrings.isEmpty());
        QVERIFY(byWords.isEmpty());
    }
}

void TestHistory::wordIndexFollowsStoredAndDeletedLogs()
{
    HistoryStore h;
    HistoryFilter filter;
    filter.text = QStringLiteral("DBV-00103");
    // Compares the index with h.logs as it is at the moment of the call, so each change below is
    // made to the store and to h.logs before it. A failing QVERIFY2 leaves only the lambda, and
    // the argument names the step in the message.
    const auto check = [&](const char *after) {
        QVERIFY2(rowids(h.readAll(filter, 7, TextPath::Words)) == expectedRows(h.logs, filter), after);
    };
    check("stored");

    // Logs 4 and 11 held the text; 5 did not.
    QCOMPARE(deleteTaskLogRows(h.store, {{40, 1, 1}, {110, 2, 1}, {50, 2, 1}}), (QList<bool>{true, true, true}));
    // The keys deleted above are id, task and tasklist. Id 40 is log 4, 110 is log 11 and 50 is
    // log 5, as ids are ten times the rowid.
    h.logs.erase(std::remove_if(h.logs.begin(), h.logs.end(),
                                [](const Log &log) { return log.rowid == 4 || log.rowid == 11 || log.rowid == 5; }),
                 h.logs.end());
    check("deleted");

    QVERIFY(appendTaskLogContent(h.store, {20, 1, 1}, "DBV-00103: added\r\n"));
    // Id 20 is log 2, still at index 1 because the logs erased stood behind it. It did not hold
    // the text before, so it is found only if appending updates the index.
    h.logs[1].content += "DBV-00103: added\r\n";
    h.add(Log{100, 2, QStringLiteral("2026-03-07 08:00:00.000"), 4, "DBV-00103: Specified BLOCKSIZE\r\n"});
    h.logs << Log{100, 2, QStringLiteral("2026-03-07 08:00:00.000"), 4, "DBV-00103: Specified BLOCKSIZE\r\n"};
    check("added to");

    // More words than an index of one log holds: the log is still found.
    QByteArray many = "DBV-00103\r\n";
    // The numbers make all 120000 words different, as repeated ones would add little to an index.
    // The text to find stands in front of them.
    for (int i = 0; i < 120000; ++i)
        many += "block" + QByteArray::number(i) + ' ';
    h.add(Log{102, 1, QStringLiteral("2026-03-07 09:00:00.000"), 2, many});
    h.logs << Log{102, 1, QStringLiteral("2026-03-07 09:00:00.000"), 2, many};
    check("stored a log of many words");

    emptyTaskLogs(h.store);
    h.logs.clear();
    check("emptied");
    // An emptied index must go on taking in new logs. This one is not added to h.logs, so its
    // rowid is compared directly.
    h.add(Log{101, 1, QStringLiteral("2026-03-08 08:00:00.000"), 4, "DBV-00103\r\n"});
    QCOMPARE(rowids(h.readAll(filter, 7, TextPath::Words)), QList<qint64>{101});
}

namespace {
// A store of this version taken back to version 5, with more logs than one
// batch of the word index's upgrade reads.
QString version5Store(const CoreEnv &env)
{
    const QString path = env.storePath();
    // The two branches below store the same 6000 logs in each database's own SQL: log i belongs to
    // task 1 + i % 2, begins at hour i % 24, names the file users(i % 50).dbf and has verdict 2
    // when i is a multiple of 7, otherwise 1. The tests work out their expected rows from these
    // rules, so both branches must change together.
    execRawSql(path, QStringLiteral("INSERT INTO task (id, tasklistid) VALUES (1, 1), (2, 1)"));
    if (env.isPostgres())
        execRawSql(path, QStringLiteral("INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, verdict) "
                                        "SELECT i, 1 + i % 2, 1, convert_to('FILE = /u02/users' || (i % 50) || '.dbf', "
                                        "'UTF8'), '2026-01-01 ' || lpad((i % 24)::text, 2, '0') || ':00:00.000', "
                                        "1 + (i % 7 = 0)::int FROM generate_series(1, 6000) i"));
    else
        execRawSql(path,
                   QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
                                  "INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, verdict) "
                                  "SELECT i, 1 + i % 2, 1, CAST('FILE = /u02/users' || (i % 50) || '.dbf' AS BLOB), "
                                  "printf('2026-01-01 %02d:00:00.000', i % 24), 1 + (i % 7 = 0) FROM n"));
    // Comes after the inserts, so that the logs are already there when the store goes back to
    // version 5 and the upgrade has to index them.
    undoVersion6(path);
    return path;
}
} // namespace

void TestHistory::upgradeIndexesTheStoredLogs()
{
    CoreEnv env;
    const QString path = version5Store(env);
    QList<qint64> done;
    qint64 total = 0;
    Store store;
    // The upgrade reports its other steps through the same function, so only the reports about
    // words are kept.
    store.open(path, SchemaPlan::current(), [&](const QString &what, qint64 d, qint64 t) {
        if (what.contains(QStringLiteral("words"))) {
            done << d;
            total = t;
        }
    });
    QCOMPARE(store.version(), SchemaPlan::current().version);
    // SQLite indexes a batch at a time beside a copy of the file; PostgreSQL
    // in one statement, inside the upgrade's transaction.
    QCOMPARE(total, qint64(6000));
    // One statement can report only its beginning and its end, while batches must report at least
    // once in between. The count may never go back.
    QVERIFY(done.size() >= (env.isPostgres() ? 2 : 3) && std::is_sorted(done.cbegin(), done.cend()));
    QCOMPARE(done.first(), qint64(0));
    QCOMPARE(done.last(), total);
    if (!env.isPostgres())
        QVERIFY(QFile::exists(path + QStringLiteral(".v5.bak")));

    // Found through the index as by reading every log; the latest runs too.
    HistoryFilter filter;
    // The numbers in the file names run from 0 to 49, so "users7" begins only users7.dbf, in the
    // 120 logs where i % 50 is 7.
    filter.text = QStringLiteral("users7");
    QList<qint64> expected;
    for (qint64 i = 6000; i >= 1; --i) {
        if (i % 50 == 7)
            expected << i;
    }
    // The list is built with the highest i first, and the stable sort by hour keeps that order
    // within an hour. This is the history's own order: latest begin time, then highest rowid.
    std::stable_sort(expected.begin(), expected.end(), [](qint64 a, qint64 b) { return a % 24 > b % 24; });
    // Checks that the path is chosen by itself after the upgrade; below, each path is then forced
    // in turn.
    QCOMPARE(textPathFor(store, filter), TextPath::Words);
    for (const TextPath path : {TextPath::Words, TextPath::Scan}) {
        QList<qint64> got;
        std::optional<HistoryCursor> cursor;
        do {
            const HistoryChunk chunk = readHistoryChunk(store, filter, cursor, 500, path);
            got << rowids(chunk.rows);
            cursor = chunk.next;
        } while (cursor);
        QCOMPARE(got, expected);
    }
    // The last run is the one that began latest, not the one stored last: log 6000 begins at hour
    // 0. Even logs belong to task 1 and reach hour 22 at most, odd ones to task 2 and reach hour
    // 23. 5998 is no multiple of 7, but 5999 is 7 * 857, hence the verdicts Clean and Corrupt.
    const QHash<int, LastRun> runs = loadLastRuns(store, 1);
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs.value(1).begintime, QStringLiteral("2026-01-01 22:00:00.000")); // log 5998
    QCOMPARE(runs.value(1).verdict->kind(), Verdict::Kind::Clean);
    QCOMPARE(runs.value(2).begintime, QStringLiteral("2026-01-01 23:00:00.000")); // log 5999
    QCOMPARE(runs.value(2).verdict->kind(), Verdict::Kind::Corrupt);
}

void TestHistory::interruptedIndexingChangesNothing()
{
    CoreEnv env;
    const QString path = version5Store(env);
    // With SQLite the store is a file whose bytes can be compared. On PostgreSQL the version, the
    // table and the index are looked up instead.
    const QByteArray before = env.isPostgres() ? QByteArray() : fileDigest(path);
    Store store;
    // The program is stopped half-way through the words of the logs (on
    // PostgreSQL, once they are indexed).
    const auto stop = [](const QString &what, qint64 done, qint64) {
        // The first report comes with 0 done, before any log is indexed. Throwing there would stop
        // the upgrade too early to leave anything half done.
        if (what.contains(QStringLiteral("words")) && done > 0)
            throw StoreError(QStringLiteral("stopped"));
    };
    // The exception from the progress function has to come out of open() unchanged, and the store
    // must be closed after it.
    QVERIFY_THROWS_EXCEPTION(StoreError, store.open(path, SchemaPlan::current(), stop));
    QVERIFY(!store.isOpen());
    if (env.isPostgres()) {
        // The upgrade runs in one transaction here, so its new table and index must be gone
        // together with the new version number.
        QCOMPARE(rawValue(path, QStringLiteral("SELECT version FROM kestrix_schema")).toInt(), 5);
        QCOMPARE(
            rawValue(path, QStringLiteral("SELECT count(*) FROM pg_tables WHERE tablename = 'tasklastrun'")).toInt(),
            0);
        QCOMPARE(
            rawValue(path, QStringLiteral("SELECT count(*) FROM pg_indexes WHERE indexname = 'itasklogwords'")).toInt(),
            0);
    } else {
        QCOMPARE(fileDigest(path), before);
        QCOMPARE(rawValue(path, QStringLiteral("PRAGMA user_version")).toInt(), 5);
    }

    // The same Store object opens again after the failure, and the upgrade starts over and
    // completes.
    store.open(path);
    QCOMPARE(store.version(), SchemaPlan::current().version);
    HistoryFilter filter;
    filter.text = QStringLiteral("users49.dbf");
    // i % 50 is 49 in 6000 / 50 = 120 logs. The limit of 10000 exceeds all the logs, so a single
    // chunk returns every match.
    QCOMPARE(readHistoryChunk(store, filter, std::nullopt, 10000, TextPath::Words).rows.size(), 120);
}

void TestHistory::rowsNameTheirTasklistAndFile()
{
    HistoryStore h;
    // Only the tasklist's own row is deleted; its tasks and logs stay and must still be listed.
    h.exec(QStringLiteral("DELETE FROM tasklist WHERE id = 2"));
    const QList<HistoryRow> rows = h.readAll(HistoryFilter{}, 100);
    // The rowid must be in the list, since the result of find_if is used unchecked. Log 41 has no
    // begin time and so cannot be asked for.
    const auto byRowid = [&rows](qint64 rowid) {
        return *std::find_if(rows.cbegin(), rows.cend(), [rowid](const HistoryRow &r) { return r.rowid == rowid; });
    };
    const HistoryRow first = byRowid(1); // task 2 of tasklist 1
    QCOMPARE(first.tasklist, QStringLiteral("Nightly"));
    QCOMPARE(first.filename, QStringLiteral("/u02/users01.dbf"));
    QCOMPARE(first.duration, qint64(61500));
    QCOMPARE(first.key.id, 10);
    QCOMPARE(first.begintime, QStringLiteral("2026-03-01 08:15:00.000"));
    QCOMPARE(byRowid(3).verdict->kind(), Verdict::Kind::Corrupt);
    // Log 9 was stored with NULL as its verdict, which is read back as no verdict and not as one
    // of the kinds.
    QVERIFY(!byRowid(9).verdict);
    const HistoryRow gone = byRowid(6); // task 1 of tasklist 2, whose tasklist is gone
    // isNull tells a tasklist that is gone from one whose name is empty; comparing with QString()
    // would accept both.
    QVERIFY(gone.tasklist.isNull());
    QCOMPARE(gone.filename, QStringLiteral("/u03/data01.dbf"));
    QVERIFY(byRowid(3).filename.isNull()); // task 2 of tasklist 2 never existed
}

void TestHistory::newerLogs()
{
    HistoryStore h;
    // The newest log of the fixture is log 40, at 15:15 on the fifth day.
    const HistoryRow top = h.readAll(HistoryFilter{}, 100).first();
    // The begin time and the rowid together mark a place in the history, so a log that began in
    // the same millisecond can still be told to be newer or older.
    const HistoryCursor place{top.begintime, top.rowid};
    const std::optional<QList<HistoryRow>> none = readHistoryNewerThan(h.store, HistoryFilter{}, place, 5);
    // An empty list means that nothing is newer. That differs from no list at all, which is
    // returned when more logs are newer than the limit allows.
    QVERIFY(none && none->isEmpty());

    // Three logs an hour apart on the day after the fixture's last. Only the middle one, 101, has
    // verdict 2 and so counts as a problem.
    for (const int i : {0, 1, 2})
        h.add(Log{100 + i, 1, QStringLiteral("2026-03-06 0%1:00:00.000").arg(i), i == 1 ? 2 : 1, "new"});
    HistoryFilter problems;
    problems.problemsOnly = true;
    const std::optional<QList<HistoryRow>> all = readHistoryNewerThan(h.store, HistoryFilter{}, place, 5);
    QVERIFY(all);
    // Newest first, like the history itself, so the rows can be put in front of those already
    // shown.
    QCOMPARE(rowids(*all), (QList<qint64>{102, 101, 100}));
    QCOMPARE(rowids(*readHistoryNewerThan(h.store, problems, place, 5)), QList<qint64>{101});
    // Too many to add: the history is read anew instead.
    QVERIFY(!readHistoryNewerThan(h.store, HistoryFilter{}, place, 2));
}

QTEST_GUILESS_MAIN(TestHistory)
#include "test_history.moc"
