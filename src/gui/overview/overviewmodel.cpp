#include "gui/overview/overviewmodel.h"

#include "core/common/clock.h"
#include "core/common/datafilename.h"
#include "core/common/datetimetext.h"
#include "core/schedule/schedulecode.h"
#include "gui/common/resultcolors.h"

#include <QLocale>

#include <algorithm>

OverviewModel::OverviewModel(QObject *parent) : QAbstractListModel(parent) {}

bool OverviewModel::before(const TasklistSummary &a, const TasklistSummary &b)
{
    if (a.host != b.host)
        return a.host < b.host;
    if (a.worst() != b.worst())
        return a.worst() < b.worst();
    if (const int byName = a.name.compare(b.name, Qt::CaseInsensitive); byName != 0)
        return byName < 0;
    return a.tasklistid < b.tasklistid;
}

void OverviewModel::setSummaries(QList<TasklistSummary> summaries)
{
    std::sort(summaries.begin(), summaries.end(), &OverviewModel::before);
    beginResetModel();
    m_rows = std::move(summaries);
    endResetModel();
}

void OverviewModel::setSummary(int tasklistid, const std::optional<TasklistSummary> &summary)
{
    // Out and in again at its place, so that the other tiles keep their indexes.
    if (const int row = rowOfTasklist(tasklistid); row >= 0) {
        beginRemoveRows({}, row, row);
        m_rows.removeAt(row);
        endRemoveRows();
    }
    if (!summary)
        return;
    const int row = int(std::lower_bound(m_rows.cbegin(), m_rows.cend(), *summary, &OverviewModel::before) - m_rows.cbegin());
    beginInsertRows({}, row, row);
    m_rows.insert(row, *summary);
    endInsertRows();
}

void OverviewModel::setSchedule(int tasklistid, const QString &scheduletable, const ScheduleWindow &window)
{
    m_windows.insert(tasklistid, window);
    const int row = rowOfTasklist(tasklistid);
    if (row < 0)
        return;
    m_rows[row].scheduletable = scheduletable;
    emit dataChanged(index(row), index(row));
}

void OverviewModel::setCoverage(const QHash<int, TasklistCoverage> &coverage, bool all)
{
    if (all)
        m_coverage.clear();
    for (auto it = coverage.cbegin(); it != coverage.cend(); ++it) {
        m_coverage.insert(it.key(), *it);
        m_windows.insert(it.key(), it->window);
    }
    timeChanged();
}

void OverviewModel::setOverdueDays(int days)
{
    if (days == m_overdueDays)
        return;
    m_overdueDays = days;
    timeChanged();
}

void OverviewModel::timeChanged()
{
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

int OverviewModel::rowOfTasklist(int tasklistid) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).tasklistid == tasklistid)
            return row;
    }
    return -1;
}

bool OverviewModel::hasHosts() const
{
    // Rows are in host order: the first and the last differ when any two do.
    return !m_rows.isEmpty() && (m_rows.first().host != m_rows.last().host || !m_rows.first().host.isEmpty());
}

QString OverviewModel::tileCoverageText(const TasklistCoverage &coverage, const QDateTime &now)
{
    // Short enough for a tile; the tooltip has coverageText()'s sentence.
    const QString covered = QStringLiteral("Covered ") + coveredPercent(coverage.ratio());
    if (coverage.isCovered())
        return covered + QStringLiteral(" within %1 days").arg(coverage.days);
    if (coverage.paceReaches)
        return covered + QStringLiteral(", pace reaches ") + coveredPercent(*coverage.paceReaches);
    if (coverage.coveredBy.isValid())
        return covered
               + QStringLiteral(", all by %1")
                     .arg(coverage.coveredBy.date() == now.date()
                              ? QStringLiteral("today")
                              : QLocale::c().toString(coverage.coveredBy.date(), QStringLiteral("d MMM")));
    return covered + QStringLiteral(" within %1 days").arg(coverage.days);
}

int OverviewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant OverviewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TasklistSummary &s = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return s.name;
    case TasklistIdRole: return s.tasklistid;
    case StateRole: return int(s.worst());
    case WordRole: return checkStateWord(s.worst());
    case CountsRole: return datafileCountsText(s);
    case AgeRole:
        // A list of datafiles that may be stale, or a check kept from its
        // datafile, says more than the age of the last check, and so do
        // results that have not reached the store; two services of the host
        // running its schedules both, more still.
        if (!s.serviceClash.isEmpty())
            return QStringLiteral("2 services of %1 at once").arg(s.host);
        if (!s.readProblem.isEmpty())
            return QStringLiteral("datafiles could not be read");
        if (!s.unchecked.isEmpty())
            return uncheckedText(int(s.unchecked.size()));
        if (s.resultsWaitingSince.isValid())
            return resultsWaitingText(s, Clock::current());
        return oldestCheckText(s, Clock::current());
    case OverdueRole: return s.isOverdue(Clock::current(), m_overdueDays);
    case NextRunRole:
        return nextRunText(parseScheduleTable(s.scheduletable), m_windows.value(s.tasklistid), Clock::current());
    case CoverageRole: {
        const auto coverage = m_coverage.constFind(s.tasklistid);
        return coverage == m_coverage.cend() ? QString() : tileCoverageText(*coverage, Clock::current());
    }
    case CoverageOverdueRole: {
        const auto coverage = m_coverage.constFind(s.tasklistid);
        return coverage != m_coverage.cend() && coverage->overduePieces > 0;
    }
    case MissedRole: {
        const auto coverage = m_coverage.constFind(s.tasklistid);
        if (coverage == m_coverage.cend() || coverage->missed.count <= 0)
            return QString();
        // The tile names the tasklist already, and its tooltip says why.
        const QString when =
            QLocale::c().toString(QDateTime::fromString(coverage->missed.last, QStringLiteral("yyyy-MM-dd HH:mm")),
                                  QStringLiteral("HH:mm 'on' d MMM"));
        return coverage->missed.count == 1
                   ? QStringLiteral("missed %1").arg(when)
                   : QStringLiteral("missed %1 runs, last %2").arg(coverage->missed.count).arg(when);
    }
    case HostRole: return s.host;
    case UncheckedRole: return int(s.unchecked.size());
    case ServiceClashRole: return s.serviceClash;
    case WaitingRole: return s.resultsWaitingSince.isValid();
    case ReadProblemRole: return s.readProblem;
    case WorstFileRole: return s.worstVerdict ? datafileShortName(s.worstFile) : QString();
    case WorstResultRole: return s.worstVerdict ? s.worstVerdict->text() : QString();
    case BlocksRole: return blocksStillBadText(s.blocksStillBad);
    case Qt::ToolTipRole: {
        const QDateTime now = Clock::current();
        QStringList lines{s.name, checkStateWord(s.worst()) + QStringLiteral(": ") + datafileCountsText(s)};
        if (s.worstVerdict)
            lines << QStringLiteral("The worst: %1: %2").arg(s.worstFile, s.worstVerdict->description());
        if (s.blocksStillBad > 0)
            lines << blocksStillBadText(s.blocksStillBad);
        if (!s.oldestCheck.isEmpty())
            lines << QStringLiteral("Oldest of the latest checks began %1").arg(storedTimeText(s.oldestCheck));
        if (!s.readProblem.isEmpty())
            lines << QStringLiteral("Its run goes on the datafiles known: ") + s.readProblem;
        for (const QString &unchecked : s.unchecked)
            lines << QStringLiteral("Not being checked by anyone: ") + unchecked;
        if (!s.serviceClash.isEmpty())
            lines << s.serviceClash + QStringLiteral("; stop one of them");
        if (s.resultsWaitingSince.isValid())
            lines << QStringLiteral("The service of %1 cannot reach the store: its results wait there, the oldest "
                                    "since %2; what is shown here may not be the latest")
                         .arg(s.host.isEmpty() ? QStringLiteral("this machine") : s.host,
                              dateTimeText(s.resultsWaitingSince.toLocalTime()));
        if (s.isOverdue(now, m_overdueDays))
            lines << (s.datafiles[size_t(CheckState::NeverChecked)] > 0
                          ? QStringLiteral("A datafile was never checked")
                          : QStringLiteral("A check is overdue: older than %1 days").arg(m_overdueDays));
        if (const auto coverage = m_coverage.constFind(s.tasklistid); coverage != m_coverage.cend()) {
            lines << coverageText(*coverage, now);
            if (const QString overdue = overdueText(*coverage); !overdue.isEmpty())
                lines << overdue;
            if (const QString missed = missedRunsText(s.name, coverage->missed); !missed.isEmpty())
                lines << missed;
        }
        lines << describeScheduleWindow(parseScheduleTable(s.scheduletable), m_windows.value(s.tasklistid), now);
        lines << QStringLiteral("Click to show its tasks");
        return lines.join(QLatin1Char('\n'));
    }
    case Qt::AccessibleTextRole: {
        const QString worst = worstDatafileText(s);
        return QStringLiteral("%1: %2, %3, %4")
                   .arg(s.name, checkStateWord(s.worst()),
                        s.blocksStillBad > 0
                            ? datafileCountsText(s) + QStringLiteral(", ") + blocksStillBadText(s.blocksStillBad)
                            : datafileCountsText(s),
                        oldestCheckText(s, Clock::current()))
               + (worst.isEmpty() ? QString() : QStringLiteral(", the worst ") + worst);
    }
    default: return {};
    }
}

QColor OverviewModel::stateColor(CheckState state)
{
    switch (state) {
    case CheckState::Corrupt: return resultColor(Verdict::Kind::Corrupt);
    case CheckState::Error: return resultColor(Verdict::Kind::Error);
    case CheckState::Incomplete: return resultColor(Verdict::Kind::Incomplete);
    case CheckState::Influx: return resultColor(Verdict::Kind::Influx);
    case CheckState::Clean: return resultColor(Verdict::Kind::Clean);
    case CheckState::NeverChecked: break;
    }
    return QColor(0xb4, 0xb8, 0xbe);
}
