#include "gui/overview/overviewreader.h"

#include "core/common/clock.h"
#include "core/common/errors.h"

#include <QTimer>

#include <algorithm>

namespace {
// A new step size from how long the last one took: sized to half the budget,
// so that two steps fit into one turn of the event loop.
int nextStepSize(int done, qint64 nanoseconds, double budgetMs, int smallest, int largest)
{
    if (done <= 0)
        return smallest;
    // With a budget of 4 ms, 500 tasks that took 5 ms give 500 * 2 / 5 = 200 for the next step.
    // The floor of 0.01 ms keeps a step too short to measure from dividing by zero.
    const double ms = std::max(double(nanoseconds) / 1e6, 0.01);
    return std::clamp(int(done * (budgetMs / 2) / ms), smallest, largest);
}
} // namespace

OverviewReader::OverviewReader(Store &store, QObject *parent) : QObject(parent), m_store(store)
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &OverviewReader::step);
}

OverviewReader::Job OverviewReader::makeJob(std::optional<int> tasklist, const QDate &today) const
{
    const QDate first = today.addDays(tasklist ? -1 : -(ChartDays - 1));
    return Job{tasklist, SummaryReader(tasklist), DailyRunsReader(first, today),
               CoverageReader(m_sectionBytes, tasklist)};
}

void OverviewReader::readAll(const QDate &today)
{
    m_pending.clear();
    m_job = makeJob(std::nullopt, today);
    schedule();
}

void OverviewReader::readTasklist(int tasklistid, const QDate &today)
{
    if (!m_job) {
        m_job = makeJob(tasklistid, today);
        schedule();
        return;
    }
    // The running job is not looked at: a change during it queues another read.
    const bool queued = std::any_of(m_pending.cbegin(), m_pending.cend(),
                                    [tasklistid](const auto &pending) { return pending.first == tasklistid; });
    if (!queued)
        m_pending.append({tasklistid, today});
}

void OverviewReader::stop()
{
    m_timer->stop();
    m_job.reset();
    m_pending.clear();
}

void OverviewReader::schedule()
{
    m_timer->start();
}

void OverviewReader::step()
{
    if (!m_job)
        return;
    QElapsedTimer turn;
    turn.start();
    try {
        do {
            QElapsedTimer one;
            one.start();
            if (!m_job->tiles.atEnd()) {
                const bool done = m_job->tiles.step(m_store, m_tasksPerStep);
                if (!done && m_job->tiles.lastStepTasks() > 0)
                    m_tasksPerStep = nextStepSize(m_job->tiles.lastStepTasks(), one.nsecsElapsed(), m_budgetMs, 50, 100000);
                // The tasklists are read whole, however many there are: the
                // turn that reads them reads nothing more, and the window
                // that waits for it, just shown, waits little.
                if (!done && m_job->tiles.lastStepTasks() == 0)
                    break;
            } else if (!m_job->coverage.atEnd()) {
                const bool done = m_job->coverage.step(m_store, Clock::current(), m_tasksPerStep);
                if (!done && m_job->coverage.lastStepTasks() > 0)
                    m_tasksPerStep =
                        nextStepSize(m_job->coverage.lastStepTasks(), one.nsecsElapsed(), m_budgetMs, 50, 100000);
            } else if (!m_job->days.atEnd()) {
                const bool done = m_job->days.step(m_store, m_daysPerStep);
                if (!done)
                    m_daysPerStep = nextStepSize(m_daysPerStep, one.nsecsElapsed(), m_budgetMs, 1, ChartDays);
            } else {
                // What was read goes on screen in a turn of its own, so that
                // the redraw does not add to a step's time.
                if (turn.nsecsElapsed() > qint64(m_budgetMs / 4 * 1e6))
                    break;
                finishJob();
                if (!m_job)
                    return;
            }
        } while (turn.nsecsElapsed() < qint64(m_budgetMs / 2 * 1e6));
    } catch (const KestrixError &error) {
        stop();
        emit failed(error.message());
        emit finished();
        return;
    }
    schedule();
}

void OverviewReader::finishJob()
{
    Job job = std::move(*m_job);
    m_job.reset();
    if (!m_pending.isEmpty()) {
        const auto [tasklistid, today] = m_pending.takeFirst();
        m_job = makeJob(tasklistid, today);
    }
    emit coverageRead(job.coverage.coverage(), !job.tasklist);
    if (job.tasklist) {
        const QList<TasklistSummary> &read = job.tiles.summaries();
        emit tasklistRead(*job.tasklist, read.isEmpty() ? std::nullopt : std::optional(read.first()), job.days.days());
    } else {
        emit allRead(job.tiles.summaries(), job.days.days());
    }
    if (!m_job)
        emit finished();
}
