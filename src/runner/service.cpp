/*
 * Keeps the tasklists' schedules of one host running without a window: a timer finds what is due,
 * a queue runs the checks, and each result is logged and handed to the alert program. Qt signals
 * join the parts; exec() connects them first, starts the sources of work last, and then waits in
 * its event loop. Before each tick the settings are read again, and after it the queue is told to
 * dispatch. One outage state covers failures of the store reported by the queue, the requests and
 * the store thread, and it ends once nothing waits to be stored. A stop is in two stages, and the
 * loop ends when neither checks nor alerts are running.
 */
#include "runner/service.h"

#include "core/common/clock.h"
#include "core/common/errors.h"
#include "core/common/paths.h"
#include "core/common/texttrim.h"
#include "core/oracle/tasklogin.h"
#include "core/outbox/outagetext.h"
#include "core/settings/settings.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"
#include "core/windows/missednotice.h"
#include "runner/checkresult.h"
#include "runner/interrupts.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

// The timer and the requests share one store thread and one queue. That thread is given the
// store's path and busy timeout, and work posted to it uses the Store it is handed, not m_store.
Service::Service(Store &store, Settings &settings, std::function<SettingsValues()> readSettings, QTextStream &err,
                 std::optional<qint64> timeLimitSeconds, const QString &host, const OracleAccess &oracle)
    : m_store(store), m_settings(settings), m_readSettings(std::move(readSettings)), m_err(err),
      m_queue(store, settings), m_alerts(store), m_timer(store, m_queue, settings), m_refresher(store, oracle.read),
      m_readBeforeRun(m_queue, m_alerts, settings, m_refresher), m_requests(store, m_queue, host)
{
    m_queue.setTimeLimit(timeLimitSeconds);
    m_queue.setClaimsOnWriter(true);
    m_queue.setServiceHost(host);
    m_timer.setHost(host);
    m_storeThread.setStore(store.path(), store.busyTimeout());
    m_timer.setStoreThread(&m_storeThread);
    m_requests.setStoreThread(&m_storeThread);
    m_readBeforeRun.attach(m_timer);
    m_queue.setDbvLoginResolver(tasklistDbvLogin(store, oracle));
}

// Call it before exec(), which starts the metrics once; an object set later would not be started.
// Options that want no metrics leave a null pointer, so each use of m_metrics tests it first.
void Service::setMetrics(const ServiceMetricsOptions &options)
{
    m_metrics = options.wanted() ? std::make_unique<ServiceMetrics>(m_store, m_settings, m_queue, m_requests.host(),
                                                                    options, [this](const QString &line) { log(line); })
                                 : nullptr;
}

// Qt::endl flushes the stream, so a line is out at once even if the process is killed right after.
void Service::log(const QString &line)
{
    // Names come from the store: a line break in one would begin a journal
    // line of the writer's choosing.
    m_err << "kestrix-run: " << visibleControlCharacters(line) << Qt::endl;
}

// Returns 0 after a stop and 3 when the metrics cannot be started.
int Service::exec()
{
    // A parameter file of its own, named as a runner's, so that one left by a
    // killed service is removed at the next start.
    m_queue.setParFile(QDir(Paths::parFileDir())
                           .filePath(QStringLiteral("kestrix-run-%1.par").arg(QCoreApplication::applicationPid())),
                       true);
    connect(&m_timer, &ScheduleTimer::aboutToTick, this, &Service::reloadSettings);
    connect(&m_timer, &ScheduleTimer::ticked, this, &Service::ticked);
    connect(&m_queue, &RunQueue::runEnded, this, &Service::runEnded);
    // A row changes more than once in its life; the test for Starting gives each check one line at
    // its start, and runEnded() gives the one at its end.
    connect(&m_queue, &RunQueue::rowChanged, this, [this](int row) {
        const QueuedRun &run = m_queue.at(row);
        if (run.state == RunState::Starting)
            log(QStringLiteral("checking %1").arg(QDir::toNativeSeparators(run.task.filename)));
    });
    connect(&m_queue, &RunQueue::storeFailed, this, [this](const QString &message) {
        log(QStringLiteral("the log was not stored: ") + message);
        storeFailing();
    });
    connect(&m_queue, &RunQueue::waitingChanged, this, [this](const OutboxWaiting &waiting) {
        if (waiting.count > 0)
            log(QStringLiteral("%1 waiting for the store").arg(resultsText(waiting.count)));
    });
    // Within an outage the counts are summed for the one line that tells of its end; outside one
    // they are logged at once.
    connect(&m_queue, &RunQueue::delivered, this, [this](int count, const QString &failure) {
        if (m_outage.isValid())
            m_deliveredInOutage += count;
        else if (count > 0)
            log(QStringLiteral("%1 that waited for the store delivered").arg(resultsText(count)));
        // This follows the counting because storeFailing() sets the sum to 0 when an outage
        // begins: if 3 were delivered before the failure, they are logged above and not counted
        // again in the new outage.
        if (!failure.isEmpty())
            storeFailing();
        watchOutage();
    });
    // A stop waits for running alerts, so the end of the last one may be what lets the service
    // finish.
    connect(&m_alerts, &AlertProgram::finished, this, [this](const QString &note, bool succeeded) {
        log(succeeded ? note : QStringLiteral("alert failed: ") + note);
        finishWhenIdle();
    });
    Interrupts interrupts;
    connect(&interrupts, &Interrupts::interrupted, this, &Service::shutDown);

    connect(&m_requests, &RunRequestServer::note, this, &Service::log);
    // The second half of a tasklist whose datafiles are read first: ticked() kept its name, and
    // take() removes it here so that the map does not grow. A failed read still queues tasks, on
    // the datafiles already known.
    connect(
        &m_readBeforeRun, &ReadBeforeRun::tasklistRead, this,
        [this](int tasklistid, const DatabaseRefresh &result, int queued) {
            const QString name = m_readNames.take(tasklistid);
            log(result.succeeded()
                    ? QStringLiteral("tasklist \"%1\" read: %2; %3 task(s) queued").arg(name, result.text()).arg(queued)
                    : QStringLiteral("tasklist \"%1\": %2; %3 task(s) queued on the datafiles known")
                          .arg(name, result.text())
                          .arg(queued));
            m_queue.dispatch();
        });
    connect(&m_storeThread, &StoreThread::notAnswering, this, [this] {
        log(QStringLiteral("the store %1 does not answer (nothing for %2 s); the checks go on")
                .arg(QDir::toNativeSeparators(m_store.path()))
                .arg(StoreThread::NoAnswerMs / 1000));
        storeFailing();
    });
    // Schedules kept while it was away are queued now, not at the next minute.
    connect(&m_storeThread, &StoreThread::answersAgain, &m_timer, &ScheduleTimer::tick);
    // Connected after the tick above, so Qt calls it second: the schedules kept are asked for
    // before the outage can be declared over.
    connect(&m_storeThread, &StoreThread::answersAgain, this, &Service::watchOutage);
    log(QStringLiteral("service started for host %1 on the store %2")
            .arg(m_requests.host(), QDir::toNativeSeparators(m_store.path())));
    if (const ConnectionProtection protection = m_store.protection(); protection.exposed())
        log(QStringLiteral("warning: ") + protection.risk());
    // Done before the timer begins, so that the checks left behind are queued again before the
    // first tick adds what is due.
    takeOverAbandoned();
    if (m_metrics) {
        // A result waiting in the outbox is newer than the stored one it follows.
        m_metrics->collector().setUnstoredResults([key = Outbox::storeKey(m_store.path())] {
            QList<TaskLogRecord> logs;
            for (const OutboxLog &waiting : Outbox::readWaiting(key))
                logs << waiting.log;
            return logs;
        });
        // Started ahead of the timer and the requests, so a failure, such as an address that
        // cannot be listened on, ends exec() before any schedule is kept.
        try {
            m_metrics->start();
        } catch (const KestrixError &error) {
            log(error.message());
            return 3;
        }
    }
    applyRetention();
    // One reading of the clock serves the schedule texts, the missed runs and the timer, so no
    // minute can fall between them.
    const QDateTime startedAt = Clock::current();
    startWindows(startedAt);
    m_timer.begin(startedAt);
    m_timer.start();
    m_requests.start();
    // The queue starts each next run by itself; this is a safety net.
    QTimer dispatch;
    dispatch.setInterval(1000);
    connect(&dispatch, &QTimer::timeout, &m_queue, &RunQueue::dispatch);
    // A failure of the requests reaches the outage state through this poll, as watchOutage() is
    // where m_requests.failing() is read.
    connect(&dispatch, &QTimer::timeout, this, &Service::watchOutage);
    dispatch.start();
    m_loop.exec();
    log(QStringLiteral("service stopped"));
    return 0;
}

// Checks that were running are reported as ended; those that were still waiting are looked up by
// task and tasklist and queued again. A task no longer found, or one the queue does not accept, is
// passed over and not counted.
void Service::takeOverAbandoned()
{
    const OutboxRecovery found = m_queue.recoverAbandoned();
    for (const AbandonedRow &row : found.running)
        log(QStringLiteral("the check of %1 was under way when the service ended; it is stored as Incomplete (the "
                           "service ended during the check)")
                .arg(QDir::toNativeSeparators(row.filename)));
    int queued = 0;
    for (const AbandonedRow &row : found.waiting) {
        // Caught inside the loop, so that one row that fails does not keep the others from being
        // queued.
        try {
            if (const std::optional<TaskRow> task = findTask(m_store, row.taskid, row.tasklistid);
                task && m_queue.enqueue(taskRec(*task)))
                ++queued;
        } catch (const KestrixError &error) {
            log(QStringLiteral("a check that waited when the service ended could not be queued again: ")
                + error.message());
        }
    }
    if (queued > 0)
        log(QStringLiteral("%1 that waited when the service ended queued again")
                .arg(queued == 1 ? QStringLiteral("1 check") : QStringLiteral("%1 checks").arg(queued)));
}

// May be called for each failure: the clock and the counters start with the first one. Failures at
// 0 s and 40 s with the store back at 60 s make one outage of 60 s, not one of 20 s.
void Service::storeFailing()
{
    // Down until every result that waited is in the store, too.
    if (m_metrics)
        m_metrics->setStoreUp(false);
    if (m_outage.isValid())
        return;
    m_outage.start();
    m_deliveredInOutage = 0;
    m_queuedLateInOutage = 0;
}

// Ends an outage only when the requests work, no delivery is under way and the outbox is empty.
// While stopping it does nothing, since the timer it would tick has been stopped.
void Service::watchOutage()
{
    if (m_requests.failing())
        storeFailing();
    if (!m_outage.isValid() || m_stopping)
        return;
    // The queue tries the outbox again by itself while something waits.
    if (m_requests.failing() || m_queue.isDelivering() || m_queue.waiting().count > 0)
        return;
    // Read before invalidate(), which discards the start. The value and the two counters stay
    // until ticked() writes them in one line.
    m_backAfterMs = m_outage.elapsed();
    m_outage.invalidate();
    if (m_metrics)
        m_metrics->setStoreUp(true);
    // The due minutes kept while it was away are queued now, not at the next
    // minute; the line that the store is back counts them when that tick ends.
    m_timer.tick();
}

// The new values are read in full before replace() is called, so a read that throws leaves the
// earlier ones untouched.
void Service::reloadSettings()
{
    // The window's Options may have changed since the last minute.
    try {
        m_settings.replace(m_readSettings());
    } catch (const KestrixError &error) {
        log(QStringLiteral("the settings could not be read; the earlier ones stay: ") + error.message());
    }
}

void Service::applyRetention()
{
    // Called at the start and after every tick; the flag keeps a slow store from gathering one job
    // a minute. The completion below clears it on failure too, or old logs would no longer be
    // removed.
    if (m_retaining)
        return;
    m_retaining = true;
    // Shared by the work and its completion, since this method has returned before they run. It
    // stays empty if the work fails. Settings and time are copied into the work, so the store
    // thread does not read m_settings.
    auto removed = std::make_shared<std::optional<int>>();
    // m_retention is used on the store thread alone.
    m_storeThread.post([this, removed, settings = m_settings.values(), now = Clock::current()](
                           Store &store) { *removed = m_retention.applyIfDue(store, settings, now); },
                       [this, removed](const QString &failure) {
                           m_retaining = false;
                           if (!failure.isEmpty())
                               log(QStringLiteral("old task logs could not be removed: ") + failure);
                           else if (*removed && **removed > 0)
                               log(QStringLiteral("%1 old task log(s) removed").arg(**removed));
                       });
}

// Called before the timer begins, so that a window opened by the first tick is logged. A store
// that cannot be read here costs these lines, not the service.
void Service::startWindows(const QDateTime &startedAt)
{
    WindowKeeper &windows = m_timer.windows();
    connect(&windows, &WindowKeeper::opened, this, [this](const WindowRequest &request, int pieces) {
        log(QStringLiteral("%1: its window opened with %2 %3 to make in order of need, until %4")
                .arg(request.name)
                .arg(pieces)
                .arg(pieces == 1 ? QStringLiteral("check") : QStringLiteral("checks"))
                .arg(request.end.toString(QStringLiteral("HH:mm"))));
    });
    connect(&windows, &WindowKeeper::closed, this,
            [this](const WindowReport &report) { log(windowReportText(report)); });
    // What it will do, said once: the journal then tells a schedule that did not run.
    try {
        const QList<ScheduledTasklist> scheduled = loadScheduledTasklists(m_store, m_requests.host());
        if (scheduled.isEmpty())
            log(QStringLiteral("no schedule of host %1 to keep").arg(m_requests.host()));
        for (const ScheduledTasklist &tasklist : scheduled)
            log(QStringLiteral("keeps the schedule of tasklist \"%1\": %2")
                    .arg(tasklist.name, describeScheduleWindow(parseScheduleTable(tasklist.scheduletable),
                                                               tasklist.window, startedAt)));
        // Told once, by the first window or service to notice them.
        for (const NoticedMissedRuns &missed : noticeMissedRuns(m_store, m_requests.host(), startedAt)) {
            log(missed.text);
            m_alerts.startMissedRuns(m_settings.values().alertprogram, missed.name, missed.text);
        }
    } catch (const KestrixError &error) {
        log(QStringLiteral("the schedules could not be read at start: ") + error.message());
    }
}

void Service::ticked(const ScheduleTick &tick)
{
    // Added before the line on the store's return is written below, so that tasklists queued late
    // by this very tick are in its count. Ticks outside an outage add too, but storeFailing()
    // resets the sum.
    m_queuedLateInOutage += int(tick.queuedLate.size());
    // A tasklist without a name in the tick is shown by its id, such as "id 7".
    auto name = [&tick](int id) { return tick.names.value(id, QStringLiteral("id %1").arg(id)); };
    // The ones queued late have a line of their own among the notes.
    QList<int> late = tick.queuedLate;
    for (const int id : tick.tasklists) {
        if (tick.readFirst.contains(id)) {
            // Kept because the tick is gone by the time the read ends and reports the id alone.
            m_readNames.insert(id, name(id));
            log(QStringLiteral("tasklist \"%1\" is due; its datafiles are read first").arg(name(id)));
        } else if (late.removeOne(id)) {
            continue;
        } else if (const auto window = tick.windows.constFind(id); window != tick.windows.cend()) {
            log(QStringLiteral("tasklist \"%1\" is due; its window is open until %2")
                    .arg(name(id), window->toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
        } else {
            log(QStringLiteral("tasklist \"%1\" is due; its tasks are queued").arg(name(id)));
        }
    }
    for (const int id : tick.claimedElsewhere)
        log(QStringLiteral("tasklist \"%1\" is due and run by another program on this store").arg(name(id)));
    for (const QString &note : tick.notes)
        log(note);
    for (const QString &file : tick.logFiles)
        log(QStringLiteral("log file written: %1").arg(QDir::toNativeSeparators(file)));
    for (const QString &error : tick.errors)
        log(error);
    // Set by watchOutage() just before it asks for a tick; reset here so that the return is told
    // once.
    if (m_backAfterMs) {
        log(reachableAgainText(*m_backAfterMs, m_deliveredInOutage, m_queuedLateInOutage));
        m_backAfterMs.reset();
    }
    applyRetention();
    m_queue.dispatch();
}

// The alert program comes from the settings as last reloaded, so a change in them applies to
// checks already under way.
void Service::runEnded(const RunReport &report)
{
    const CheckResult result = checkResult(QString(), report);
    log(resultLine(result));
    if (m_metrics)
        m_metrics->runEnded(report);
    // The same program, arguments and environment as from the window.
    m_alerts.start(m_settings.values().alertprogram, report);
    // Must follow the start of the alert: while stopping, an alert just begun then counts as
    // running and is waited for.
    finishWhenIdle();
}

// The first call lets running checks end and their logs be stored; a second one cuts both short
// and leaves the loop at once.
void Service::shutDown()
{
    if (m_stopping) {
        // A second signal does not wait for the log.
        m_queue.stop(5000);
        m_alerts.stop();
        m_storeThread.finish(0);
        m_loop.quit();
        return;
    }
    m_stopping = true;
    log(QStringLiteral("stopping; ending the running checks"));
    // What can add work is stopped before the queue is emptied; otherwise a tick or a request
    // could fill it again.
    m_timer.stop();
    m_readBeforeRun.stop();
    m_requests.stop();
    // From the last row down, because removing a row moves those behind it: going up, removing row
    // 0 would make the old row 1 the new row 0 and skip it.
    for (int row = m_queue.count() - 1; row >= 0; --row)
        m_queue.removeWaiting(row);
    m_queue.terminate();
    // The worker hands its log over before it ends; alerts end by themselves
    // or at their time limit, and their notes go into their runs' logs.
    auto *poll = new QTimer(this);
    // The signals for ended runs and alerts also lead there; the poll covers a queue that becomes
    // idle without either.
    connect(poll, &QTimer::timeout, this, &Service::finishWhenIdle);
    poll->start(100);
    // With nothing running the service ends now and does not wait for the first poll.
    finishWhenIdle();
}

// Safe to call at any time and often: it does nothing until a stop was asked for and both the
// queue and the alerts are idle.
void Service::finishWhenIdle()
{
    if (!m_stopping || m_queue.isBusy() || m_alerts.runningCount() > 0)
        return;
    // The runs asked for that did not start go back to the store, unless it
    // keeps them waiting long.
    m_storeThread.finish(10000);
    // Comes after the store thread has finished, because exec() returns once the loop ends.
    m_loop.quit();
}
