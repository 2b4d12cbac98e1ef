#include "core/store/history.h"

#include "core/store/badblocks.h"
#include "core/store/store.h"
#include "core/store/textindex.h"
#include "core/store/textsearch.h"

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
    case Driver::Problems: return "itasklogproblem";
    case Driver::Verdict: return "itasklogverdict";
    case Driver::Tasklist: return "itasklogtasklist";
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

// The rest of the filter but the text, tried on each log the index gives.
Conditions otherConditions(const HistoryFilter &filter, Driver driver)
{
    Conditions c;
    if (filter.tasklistid && driver != Driver::Tasklist)
        c.add(QStringLiteral("l.tasklistid = ?"), {*filter.tasklistid});
    if (filter.host)
        c.add(QStringLiteral("coalesce(tl.host, '') = coalesce(?, '')"), {*filter.host});
    if (filter.stillBad)
        c.add(foundBlockStillBadCondition(QStringLiteral("l")));
    return c;
}

// The content of each log looked at, in which TextSearch looks for the text.
// A PostgreSQL server first keeps back the logs that do not hold the text
// anywhere (ASCII letter case aside), so that only the others cross the
// network; encode(..., 'escape') writes a byte beyond ASCII as \nnn and a
// backslash doubled, and the pattern is the text written the same way.
QString contentColumn(const Store &store, const QString &text, QVariantList *values)
{
    if (!store.isPostgres())
        return QStringLiteral("l.content");
    QString pattern = QStringLiteral("%");
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\')
            pattern += QStringLiteral("\\\\\\\\");
        else if (byte >= 0x80 || byte == 0)
            pattern += QStringLiteral("\\\\%1").arg(byte, 3, 8, QLatin1Char('0'));
        else if (c == '%' || c == '_')
            pattern += QStringLiteral("\\") + QLatin1Char(c);
        else
            pattern += QLatin1Char(c);
    }
    *values << pattern + QLatin1Char('%');
    return QStringLiteral("CASE WHEN encode(l.content, 'escape') ILIKE ? ESCAPE '\\' THEN l.content END");
}

const QString RowColumns = QStringLiteral(
    "l.rowid, l.begintime, l.id, l.taskid, l.tasklistid, l.duration, l.verdict, l.badpages, l.verdictdetail, "
    "tl.name, t.filename, tl.host, l.filesize");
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
    row.host = query.value(11).toString();
    row.filesize = query.value(12).toLongLong();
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
    return text.isEmpty() && otherConditions(*this, driverOf(*this)).terms.isEmpty();
}

bool HistoryFilter::operator==(const HistoryFilter &other) const
{
    return problemsOnly == other.problemsOnly && verdict == other.verdict && tasklistid == other.tasklistid
           && host == other.host && from == other.from && to == other.to && text == other.text
           && stillBad == other.stillBad;
}

HistoryChunk readHistoryChunk(const Store &store, const HistoryFilter &filter,
                              const std::optional<HistoryCursor> &after, int scanLimit, TextPath path)
{
    const Driver driver = driverOf(filter);
    const Conditions others = otherConditions(filter, driver);
    const TextSearch text(filter.text);
    const bool words = path == TextPath::Words && wordIndexNarrows(store, text);
    // Without more to try, every log the index gives is a row: the index is
    // walked with the names joined, up to the limit. Otherwise the rest of
    // the filter is tried on a bounded number of logs: those the index gives,
    // or those the word index gives, in history order.
    const bool direct = others.terms.isEmpty() && text.isEmpty();
    const QString p = direct || words ? QStringLiteral("l.") : QString();
    Conditions indexed = indexedConditions(filter, driver, p);
    if (after)
        indexed.add(QStringLiteral("%1begintime <= ? AND (%1begintime < ? OR %1rowid < ?)").arg(p),
                    {after->begintime, after->begintime, after->rowid});

    // The limit is written in, so that the first screen's statement has no
    // parameter and PostgreSQL plans it once.
    const QString limit = QStringLiteral(" LIMIT %1").arg(scanLimit);
    QString sql;
    QVariantList values;
    if (direct) {
        sql = QStringLiteral("SELECT ") + RowColumns + QStringLiteral(" FROM tasklog l")
              + store.indexedBy(indexOf(driver)) + QLatin1Char(' ') + Names + QStringLiteral(" WHERE ")
              + indexed.joined(QString()) + QStringLiteral(" ORDER BY l.begintime DESC, l.rowid DESC") + limit;
        values << indexed.values;
    } else {
        QString scanned;
        if (words) {
            // The few logs that hold the words, put in history order. SQLite
            // takes CROSS JOIN as an order to read the index first; on
            // PostgreSQL the matches carry the columns the filter needs.
            const WordMatches matches = wordMatches(store, text);
            scanned = QStringLiteral("SELECT l.rowid AS r FROM (") + matches.sql
                      + (store.isPostgres() ? QStringLiteral(") l WHERE ")
                                            : QStringLiteral(") m CROSS JOIN tasklog l ON l.rowid = m.rowid WHERE "))
                      + indexed.joined(QString()) + QStringLiteral(" ORDER BY l.begintime DESC, l.rowid DESC") + limit;
            values << matches.value;
        } else {
            scanned = QStringLiteral("SELECT rowid AS r FROM tasklog") + store.indexedBy(indexOf(driver))
                      + QStringLiteral(" WHERE ") + indexed.joined(QString())
                      + QStringLiteral(" ORDER BY begintime DESC, rowid DESC") + limit;
        }
        values << indexed.values;
        QVariantList selected = others.values;
        sql = QStringLiteral("SELECT ") + RowColumns + QStringLiteral(", ") + others.joined(QStringLiteral("1"))
              + (text.isEmpty() ? QString() : QStringLiteral(", ") + contentColumn(store, text.text(), &selected))
              + QStringLiteral(" FROM (") + scanned + QStringLiteral(") c JOIN tasklog l ON l.rowid = c.r ") + Names
              + QStringLiteral(" ORDER BY l.begintime DESC, l.rowid DESC");
        values = selected + values;
    }
    // Kept prepared: the History page asks the same few statements again and again.
    QSqlQuery query = store.prepareKept(sql);
    bindAll(query, values);
    Store::exec(query);

    HistoryChunk chunk;
    HistoryCursor last;
    if (direct)
        chunk.rows.reserve(scanLimit);
    // Each value is read once, and a log of the direct walk is a row without
    // asking: the first screen alone reads thousands of values.
    while (query.next()) {
        ++chunk.scanned;
        if (direct
            || (query.value(13).toInt() != 0 && (text.isEmpty() || text.foundIn(query.value(14).toByteArray())))) {
            chunk.rows << readRow(query);
            last = HistoryCursor{chunk.rows.constLast().begintime, chunk.rows.constLast().rowid};
        } else {
            last = HistoryCursor{query.value(1).toString(), query.value(0).toLongLong()};
        }
    }
    if (chunk.scanned >= scanLimit)
        chunk.next = last;
    return chunk;
}

TextPath textPathFor(const Store &store, const HistoryFilter &filter)
{
    const TextSearch text(filter.text);
    if (!wordIndexNarrows(store, text))
        return TextPath::Scan;
    return countWordMatches(store, text, WordPathMostLogs + 1) <= WordPathMostLogs ? TextPath::Words : TextPath::Scan;
}

std::optional<QList<HistoryRow>> readHistoryNewerThan(const Store &store, const HistoryFilter &filter,
                                                      const HistoryCursor &place, int limit)
{
    const Driver driver = driverOf(filter);
    Conditions all = indexedConditions(filter, driver, QStringLiteral("l."));
    const Conditions others = otherConditions(filter, driver);
    all.terms << others.terms;
    all.values << others.values;
    all.add(QStringLiteral("l.begintime >= ? AND (l.begintime > ? OR l.rowid > ?)"),
            {place.begintime, place.begintime, place.rowid});
    const TextSearch text(filter.text);

    // Oldest first, so that the limit counts from the place. The limit counts
    // the logs before the text is looked for in them.
    QVariantList values;
    QSqlQuery query = store.prepare(
        QStringLiteral("SELECT ") + RowColumns
        + (text.isEmpty() ? QString() : QStringLiteral(", 1, ") + contentColumn(store, text.text(), &values))
        + QStringLiteral(" FROM tasklog l ") + Names + QStringLiteral(" WHERE ") + all.joined(QStringLiteral("1"))
        + QStringLiteral(" ORDER BY l.begintime, l.rowid LIMIT ?"));
    bindAll(query, values + all.values);
    query.addBindValue(limit + 1);
    Store::exec(query);
    QList<HistoryRow> rows;
    int read = 0;
    while (query.next()) {
        ++read;
        if (text.isEmpty() || text.foundIn(query.value(14).toByteArray()))
            rows.prepend(readRow(query));
    }
    if (read > limit)
        return std::nullopt;
    return rows;
}
