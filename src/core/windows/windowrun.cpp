#include "core/windows/windowrun.h"

#include "core/common/checkedranges.h"
#include "core/common/clock.h"
#include "core/common/errors.h"
#include "core/exec/runqueue.h"
#include "core/settings/settings.h"
#include "core/store/storethread.h"

#include <QTimer>

#include <algorithm>
#include <memory>

QString windowReportText(const WindowReport &report)
{
    const QString name = report.request.name;
    if (!report.failure.isEmpty())
        return QStringLiteral("%1: its window could not open: %2").arg(name, report.failure);
    if (report.allChecked)
        return QStringLiteral("%1: all %2 checks of its window done before it closed")
            .arg(name)
            .arg(report.piecesChecked);
    QString text = QStringLiteral("%1: its window closed at %2 with %3 %4 done and %5 waiting for the next window")
                       .arg(name, report.closedAt.toString(QStringLiteral("HH:mm")))
                       .arg(report.piecesChecked)
                       .arg(report.piecesChecked == 1 ? QStringLiteral("check") : QStringLiteral("checks"))
                       .arg(report.piecesLeft);
    if (report.checksRunning > 0)
        text +=
            QStringLiteral("; %1 running %2")
                .arg(report.checksRunning)
                .arg(report.checksRunning == 1 ? QStringLiteral("check finishes") : QStringLiteral("checks finish"));
    if (report.checksStopped > 0)
        text += QStringLiteral("; %1 running %2 stopped")
                    .arg(report.checksStopped)
                    .arg(report.checksStopped == 1 ? QStringLiteral("check was") : QStringLiteral("checks were"));
    return text;
}

WindowRun::WindowRun(RunQueue &queue, const Settings &settings, const WindowRequest &request, WindowPlan plan,
                     QObject *parent)
    : QObject(parent), m_queue(queue), m_settings(settings), m_request(request), m_plan(std::move(plan))
{
    m_report.request = request;
    connect(&m_queue, &RunQueue::runEnded, this, &WindowRun::runEnded);
    // Once the dispatcher that removed a row has returned.
    connect(
        &m_queue, &RunQueue::rowRemoved, this,
        [this] {
            forgetRemovedRows();
            fill();
        },
        Qt::QueuedConnection);
    // A row of its own has started: the next one waits behind it.
    connect(&m_queue, &RunQueue::rowChanged, this, [this](int row) {
        const TTaskRec &task = m_queue.at(row).task;
        if (m_fillAsked || task.tasklistid != m_request.tasklistid || !m_queued.contains(task.taskid)
            || m_queue.at(row).state != RunState::Starting)
            return;
        m_fillAsked = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_fillAsked = false;
                fill();
            },
            Qt::QueuedConnection);
    });
}

void WindowRun::start()
{
    fill();
    m_queue.dispatch();
}

int WindowRun::waitingRows() const
{
    int waiting = 0;
    for (auto it = m_queued.cbegin(); it != m_queued.cend(); ++it) {
        const int row = m_queue.FindRunningTask(it.key(), m_request.tasklistid);
        if (row >= 0 && m_queue.at(row).state == RunState::Waiting && !m_queue.isDispatched(row))
            ++waiting;
    }
    return waiting;
}

void WindowRun::forgetRemovedRows()
{
    for (auto it = m_queued.begin(); it != m_queued.end();) {
        if (m_queue.FindRunningTask(it.key(), m_request.tasklistid) < 0)
            it = m_queued.erase(it);
        else
            ++it;
    }
}

void WindowRun::fill()
{
    if (m_closed)
        return;
    if (Clock::current() >= m_request.end) {
        close();
        return;
    }
    // As many rows wait as checks run at once: a place that comes free takes
    // the next most needed one at once.
    const int ahead = std::max(1, m_settings.values().parallelchecks);
    bool queued = false;
    while (waitingRows() < ahead) {
        const std::optional<WindowRow> row =
            m_plan.take([this](int taskid) { return m_queue.FindRunningTask(taskid, m_request.tasklistid) >= 0; });
        if (!row)
            break;
        WindowShare share = row->share;
        share.startBy = m_request.end;
        if (m_queue.enqueue(row->task, share)) {
            m_queued.insert(row->task.taskid, int(row->pieces.size()));
            queued = true;
        }
    }
    if (queued)
        m_queue.dispatch();
    if (m_plan.isEmpty() && m_queued.isEmpty())
        finish(true);
}

void WindowRun::runEnded(const RunReport &report)
{
    if (report.task.tasklistid != m_request.tasklistid || !m_queued.contains(report.task.taskid))
        return;
    if (report.outcome != RunOutcome::Skipped)
        m_report.piecesChecked += int(checkedRanges(report.log.content, report.verdict).size());
}

void WindowRun::close()
{
    if (m_closed)
        return;
    m_report.piecesLeft = m_plan.piecesLeft();
    m_plan = WindowPlan();
    for (auto it = m_queued.begin(); it != m_queued.end();) {
        const int row = m_queue.FindRunningTask(it.key(), m_request.tasklistid);
        if (row < 0) {
            it = m_queued.erase(it);
            continue;
        }
        if (m_queue.at(row).state == RunState::Finished) {
            ++it;
            continue;
        }
        if (!m_queue.isDispatched(row) && m_queue.removeWaiting(row)) {
            m_report.piecesLeft += it.value();
            it = m_queued.erase(it);
            continue;
        }
        // Sections of a running check that had not begun wait for the next window too.
        int dropped = 0;
        m_queue.closeWindow(row, m_request.stopAtEnd, &dropped);
        m_report.piecesLeft += dropped;
        ++(m_request.stopAtEnd ? m_report.checksStopped : m_report.checksRunning);
        ++it;
    }
    finish(false);
}

void WindowRun::finish(bool allChecked)
{
    if (m_closed)
        return;
    m_closed = true;
    m_report.allChecked = allChecked;
    m_report.closedAt = Clock::current();
    emit closed(m_report);
}

WindowKeeper::WindowKeeper(const Store &store, RunQueue &queue, const Settings &settings, QObject *parent)
    : QObject(parent), m_store(store), m_queue(queue), m_settings(settings)
{
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("TimerWindowEnd"));
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &WindowKeeper::closeEnded);
}

bool WindowKeeper::isOpen(int tasklistid) const
{
    return m_reading.contains(tasklistid)
           || std::any_of(m_windows.cbegin(), m_windows.cend(),
                          [tasklistid](const WindowRun *run) { return run->request().tasklistid == tasklistid; });
}

void WindowKeeper::open(const WindowRequest &request)
{
    // The window before ends as this one opens.
    closeEnded();
    if (isOpen(request.tasklistid))
        return;
    const qint64 sectionBytes = qint64(m_settings.values().sectionsizemb) * 1024 * 1024;
    if (!m_thread) {
        WindowPlan plan;
        QString failure;
        try {
            plan = readWindowPlan(m_store, request.tasklistid, sectionBytes);
        } catch (const KestrixError &error) {
            failure = error.message();
        }
        started(request, std::move(plan), failure);
        return;
    }
    m_reading.insert(request.tasklistid, request);
    auto plan = std::make_shared<WindowPlan>();
    m_thread->post([plan, request,
                    sectionBytes](Store &store) { *plan = readWindowPlan(store, request.tasklistid, sectionBytes); },
                   [this, plan, request](const QString &failure) {
                       m_reading.remove(request.tasklistid);
                       started(request, std::move(*plan), failure);
                   });
}

void WindowKeeper::started(const WindowRequest &request, WindowPlan plan, const QString &failure)
{
    if (!failure.isEmpty()) {
        WindowReport report;
        report.request = request;
        report.closedAt = Clock::current();
        report.failure = failure;
        emit closed(report);
        return;
    }
    const int pieces = plan.piecesLeft();
    auto *run = new WindowRun(m_queue, m_settings, request, std::move(plan), this);
    m_windows.append(run);
    connect(run, &WindowRun::closed, this, [this, run](const WindowReport &report) {
        m_windows.removeOne(run);
        run->deleteLater();
        arm();
        emit closed(report);
    });
    emit opened(request, pieces);
    run->start();
    arm();
}

void WindowKeeper::closeEnded()
{
    const QDateTime now = Clock::current();
    const QList<WindowRun *> windows = m_windows;
    for (WindowRun *run : windows) {
        if (run->request().end <= now)
            run->close();
    }
    arm();
}

void WindowKeeper::arm()
{
    QDateTime next;
    for (const WindowRun *run : std::as_const(m_windows)) {
        if (!next.isValid() || run->request().end < next)
            next = run->request().end;
    }
    if (!next.isValid()) {
        m_timer->stop();
        return;
    }
    // Past the end itself: the queue starts nothing of the window from then on.
    m_timer->start(int(std::clamp<qint64>(Clock::current().msecsTo(next) + 50, 0, 24LL * 3600 * 1000)));
}
