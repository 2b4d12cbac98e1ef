#include "runner/runner.h"

#include "core/common/clock.h"
#include "core/common/datetimetext.h"
#include "core/common/errors.h"
#include "core/common/paths.h"
#include "core/common/texttrim.h"
#include "core/common/version.h"
#include "core/metrics/datafilemetrics.h"
#include "core/oracle/tasklogin.h"
#include "core/outbox/outbox.h"
#include "core/schedule/schedulecode.h"
#include "core/settings/dbvprogram.h"
#include "core/settings/settingsstore.h"
#include "core/settings/settingsvalues.h"
#include "core/store/badblocks.h"
#include "core/store/claims.h"
#include "core/store/oracledatabases.h"
#include "core/store/overview.h"
#include "core/store/runrequests.h"
#include "core/store/storeaddress.h"
#include "core/store/storecopy.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"
#include "core/tasklogs/retention.h"
#include "core/windows/coverage.h"
#include "core/windows/windowrun.h"
#include "runner/deadparfiles.h"
#include "runner/interrupts.h"
#include "runner/service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

namespace {
QString programCheckProblem(const QString &program)
{
    switch (checkDbvProgramPath(program)) {
    case DbvProgramCheck::Ok: return {};
    case DbvProgramCheck::Missing: return QStringLiteral("the dbverify program %1 does not exist").arg(program);
    case DbvProgramCheck::NotDbverify: return QStringLiteral("%1 is not a dbverify program").arg(program);
    case DbvProgramCheck::NotExecutable: return QStringLiteral("%1 cannot be run: it is not executable").arg(program);
    }
    return {};
}

// --last reads no settings (a monitoring system's user may have none, or
// ones it cannot read), save the days after which Prometheus' form counts a
// datafile overdue, as the Overview does.
SettingsValues reportSettings(const QSettings &store, RunnerOptions::Output output)
{
    SettingsValues values;
    if (output == RunnerOptions::Output::Prometheus) {
        try {
            values.checkoverduedays = loadSettings(store).checkoverduedays;
        } catch (const KestrixError &) {
            // The Overview's default stands.
        }
    }
    return values;
}

// The store --version would have opened, and why it cannot.
QString storeProblemLine(const QString &address, const QString &problem)
{
    if (address.isEmpty())
        return QStringLiteral("none (%1)").arg(problem);
    if (StoreAddress::isPostgres(address)) {
        // An address that cannot be read may hold a password: it is not echoed.
        QString shown = QStringLiteral("a postgresql:// address");
        try {
            shown = StoreAddress::parse(address).display();
        } catch (const KestrixError &) {
        }
        return QStringLiteral("%1 (cannot be used: %2)").arg(shown, problem);
    }
    if (!QFileInfo(address).isFile())
        return QStringLiteral("%1 (missing)").arg(QDir::toNativeSeparators(address));
    return QStringLiteral("%1 (cannot be used: %2)").arg(QDir::toNativeSeparators(address), problem);
}
} // namespace

Runner::Runner(const RunnerOptions &options, QTextStream &out, QTextStream &err, const OracleAccess &oracle)
    : m_options(options), m_oracle(oracle), m_out(out), m_err(err), m_queue(m_store, m_settings), m_alerts(m_store),
      m_progress(stderr)
{
}

int Runner::fail(const QString &reason)
{
    m_err << "kestrix-run: " << reason << Qt::endl;
    if (m_options.output == RunnerOptions::Output::Monitoring)
        m_out << monitoringLine({}, reason) << Qt::endl;
    return 3;
}

int Runner::failWithWaiting(const QString &address, const QString &reason)
{
    QHash<std::pair<int, int>, OutboxLog> newest;
    for (const OutboxLog &log : Outbox::readWaiting(Outbox::storeKey(address))) {
        OutboxLog &kept = newest[{log.log.taskid, log.log.tasklistid}];
        if (kept.deliveryId.isEmpty() || kept.log.begintime <= log.log.begintime)
            kept = log;
    }
    QList<CheckResult> results;
    for (const OutboxLog &log : std::as_const(newest)) {
        CheckResult result;
        result.verdict = Verdict::fromOutput(log.log.content);
        if (!result.verdict.isProblem())
            continue;
        result.task.filename = log.filename;
        result.task.taskid = log.log.taskid;
        result.task.tasklistid = log.log.tasklistid;
        result.begin = log.log.begintime;
        result.durationMs = log.log.duration;
        result.waiting = true;
        results << result;
    }
    if (results.isEmpty())
        return fail(reason);
    m_err << "kestrix-run: " << reason << Qt::endl;
    for (const CheckResult &result : std::as_const(results))
        m_err << "kestrix-run: waiting for the store in this host's outbox: "
              << visibleControlCharacters(QDir::toNativeSeparators(result.task.filename)) << ": "
              << result.verdict.text() << Qt::endl;
    if (m_options.output == RunnerOptions::Output::Json) {
        for (const CheckResult &result : std::as_const(results))
            m_out << resultJson(result) << Qt::endl;
    }
    if (m_options.output == RunnerOptions::Output::Monitoring)
        m_out << monitoringLine(results, {}, m_options.maxAgeSeconds,
                                {QStringLiteral("the store cannot be read: ") + reason})
              << Qt::endl;
    return exitStatus(results);
}

int Runner::exec()
{
    // Named as a program folder, the system store is still the system store.
    const QString systemStoreDir = Paths::systemStoreDir();
    if (!m_options.programDir.isEmpty()) {
        // A folder named on the command line is the one meant, never another.
        Paths::setProgramDir(QDir(m_options.programDir).absolutePath());
        Paths::setSystemStoreDir(QString());
    }
    // The version stands even when the store cannot be opened: a monitoring
    // system probing the program takes a failure for a broken install.
    if (m_options.version)
        m_out << "kestrix-run " << kestrixVersion() << Qt::endl;
    if (!m_options.initStore.isEmpty() || !m_options.copyFrom.isEmpty())
        return makeStore();
    QString address;
    try {
        // One reader for all: QSettings hides a damaged file's error from a
        // second reader of the same file.
        const std::unique_ptr<QSettings> settings = openSettingsStore();
        address = m_options.store.isEmpty() ? chosenStore(readStoreSetting(*settings)) : m_options.store;
        // The store's folder matters only for kestrix.db where it is kept.
        const QString problem = address == Paths::storePath() ? Paths::storeDirProblem() : Paths::parFileDirProblem();
        if (!problem.isEmpty())
            throw KestrixError(problem);
        if (StoreAddress::isPostgres(address)) {
            if (const QString insecure = Paths::passwordFileProblem(); !insecure.isEmpty())
                throw KestrixError(insecure);
        } else if (!m_options.version && !m_options.listNames
                   && (m_options.service || (!m_options.list && !m_options.last))) {
            // Root may read the system store, but not run what its group chose.
            if (const QString refused = Paths::rootRunProblem(address, systemStoreDir); !refused.isEmpty())
                throw KestrixError(refused);
        }
        // What only reads the store reads one that takes no writes, too.
        const bool reads =
            m_options.version || m_options.listNames || (!m_options.service && (m_options.list || m_options.last));
        m_store.open(address, SchemaPlan::current(), {}, reads ? StoreAccess::ReadIfReadOnly : StoreAccess::Write);
        if (m_options.version) {
            m_out << "Store: " << (m_store.isPostgres() ? m_store.path() : QDir::toNativeSeparators(m_store.path()))
                  << " (store version " << m_store.version()
                  << (m_store.isReadOnly() ? QStringLiteral(", read-only: ") + m_store.readOnlyCause() : QString())
                  << ")" << Qt::endl;
            return 0;
        }
        if (m_options.listNames) {
            // One a line for shell completion; a name holding a line break
            // cannot be told apart there.
            for (const TasklistRow &row : loadTasklists(m_store)) {
                if (!row.name.contains(QLatin1Char('\n')) && !row.name.contains(QLatin1Char('\r')))
                    m_out << row.name << Qt::endl;
            }
            return 0;
        }
        // Reporting stored results needs no dbverify program: a monitoring
        // system's user may have no settings at all.
        m_settings.replace(m_options.last ? reportSettings(*settings, m_options.output) : readSettings(*settings));
        if (m_options.service)
            requireNamedProgram(*settings);
    } catch (const KestrixError &error) {
        if (m_options.version) {
            m_out << "Store: " << storeProblemLine(address, error.message()) << Qt::endl;
            return 0;
        }
        if (m_options.last && !address.isEmpty())
            return failWithWaiting(address, error.message());
        return fail(error.message());
    }
    if (DatabaseCommands::asked(m_options))
        return DatabaseCommands(m_options, m_store, m_settings.values(), m_out, m_err, m_oracle, m_askPassword).exec();
    if (m_options.service)
        return runService();
    QList<TasklistRow> tasklists;
    try {
        tasklists = chosenTasklists();
    } catch (const KestrixError &error) {
        return fail(error.message());
    }
    if (m_options.list)
        return listTasklists(tasklists);
    if (m_options.last)
        return reportLast(tasklists);
    try {
        tasklists = tasklistsOfHost(tasklists);
    } catch (const KestrixError &error) {
        return fail(error.message());
    }
    if (const QString dir = Paths::parFileDir(); !dir.isEmpty())
        removeDeadRunnerParFiles(dir);
    return queueAndRun(tasklists);
}

int Runner::makeStore()
{
    try {
        for (const QString &address : {m_options.initStore, m_options.copyFrom, m_options.copyTo}) {
            if (StoreAddress::isPostgres(address)) {
                if (const QString insecure = Paths::passwordFileProblem(); !insecure.isEmpty())
                    throw KestrixError(insecure);
            }
        }
        if (!m_options.initStore.isEmpty()) {
            createStore(m_options.initStore);
            Store made;
            made.open(m_options.initStore);
            m_out << "Made an empty store at " << made.path() << " (store version " << made.version() << ")"
                  << Qt::endl;
            return 0;
        }
        const StoreCopyReport report = copyStore(m_options.copyFrom, m_options.copyTo);
        const StoreAddress from = StoreAddress::parse(m_options.copyFrom);
        const StoreAddress to = StoreAddress::parse(m_options.copyTo);
        m_out << "Copied " << report.tasklists << (report.tasklists == 1 ? " tasklist, " : " tasklists, ")
              << report.tasks << (report.tasks == 1 ? " task and " : " tasks and ") << report.logs
              << (report.logs == 1 ? " log" : " logs") << " from " << from.display() << " to " << to.display()
              << Qt::endl
              << "Row counts agree; log contents checksum " << report.checksum << " on both." << Qt::endl;
        return 0;
    } catch (const KestrixError &error) {
        return fail(error.message());
    }
}

SettingsValues Runner::readSettings(const QSettings &store) const
{
    SettingsValues values = loadSettings(store);
    if (m_options.parallel)
        values.parallelchecks = *m_options.parallel;
    if (m_options.sectionSizeMb)
        values.sectionsizemb = *m_options.sectionSizeMb;
    if (m_options.lowPriority)
        values.lowpriority = true;
    return values;
}

int Runner::runService()
{
    if (const QString problem = programCheckProblem(m_settings.values().dbvfilename); !problem.isEmpty())
        return fail(problem);
    // Two services of one host would both run its schedules, and each would
    // overwrite the other's sign of life without a word.
    try {
        if (const std::optional<ServiceMark> alive =
                liveService(m_store, host(), Clock::current().toMSecsSinceEpoch())) {
            const QString text =
                QStringLiteral("a service of host %1 is already alive: %2, last seen %3 s ago")
                    .arg(visibleControlCharacters(host()), visibleControlCharacters(serviceMarkText(*alive)))
                    .arg(std::max<qint64>(0, alive->silentMs / 1000));
            if (!m_options.force)
                return fail(text + QStringLiteral("; stop it first, or start this one with --force"));
            m_err << "kestrix-run: warning: " << text << "; started all the same (--force)" << Qt::endl;
        }
    } catch (const KestrixError &error) {
        return fail(error.message());
    }
    if (const QString dir = Paths::parFileDir(); !dir.isEmpty())
        removeDeadRunnerParFiles(dir);
    Service service(
        m_store, m_settings,
        [this] {
            const std::unique_ptr<QSettings> settings = openSettingsStore();
            requireNamedProgram(*settings);
            return readSettings(*settings);
        },
        m_err, m_options.timeoutSeconds, host(), m_oracle);
    service.setMetrics(
        {m_options.metricsFile, m_options.metricsListenAddress, m_options.metricsListenPort, m_options.metricsAll});
    return service.exec();
}

void Runner::requireNamedProgram(const QSettings &store)
{
    // Whoever may write the Oracle home's list would choose the program.
    if (!namesDbvProgram(store))
        throw KestrixError(
            QStringLiteral("the service runs only the dbverify program that its settings name, never one found "
                           "through %1: set dbvfilename in %2 (such as "
                           "dbvfilename=/u01/app/oracle/product/19.0.0/dbhome_1/bin/dbv)")
                .arg(QDir::toNativeSeparators(Paths::oratabPath()), QDir::toNativeSeparators(store.fileName())));
}

QString Runner::host() const
{
    return m_options.host.isEmpty() ? thisHostName() : m_options.host;
}

QList<TasklistRow> Runner::tasklistsOfHost(const QList<TasklistRow> &tasklists) const
{
    // The datafiles of another host's tasklist are not here: --all leaves
    // them to their hosts, and a tasklist named is refused with the reason.
    QList<TasklistRow> own;
    for (const TasklistRow &row : tasklists) {
        if (tasklistRunsOn(m_store, row.host, host())) {
            own << row;
            continue;
        }
        if (m_options.all)
            continue;
        if (row.host.isEmpty())
            throw KestrixError(QStringLiteral("the tasklist \"%1\" names no host, and on a shared store a tasklist "
                                              "runs only on the host it names; set its host in the window's "
                                              "Tasklist dialog")
                                   .arg(row.name));
        throw KestrixError(QStringLiteral("the tasklist \"%1\" belongs to host %2, not to %3; run it there, or ask "
                                          "for its run in the window")
                               .arg(row.name, row.host, host()));
    }
    return own;
}

QList<TasklistRow> Runner::chosenTasklists()
{
    const QList<TasklistRow> stored = loadTasklists(m_store);
    if (m_options.all || (m_options.list && m_options.names.isEmpty() && m_options.ids.isEmpty()))
        return stored;
    QList<TasklistRow> chosen;
    auto take = [&chosen](const TasklistRow &row) {
        if (std::none_of(chosen.cbegin(), chosen.cend(), [&row](const TasklistRow &c) { return c.id == row.id; }))
            chosen << row;
    };
    for (const QString &name : std::as_const(m_options.names)) {
        bool found = false;
        for (const TasklistRow &row : stored) {
            if (row.name == name) {
                take(row);
                found = true;
            }
        }
        if (!found)
            throw KestrixError(QStringLiteral("there is no tasklist named \"%1\"").arg(name));
    }
    for (const int id : std::as_const(m_options.ids)) {
        const auto row = std::find_if(stored.cbegin(), stored.cend(), [id](const TasklistRow &r) { return r.id == id; });
        if (row == stored.cend())
            throw KestrixError(QStringLiteral("there is no tasklist with id %1").arg(id));
        take(*row);
    }
    return chosen;
}

int Runner::listTasklists(const QList<TasklistRow> &tasklists)
{
    const QDateTime now = Clock::current();
    QHash<int, TasklistSummary> summaries;
    for (const TasklistSummary &summary : readTasklistSummaries(m_store))
        summaries.insert(summary.tasklistid, summary);
    for (const TasklistRow &tasklist : tasklists) {
        m_out << tasklist.name << " (id " << tasklist.id
              << "): " << describeScheduleWindow(parseScheduleTable(tasklist.scheduletable), tasklist.window, now)
              << Qt::endl;
        const QList<TaskRow> tasks = loadTasks(m_store, tasklist.id, TaskOrder::Descending);
        if (tasks.isEmpty())
            m_out << "  no tasks" << Qt::endl;
        // The same summary as the window's Overview tile.
        const auto summary = summaries.constFind(tasklist.id);
        if (!tasks.isEmpty() && summary != summaries.cend()) {
            m_out << "  " << checkStateWord(summary->worst()) << ": " << datafileCountsText(*summary) << "; "
                  << oldestCheckText(*summary, now)
                  << (summary->isOverdue(now, m_settings.values().checkoverduedays) ? ", overdue" : "") << Qt::endl;
        }
        if (summary != summaries.cend() && !summary->serviceClash.isEmpty())
            m_out << "  warning: " << visibleControlCharacters(summary->serviceClash) << Qt::endl;
        if (!tasks.isEmpty()) {
            const TasklistCoverage coverage =
                tasklistCoverage(m_store, tasklist.id, qint64(m_settings.values().sectionsizemb) * 1024 * 1024, now);
            m_out << "  " << coverageText(coverage, now) << Qt::endl;
            if (const QString overdue = overdueText(coverage); !overdue.isEmpty())
                m_out << "  warning: " << overdue << Qt::endl;
            if (const QString missed = missedRunsText(tasklist.name, coverage.missed); !missed.isEmpty())
                m_out << "  warning: " << visibleControlCharacters(missed) << Qt::endl;
        }
        for (const QString &problem : readProblems({tasklist}))
            m_out << "  " << problem << Qt::endl;
        const QHash<int, LastRun> lastRuns = loadLastRuns(m_store, tasklist.id);
        for (const TaskRow &task : tasks) {
            m_out << "  " << QDir::toNativeSeparators(task.filename) << ": ";
            if (task.dropped)
                m_out << "no longer in the database, not checked; ";
            const auto last = lastRuns.constFind(task.id);
            if (last == lastRuns.cend())
                m_out << "never checked";
            else
                m_out << (last->verdict ? last->verdict->text() : QStringLiteral("Incomplete")) << ", "
                      << storedTimeText(last->begintime);
            m_out << Qt::endl;
        }
    }
    return 0;
}

int Runner::reportLast(const QList<TasklistRow> &tasklists)
{
    if (m_options.output == RunnerOptions::Output::Prometheus)
        return reportMetrics(tasklists);
    QList<TaskLastResult> rows;
    try {
        std::optional<QList<int>> ids;
        if (!m_options.all) {
            ids.emplace();
            for (const TasklistRow &tasklist : tasklists)
                ids->append(tasklist.id);
        }
        rows = loadLastResults(m_store, ids);
    } catch (const KestrixError &error) {
        return fail(error.message());
    }
    // The rows come by tasklist; each chosen tasklist's run is one stretch of them.
    QHash<int, std::pair<qsizetype, qsizetype>> stretches;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        auto stretch = stretches.find(rows.at(i).tasklistid);
        if (stretch == stretches.end())
            stretches.insert(rows.at(i).tasklistid, {i, i + 1});
        else
            stretch->second = i + 1;
    }
    // A fresh result says nothing of the checks a claim keeps from the file now.
    QHash<std::pair<int, int>, QString> unchecked;
    QList<ServiceClash> clashes;
    QHash<QPair<int, int>, QList<FoundBlock>> blocks;
    try {
        if (m_options.output == RunnerOptions::Output::Json || m_options.output == RunnerOptions::Output::Monitoring) {
            std::optional<QList<int>> ids;
            if (!m_options.all) {
                ids.emplace();
                for (const TasklistRow &tasklist : tasklists)
                    ids->append(tasklist.id);
            }
            blocks = loadLatestLogBlocks(m_store, ids);
        }
        for (const HeldTask &held : loadTasksHeldTooLong(m_store, Clock::current().toMSecsSinceEpoch()))
            unchecked.insert({held.taskid, held.tasklistid}, claimedElsewhereText(held.filename, held.holder));
        clashes = loadServiceClashes(m_store, Clock::current().toMSecsSinceEpoch());
    } catch (const KestrixError &error) {
        return fail(error.message());
    }
    // Two services of a host run its schedules twice; the results stand.
    for (const ServiceClash &clash : std::as_const(clashes)) {
        if (std::any_of(tasklists.cbegin(), tasklists.cend(),
                        [&clash](const TasklistRow &row) { return row.host == clash.writer.host; }))
            m_err << "kestrix-run: warning: " << visibleControlCharacters(serviceClashText(clash)) << Qt::endl;
    }
    // A result waiting in this host's outbox is newer than the stored one it
    // follows: it is the latest.
    QStringList unread;
    QHash<std::pair<int, int>, OutboxLog> waiting;
    for (const OutboxLog &log : Outbox::readWaiting(Outbox::storeKey(m_store.path()), &unread)) {
        OutboxLog &newest = waiting[{log.log.taskid, log.log.tasklistid}];
        if (newest.deliveryId.isEmpty() || newest.log.begintime <= log.log.begintime)
            newest = log;
    }
    for (const QString &problem : std::as_const(unread))
        m_err << "kestrix-run: " << problem << "; the results waiting there are not counted" << Qt::endl;
    const QDateTime now = Clock::current().toUTC();
    m_results.reserve(rows.size());
    for (const TasklistRow &tasklist : tasklists) {
        const auto stretch = stretches.value(tasklist.id, {0, 0});
        if (stretch.first == stretch.second)
            m_err << "kestrix-run: tasklist \"" << tasklist.name << "\" has no tasks; skipped" << Qt::endl;
        for (qsizetype i = stretch.first; i < stretch.second; ++i) {
            TaskLastResult last = rows.at(i);
            const auto newer = waiting.constFind({last.taskid, last.tasklistid});
            const bool waits =
                newer != waiting.cend() && (!last.checked || last.begintime < toStoreTime(newer->log.begintime));
            if (waits) {
                last.checked = true;
                last.begintime = toStoreTime(newer->log.begintime);
                last.duration = newer->log.duration;
                last.verdict = Verdict::fromOutput(newer->log.content);
            }
            CheckResult result = lastCheckResult(tasklist.name, last, now, m_options.maxAgeSeconds);
            result.waiting = waits;
            result.unchecked = unchecked.value({result.task.taskid, result.task.tasklistid});
            result.blocks = blocks.value({result.task.tasklistid, result.task.taskid});
            result.segments = resultSegments(result);
            printResult(result);
        }
    }
    if (m_results.isEmpty())
        return fail(QStringLiteral("nothing to report: the tasklists have no tasks"));
    QStringList warnings;
    QStringList uncovered;
    try {
        warnings = readProblems(tasklists);
        // Each datafile may have a recent result while parts of it, or runs of
        // the tasklist, were left out.
        const qint64 sectionBytes = coverageSectionBytes();
        for (const TasklistRow &tasklist : tasklists) {
            const TasklistCoverage coverage = tasklistCoverage(m_store, tasklist.id, sectionBytes, Clock::current());
            if (const QString overdue = overdueText(coverage); !overdue.isEmpty())
                uncovered << tasklist.name + QStringLiteral(": ") + overdue;
            if (const QString missed = missedRunsText(tasklist.name, coverage.missed); !missed.isEmpty())
                uncovered << missed;
        }
    } catch (const KestrixError &error) {
        return fail(error.message());
    }
    for (const QString &warning : std::as_const(warnings))
        m_err << "kestrix-run: " << visibleControlCharacters(warning) << Qt::endl;
    for (const QString &warning : std::as_const(uncovered))
        m_err << "kestrix-run: warning: " << visibleControlCharacters(warning) << Qt::endl;
    warnings += uncovered;
    if (m_options.output == RunnerOptions::Output::Monitoring)
        m_out << monitoringLine(m_results, {}, m_options.maxAgeSeconds, warnings) << Qt::endl;
    return warnings.isEmpty() ? exitStatus(m_results) : std::max(exitStatus(m_results), 1);
}

qint64 Runner::coverageSectionBytes() const
{
    constexpr qint64 Megabyte = 1024 * 1024;
    if (m_options.sectionSizeMb)
        return *m_options.sectionSizeMb * Megabyte;
    // Read alone: --last needs no settings, and without them a datafile in
    // sections counts as one piece.
    try {
        return loadSettings(*openSettingsStore()).sectionsizemb * Megabyte;
    } catch (const KestrixError &) {
        return 0;
    }
}

QStringList Runner::readProblems(const QList<TasklistRow> &tasklists)
{
    // A store without bound tasklists is not asked about databases: a role
    // may have no rights on them.
    QSet<int> bound;
    for (const TasklistRow &tasklist : tasklists) {
        if (tasklist.databaseid != 0)
            bound.insert(tasklist.id);
    }
    QStringList warnings;
    if (bound.isEmpty())
        return warnings;
    for (const DatabaseReadProblem &problem : loadDatabaseReadProblems(m_store)) {
        if (bound.contains(problem.tasklistid) && !warnings.contains(problem.text()))
            warnings << problem.text();
    }
    return warnings;
}

int Runner::reportMetrics(const QList<TasklistRow> &tasklists)
{
    MetricsScope scope;
    if (!m_options.all) {
        scope.tasklistids.emplace();
        for (const TasklistRow &tasklist : tasklists)
            scope.tasklistids->append(tasklist.id);
    }
    scope.localHost = host();
    scope.overdueSeconds = m_options.maxAgeSeconds.value_or(qint64(m_settings.values().checkoverduedays) * 86400);
    scope.sectionBytes = coverageSectionBytes();
    scope.now = Clock::current();
    QByteArray text;
    try {
        // A result waiting in this host's outbox is newer than the stored one it follows.
        QList<TaskLogRecord> waiting;
        for (const OutboxLog &log : Outbox::readWaiting(Outbox::storeKey(m_store.path())))
            waiting << log.log;
        text = datafileExposition(m_store, scope, waiting);
    } catch (const KestrixError &error) {
        return fail(error.message());
    }
    // A scrape reads what was written: exit status 0 whatever it says.
    m_out << QString::fromUtf8(text);
    m_out.flush();
    return 0;
}

void Runner::printResult(const CheckResult &result)
{
    m_results << result;
    switch (m_options.output) {
    case RunnerOptions::Output::Lines: m_out << resultLine(result) << Qt::endl; break;
    case RunnerOptions::Output::Json: m_out << resultJson(result) << Qt::endl; break;
    case RunnerOptions::Output::Monitoring:
    case RunnerOptions::Output::Prometheus: break;
    }
}

void Runner::keepUnstoredOutput(const RunReport &report)
{
    // Whatever the check found must not be lost with its log.
    m_err << "kestrix-run: the log of " << QDir::toNativeSeparators(report.task.filename)
          << " was not stored; the output of its check follows" << Qt::endl;
    QByteArray content = report.log.content;
    if (!content.endsWith('\n'))
        content += '\n';
    // The bytes as dbverify wrote them, in whatever encoding that was.
    if (auto *file = qobject_cast<QFileDevice *>(m_err.device())) {
        file->write(content);
        file->flush();
    } else {
        m_err << QString::fromLocal8Bit(content);
        m_err.flush();
    }
}

int Runner::queueAndRun(const QList<TasklistRow> &tasklists)
{
    if (m_options.dryRun)
        return dryRun(tasklists);
    const QString problem = programCheckProblem(m_settings.values().dbvfilename);
    if (!problem.isEmpty())
        return fail(problem);
    QStringList warnings;
    try {
        warnings = readProblems(tasklists);
    } catch (const KestrixError &error) {
        return fail(error.message());
    }
    // Said before the checks, which go on the datafiles known.
    for (const QString &warning : std::as_const(warnings))
        m_err << "kestrix-run: " << visibleControlCharacters(warning) << "; checking the datafiles known" << Qt::endl;

    WindowKeeper windows(m_store, m_queue, m_settings);
    const bool windowed = m_options.windowSeconds.has_value();
    if (windowed)
        m_windows = &windows;
    const QDateTime end = windowed ? Clock::current().addSecs(*m_options.windowSeconds) : QDateTime();
    QList<WindowRequest> toOpen;
    for (const TasklistRow &tasklist : tasklists) {
        m_tasklistNames.insert(tasklist.id, tasklist.name);
        const QList<TaskRow> tasks = loadTasksToRun(m_store, tasklist.id);
        if (tasks.isEmpty())
            m_err << "kestrix-run: tasklist \"" << tasklist.name << "\" has no tasks; skipped" << Qt::endl;
        else if (windowed)
            toOpen << WindowRequest{tasklist.id, tasklist.name, end, m_options.stopAtEnd};
        for (const TaskRow &task : tasks) {
            if (!windowed && m_queue.enqueue(taskRec(task)))
                ++m_expected;
        }
    }
    if (m_expected == 0 && toOpen.isEmpty())
        return fail(QStringLiteral("nothing to check"));

    // Without --timeout the setting holds, as in the window.
    m_queue.setTimeLimit(m_options.timeoutSeconds);
    // A datafile in ASM is read with its tasklist's database's login.
    m_queue.setDbvLoginResolver(tasklistDbvLogin(m_store, m_oracle));
    // A parameter file of its own, so that the window's runs are not disturbed.
    m_queue.setParFile(QDir(Paths::parFileDir())
                           .filePath(QStringLiteral("kestrix-run-%1.par").arg(QCoreApplication::applicationPid())),
                       true);
    connect(&m_queue, &RunQueue::runEnded, this, &Runner::report);
    connect(&m_queue, &RunQueue::rowChanged, this, &Runner::showProgress);
    connect(&m_queue, &RunQueue::rowRemoved, this, &Runner::showProgress);
    connect(&m_queue, &RunQueue::storeFailed, this,
            [this](const QString &message) { m_err << "kestrix-run: the log was not stored: " << message << Qt::endl; });
    // Those of earlier runs too: the next run on the host delivers them.
    connect(&m_queue, &RunQueue::delivered, this, [this](int count, const QString &) {
        if (count > 0)
            m_err << "kestrix-run: " << count << (count == 1 ? " result" : " results")
                  << " that waited for the store stored" << Qt::endl;
    });
    // An alert program that fails must not go unseen; its run's log says so too.
    connect(&m_alerts, &AlertProgram::finished, this, [this](const QString &note, bool succeeded) {
        if (!succeeded)
            m_err << "kestrix-run: " << note << Qt::endl;
    });
    Interrupts interrupts;
    connect(&interrupts, &Interrupts::interrupted, this, &Runner::interrupt);
    // The queue starts each next run by itself and ticks its own dispatcher;
    // this tick redraws the elapsed time.
    QTimer tick;
    tick.setInterval(1000);
    connect(&tick, &QTimer::timeout, this, [this] { m_progress.tick(); });
    tick.start();
    m_queue.startTimer();
    if (windowed) {
        connect(&windows, &WindowKeeper::closed, this, [this](const WindowReport &report) {
            m_progress.clear();
            m_err << "kestrix-run: " << visibleControlCharacters(windowReportText(report)) << Qt::endl;
            finishWindowsWhenDone();
        });
        connect(&m_queue, &RunQueue::rowRemoved, this, &Runner::finishWindowsWhenDone, Qt::QueuedConnection);
        for (const WindowRequest &request : std::as_const(toOpen))
            windows.open(request);
        // Once the loop runs: windows with nothing to check are over already.
        QMetaObject::invokeMethod(this, &Runner::finishWindowsWhenDone, Qt::QueuedConnection);
    }
    m_queue.dispatch();
    m_loop.exec();
    tick.stop();
    m_progress.clear();
    m_windows = nullptr;

    if (m_options.output == RunnerOptions::Output::Monitoring)
        m_out << monitoringLine(m_results, m_interrupted ? QStringLiteral("interrupted") : QString(), {}, warnings)
              << Qt::endl;
    // An alert's note goes into its run's log, so the alert ends first; an
    // interrupt now ends the alerts rather than another check.
    disconnect(&interrupts, &Interrupts::interrupted, this, &Runner::interrupt);
    connect(&interrupts, &Interrupts::interrupted, this, [this] { m_alerts.stop(); });
    waitForAlerts();
    applyRetention();
    if (m_interrupted)
        return 3;
    return warnings.isEmpty() ? exitStatus(m_results) : std::max(exitStatus(m_results), 1);
}

void Runner::finishWindowsWhenDone()
{
    if (m_windows && m_windows->openCount() == 0 && m_queue.count() == 0 && !m_queue.isBusy())
        m_loop.quit();
}

int Runner::dryRun(const QList<TasklistRow> &tasklists)
{
    const qint64 sectionBytes = qint64(m_settings.values().sectionsizemb) * 1024 * 1024;
    try {
        for (const TasklistRow &tasklist : tasklists) {
            QList<WindowRow> rows;
            if (m_options.windowSeconds) {
                rows = readWindowPlan(m_store, tasklist.id, sectionBytes).rows();
            } else {
                QHash<int, TaskRow> tasks;
                // A run takes its tasks in their order, each whole or section by section.
                rows = windowRows(readPieces(m_store, tasklist.id, sectionBytes, &tasks), tasks);
            }
            int checks = 0;
            for (const WindowRow &row : std::as_const(rows))
                checks += int(row.pieces.size());
            m_out << visibleControlCharacters(tasklist.name) << ": " << checks << (checks == 1 ? " check" : " checks")
                  << (m_options.windowSeconds ? " in order of need, as many as its window allows" : " in order")
                  << Qt::endl;
            for (const WindowRow &row : std::as_const(rows)) {
                for (const CheckPiece &piece : row.pieces)
                    m_out << "  " << visibleControlCharacters(plannedCheckText(row.task, piece)) << Qt::endl;
            }
        }
    } catch (const KestrixError &error) {
        return fail(error.message());
    }
    return 0;
}

void Runner::waitForAlerts()
{
    if (m_alerts.runningCount() == 0)
        return;
    // Each alert is ended at its own time limit, so this wait has an end.
    const QMetaObject::Connection ended = connect(&m_alerts, &AlertProgram::finished, this, [this] {
        if (m_alerts.runningCount() == 0)
            m_loop.quit();
    });
    m_loop.exec();
    disconnect(ended);
}

void Runner::applyRetention()
{
    try {
        applyLogRetention(m_store, m_settings.values(), Clock::current());
    } catch (const KestrixError &error) {
        // Nothing was removed; the next run tries again. The checks themselves stand.
        m_err << "kestrix-run: old task logs could not be removed: " << error.message() << Qt::endl;
    }
}

void Runner::showProgress()
{
    QList<ProgressLine::Check> checks;
    for (int row = 0; row < m_queue.count(); ++row) {
        const QueuedRun &run = m_queue.at(row);
        if (run.state == RunState::Starting || run.state == RunState::Running)
            checks.append({run.task.filename, run.progress, run.progressUnknown,
                           run.state == RunState::Starting});
    }
    m_progress.show(checks);
}

QStringList Runner::resultSegments(const CheckResult &result) const
{
    if (result.verdict.kind() != Verdict::Kind::Corrupt
        || (m_options.output != RunnerOptions::Output::Json && m_options.output != RunnerOptions::Output::Monitoring))
        return {};
    QList<qint64> corrupt;
    for (const FoundBlock &block : result.blocks) {
        if (block.kind == BlockKind::Corrupt)
            corrupt << block.block;
    }
    try {
        return loadBlockSegments(m_store, result.task.tasklistid, result.task.taskid, corrupt);
    } catch (const KestrixError &) {
        // Reported without them.
        return {};
    }
}

void Runner::report(const RunReport &runReport)
{
    m_progress.clear();
    CheckResult result = checkResult(m_tasklistNames.value(runReport.task.tasklistid), runReport);
    result.segments = resultSegments(result);
    if (!result.logStored && !result.skipped && !result.waiting)
        keepUnstoredOutput(runReport);
    printResult(result);
    // The same program, arguments and environment as from the window.
    m_alerts.start(m_settings.values().alertprogram, runReport);
    // After an interrupt nothing else starts: the checks under way are the last.
    // A window's checks are in once its windows have closed and the checks ended.
    const bool allIn = !m_windows && m_results.size() >= m_expected;
    if (allIn || (m_interrupted && m_queue.runningCount() == 0 && m_queue.storingCount() == 0))
        m_loop.quit();
}

void Runner::interrupt()
{
    if (m_interrupted) {
        // A second interrupt does not wait for the log.
        m_queue.stop(5000);
        m_loop.quit();
        return;
    }
    m_interrupted = true;
    m_err << "kestrix-run: interrupted; ending the running checks" << Qt::endl;
    // Nothing more starts; the running checks end and their logs are stored.
    if (m_windows) {
        const QList<WindowRun *> open = m_windows->windows();
        for (WindowRun *window : open)
            window->close();
    }
    for (int row = m_queue.count() - 1; row >= 0; --row)
        m_queue.removeWaiting(row);
    // Claims of the rows just removed may still be being let go: that is
    // no run to wait for.
    if (!m_queue.terminate() && m_queue.runningCount() == 0 && m_queue.storingCount() == 0)
        m_loop.quit();
}
