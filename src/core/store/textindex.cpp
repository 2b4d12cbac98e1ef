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

// On PostgreSQL, an index over an expression of tasklog.content: the words
// as the ascii tokenizer reads them. The default text search parser reads
// words its own way ("1e5abc" is two, a path is one), so the words are split
// here and given to array_to_tsvector as they are. The bytes are first
// written in ASCII (encode's escape form writes a byte beyond ASCII as \nnn
// and a backslash doubled), so that any bytes, GBK output too, index: a
// backslash and a zero byte part words, and a byte beyond ASCII becomes xnnn,
// part of its word. A tsvector holds words of at most 2047 bytes and 1 MB of
// them, and array_to_tsvector does not check: a word is cut to its first
// LongestWord characters, and a log with more than 1 MB of words gets the one
// word "-", which every query of the index also asks for, so that it is read.
// A short log, most of them, can hold neither and is split alone.
const QString CreateWordsFunction = QStringLiteral(R"(CREATE FUNCTION tasklog_words(content bytea) RETURNS tsvector
    LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
DECLARE
    t text := lower(replace(replace(replace(encode(content, 'escape'), '\\', ' '), '\000', ' '), '\', 'x') COLLATE "C");
BEGIN
    IF octet_length(t) <= 2000 THEN
        RETURN array_to_tsvector(array_remove(regexp_split_to_array(t, '[^a-z0-9]+'), ''));
    END IF;
    RETURN (SELECT CASE WHEN coalesce(sum(octet_length(w)), 0) <= 1000000
                   THEN array_to_tsvector(coalesce(array_agg(w), '{}')) ELSE '-'::tsvector END
            FROM (SELECT DISTINCT left(w, 2000) AS w
                  FROM unnest(regexp_split_to_array(t, '[^a-z0-9]+')) w WHERE w <> '') words);
END $$)");
const QString CreateWordsIndex =
    QStringLiteral("CREATE INDEX itasklogwords ON tasklog USING gin (tasklog_words(content))");
constexpr int LongestWord = 2000;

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

// A word as tasklog_words() writes it: a byte beyond ASCII as xnnn, cut to
// LongestWord characters, and then looked up as a prefix.
QByteArray postgresTerm(const QByteArray &word, bool prefix)
{
    QByteArray term;
    for (const char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80)
            term += 'x' + QByteArray::number(byte, 8);
        else
            term += c;
    }
    if (term.size() > LongestWord) {
        term.truncate(LongestWord);
        prefix = true;
    }
    return '\'' + term + (prefix ? "':*" : "'");
}

// The index's query: the whole words, which it reads as it goes, or when the
// text has none, its one word as a prefix, whose lists it merges first.
// Empty when the index cannot narrow the search.
QString matchExpression(const TextSearch &text, bool postgres)
{
    const TextSearch::Words &words = text.words();
    QByteArrayList terms;
    for (const QByteArray &word : words.whole)
        terms << (postgres ? postgresTerm(word, false) : quoted(word));
    if (terms.isEmpty() && words.prefix.size() >= ShortestPrefix)
        terms << (postgres ? postgresTerm(words.prefix, true) : quoted(words.prefix) + '*');
    if (terms.isEmpty())
        return {};
    if (postgres)
        return QStringLiteral("(%1) | '-'").arg(QString::fromUtf8(terms.join(" & ")));
    return QString::fromUtf8(terms.join(" AND "));
}

QString matchExpression(const Store &store, const TextSearch &text)
{
    return matchExpression(text, store.isPostgres());
}

} // namespace

bool wordIndexNarrows(const Store &store, const TextSearch &text)
{
    return !matchExpression(store, text).isEmpty();
}

qint64 countWordMatches(const Store &store, const TextSearch &text, qint64 limit)
{
    QSqlQuery query = store.prepare(QStringLiteral("SELECT count(*) FROM (") + wordMatches(store, text).sql
                                    + QStringLiteral(" LIMIT ?) m"));
    query.addBindValue(matchExpression(store, text));
    query.addBindValue(limit);
    Store::exec(query);
    return query.next() ? query.value(0).toLongLong() : 0;
}

WordMatches wordMatches(const Store &store, const TextSearch &text)
{
    // Materialized, so that the planner reads the GIN index first: left to
    // itself, it walks the time index for the first rows and splits the
    // words of every log it passes, which for a rare text is all of them.
    if (store.isPostgres())
        return {QStringLiteral("WITH w AS MATERIALIZED (SELECT rowid, begintime, verdict, tasklistid FROM tasklog "
                               "WHERE tasklog_words(content) @@ CAST(? AS tsquery)) SELECT * FROM w"),
                matchExpression(store, text)};
    return {QStringLiteral("SELECT rowid FROM tasklogtext WHERE tasklogtext MATCH ?"), matchExpression(store, text)};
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

void addLogTextSearchIndex(const Store &store)
{
    if (!store.isPostgres())
        return;
    // One statement indexes every log: the progress can only tell its start and end.
    QSqlQuery count = store.prepare(QStringLiteral("SELECT count(*) FROM tasklog"));
    Store::exec(count);
    const qint64 total = count.next() ? count.value(0).toLongLong() : 0;
    count.finish();
    const QString what = QStringLiteral("Indexing the words of the logs");
    store.upgradeProgress(what, 0, total);
    store.execute(CreateWordsFunction);
    store.execute(CreateWordsIndex);
    store.upgradeProgress(what, total, total);
}
