// The run history read a chunk at a time: every filter against a store of
// known logs, whatever the chunk size, and the logs stored since.
#include "core/store/history.h"
#include "core/store/store.h"
#include "support/core/coreenv.h"

#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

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
    const int verdicts[] = {1, 1, 2, 1, 4, 3, 5, 1, 0};
    QList<Log> logs;
    for (int i = 0; i < 40; ++i) {
        const int slot = i % 8 == 4 ? 3 : i % 8;
        Log log;
        log.rowid = i + 1;
        log.tasklistid = i % 3 == 2 ? 2 : 1;
        log.begintime = QStringLiteral("2026-03-0%1 %2:15:00.000").arg(1 + i / 8).arg(8 + slot, 2, 10, QLatin1Char('0'));
        log.verdict = verdicts[i % 9];
        log.content = "output of run " + QByteArray::number(i) + "\r\n";
        if (i % 5 == 0)
            log.content += "ORA-01578: ORACLE data block corrupted (file # 4, block # 17)\r\n";
        if (i == 7)
            log.content += "100% done_x\r\n";
        if (i == 8)
            log.content += "1000 donexx\r\n";
        logs << log;
    }
    logs << Log{41, 1, QString(), 2, "a log without a begin time"};
    return logs;
}

bool matches(const Log &log, const HistoryFilter &f)
{
    if (log.begintime.isEmpty())
        return false;
    if (f.problemsOnly && log.verdict != 2 && log.verdict != 4)
        return false;
    if (f.verdict && log.verdict != int(*f.verdict))
        return false;
    if (f.tasklistid && log.tasklistid != *f.tasklistid)
        return false;
    const QDate day = QDate::fromString(log.begintime.left(10), QStringLiteral("yyyy-MM-dd"));
    if ((f.from.isValid() && day < f.from) || (f.to.isValid() && day > f.to))
        return false;
    return f.text.isEmpty() || QString::fromUtf8(log.content).contains(f.text, Qt::CaseInsensitive);
}

// What the history must list: the matching logs, newest first.
QList<qint64> expectedRows(const QList<Log> &logs, const HistoryFilter &filter)
{
    QList<Log> kept;
    std::copy_if(logs.cbegin(), logs.cend(), std::back_inserter(kept),
                 [&](const Log &log) { return matches(log, filter); });
    std::sort(kept.begin(), kept.end(), [](const Log &a, const Log &b) {
        return a.begintime != b.begintime ? a.begintime > b.begintime : a.rowid > b.rowid;
    });
    QList<qint64> rows;
    for (const Log &log : kept)
        rows << log.rowid;
    return rows;
}

class HistoryStore {
public:
    HistoryStore()
    {
        store.open(env.storePath());
        exec(QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'Nightly'), (2, 'Weekly')"));
        exec(QStringLiteral("INSERT INTO task (id, tasklistid, filename) VALUES (1, 1, '/u02/system01.dbf'), "
                            "(2, 1, '/u02/users01.dbf'), (1, 2, '/u03/data01.dbf')"));
        store.transaction([this] {
            for (const Log &log : logs)
                add(log);
        });
    }

    void add(const Log &log)
    {
        QSqlQuery query = store.prepare(QStringLiteral(
            "INSERT INTO tasklog (rowid, id, taskid, tasklistid, content, begintime, duration, verdict, badpages) "
            "VALUES (?, ?, ?, ?, ?, ?, 61500, ?, 0)"));
        query.addBindValue(log.rowid);
        query.addBindValue(int(log.rowid) * 10);
        query.addBindValue(int(log.rowid % 2) + 1);
        query.addBindValue(log.tasklistid);
        query.addBindValue(log.content);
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
    QList<HistoryRow> readAll(const HistoryFilter &filter, int scanLimit)
    {
        QList<HistoryRow> rows;
        std::optional<HistoryCursor> cursor;
        for (int chunks = 0; chunks < 1000; ++chunks) {
            const HistoryChunk chunk = readHistoryChunk(store, filter, cursor, scanLimit);
            if (chunk.scanned > scanLimit || chunk.rows.size() > chunk.scanned)
                qFatal("a chunk looked at more than it may");
            rows << chunk.rows;
            if (!chunk.next)
                return rows;
            cursor = chunk.next;
        }
        qFatal("the history never ends");
    }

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

Q_DECLARE_METATYPE(HistoryFilter)

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void filters_data();
    void filters();
    void rowsNameTheirTasklistAndFile();
    void newerLogs();
};

void TestHistory::filters_data()
{
    QTest::addColumn<HistoryFilter>("filter");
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
    QTest::newRow("problems of one tasklist") << filter([](HistoryFilter &f) {
        f.problemsOnly = true;
        f.tasklistid = 1;
    });
    QTest::newRow("error of one tasklist") << filter([](HistoryFilter &f) {
        f.verdict = Verdict::Kind::Error;
        f.tasklistid = 2;
    });
    QTest::newRow("two days") << filter([](HistoryFilter &f) {
        f.from = QDate(2026, 3, 2);
        f.to = QDate(2026, 3, 3);
    });
    QTest::newRow("from a day on") << filter([](HistoryFilter &f) { f.from = QDate(2026, 3, 4); });
    QTest::newRow("up to a day") << filter([](HistoryFilter &f) { f.to = QDate(2026, 3, 1); });
    QTest::newRow("text in any letter case") << filter([](HistoryFilter &f) { f.text = QStringLiteral("ora-01578"); });
    QTest::newRow("percent is a percent") << filter([](HistoryFilter &f) { f.text = QStringLiteral("0%"); });
    QTest::newRow("underscore is an underscore") << filter([](HistoryFilter &f) { f.text = QStringLiteral("e_x"); });
    QTest::newRow("text nowhere") << filter([](HistoryFilter &f) { f.text = QStringLiteral("DBV-00103"); });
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
    for (const int scanLimit : {1, 3, 7, 500}) {
        const QList<qint64> got = rowids(h.readAll(filter, scanLimit));
        if (got != expected)
            qWarning() << "got" << got << "expected" << expected;
        QVERIFY2(got == expected, qPrintable(QStringLiteral("chunks of %1").arg(scanLimit)));
    }
}

void TestHistory::rowsNameTheirTasklistAndFile()
{
    HistoryStore h;
    h.exec(QStringLiteral("DELETE FROM tasklist WHERE id = 2"));
    const QList<HistoryRow> rows = h.readAll(HistoryFilter{}, 100);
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
    QVERIFY(!byRowid(9).verdict);
    const HistoryRow gone = byRowid(6); // task 1 of tasklist 2, whose tasklist is gone
    QVERIFY(gone.tasklist.isNull());
    QCOMPARE(gone.filename, QStringLiteral("/u03/data01.dbf"));
    QVERIFY(byRowid(3).filename.isNull()); // task 2 of tasklist 2 never existed
}

void TestHistory::newerLogs()
{
    HistoryStore h;
    const HistoryRow top = h.readAll(HistoryFilter{}, 100).first();
    const HistoryCursor place{top.begintime, top.rowid};
    const std::optional<QList<HistoryRow>> none = readHistoryNewerThan(h.store, HistoryFilter{}, place, 5);
    QVERIFY(none && none->isEmpty());

    for (const int i : {0, 1, 2})
        h.add(Log{100 + i, 1, QStringLiteral("2026-03-06 0%1:00:00.000").arg(i), i == 1 ? 2 : 1, "new"});
    HistoryFilter problems;
    problems.problemsOnly = true;
    const std::optional<QList<HistoryRow>> all = readHistoryNewerThan(h.store, HistoryFilter{}, place, 5);
    QVERIFY(all);
    QCOMPARE(rowids(*all), (QList<qint64>{102, 101, 100}));
    QCOMPARE(rowids(*readHistoryNewerThan(h.store, problems, place, 5)), QList<qint64>{101});
    // Too many to add: the history is read anew instead.
    QVERIFY(!readHistoryNewerThan(h.store, HistoryFilter{}, place, 2));
}

QTEST_GUILESS_MAIN(TestHistory)
#include "test_history.moc"
