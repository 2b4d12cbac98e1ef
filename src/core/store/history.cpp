#include "core/store/history.h"

#include "core/store/store.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

// The conditions of a query with the values bound to them, in order.
struct Conditions {
    QStringList terms;
    QVariantList values;

    void add(const QString &term, const QVariantList &bound = {})
    {
        terms << term;
        values << bound;
    }
    QString joined(const QString &none) const
    {
        return terms.isEmpty() ? none : QLatin1Char('(') + terms.join(QStringLiteral(") AND (")) + QLatin1Char(')');
    }
};

QString dayStart(const QDate &day)
{
    // Stored times sort as text: a bare date sorts before every time of its day.
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

QString likePattern(const QString &text)
{
    QString escaped;
    for (const QChar c : text) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

enum class Driver { Time, Problems, Verdict, Tasklist };

Driver driverOf(const HistoryFilter &filter)
{
    if (filter.problemsOnly)
        return Driver::Problems;
    if (filter.verdict)
        return Driver::Verdict;
    return filter.tasklistid ? Driver::Tasklist : Driver::Time;
}

// Each driver walks one index in history order; naming it keeps the walk
// bounded whatever the planner thinks of the data.
const char *indexOf(Driver driver)
{
    switch (driver) {
    case Driver::Problems:
        return "itasklogproblem";
    case Driver::Verdict:
        return "itasklogverdict";
    case Driver::Tasklist:
        return "itasklogtasklist";
    case Driver::Time:
        break;
    }
    return "ibegintime";
}

// The part of the filter the index answers: its driver's condition and the
// dates. Column names are those of tasklog.
Conditions indexedConditions(const HistoryFilter &filter, Driver driver, const QString &prefix)
{
    Conditions c;
    switch (driver) {
    case Driver::Problems:
        // Exactly the condition of the partial index, or it cannot be used.
        c.add(prefix + QStringLiteral("verdict IN (2, 4)"));
        break;
    case Driver::Verdict:
        c.add(prefix + QStringLiteral("verdict = ?"), {int(*filter.verdict)});
        break;
    case Driver::Tasklist:
        c.add(prefix + QStringLiteral("tasklistid = ?"), {*filter.tasklistid});
        break;
    case Driver::Time:
        break;
    }
    // A log without a begin time has no place in time order.
    c.add(prefix + QStringLiteral("begintime IS NOT NULL"));
    if (filter.from.isValid())
        c.add(prefix + QStringLiteral("begintime >= ?"), {dayStart(filter.from)});
    if (filter.to.isValid())
        c.add(prefix + QStringLiteral("begintime < ?"), {dayStart(filter.to.addDays(1))});
    return c;
}

// The bytes of text as PostgreSQL's encode(..., 'escape') writes them: a
// byte with the high bit set as \nnn, a backslash doubled. The content read
// the same way is plain ASCII, which ILIKE folds as SQLite's LIKE does.
QString escapedBytes(const QString &text)
{
    QString escaped;
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\')
            escaped += QStringLiteral("\\\\");
        else if (byte >= 0x80 || byte == 0)
            escaped += QLatin1Char('\\') + QStringLiteral("%1").arg(byte, 3, 8, QLatin1Char('0'));
        else
            escaped += QLatin1Char(c);
    }
    return escaped;
}

// The rest of the filter, tried on each log the index gives.
Conditions otherConditions(const HistoryFilter &filter, Driver driver, StoreBackend backend)
{
    Conditions c;
    if (filter.tasklistid && driver != Driver::Tasklist)
        c.add(QStringLiteral("l.tasklistid = ?"), {*filter.tasklistid});
    if (!filter.text.isEmpty()) {
        // LIKE never matches a blob; cast, the bytes are read as text.
        if (backend == StoreBackend::Sqlite)
            c.add(QStringLiteral("CAST(l.content AS TEXT) LIKE ? ESCAPE '\\'"), {likePattern(filter.text)});
        else
            c.add(QStringLiteral("encode(l.content, 'escape') ILIKE ? ESCAPE '\\'"),
                  {likePattern(escapedBytes(filter.text))});
    }
    return c;
}

const QString RowColumns = QStringLiteral(
    "l.rowid, l.begintime, l.id, l.taskid, l.tasklistid, l.duration, l.verdict, l.badpages, l.verdictdetail, "
    "tl.name, t.filename");
const QString Names = QStringLiteral("LEFT JOIN tasklist tl ON tl.id = l.tasklistid "
                                     "LEFT JOIN task t ON t.id = l.taskid AND t.tasklistid = l.tasklistid");

HistoryRow readRow(const QSqlQuery &query)
{
    HistoryRow row;
    row.rowid = query.value(0).toLongLong();
    row.begintime = query.value(1).toString();
    row.key = TaskLogKey{query.value(2).toInt(), query.value(3).toInt(), query.value(4).toInt()};
    row.duration = query.value(5).toLongLong();
    row.verdict = storedVerdict(query.value(6), query.value(7), query.value(8));
    const QVariant tasklist = query.value(9);
    const QVariant filename = query.value(10);
    row.tasklist = tasklist.isNull() ? QString() : tasklist.toString();
    row.filename = filename.isNull() ? QString() : filename.toString();
    return row;
}

void bindAll(QSqlQuery &query, const QVariantList &values)
{
    for (const QVariant &value : values)
        query.addBindValue(value);
}

} // namespace

bool HistoryFilter::indexAnswersAll() const
{
    return otherConditions(*this, driverOf(*this), StoreBackend::Sqlite).terms.isEmpty();
}

bool HistoryFilter::operator==(const HistoryFilter &other) const
{
    return problemsOnly == other.problemsOnly && verdict == other.verdict && tasklistid == other.tasklistid
        && from == other.from && to == other.to && text == other.text;
}

HistoryChunk readHistoryChunk(const Store &store, const HistoryFilter &filter,
                              const std::optional<HistoryCursor> &after, int scanLimit)
{
    const Driver driver = driverOf(filter);
    const Conditions others = otherConditions(filter, driver, store.backend());
    // Without more to try, every log the index gives is a row: the index is
    // walked with the names joined, up to the limit. Otherwise the rest of
    // the filter is tried on a bounded number of logs.
    const bool direct = others.terms.isEmpty();
    const QString p = direct ? QStringLiteral("l.") : QString();
    Conditions indexed = indexedConditions(filter, driver, p);
    if (after)
        indexed.add(QStringLiteral("%1begintime <= ? AND (%1begintime < ? OR %1rowid < ?)").arg(p),
                    {after->begintime, after->begintime, after->rowid});

    QString sql;
    if (direct) {
        sql = QStringLiteral("SELECT ") + RowColumns + QStringLiteral(", 1 FROM tasklog l")
            + store.indexedBy(indexOf(driver)) + QLatin1Char(' ') + Names + QStringLiteral(" WHERE ") + indexed.joined(QString())
            + QStringLiteral(" ORDER BY l.begintime DESC, l.rowid DESC LIMIT ?");
    } else {
        sql = QStringLiteral("SELECT ") + RowColumns + QStringLiteral(", ") + others.joined(QString())
            + QStringLiteral(" FROM (SELECT rowid AS r FROM tasklog") + store.indexedBy(indexOf(driver))
            + QStringLiteral(" WHERE ") + indexed.joined(QString())
            + QStringLiteral(" ORDER BY begintime DESC, rowid DESC LIMIT ?) c JOIN tasklog l ON l.rowid = c.r ")
            + Names + QStringLiteral(" ORDER BY l.begintime DESC, l.rowid DESC");
    }
    QSqlQuery query = store.prepare(sql);
    bindAll(query, others.values);
    bindAll(query, indexed.values);
    query.addBindValue(scanLimit);
    Store::exec(query);

    HistoryChunk chunk;
    HistoryCursor last;
    while (query.next()) {
        ++chunk.scanned;
        last = HistoryCursor{query.value(1).toString(), query.value(0).toLongLong()};
        if (query.value(11).toInt() != 0)
            chunk.rows << readRow(query);
    }
    if (chunk.scanned >= scanLimit)
        chunk.next = last;
    return chunk;
}

std::optional<QList<HistoryRow>> readHistoryNewerThan(const Store &store, const HistoryFilter &filter,
                                                      const HistoryCursor &place, int limit)
{
    const Driver driver = driverOf(filter);
    Conditions all = indexedConditions(filter, driver, QStringLiteral("l."));
    const Conditions others = otherConditions(filter, driver, store.backend());
    all.terms << others.terms;
    all.values << others.values;
    all.add(QStringLiteral("l.begintime >= ? AND (l.begintime > ? OR l.rowid > ?)"),
            {place.begintime, place.begintime, place.rowid});

    // Oldest first, so that the limit counts from the place.
    QSqlQuery query = store.prepare(QStringLiteral("SELECT ") + RowColumns + QStringLiteral(" FROM tasklog l ")
                                    + Names + QStringLiteral(" WHERE ") + all.joined(QStringLiteral("1"))
                                    + QStringLiteral(" ORDER BY l.begintime, l.rowid LIMIT ?"));
    bindAll(query, all.values);
    query.addBindValue(limit + 1);
    Store::exec(query);
    QList<HistoryRow> rows;
    while (query.next())
        rows.prepend(readRow(query));
    if (rows.size() > limit)
        return std::nullopt;
    return rows;
}
