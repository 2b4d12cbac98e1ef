// What the window does with the results of runs: the outcome in the status
// bar, the notification and alert program when a run finds a problem, the
// marks and last results, and removing the logs the settings no longer keep.
#include "gui/app/mainwindow.h"

#include "core/common/clock.h"
#include "core/common/datafilename.h"
#include "core/common/datetimetext.h"
#include "core/common/errors.h"
#include "core/store/overview.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "core/windows/missednotice.h"
#include "gui/app/problemnotice.h"
#include "gui/common/prompt.h"
#include "gui/common/resultcolors.h"
#include "gui/history/historypanel.h"
#include "gui/overview/overviewpanel.h"
#include "gui/schedule/schedulerunner.h"
#include "gui/store/tasklisttreepanel.h"
#include "gui/store/taskspanel.h"
#include "gui/tasklogs/tasklogpanel.h"

#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

void TFrmVeltrane::showRunOutcome(const RunReport &report)
{
    // A problem or a failure stays in view until another one takes its
    // place, so that a clean run of another datafile right after it does not
    // hide it; a better result of the same datafile does. A check stopped at
    // its time limit is told and alerts like a problem.
    const bool failed = report.outcome == RunOutcome::Failed || report.outcome == RunOutcome::Skipped;
    const CheckState state = report.outcome == RunOutcome::Failed    ? CheckState::Error
                             : report.outcome == RunOutcome::Skipped ? CheckState::Incomplete
                                                                     : checkStateOf(report.verdict.kind());
    const ShownResult shown{report.task.taskid, report.task.tasklistid, int(state), toStoreTime(report.log.begintime)};
    if (!report.verdict.raisesAlert()) {
        if (failed) {
            m_runOutcome->setText(report.message);
            m_shownResult = shown;
        } else if (!m_shownResult
                   || (m_shownResult->taskid == shown.taskid && m_shownResult->tasklistid == shown.tasklistid
                       && shown.state > m_shownResult->state)) {
            m_runOutcome->clear();
            m_shownResult.reset();
        }
        return;
    }
    const QString text = datafileShortName(report.task.filename) + QStringLiteral(": ") + report.verdict.description();
    m_runOutcome->setText(text);
    m_shownResult = shown;
    QString title = QStringLiteral("A check stopped with an error");
    if (report.verdict.kind() == Verdict::Kind::Corrupt)
        title = QStringLiteral("Corrupt pages found");
    else if (report.verdict.cause() == Verdict::Cause::NotStarted)
        title = QStringLiteral("A check could not start");
    else if (report.verdict.cause() == Verdict::Cause::TimedOut)
        title = QStringLiteral("A check ran past its time limit");
    m_notice->show(title, text);
    m_alerts.start(m_settings.values().alertprogram, report);
}

void TFrmVeltrane::showStoreFailure(const QString &message)
{
    // One box, never one behind another: while it is open, the next failure
    // takes its place in it, counted, and runs and clicks go on meanwhile.
    Prompt &prompt = Prompt::instance();
    m_logsNotStored = prompt.noticeText(QLatin1String(StoreNoticeKey)).isEmpty() ? 1 : m_logsNotStored + 1;
    const QString text = m_logsNotStored == 1
                             ? QStringLiteral("The log of a run could not be stored: ") + message
                             : QStringLiteral("The logs of %1 runs could not be stored; the last one: %2")
                                   .arg(m_logsNotStored)
                                   .arg(message);
    statusBar()->showMessage(text, 60000);
    prompt.notice(this, QMessageBox::Critical, QLatin1String(StoreNoticeKey), text);
}

void TFrmVeltrane::storeAnswersAgain()
{
    // What was read while the store was away is read again; a box still
    // showing its failure says that it is over.
    statusBar()->showMessage(QStringLiteral("The store answers again; the window read it anew."), 30000);
    Prompt &prompt = Prompt::instance();
    for (const char *key : {StoreNoticeKey, ScheduleRunner::NoticeKey}) {
        const QString shown = prompt.noticeText(QLatin1String(key));
        if (!shown.isEmpty() && !shown.startsWith(QLatin1String("The store answers again")))
            prompt.notice(this, QMessageBox::Information, QLatin1String(key),
                          QStringLiteral("The store answers again; the window read it anew.\n\nWhile it was away: ")
                              + shown);
    }
    try {
        m_tasks->rereadIfUnread();
        if (m_tasks->selectedTask())
            m_taskLogs->reloadTaskLogs();
    } catch (const KestrixError &error) {
        statusBar()->showMessage(QStringLiteral("The tasks could not be read: ") + error.message(), 15000);
    }
    refreshResults();
    // Read whole again (now, or when next shown), as after logs were removed.
    m_history->logsRemoved();
    m_overview->refresh();
}

void TFrmVeltrane::refreshResults()
{
    try {
        m_tree->refreshResultMarks();
        m_tasks->refreshLastRuns();
        // A newer result stored from elsewhere (another host, the outbox)
        // that is better than the problem told lets it go too.
        if (m_shownResult) {
            const std::optional<LastRun> last = loadLastRun(m_store, m_shownResult->taskid, m_shownResult->tasklistid);
            if (last && last->verdict && last->begintime > m_shownResult->begintime
                && int(checkStateOf(last->verdict->kind())) > m_shownResult->state) {
                m_runOutcome->clear();
                m_shownResult.reset();
            }
        }
    } catch (const KestrixError &error) {
        statusBar()->showMessage(QStringLiteral("The latest results could not be read: ") + error.message(), 15000);
    }
    updateProblemCount();
}

void TFrmVeltrane::updateProblemCount()
{
    int count = 0;
    try {
        count = countProblemDatafiles(m_store);
    } catch (const KestrixError &) {
        // The count stays as it was; the reads beside it tell the failure.
        return;
    }
    m_problems->setText(QStringLiteral("Problems: %1").arg(count));
    // Seen at a glance, in the colour of corruption.
    QPalette palette = statusBar()->palette();
    if (count > 0)
        palette.setColor(QPalette::ButtonText, resultTextColor(Verdict::Kind::Corrupt));
    m_problems->setPalette(palette);
    QFont font = statusBar()->font();
    font.setBold(count > 0);
    m_problems->setFont(font);
}

void TFrmVeltrane::showProblemHistory()
{
    showNormal();
    raise();
    activateWindow();
    PageControl1->setCurrentWidget(m_history);
    m_history->showProblems();
}

void TFrmVeltrane::TimerLogRetentionTimer()
{
    applyLogRetention(true);
}

void TFrmVeltrane::applyLogRetention(bool whenDue)
{
    std::optional<int> removed;
    try {
        const QDateTime now = Clock::current();
        removed = whenDue ? m_retention.applyIfDue(m_store, m_settings.values(), now)
                          : std::optional<int>(::applyLogRetention(m_store, m_settings.values(), now));
    } catch (const KestrixError &error) {
        // Nothing was removed; the next check tries again.
        statusBar()->showMessage(QStringLiteral("Old task logs could not be removed: ") + error.message(), 15000);
        return;
    }
    if (!removed || *removed == 0)
        return;
    const int days = m_settings.values().keeplogdays;
    statusBar()->showMessage(QStringLiteral("Removed %1 older than %2")
                                 .arg(*removed == 1 ? QStringLiteral("1 task log")
                                                    : QStringLiteral("%1 task logs").arg(*removed),
                                      days == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(days)),
                             15000);
    if (m_tasks->selectedTask())
        m_taskLogs->reloadTaskLogs();
    refreshResults();
    m_history->logsRemoved();
    m_overview->refresh();
}

void TFrmVeltrane::noticeMissedRunsAtStart()
{
    QStringList texts;
    try {
        // Told once, by the first window or service of this host to start after them.
        for (const NoticedMissedRuns &missed : noticeMissedRuns(m_store, thisHostName(), Clock::current())) {
            texts << missed.text;
            m_alerts.startMissedRuns(m_settings.values().alertprogram, missed.name, missed.text);
        }
    } catch (const KestrixError &error) {
        statusBar()->showMessage(QStringLiteral("Missed runs could not be looked for: ") + error.message(), 15000);
        return;
    }
    if (!texts.isEmpty())
        statusBar()->showMessage(texts.join(QStringLiteral("; ")), 60000);
}
