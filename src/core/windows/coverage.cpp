#include "core/windows/coverage.h"

#include "core/common/datetimetext.h"
#include "core/store/tasklists.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// The pace is that of the last week at most: older checks say little of now.
constexpr int PaceDays = 7;
constexpr double DayMs = 24.0 * 60 * 60 * 1000;

QString plural(qint64 count, const char *one, const char *many)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

} // namespace

QString coveredPercent(double share)
{
    // Never 100% while a block is not covered, nor 0% once one is.
    const double shown = std::floor(share * 100);
    return QString::number(share > 0 && shown < 1 ? 1 : int(shown)) + QLatin1Char('%');
}

double TasklistCoverage::ratio() const
{
    return blocks > 0 ? double(coveredBlocks) / double(blocks) : 1.0;
}

TasklistCoverage coverageOf(int tasklistid, int days, const QList<CheckPiece> &pieces, const QDateTime &now)
{
    TasklistCoverage coverage;
    coverage.tasklistid = tasklistid;
    coverage.days = days;
    // Stored times sort as text.
    const QString cutoff = toStoreTime(now.addDays(-days));
    const int paceDays = std::min(days, PaceDays);
    const QString paceFrom = toStoreTime(now.addDays(-paceDays));
    QSet<int> datafiles;
    QSet<int> overdue;
    qint64 recentBlocks = 0;
    QString earliestRecent;
    for (const CheckPiece &piece : pieces) {
        ++coverage.pieces;
        datafiles.insert(piece.taskid);
        coverage.blocks += piece.blocks;
        if (!piece.neverChecked() && piece.lastComplete >= cutoff) {
            coverage.coveredBlocks += piece.blocks;
        } else {
            ++coverage.overduePieces;
            overdue.insert(piece.taskid);
        }
        if (!piece.neverChecked() && piece.lastComplete >= paceFrom) {
            recentBlocks += piece.blocks;
            if (earliestRecent.isEmpty() || piece.lastComplete < earliestRecent)
                earliestRecent = piece.lastComplete;
        }
    }
    coverage.datafiles = int(datafiles.size());
    coverage.overdueDatafiles = int(overdue.size());
    if (recentBlocks > 0) {
        // Over the days since the earliest of those checks, at least one:
        // a tasklist rolling for two nights has the pace of two nights.
        const double span = std::max(1.0, double(fromStoreTime(earliestRecent).msecsTo(now)) / DayMs);
        coverage.blocksPerDay = double(recentBlocks) / span;
    }
    if (!coverage.isCovered() && coverage.blocksPerDay > 0) {
        // Meanwhile the blocks checked first grow older than the days.
        const double reachable = coverage.blocksPerDay * days;
        if (reachable < double(coverage.blocks)) {
            coverage.paceReaches = reachable / double(coverage.blocks);
        } else {
            const double daysLeft = double(coverage.blocks - coverage.coveredBlocks) / coverage.blocksPerDay;
            coverage.coveredBy = now.addMSecs(qint64(std::ceil(daysLeft * DayMs)));
        }
    }
    return coverage;
}

TasklistCoverage tasklistCoverage(const Store &store, int tasklistid, qint64 sectionBytes, const QDateTime &now)
{
    const std::optional<TasklistRow> tasklist = findTasklist(store, tasklistid);
    TasklistCoverage coverage =
        coverageOf(tasklistid, tasklist ? tasklist->coveragedays : DefaultCoverageDays,
                   tasklist ? readPieces(store, tasklistid, sectionBytes) : QList<CheckPiece>(), now);
    coverage.missed = loadMissedRuns(store, tasklistid).value(tasklistid);
    if (tasklist)
        coverage.window = tasklist->window;
    return coverage;
}

CoverageReader::CoverageReader(qint64 sectionBytes, std::optional<int> onlyTasklist)
    : m_sectionBytes(sectionBytes), m_only(onlyTasklist)
{}

bool CoverageReader::step(const Store &store, const QDateTime &now, int tasks)
{
    m_lastStepTasks = 0;
    if (m_done)
        return true;
    if (!m_started) {
        m_started = true;
        if (m_only) {
            if (const std::optional<TasklistRow> row = findTasklist(store, *m_only))
                m_tasklists.append({row->id, row->coveragedays, row->window});
        } else {
            for (const TasklistRow &row : loadTasklists(store))
                m_tasklists.append({row.id, row.coveragedays, row.window});
        }
        m_missed = loadMissedRuns(store, m_only);
        m_done = m_tasklists.isEmpty();
        return m_done;
    }
    if (!m_reader)
        m_reader.emplace(m_tasklists.at(m_next).id, m_sectionBytes);
    const bool read = m_reader->step(store, tasks);
    m_lastStepTasks = m_reader->lastStepTasks();
    if (!read)
        return false;
    const Tasklist &tasklist = m_tasklists.at(m_next);
    TasklistCoverage coverage = coverageOf(tasklist.id, tasklist.days, m_reader->pieces(), now);
    coverage.missed = m_missed.value(tasklist.id);
    coverage.window = tasklist.window;
    m_coverage.insert(tasklist.id, coverage);
    m_reader.reset();
    m_done = ++m_next >= m_tasklists.size();
    return m_done;
}

QString coverageText(const TasklistCoverage &coverage, const QDateTime &now)
{
    QString text = QStringLiteral("Coverage %1 within %2")
                       .arg(coveredPercent(coverage.ratio()), plural(coverage.days, "day", "days"));
    if (coverage.isCovered())
        return text;
    if (coverage.paceReaches)
        return text + QStringLiteral("; this pace covers %1 at most").arg(coveredPercent(*coverage.paceReaches));
    if (coverage.coveredBy.isValid()) {
        const QString when = coverage.coveredBy.date() == now.date()
                                 ? QStringLiteral("today")
                                 : QLocale::c().toString(coverage.coveredBy.date(), QStringLiteral("d MMM"));
        return text + QStringLiteral("; all by %1 at this pace").arg(when);
    }
    return text;
}

QString overdueText(const TasklistCoverage &coverage)
{
    if (coverage.overduePieces == 0)
        return {};
    QString text = plural(coverage.overdueDatafiles, "datafile", "datafiles") + QStringLiteral(" overdue");
    if (coverage.overduePieces != coverage.overdueDatafiles)
        text += QStringLiteral(" (%1)").arg(plural(coverage.overduePieces, "section", "sections"));
    return text + QStringLiteral(": not checked completely within %1").arg(plural(coverage.days, "day", "days"));
}

QString missedRunsText(const QString &tasklistName, const MissedRuns &missed)
{
    if (missed.count <= 0)
        return {};
    const QDateTime due = QDateTime::fromString(missed.last, QStringLiteral("yyyy-MM-dd HH:mm"));
    const QString when = QLocale::c().toString(due, QStringLiteral("HH:mm 'on' d MMM"));
    const QString what = missed.count == 1 ? QStringLiteral("missed %1").arg(when)
                                           : QStringLiteral("missed %1 runs, the last %2").arg(missed.count).arg(when);
    return QStringLiteral("%1: %2: Kestrix was not running").arg(tasklistName, what);
}
