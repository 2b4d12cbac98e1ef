#include "core/store/textindex.h"

#include "core/store/store.h"
#include "core/store/textsearch.h"

#include <QSqlQuery>

#include <limits>

namespace {

// detail=none keeps only which logs hold a word, not where: a search needs no
// more, since foundIn() decides for each log, and the index stays a tenth of
// the size of the logs. The ascii tokenizer reads words exactly as
// TextSearch does.
const QString CreateIndex = QStringLiteral(
    "CREATE VIRTUAL TABLE tasklogtext USING fts5(content, content='tasklog', detail=none, tokenize='ascii')");
// An index over another table's column is told what to remove: exactly the
// text it was given.
const QString CreateInsertTrigger =
    QStringLiteral("CREATE TRIGGER tasklogtext_insert AFTER INSERT ON tasklog BEGIN "
                   "INSERT INTO tasklogtext (rowid, content) VALUES (new.rowid, new.content); END");
const QString CreateDeleteTrigger = QStringLiteral(
    "CREATE TRIGGER tasklogtext_delete AFTER DELETE ON tasklog BEGIN "
    "INSERT INTO tasklogtext (tasklogtext, rowid, content) VALUES ('delete', old.rowid, old.content); END");
const QString CreateUpdateTrigger =
    QStringLiteral("CREATE TRIGGER tasklogtext_update AFTER UPDATE OF content ON tasklog BEGIN "
                   "INSERT INTO tasklogtext (tasklogtext, rowid, content) VALUES ('delete', old.rowid, old.content); "
                   "INSERT INTO tasklogtext (rowid, content) VALUES (new.rowid, new.content); END");

// A prefix is looked up by merging the lists of every word it begins, all
// of them: one or two characters begin too many.
constexpr int ShortestPrefix = 3;

void run(const Store &store, const QString &sql)
{
    QSqlQuery query = store.prepare(sql);
    Store::exec(query);
}

QByteArray quoted(const QByteArray &word)
{
    // Words hold letters, digits and bytes beyond ASCII only: nothing to escape.
    return '"' + word + '"';
}

// The index's query: the whole words, which it reads as it goes, or when the
// text has none, its one word as a prefix, whose lists it merges first.
QString matchExpression(const TextSearch &text)
{
    const TextSearch::Words &words = text.words();
    QByteArrayList terms;
    for (const QByteArray &word : words.whole)
        terms << quoted(word);
    if (terms.isEmpty() && words.prefix.size() >= ShortestPrefix)
        terms << quoted(words.prefix) + '*';
    return QString::fromUtf8(terms.join(" AND "));
}

} // namespace

bool wordIndexNarrows(const Store &store, const TextSearch &text)
{
    return !store.isPostgres() && !matchExpression(text).isEmpty();
}

qint64 countWordMatches(const Store &store, const TextSearch &text, qint64 limit)
{
    QSqlQuery query = store.prepare(
        QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM tasklogtext WHERE tasklogtext MATCH ? LIMIT ?)"));
    query.addBindValue(matchExpression(text));
    query.addBindValue(limit);
    Store::exec(query);
    return query.next() ? query.value(0).toLongLong() : 0;
}

WordMatches wordMatches(const TextSearch &text)
{
    return {QStringLiteral("SELECT rowid FROM tasklogtext WHERE tasklogtext MATCH ?"), matchExpression(text)};
}

void emptyWordIndex(const Store &store, const std::function<void()> &deleteEveryLog)
{
    if (store.isPostgres()) {
        store.transaction(deleteEveryLog);
        return;
    }
    store.transaction([&] {
        run(store, QStringLiteral("DROP TRIGGER tasklogtext_delete"));
        deleteEveryLog();
        run(store, QStringLiteral("INSERT INTO tasklogtext (tasklogtext) VALUES ('delete-all')"));
        run(store, CreateDeleteTrigger);
    });
}

void addTaskLogWordIndex(const Store &store)
{
    if (store.isPostgres())
        return;
    run(store, CreateIndex);
    qint64 total = 0;
    {
        QSqlQuery count = store.prepare(QStringLiteral("SELECT count(*) FROM tasklog"));
        Store::exec(count);
        if (count.next())
            total = count.value(0).toLongLong();
    }
    // A batch at a time, so that the splash can say how far it has come.
    constexpr int Batch = 5000;
    QSqlQuery batch = store.prepare(QStringLiteral(
        "SELECT max(rowid), count(*) FROM (SELECT rowid FROM tasklog WHERE rowid > ? ORDER BY rowid LIMIT ?)"));
    QSqlQuery fill = store.prepare(QStringLiteral(
        "INSERT INTO tasklogtext (rowid, content) SELECT rowid, content FROM tasklog WHERE rowid > ? AND rowid <= ?"));
    const QString what = QStringLiteral("Indexing the words of the logs");
    qint64 done = 0;
    qint64 after = std::numeric_limits<qint64>::min();
    store.upgradeProgress(what, done, total);
    for (;;) {
        batch.bindValue(0, after);
        batch.bindValue(1, Batch);
        Store::exec(batch);
        if (!batch.next() || batch.value(1).toLongLong() == 0)
            break;
        const qint64 upto = batch.value(0).toLongLong();
        done += batch.value(1).toLongLong();
        batch.finish();
        fill.bindValue(0, after);
        fill.bindValue(1, upto);
        Store::exec(fill);
        after = upto;
        store.upgradeProgress(what, done, total);
    }
    run(store, CreateInsertTrigger);
    run(store, CreateDeleteTrigger);
    run(store, CreateUpdateTrigger);
}
