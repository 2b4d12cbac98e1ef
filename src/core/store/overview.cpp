#include "core/store/overview.h"

#include "core/common/clock.h"
#include "core/common/datafilename.h"
#include "core/common/datetimetext.h"
#include "core/store/badblocks.h"
#include "core/store/claims.h"
#include "core/store/oracledatabases.h"
#include "core/store/runrequests.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"

#include <QHash>
#include <QLocale>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace {

// The stored state code of a task: 0 when it has no log; a log without a
// verdict, or with one this program does not know, is Incomplete; -1 for a
// file no longer in its database, which has no state.
const QString TaskStates =
    QStringLiteral("SELECT tasklistid, state, count(*), min(lastcheck), max(taskrowid) FROM ("
                   "SELECT t.tasklistid AS tasklistid, t.rowid AS taskrowid, l.begintime AS lastcheck, "
                   "CASE WHEN t.dbstate<>0 THEN -1 WHEN l.logid IS NULL THEN 0 "
                   "WHEN l.verdict IN (1, 2, 3, 4) THEN l.verdict ELSE 5 END AS state "
                   "FROM task t LEFT JOIN tasklastrun l ON l.tasklistid=t.tasklistid AND l.taskid=t.id "
                   // The index itasktasklist keeps tasks in (tasklistid, rowid) order: each
                   // step goes on from the last task of the one before.
                   "WHERE (t.tasklistid, t.rowid) > (?, ?) AND t.tasklistid <= ? "
                   "ORDER BY t.tasklistid, t.rowid LIMIT ?) s "
                   // The reader walks the groups in tasklist order; PostgreSQL does not
                   // group in order by itself.
                   "GROUP BY tasklistid, state ORDER BY tasklistid");

CheckState stateOfCode(int code)
{
    return code == 0 ? CheckState::NeverChecked : checkStateOf(Verdict::Kind(code));
}

// The checked datafiles of a range of tasks (as TaskStates reads them) whose
// latest check is not Clean.
const QString NotCleanTasks =
    QStringLiteral("SELECT t.tasklistid, t.filename, l.verdict, l.badpages, l.verdictdetail "
                   "FROM task t JOIN tasklastrun l ON l.tasklistid=t.tasklistid AND l.taskid=t.id "
                   "WHERE (t.tasklistid, t.rowid) > (?, ?) AND (t.tasklistid, t.rowid) <= (?, ?) AND t.dbstate=0 "
                   "AND (l.verdict IS NULL OR l.verdict <> 1)");

// Worse by state, then by more bad pages.
bool worseThan(const Verdict &a, const Verdict &b)
{
    const CheckState sa = checkStateOf(a.kind());
    const CheckState sb = checkStateOf(b.kind());
    return sa != sb ? sa < sb : a.badPages() > b.badPages();
}

QString plural(int count, const char *one, const char *many)
{
    return count == 1 ? QStringLiteral("1 ") + QLatin1String(one)
                      : QString::number(count) + QLatin1Char(' ') + QLatin1String(many);
}

QString dayText(const QDate &day)
{
    // Stored times sort as text: a bare date sorts before every time of its day.
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

CheckState checkStateOf(Verdict::Kind kind)
{
    switch (kind) {
    case Verdict::Kind::Corrupt: return CheckState::Corrupt;
    case Verdict::Kind::Error: return CheckState::Error;
    case Verdict::Kind::Influx: return CheckState::Influx;
    case Verdict::Kind::Clean: return CheckState::Clean;
    case Verdict::Kind::Incomplete: break;
    }
    return CheckState::Incomplete;
}

QString checkStateWord(CheckState state)
{
    switch (state) {
    case CheckState::Corrupt: return QStringLiteral("Corrupt");
    case CheckState::Error: return QStringLiteral("Error");
    case CheckState::Incomplete: return QStringLiteral("Incomplete");
    case CheckState::Influx: return QStringLiteral("Influx");
    case CheckState::Clean: return QStringLiteral("Clean");
    case CheckState::NeverChecked: break;
    }
    return QStringLiteral("Never checked");
}

int TasklistSummary::datafileCount() const
{
    int count = 0;
    for (const int n : datafiles)
        count += n;
    return count;
}

CheckState TasklistSummary::worst() const
{
    for (int state = 0; state < CheckStateCount; ++state) {
        if (datafiles[size_t(state)] > 0)
            return CheckState(state);
    }
    return CheckState::NeverChecked;
}

bool TasklistSummary::isOverdue(const QDateTime &now, int days) const
{
    if (datafiles[size_t(CheckState::NeverChecked)] > 0)
        return true;
    // Stored times sort as text.
    return !oldestCheck.isEmpty() && oldestCheck < toStoreTime(now.addDays(-days));
}

QString datafileCountsText(const TasklistSummary &summary)
{
    static const char *const Words[CheckStateCount] = {"corrupt", "error", "incomplete", "influx", "clean",
                                                       "never checked"};
    QStringList parts;
    for (int state = 0; state < CheckStateCount; ++state) {
        if (const int n = summary.datafiles[size_t(state)]; n > 0) {
            const char *word = Words[state];
            parts << (state == int(CheckState::Error) ? plural(n, "error", "errors")
                                                      : QString::number(n) + QLatin1Char(' ') + QLatin1String(word));
        }
    }
    if (summary.dropped > 0)
        parts << QString::number(summary.dropped) + QStringLiteral(" no longer in the database");
    return parts.isEmpty() ? QStringLiteral("no datafiles") : parts.join(QStringLiteral(", "));
}

QString worstDatafileText(const TasklistSummary &summary)
{
    if (!summary.worstVerdict || summary.worstFile.isEmpty())
        return QString();
    return datafileShortName(summary.worstFile) + QStringLiteral(": ") + summary.worstVerdict->text();
}

QString oldestCheckText(const TasklistSummary &summary, const QDateTime &now)
{
    if (summary.datafiles[size_t(CheckState::NeverChecked)] > 0)
        return QStringLiteral("oldest check: never");
    if (summary.oldestCheck.isEmpty())
        return QString();
    const qint64 seconds = fromStoreTime(summary.oldestCheck).secsTo(now);
    QString age;
    if (seconds < 60)
        age = QStringLiteral("just now");
    else if (seconds < 3600)
        age = plural(int(seconds / 60), "minute ago", "minutes ago");
    else if (seconds < 86400)
        age = plural(int(seconds / 3600), "hour ago", "hours ago");
    else
        age = plural(int(seconds / 86400), "day ago", "days ago");
    return QStringLiteral("oldest check ") + age;
}

QString uncheckedText(int datafiles)
{
    return datafiles == 0 ? QString()
                          : plural(datafiles, "datafile", "datafiles") + QStringLiteral(" not being checked by anyone");
}

QString blocksStillBadText(qint64 blocks)
{
    if (blocks <= 0)
        return QString();
    return blocks == 1 ? QStringLiteral("1 block still bad") : QStringLiteral("%1 blocks still bad").arg(blocks);
}

QString resultsWaitingText(const TasklistSummary &summary, const QDateTime &now)
{
    if (!summary.resultsWaitingSince.isValid())
        return QString();
    const QDateTime since = summary.resultsWaitingSince.toLocalTime();
    const QLocale locale;
    const QString time = since.date() == now.toLocalTime().date() ? locale.toString(since.time(), QLocale::ShortFormat)
                                                                  : locale.toString(since, QLocale::ShortFormat);
    return QStringLiteral("results waiting since ") + time;
}

SummaryReader::SummaryReader(std::optional<int> onlyTasklist) : m_only(onlyTasklist)
{
    m_cursorTasklist = onlyTasklist ? *onlyTasklist : std::numeric_limits<int>::min();
    m_cursorTask = std::numeric_limits<qint64>::min();
}

bool SummaryReader::step(const Store &store, int tasks)
{
    m_lastStepTasks = 0;
    if (m_done)
        return true;
    if (!m_headsRead) {
        m_headsRead = true;
        QList<TasklistRow> rows;
        if (m_only) {
            if (std::optional<TasklistRow> row = findTasklist(store, *m_only))
                rows << *row;
        } else {
            rows = loadTasklists(store);
        }
        m_summaries.reserve(rows.size());
        // Few rows, one per host's service.
        const QHash<QString, qint64> waiting = loadResultsWaiting(store);
        bool bound = false;
        for (const TasklistRow &row : std::as_const(rows)) {
            TasklistSummary summary;
            summary.tasklistid = row.id;
            summary.name = row.name;
            summary.host = row.host;
            summary.scheduletable = row.scheduletable;
            const auto since = waiting.constFind(row.host.isEmpty() ? thisHostName() : row.host);
            if (since != waiting.cend())
                summary.resultsWaitingSince = QDateTime::fromMSecsSinceEpoch(*since);
            m_summaries << summary;
            bound = bound || row.databaseid != 0;
        }
        // A store without bound tasklists is not asked about databases: a
        // role may have no rights on them.
        if (bound) {
            auto summary = m_summaries.begin();
            for (const DatabaseReadProblem &problem : loadDatabaseReadProblems(store)) {
                summary = std::lower_bound(summary, m_summaries.end(), problem.tasklistid,
                                           [](const TasklistSummary &s, int id) { return s.tasklistid < id; });
                if (summary != m_summaries.end() && summary->tasklistid == problem.tasklistid)
                    summary->readProblem = problem.text();
            }
        }
        // As few as the hosts, if any.
        const QList<ServiceClash> clashes = loadServiceClashes(store, Clock::current().toMSecsSinceEpoch());
        for (TasklistSummary &summary : m_summaries) {
            for (const ServiceClash &clash : clashes) {
                if (clash.writer.host == summary.host && !summary.host.isEmpty())
                    summary.serviceClash = serviceClashText(clash);
            }
        }
        // Few, if any: read with the tasklists. Both come by tasklist id.
        auto summary = m_summaries.begin();
        for (const HeldTask &held : loadTasksHeldTooLong(store, Clock::current().toMSecsSinceEpoch(), m_only)) {
            summary = std::lower_bound(summary, m_summaries.end(), held.tasklistid,
                                       [](const TasklistSummary &s, int id) { return s.tasklistid < id; });
            if (summary != m_summaries.end() && summary->tasklistid == held.tasklistid)
                summary->unchecked << claimedElsewhereText(held.filename, held.holder);
        }
        // Few rows, through an index of the blocks still bad alone.
        const QHash<int, qint64> blocks = loadBlocksStillBadByTasklist(store, m_only);
        for (TasklistSummary &s : m_summaries)
            s.blocksStillBad = blocks.value(s.tasklistid);
        m_done = m_summaries.isEmpty();
        return m_done;
    }

    QSqlQuery query = store.prepare(TaskStates);
    query.setForwardOnly(true);
    query.addBindValue(m_cursorTasklist);
    query.addBindValue(m_cursorTask);
    query.addBindValue(m_only ? *m_only : std::numeric_limits<int>::max());
    query.addBindValue(std::max(tasks, 1));
    Store::exec(query);
    const int fromTasklist = m_cursorTasklist;
    const qint64 fromTask = m_cursorTask;
    bool notClean = false; // a datafile of the step was checked and not found Clean
    int read = 0;
    auto summary = m_summaries.begin();
    while (query.next()) {
        const int tasklistid = query.value(0).toInt();
        const int count = query.value(2).toInt();
        const QString lastCheck = query.value(3).toString();
        const qint64 taskRowid = query.value(4).toLongLong();
        read += count;
        // Groups come in tasklist order, as the summaries do.
        summary = std::lower_bound(summary, m_summaries.end(), tasklistid,
                                   [](const TasklistSummary &s, int id) { return s.tasklistid < id; });
        if (summary != m_summaries.end() && summary->tasklistid == tasklistid && query.value(1).toInt() < 0) {
            summary->dropped += count;
        } else if (summary != m_summaries.end() && summary->tasklistid == tasklistid) {
            const CheckState state = stateOfCode(query.value(1).toInt());
            summary->datafiles[size_t(state)] += count;
            notClean = notClean || (state != CheckState::Clean && state != CheckState::NeverChecked);
            if (!lastCheck.isEmpty() && (summary->oldestCheck.isEmpty() || lastCheck < summary->oldestCheck))
                summary->oldestCheck = lastCheck;
        }
        if (tasklistid > m_cursorTasklist || (tasklistid == m_cursorTasklist && taskRowid > m_cursorTask)) {
            m_cursorTasklist = tasklistid;
            m_cursorTask = taskRowid;
        }
    }
    // A store whose datafiles are clean is not asked again.
    if (notClean)
        readWorstFiles(store, fromTasklist, fromTask);
    m_lastStepTasks = read;
    m_done = read < std::max(tasks, 1);
    return m_done;
}

void SummaryReader::readWorstFiles(const Store &store, int fromTasklist, qint64 fromTask)
{
    QSqlQuery query = store.prepare(NotCleanTasks);
    query.setForwardOnly(true);
    query.addBindValue(fromTasklist);
    query.addBindValue(fromTask);
    query.addBindValue(m_cursorTasklist);
    query.addBindValue(m_cursorTask);
    Store::exec(query);
    auto summary = m_summaries.begin();
    while (query.next()) {
        const int tasklistid = query.value(0).toInt();
        summary = std::lower_bound(m_summaries.begin(), m_summaries.end(), tasklistid,
                                   [](const TasklistSummary &s, int id) { return s.tasklistid < id; });
        if (summary == m_summaries.end() || summary->tasklistid != tasklistid)
            continue;
        // A log stored without a verdict counts as Incomplete, as it is shown.
        const Verdict verdict = storedVerdict(query.value(2), query.value(3), query.value(4)).value_or(Verdict());
        if (!summary->worstVerdict || worseThan(verdict, *summary->worstVerdict)) {
            summary->worstVerdict = verdict;
            summary->worstFile = query.value(1).toString();
        }
    }
}

QList<TasklistSummary> readTasklistSummaries(const Store &store)
{
    SummaryReader reader;
    while (!reader.step(store, 20000)) {
    }
    return reader.summaries();
}

int DayRuns::total() const
{
    int sum = 0;
    for (const int n : runs)
        sum += n;
    return sum;
}

DailyRunsReader::DailyRunsReader(const QDate &first, const QDate &last) : m_first(first), m_last(last), m_next(first)
{
    for (QDate day = first; day <= last; day = day.addDays(1))
        m_days << DayRuns{day, {}};
}

bool DailyRunsReader::step(const Store &store, int days)
{
    if (atEnd())
        return true;
    const QDate until = std::min(m_next.addDays(std::max(days, 1) - 1), m_last);
    // The index itasklogverdict answers this alone, one range per verdict,
    // without a look at the logs themselves. A log stored without a verdict
    // (by a program older than the verdicts) is Incomplete.
    QSqlQuery query = store.prepare(QStringLiteral(
        "SELECT substr(begintime, 1, 10), coalesce(verdict, 5), count(*) FROM tasklog "
        "WHERE (verdict IN (1, 2, 3, 4, 5) OR verdict IS NULL) AND begintime >= ? AND begintime < ? GROUP BY 1, 2"));
    query.setForwardOnly(true);
    query.addBindValue(dayText(m_next));
    query.addBindValue(dayText(until.addDays(1)));
    Store::exec(query);
    while (query.next()) {
        const QDate day = QDate::fromString(query.value(0).toString(), QStringLiteral("yyyy-MM-dd"));
        const qint64 index = m_first.daysTo(day);
        if (index < 0 || index >= m_days.size())
            continue;
        m_days[index].runs[size_t(query.value(1).toInt() - 1)] += query.value(2).toInt();
    }
    m_next = until.addDays(1);
    return atEnd();
}
