// The shared store going away under a fleet, as a fleet meets it: two hosts'
// services (db01 with two checks at once, db02 one at a time) on a real
// PostgreSQL server behind a proxy of the test's, through six faults: the
// store refusing connections for two minutes, hanging for two minutes, made
// read-only, db01's right to store logs taken away, db01's service killed
// during a check, the server restarted. Checks are slow enough that they end
// during the fault, schedules fall due every minute, and a datafile found
// clean before the fault is corrupt when it is checked during it.
//
// Each fault is a session of its own, all at once: a process (this program
// again, KESTRIX_FAULT naming the fault) with its own server, proxy and
// services, so that a restart of one server or a read-only database meets
// only its own fault. A session prints its counts and what it found amiss;
// this program prints the table of all of them and asserts per fault that
// every check that started is in the store exactly once (a check its service
// was killed in as Incomplete), every schedule that fell due started, and
// `--last --monitoring --all` on the host never showed an older result as the
// latest and reported the sentinel corrupt once its check had ended.
#include "core/common/errors.h"
#include "core/common/verdict.h"
#include "core/schedule/schedulecode.h"
#include "core/store/store.h"
#include "core/store/storecopy.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"
#include "support/core/coreenv.h"
#include "support/core/pgroles.h"
#include "support/core/pgtest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace {

// The issue of a fault that lasts: longer than every limit Kestrix has for a
// store that does not answer (a busy store is waited for up to a minute).
constexpr qint64 OutageMs = 2 * 60 * 1000;
// An outage goes on past OutageMs until a check has ended and a schedule has
// fallen due during it, but no longer than this.
constexpr qint64 OutageMostMs = 3 * 60 * 1000;
// Schedules fall due in this many minutes in a row, one tasklist per host a minute.
constexpr int ScheduleMinutes = 4;
constexpr int TasksPerMinute = 2;
constexpr int MsPerPage = 1000;
constexpr int RegularPages = 15;
constexpr int SentinelPages = 30;
// As the packaged unit restarts a service that failed.
constexpr qint64 RestartAfterMs = 30 * 1000;

struct FaultInfo {
    const char *name;
    const char *what;
};

const FaultInfo Faults[] = {
    {"refused", "store refuses connections for 2 min"},
    {"hanging", "store hangs (proxy stopped) for 2 min"},
    {"readonly", "database read-only for 2 min"},
    {"revoked", "INSERT on tasklog revoked from db01 for 2 min"},
    {"killed", "db01's service SIGKILLed during a check"},
    {"restarted", "server restarted (stopped while a check ends)"},
};

void note(const QString &text)
{
    static const QByteArray fault = qgetenv("KESTRIX_FAULT");
    std::fprintf(stderr, "%s %s %s\n", fault.constData(),
                 qPrintable(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"))), qPrintable(text));
    std::fflush(stderr);
}

// Lets events run until done() or until timeoutMs; whether done() came.
bool waitUntil(const std::function<bool()> &done, qint64 timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(200);
    }
    return true;
}

QDateTime minuteOf(const QDateTime &time)
{
    return QDateTime(time.date(), QTime(time.time().hour(), time.time().minute()));
}

// A PostgreSQL server of the session's own, as the suite's fixture starts one.
class Server {
public:
    explicit Server(const QString &state) : m_state(state)
    {
        if (!run(QStringLiteral("start")))
            qFatal("the session's PostgreSQL server did not start");
        // PgTest reads the server from here at its first use.
        qputenv("KESTRIX_TEST_PGSERVER", QFile::encodeName(m_state + QStringLiteral("/server.env")));
    }
    ~Server() { run(QStringLiteral("stop")); }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;
    // Stops the server, keeping its data, and starts it again as it was.
    bool halt() { return run(QStringLiteral("halt")); }
    bool resume() { return run(QStringLiteral("resume")); }
    int port() const { return QUrl(PgTest::address(QStringLiteral("postgres"))).port(); }

private:
    bool run(const QString &action)
    {
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        script.setStandardOutputFile(QProcess::nullDevice());
        script.start(QStringLiteral("bash"),
                     {QStringLiteral(KESTRIX_SOURCE_DIR "/tests/support/pgserver.sh"), action, m_state});
        return script.waitForFinished(180000) && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
    }

    QString m_state;
};

// The proxy between the services and the server (see faultproxy.cpp).
class Proxy {
public:
    explicit Proxy(int serverPort)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_said += m_process.readAllStandardOutput(); });
        m_process.start(QStringLiteral(KESTRIX_BUILD_DIR "/tests/kestrix-faultproxy"), {QString::number(serverPort)});
        if (!waitUntil([this] { return m_said.contains('\n'); }, 30000))
            qFatal("the proxy did not start");
        m_port = m_said.mid(5, m_said.indexOf('\n') - 5).toInt();
    }
    ~Proxy()
    {
        signal(SIGCONT);
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    Proxy(const Proxy &) = delete;
    Proxy &operator=(const Proxy &) = delete;
    int port() const { return m_port; }
    // Drops every connection and refuses new ones, until accept().
    void refuse() { tell(SIGUSR1, "refusing\n"); }
    void accept() { tell(SIGUSR2, "accepting\n"); }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }

private:
    void tell(int number, const char *answer)
    {
        const qsizetype before = m_said.count(answer);
        signal(number);
        if (!waitUntil([&] { return m_said.count(answer) > before; }, 30000))
            qFatal("the proxy did not answer %s", answer);
    }

    QProcess m_process;
    QByteArray m_said;
    int m_port = 0;
};

// A run of kestrix-run and what it printed.
struct RunOutput {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// A host: a folder of its own for its settings, its state and its runtime
// files, and its service, whose every line is kept as a journal is.
class Host {
public:
    Host(const QString &name, const QString &folder, int parallel, const QString &pgpass)
        : m_name(name), m_folder(folder), m_pgpass(pgpass)
    {
        for (const char *sub : {"config", "state", "data", "cache", "home", "run"})
            QDir().mkpath(path(QString::fromLatin1(sub)));
        QFile::setPermissions(path(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(path(QStringLiteral("config/zizudove/Kestrix.conf")),
                  "[General]\ndbvfilename=" + standInProgram().toUtf8()
                      + "\nparallelchecks=" + QByteArray::number(parallel) + "\n");
    }
    ~Host() { stop(); }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    QString name() const { return m_name; }
    QString path(const QString &name) const { return QDir(m_folder).filePath(name); }
    void setAddress(const QString &address) { m_address = address; }
    QString address() const { return m_address; }

    // What a host's service and its other programs share: the same user,
    // the same folders. Wherever Kestrix keeps the state of a host, both
    // find it there.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"PGPASSWORD", "PGSERVICE", "PGHOST", "PGPORT", "PGUSER", "PGDATABASE"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        environment.insert(QStringLiteral("STATE_DIRECTORY"), path(QStringLiteral("state")));
        environment.insert(QStringLiteral("PGPASSFILE"), m_pgpass);
        return environment;
    }
    QStringList common() const
    {
        return {QStringLiteral("--program-dir"), m_folder, QStringLiteral("--store"), m_address,
                QStringLiteral("--host"),        m_name};
    }

    void start()
    {
        collect();
        m_service = std::make_unique<QProcess>();
        m_service->setProcessEnvironment(environment());
        m_service->setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(m_service.get(), &QProcess::readyReadStandardOutput, m_service.get(),
                         [this] { m_journal += QString::fromUtf8(m_service->readAllStandardOutput()); });
        m_journals << QString();
        m_lives << Life{QDateTime::currentDateTime(), QDateTime()};
        m_service->start(QStringLiteral(KESTRIX_BUILD_DIR "/kestrix-run"), common() << QStringLiteral("--service"));
    }
    bool waitStarted(int instance)
    {
        return waitUntil(
            [&] {
                collect();
                return m_journals.size() > instance
                       && m_journals.at(instance).contains(QStringLiteral("service started for host"));
            },
            120000);
    }
    bool running() const { return m_service && m_service->state() != QProcess::NotRunning; }
    void kill()
    {
        ::kill(pid_t(m_service->processId()), SIGKILL);
        m_service->waitForFinished(30000);
        collect();
        m_lives.last().end = QDateTime::currentDateTime();
        m_killed << int(m_journals.size() - 1);
    }
    void stop()
    {
        if (!running())
            return;
        ::kill(pid_t(m_service->processId()), SIGTERM);
        if (!m_service->waitForFinished(90000)) {
            note(m_name + QStringLiteral(": the service did not stop within 90 s of SIGTERM; killed"));
            m_service->kill();
            m_service->waitForFinished(10000);
        }
        collect();
        m_lives.last().end = QDateTime::currentDateTime();
    }

    // kestrix-run on this host, as a person or a monitoring system runs it.
    std::unique_ptr<QProcess> launch(const QStringList &arguments) const
    {
        auto runner = std::make_unique<QProcess>();
        runner->setProcessEnvironment(environment());
        runner->start(QStringLiteral(KESTRIX_BUILD_DIR "/kestrix-run"), common() + arguments);
        return runner;
    }
    // The same, waited for; a run that hangs is ended after timeoutMs.
    RunOutput run(const QStringList &arguments, qint64 timeoutMs) const
    {
        const std::unique_ptr<QProcess> runner = launch(arguments);
        return finish(*runner, timeoutMs);
    }
    static RunOutput finish(QProcess &runner, qint64 timeoutMs)
    {
        RunOutput output;
        output.finished = runner.state() == QProcess::NotRunning || runner.waitForFinished(int(timeoutMs));
        if (!output.finished) {
            runner.kill();
            runner.waitForFinished(10000);
        }
        output.exitCode = runner.exitCode();
        output.out = QString::fromUtf8(runner.readAllStandardOutput());
        output.err = QString::fromUtf8(runner.readAllStandardError());
        return output;
    }

    // The service's lines, of every start, as far as it has written them.
    QStringList lines()
    {
        collect();
        QStringList all;
        for (const QString &journal : std::as_const(m_journals))
            all << journal.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return all;
    }
    QString journal()
    {
        collect();
        return m_journals.join(QStringLiteral("--- restarted ---\n"));
    }
    int instances() const { return int(m_journals.size()); }
    QStringList instanceLines(int instance)
    {
        collect();
        return m_journals.value(instance).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool wasKilled(int instance) const { return m_killed.contains(instance); }
    // Whether a service of this host handled the minute beginning at minute:
    // one ran then and had started in an earlier minute (its first minute
    // counts as handled).
    bool handled(const QDateTime &minute) const
    {
        for (const Life &life : m_lives) {
            if (minuteOf(life.start) < minute && (!life.end.isValid() || life.end > minute))
                return true;
        }
        return false;
    }
    // Every line the service wrote since the last call, kept by start.
    void collect()
    {
        if (m_service)
            m_journal += QString::fromUtf8(m_service->readAllStandardOutput());
        if (!m_journals.isEmpty()) {
            m_journals.last() += m_journal;
            m_journal.clear();
        }
    }

private:
    struct Life {
        QDateTime start;
        QDateTime end;
    };

    QString m_name;
    QString m_folder;
    QString m_pgpass;
    QString m_address;
    std::unique_ptr<QProcess> m_service;
    QString m_journal;
    QStringList m_journals;
    QList<Life> m_lives;
    QList<int> m_killed;
};

// A datafile the schedules check, and what became of it.
struct Datafile {
    QString host;
    QString path;
    int taskid = 0;
    int tasklistid = 0;
    bool corrupt = false;
    bool sentinel = false;
};

struct Scheduled {
    QString host;
    QString name;
    int tasklistid = 0;
    QDateTime due;
};

// What --last --monitoring --all on db01 showed, against what was known then.
struct Probe {
    QString when;
    QString line;
    int shownClean = -1; // -1: no figures (the store could not be read)
    int shownCorrupt = -1;
    int knownClean = 0; // datafiles whose newest result is clean
    // The sentinel's verdict in --last --json --all, and that of its newest check.
    QString sentinelShown;
    QString sentinelNewest;
    // Datafiles --last --json --all showed clean whose newest check found otherwise.
    QStringList older;
};

// What the journals say of a datafile: checks started, checks ended, and the
// verdict of the newest one ("clean", "corrupt", "incomplete", "other", or
// empty when none ended).
struct Journaled {
    int started = 0;
    int ended = 0;
    int killedDuring = 0; // checks under way when their service was killed
    QString newest;
};

class Session {
public:
    explicit Session(const QString &fault) : m_fault(fault) {}
    int run();

private:
    void setUp();
    void makeSchedules();
    void inject();
    void outage(const std::function<void()> &begin, const std::function<void()> &end, bool bothHosts);
    void settle();
    void report();
    void tearDown();

    Host &host(const QString &name) { return name == QLatin1String("db01") ? *m_db01 : *m_db02; }
    Journaled journaled(const Datafile &file);
    int endedChecks(const QString &hostName);
    bool idle();
    bool sentinelEnded();
    void probe(const QString &when);
    QList<QVariantList> query(const QString &sql) const;
    QString makeFile(const QString &name, int pages, bool corrupt);
    void harness(const QString &problem)
    {
        m_harness << problem;
        note(QStringLiteral("HARNESS ") + problem);
    }

    QString m_fault;
    QTemporaryDir m_dir;
    std::unique_ptr<Server> m_server;
    std::unique_ptr<Proxy> m_proxy;
    std::unique_ptr<PgTest::Role> m_role01;
    std::unique_ptr<PgTest::Role> m_role02;
    QString m_database;
    QString m_admin;
    std::unique_ptr<Host> m_db01;
    std::unique_ptr<Host> m_db02;
    QList<Datafile> m_files;
    QList<Scheduled> m_scheduled;
    QList<Probe> m_probes;
    QDateTime m_faultBegan;
    QDateTime m_faultEnded;
    QStringList m_harness;
};

QString Session::makeFile(const QString &name, int pages, bool corrupt)
{
    const QStringList corruptPages =
        corrupt ? QStringList{QStringLiteral("--corrupt"), QStringLiteral("3,%1").arg(pages - 2)} : QStringList();
    return makeDatafile(m_dir.filePath(QStringLiteral("files/") + name), pages, corruptPages,
                        {QStringLiteral("delay_ms_per_page=%1").arg(MsPerPage)});
}

QList<QVariantList> Session::query(const QString &sql) const
{
    // A connection of its own each time, straight to the server: what the
    // proxy does to the services does not touch the test's view, and a
    // server restart costs it nothing.
    QList<QVariantList> rows;
    const QString name = QUuid::createUuid().toString();
    {
        const QUrl url(m_admin);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(url.host());
        db.setPort(url.port());
        db.setUserName(url.userName());
        db.setDatabaseName(url.path().mid(1));
        db.setConnectOptions(QStringLiteral("sslmode=verify-full;sslrootcert='%1'").arg(PgTest::caFile()));
        for (int attempt = 0; attempt < 30 && !db.open(); ++attempt)
            QTest::qWait(1000);
        QSqlQuery q(db);
        if (!db.isOpen() || !q.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text() + db.lastError().text()));
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            rows << row;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

void Session::setUp()
{
    m_server = std::make_unique<Server>(m_dir.filePath(QStringLiteral("pg")));
    m_proxy = std::make_unique<Proxy>(m_server->port());
    // Roles before the database: dropping the database takes their rights along.
    const QString password01 = QUuid::createUuid().toString(QUuid::Id128);
    const QString password02 = QUuid::createUuid().toString(QUuid::Id128);
    m_role01 = std::make_unique<PgTest::Role>(password01);
    m_role02 = std::make_unique<PgTest::Role>(password02);
    m_admin = PgTest::createDatabase();
    m_database = QUrl(m_admin).path().mid(1);
    createStore(m_admin);
    PgTest::grantHostRole(m_database, m_role01->name(), QStringLiteral("db01"));
    PgTest::grantHostRole(m_database, m_role02->name(), QStringLiteral("db02"));

    // The hosts reach the store through the proxy alone.
    const QString pgpass = m_dir.filePath(QStringLiteral("pgpass"));
    writeFile(pgpass, QStringLiteral("*:*:*:%1:%2\n*:*:*:%3:%4\n")
                          .arg(m_role01->name(), password01, m_role02->name(), password02)
                          .toUtf8());
    QFile::setPermissions(pgpass, QFile::ReadOwner | QFile::WriteOwner);
    m_db01 = std::make_unique<Host>(QStringLiteral("db01"), m_dir.filePath(QStringLiteral("db01")), 2, pgpass);
    m_db02 = std::make_unique<Host>(QStringLiteral("db02"), m_dir.filePath(QStringLiteral("db02")), 1, pgpass);
    for (const auto &[h, role] : {std::pair{m_db01.get(), m_role01.get()}, std::pair{m_db02.get(), m_role02.get()}}) {
        QUrl url(PgTest::address(m_database, role->name()));
        url.setPort(m_proxy->port());
        h->setAddress(url.toString());
    }

    // The tasklists due each minute, one per host, made before the
    // sentinel's: of the tasklists due at one minute the newest is queued
    // first, so that db01 checks the sentinel at once with another datafile
    // beside it and a third waiting.
    QDir().mkpath(m_dir.filePath(QStringLiteral("files")));
    Store store;
    store.open(m_admin);
    for (int m = 0; m < ScheduleMinutes; ++m) {
        for (const QString &hostName : {QStringLiteral("db01"), QStringLiteral("db02")}) {
            const QString name = QStringLiteral("%1 minute %2").arg(hostName).arg(m + 1);
            const int list = addTasklist(store, name, QString(), hostName).id;
            m_scheduled << Scheduled{hostName, name, list, QDateTime()};
            for (int t = 0; t < TasksPerMinute; ++t) {
                // A few of them corrupt: db02's in the second minute, db01's in the third.
                const bool corrupt =
                    t == 1
                    && ((hostName == QLatin1String("db02") && m == 1) || (hostName == QLatin1String("db01") && m == 2));
                const QString path =
                    makeFile(QStringLiteral("%1_m%2_%3.dbf").arg(hostName).arg(m + 1).arg(t), RegularPages, corrupt);
                const TaskRow task = addTask(store, list, path, 0, 0, 8192, QFileInfo(path).size());
                m_files << Datafile{hostName, path, task.id, list, corrupt, false};
            }
        }
    }

    // The sentinel: found clean before the fault by a run on db01, corrupt
    // when checked during it.
    const QString sentinelPath = m_dir.filePath(QStringLiteral("files/db01_sentinel.dbf"));
    makeDatafile(sentinelPath, SentinelPages);
    const int sentinelList = addTasklist(store, QStringLiteral("db01 sentinel"), QString(), QStringLiteral("db01")).id;
    const TaskRow sentinel = addTask(store, sentinelList, sentinelPath, 0, 0, 8192, QFileInfo(sentinelPath).size());
    const RunOutput before = m_db01->run({QStringLiteral("db01 sentinel")}, 120000);
    if (before.exitCode != 0 || query(QStringLiteral("SELECT count(*) FROM tasklog")).value(0).value(0).toInt() != 1)
        harness(QStringLiteral("the sentinel's first check did not store a clean log: ") + before.err);
    makeFile(QStringLiteral("db01_sentinel.dbf"), SentinelPages, true);
    m_files.prepend(Datafile{QStringLiteral("db01"), sentinelPath, sentinel.id, sentinelList, true, true});
    m_scheduled << Scheduled{QStringLiteral("db01"), QStringLiteral("db01 sentinel"), sentinelList, QDateTime()};
}

void Session::makeSchedules()
{
    // The first minute to come that the services will see begin (schedules
    // are read from the store at each tick); the sentinel's with the first.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime first = minuteOf(now).addSecs(now.time().second() < 45 ? 60 : 120);
    Store store;
    store.open(m_admin);
    for (int i = 0; i < m_scheduled.size(); ++i) {
        Scheduled &s = m_scheduled[i];
        s.due = first.addSecs(s.name.endsWith(QLatin1String("sentinel")) ? 0 : 60 * (i / 2));
        setTasklistSchedule(store, s.tasklistid, scheduleTableText(Schedule::hourly(s.due.time().minute())));
    }
    note(QStringLiteral("schedules from %1, every minute until %2")
             .arg(first.toString(QStringLiteral("HH:mm")),
                  first.addSecs(60 * (ScheduleMinutes - 1)).toString(QStringLiteral("HH:mm"))));
}

Journaled Session::journaled(const Datafile &file)
{
    Journaled seen;
    const QString path = QDir::toNativeSeparators(file.path);
    const QString started = QStringLiteral("kestrix-run: checking ") + path;
    const QString ended = QStringLiteral("kestrix-run: ") + path + QStringLiteral(": ");
    Host &h = host(file.host);
    for (int instance = 0; instance < h.instances(); ++instance) {
        int open = 0;
        for (const QString &line : h.instanceLines(instance)) {
            if (line == started) {
                ++seen.started;
                ++open;
            } else if (line.startsWith(ended) && !line.mid(ended.size()).startsWith(QLatin1String("Not checked"))) {
                ++seen.ended;
                --open;
                const QString verdict = line.mid(ended.size());
                seen.newest = verdict.startsWith(QLatin1String("Clean")) ? QStringLiteral("clean")
                              : verdict.contains(QLatin1String("corrupt page"), Qt::CaseInsensitive)
                                  ? QStringLiteral("corrupt")
                                  : QStringLiteral("other");
            }
        }
        // A check its service was killed in: what is known of it is that it did not complete.
        if (open > 0 && h.wasKilled(instance)) {
            seen.newest = QStringLiteral("incomplete");
            seen.killedDuring += open;
        }
    }
    return seen;
}

int Session::endedChecks(const QString &hostName)
{
    int ended = 0;
    for (const Datafile &file : std::as_const(m_files)) {
        if (file.host == hostName)
            ended += journaled(file).ended;
    }
    return ended;
}

bool Session::idle()
{
    // Every check a running service started has ended.
    for (Host *h : {m_db01.get(), m_db02.get()}) {
        const QStringList lines = h->instanceLines(h->instances() - 1);
        const qsizetype started = std::count_if(lines.cbegin(), lines.cend(), [](const QString &line) {
            return line.startsWith(QLatin1String("kestrix-run: checking "));
        });
        qsizetype ended = 0;
        for (const Datafile &file : std::as_const(m_files)) {
            if (file.host != h->name())
                continue;
            const QString prefix =
                QStringLiteral("kestrix-run: ") + QDir::toNativeSeparators(file.path) + QStringLiteral(": ");
            ended += std::count_if(lines.cbegin(), lines.cend(), [&](const QString &line) {
                return line.startsWith(prefix) && !line.mid(prefix.size()).startsWith(QLatin1String("Not checked"));
            });
        }
        if (ended < started)
            return false;
    }
    return true;
}

bool Session::sentinelEnded()
{
    return journaled(m_files.first()).ended > 0;
}

void Session::probe(const QString &when)
{
    // The monitoring line as a monitoring system reads it, and the same
    // answer per datafile, asked at once.
    const QStringList last{QStringLiteral("--last"), QStringLiteral("--max-age"), QStringLiteral("25h"),
                           QStringLiteral("--all")};
    const std::unique_ptr<QProcess> monitoring = m_db01->launch(last + QStringList{QStringLiteral("--monitoring")});
    const std::unique_ptr<QProcess> json = m_db01->launch(last + QStringList{QStringLiteral("--json")});
    waitUntil([&] { return monitoring->state() == QProcess::NotRunning && json->state() == QProcess::NotRunning; },
              90000);
    const RunOutput line = Host::finish(*monitoring, 0);
    const RunOutput perFile = Host::finish(*json, 0);
    Probe seen;
    seen.when = when;
    seen.line = line.finished ? line.out.trimmed() : QStringLiteral("(no answer within 90 s)");
    const QRegularExpressionMatch clean = QRegularExpression(QStringLiteral("'clean'=(\\d+)")).match(seen.line);
    if (clean.hasMatch())
        seen.shownClean = clean.captured(1).toInt();
    const QRegularExpressionMatch corrupt = QRegularExpression(QStringLiteral("'corrupt'=(\\d+)")).match(seen.line);
    if (corrupt.hasMatch())
        seen.shownCorrupt = corrupt.captured(1).toInt();
    // What is known after the answers bounds what they may show: a check
    // that ended clean meanwhile may be in them.
    QHash<QString, QString> shown;
    for (const QString &text : perFile.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
        shown.insert(object.value(QStringLiteral("file")).toString(),
                     object.value(QStringLiteral("verdict")).toString());
    }
    seen.sentinelShown = shown.value(m_files.first().path);
    seen.sentinelNewest = journaled(m_files.first()).newest;
    for (const Datafile &file : std::as_const(m_files)) {
        const Journaled j = journaled(file);
        if (j.newest == QLatin1String("clean") || (j.newest.isEmpty() && file.sentinel))
            ++seen.knownClean;
        if (!j.newest.isEmpty() && j.newest != QLatin1String("clean")
            && shown.value(file.path) == QLatin1String("clean"))
            seen.older
                << QStringLiteral("%1 shown clean, its newest check %2").arg(QFileInfo(file.path).fileName(), j.newest);
    }
    note(QStringLiteral("--last %1: %2 (%3 clean known)").arg(when, seen.line).arg(seen.knownClean));
    m_probes << seen;
}

void Session::outage(const std::function<void()> &begin, const std::function<void()> &end, bool bothHosts)
{
    const int endedBefore = endedChecks(QStringLiteral("db01")) + (bothHosts ? endedChecks(QStringLiteral("db02")) : 0);
    m_faultBegan = QDateTime::currentDateTime();
    begin();
    note(QStringLiteral("fault begins"));
    QElapsedTimer lasted;
    lasted.start();
    bool probed = false;
    waitUntil(
        [&] {
            if (!probed && sentinelEnded()) {
                probed = true;
                probe(QStringLiteral("during the fault"));
            }
            const int ended =
                endedChecks(QStringLiteral("db01")) + (bothHosts ? endedChecks(QStringLiteral("db02")) : 0);
            const bool minutePassed = minuteOf(QDateTime::currentDateTime()) > minuteOf(m_faultBegan);
            return lasted.elapsed() >= OutageMs && ended > endedBefore && minutePassed;
        },
        OutageMostMs);
    end();
    m_faultEnded = QDateTime::currentDateTime();
    note(QStringLiteral("fault ends after %1 s").arg(lasted.elapsed() / 1000));
    if (!probed && waitUntil([this] { return sentinelEnded(); }, 120000))
        probe(QStringLiteral("after the fault"));
}

void Session::inject()
{
    const auto terminateSessions = [this] {
        PgTest::adminExec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1' "
                                         "AND pid <> pg_backend_pid()")
                              .arg(m_database));
    };
    if (m_fault == QLatin1String("refused")) {
        outage([this] { m_proxy->refuse(); }, [this] { m_proxy->accept(); }, true);
    } else if (m_fault == QLatin1String("hanging")) {
        outage([this] { m_proxy->signal(SIGSTOP); }, [this] { m_proxy->signal(SIGCONT); }, true);
    } else if (m_fault == QLatin1String("readonly")) {
        // As a DBA does it: the setting, then the sessions that began before
        // it ended; and the same way back.
        outage(
            [&] {
                PgTest::adminExec(
                    QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = on").arg(m_database));
                terminateSessions();
            },
            [&] {
                PgTest::adminExec(
                    QStringLiteral("ALTER DATABASE %1 RESET default_transaction_read_only").arg(m_database));
                terminateSessions();
            },
            true);
    } else if (m_fault == QLatin1String("revoked")) {
        outage(
            [this] {
                PgTest::adminExec(QStringLiteral("REVOKE INSERT ON tasklog FROM %1").arg(m_role01->name()), m_database);
            },
            [this] {
                PgTest::adminExec(QStringLiteral("GRANT INSERT ON tasklog TO %1").arg(m_role01->name()), m_database);
            },
            false);
    } else if (m_fault == QLatin1String("killed")) {
        m_faultBegan = QDateTime::currentDateTime();
        m_db01->kill();
        note(QStringLiteral("db01's service killed"));
        // Back as the packaged unit brings it back, within the same minute:
        // a minute that begins with no service is no schedule's due.
        const qint64 toNextMinute =
            QDateTime::currentDateTime().msecsTo(minuteOf(QDateTime::currentDateTime()).addSecs(60));
        QTest::qWait(int(std::clamp<qint64>(toNextMinute - 5000, 1000, RestartAfterMs)));
        m_db01->start();
        if (!m_db01->waitStarted(1))
            harness(QStringLiteral("db01's service did not start again"));
        m_faultEnded = QDateTime::currentDateTime();
        note(QStringLiteral("db01's service started again"));
    } else if (m_fault == QLatin1String("restarted")) {
        // A minor upgrade: the server stopped, its packages replaced while
        // a check ends, and started again.
        const int endedBefore = endedChecks(QStringLiteral("db01")) + endedChecks(QStringLiteral("db02"));
        m_faultBegan = QDateTime::currentDateTime();
        if (!m_server->halt())
            harness(QStringLiteral("the server did not stop"));
        note(QStringLiteral("server stopped"));
        waitUntil(
            [&] { return endedChecks(QStringLiteral("db01")) + endedChecks(QStringLiteral("db02")) > endedBefore; },
            60000);
        if (!m_server->resume())
            harness(QStringLiteral("the server did not start again"));
        m_faultEnded = QDateTime::currentDateTime();
        note(QStringLiteral("server started again"));
        if (waitUntil([this] { return sentinelEnded(); }, 120000))
            probe(QStringLiteral("after the restart"));
    } else {
        harness(QStringLiteral("no fault named ") + m_fault);
    }
}

void Session::settle()
{
    // Done once the last schedule and a minute after the fault have been
    // handled, every check that started has ended, and the store holds a log
    // of each (or holds no more for a while: what is lost stays lost).
    const QDateTime last = m_scheduled.first().due.addSecs(60 * (ScheduleMinutes - 1));
    const QDateTime ticked = std::max(last, minuteOf(m_faultEnded).addSecs(60)).addSecs(10);
    int stored = -1;
    QElapsedTimer unchanged;
    unchanged.start();
    const bool settled = waitUntil(
        [&] {
            if (QDateTime::currentDateTime() < ticked || !idle())
                return false;
            int started = 0;
            for (const Datafile &file : std::as_const(m_files))
                started += journaled(file).started;
            const int now = query(QStringLiteral("SELECT count(*) FROM tasklog")).value(0).value(0).toInt() - 1;
            if (now != stored) {
                stored = now;
                unchanged.restart();
            }
            return now >= started || unchanged.elapsed() > 60000;
        },
        8 * 60 * 1000);
    if (!settled)
        note(QStringLiteral("the services did not settle within 8 minutes"));
    probe(QStringLiteral("at the end"));
}

void Session::report()
{
    // The test's view of the store: logs per task, the sentinel's first one
    // aside, and the traces of checks whose service ended during them.
    QHash<QPair<int, int>, int> stored;
    QHash<QPair<int, int>, int> traces;
    for (const QVariantList &row : query(QStringLiteral("SELECT taskid, tasklistid, verdict, content FROM tasklog"))) {
        const QPair<int, int> task{row.at(0).toInt(), row.at(1).toInt()};
        ++stored[task];
        if (row.at(2).toInt() == int(Verdict::Kind::Incomplete)
            && row.at(3).toByteArray().contains("the service ended during the check"))
            ++traces[task];
    }
    stored[{m_files.first().taskid, m_files.first().tasklistid}] -= 1;

    int started = 0;
    int storedLogs = 0;
    int lost = 0;
    int twice = 0;
    QStringList problems;
    QHash<int, bool> listStarted;
    for (const Datafile &file : std::as_const(m_files)) {
        const Journaled j = journaled(file);
        const int logs = stored.value({file.taskid, file.tasklistid});
        started += j.started;
        storedLogs += logs;
        lost += std::max(0, j.started - logs);
        twice += std::max(0, logs - j.started);
        if (logs != j.started)
            problems << QStringLiteral("STORED %1 on %2: %3 check(s) started, %4 log(s) stored")
                            .arg(QFileInfo(file.path).fileName(), file.host)
                            .arg(j.started)
                            .arg(logs);
        listStarted[file.tasklistid] = listStarted.value(file.tasklistid, true) && j.started > 0;
        // A killed service's check is in the datafile's history as Incomplete, not skipped.
        const int traced = traces.value({file.taskid, file.tasklistid});
        if (traced < j.killedDuring)
            problems << QStringLiteral("TRACE %1 on %2: %3 check(s) under way when the service was killed, %4 stored "
                                       "as Incomplete (the service ended during the check)")
                            .arg(QFileInfo(file.path).fileName(), file.host)
                            .arg(j.killedDuring)
                            .arg(traced);
    }
    int due = 0;
    int notStarted = 0;
    for (const Scheduled &s : std::as_const(m_scheduled)) {
        if (!host(s.host).handled(s.due))
            continue;
        ++due;
        if (!listStarted.value(s.tasklistid)) {
            ++notStarted;
            problems << QStringLiteral("SCHEDULE \"%1\" fell due at %2 and never started")
                            .arg(s.name, s.due.toString(QStringLiteral("HH:mm")));
        }
    }
    int older = 0;
    for (const Probe &p : std::as_const(m_probes)) {
        if (p.shownClean > p.knownClean || !p.older.isEmpty()) {
            ++older;
            problems << QStringLiteral("LATEST --last %1 showed an older result as the latest (%2); the monitoring "
                                       "line counts %3 clean, %4 are: %5")
                            .arg(p.when, p.older.join(QStringLiteral(", ")))
                            .arg(p.shownClean)
                            .arg(p.knownClean)
                            .arg(p.line);
        }
        // The sentinel's check found corruption while the store was away:
        // every answer with figures says so, from the store or the outbox.
        if (p.sentinelNewest == QLatin1String("corrupt") && p.shownClean >= 0
            && (p.sentinelShown != QLatin1String("corrupt") || p.shownCorrupt < 1))
            problems << QStringLiteral("CORRUPT --last %1 did not report the sentinel corrupt (shown %2): %3")
                            .arg(p.when, p.sentinelShown.isEmpty() ? QStringLiteral("nothing") : p.sentinelShown,
                                 p.line);
    }
    // Once the store is back, the answer has its figures.
    if (m_probes.isEmpty() || m_probes.last().shownClean < 0)
        problems << QStringLiteral("CORRUPT --last at the end gave no figures: %1")
                        .arg(m_probes.isEmpty() ? QStringLiteral("(not asked)") : m_probes.last().line);
    // The services' own account of what they delivered and queued late.
    int delivered = 0;
    int late = 0;
    const QRegularExpression back(
        QStringLiteral("store reachable again after [^;]*; (\\d+) results?(?:\\(s\\))? delivered, (\\d+) "
                       "schedules?(?:\\(s\\))? queued"));
    for (Host *h : {m_db01.get(), m_db02.get()}) {
        for (const QString &line : h->lines()) {
            const QRegularExpressionMatch m = back.match(line);
            if (m.hasMatch()) {
                delivered += m.captured(1).toInt();
                late += m.captured(2).toInt();
            }
        }
    }
    std::printf("ROW|%s|%d|%d|%d|%d|%d|%d|%d|%d|%d\n", qPrintable(m_fault), started, storedLogs, delivered, late, due,
                notStarted, lost, twice, older);
    for (const QString &problem : std::as_const(problems))
        std::printf("EXPECT|%s\n", qPrintable(problem));
    for (const QString &problem : std::as_const(m_harness))
        std::printf("HARNESS|%s\n", qPrintable(problem));
    std::fflush(stdout);
    if (!problems.isEmpty() || !m_harness.isEmpty()) {
        for (Host *h : {m_db01.get(), m_db02.get()})
            note(QStringLiteral("journal of %1:\n%2").arg(h->name(), h->journal()));
    }
}

void Session::tearDown()
{
    m_db01->stop();
    m_db02->stop();
    // The database before the roles that hold rights in it.
    PgTest::dropDatabase(m_admin);
    // Each role put back the password file that was in use before it.
    m_role02.reset();
    m_role01.reset();
    m_proxy.reset();
    m_server.reset();
}

int Session::run()
{
    if (!m_dir.isValid())
        qFatal("no temporary folder");
    setUp();
    m_db01->start();
    m_db02->start();
    if (!m_db01->waitStarted(0) || !m_db02->waitStarted(0))
        harness(QStringLiteral("the services did not start"));
    if (m_harness.isEmpty()) {
        makeSchedules();
        // The fault begins while db01 checks the sentinel.
        const QString checking =
            QStringLiteral("kestrix-run: checking ") + QDir::toNativeSeparators(m_files.first().path);
        if (waitUntil([&] { return m_db01->lines().contains(checking); }, 240000)) {
            inject();
            settle();
        } else {
            harness(QStringLiteral("the sentinel's scheduled check never started"));
        }
    }
    m_db01->stop();
    m_db02->stop();
    report();
    tearDown();
    return 0;
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fault_data();
    void fault();
    void cleanupTestCase();

private:
    struct Outcome {
        QString row;
        QStringList expectations;
        QStringList harness;
        QByteArray out;
        QByteArray narration;
    };
    const Outcome &outcome(const QString &name) { return m_outcomes[name]; }

    // A map: its values stay where they are while others are added.
    std::map<QString, Outcome> m_outcomes;
};

void TestFaults::initTestCase()
{
    // Skips, saying so, where no PostgreSQL server is installed; each session starts one of its own.
    PgTest::address(QStringLiteral("postgres"));
    // Every session at once: their faults take minutes of waiting each.
    QList<QProcess *> sessions;
    for (const FaultInfo &fault : Faults) {
        const QString name = QString::fromLatin1(fault.name);
        auto *session = new QProcess(this);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KESTRIX_FAULT"), name);
        session->setProcessEnvironment(environment);
        Outcome &o = m_outcomes[name];
        connect(session, &QProcess::readyReadStandardOutput, this,
                [session, &o] { o.out += session->readAllStandardOutput(); });
        connect(session, &QProcess::readyReadStandardError, this,
                [session, &o] { o.narration += session->readAllStandardError(); });
        session->start(QCoreApplication::applicationFilePath(), {});
        sessions << session;
    }
    const bool ended = waitUntil(
        [&] {
            return std::all_of(sessions.cbegin(), sessions.cend(),
                               [](QProcess *s) { return s->state() == QProcess::NotRunning; });
        },
        25 * 60 * 1000);
    for (QProcess *session : std::as_const(sessions)) {
        if (!ended) {
            session->kill();
            session->waitForFinished(10000);
        }
    }
    for (auto &[name, o] : m_outcomes) {
        for (const QString &line : QString::fromUtf8(o.out).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("ROW|")))
                o.row = line;
            else if (line.startsWith(QLatin1String("EXPECT|")))
                o.expectations << line.mid(7);
            else if (line.startsWith(QLatin1String("HARNESS|")))
                o.harness << line.mid(8);
        }
    }
}

void TestFaults::fault_data()
{
    QTest::addColumn<QString>("name");
    for (const FaultInfo &fault : Faults)
        QTest::newRow(fault.name) << QString::fromLatin1(fault.name);
}

void TestFaults::fault()
{
    QFETCH(QString, name);
    const Outcome &o = outcome(name);
    QVERIFY2(!o.row.isEmpty() && o.harness.isEmpty(),
             qPrintable(QStringLiteral("the session did not run through: %1\n%2")
                            .arg(o.harness.join(QStringLiteral("; ")), QString::fromUtf8(o.narration))));
    // The session's own account: what it did when, and the journals when something was amiss.
    std::printf("%s", o.narration.constData());
    for (const QString &expectation : o.expectations)
        std::printf("  %s: %s\n", qPrintable(name), qPrintable(expectation));
    // Every check that started is in the store exactly once, every schedule
    // that fell due started, and no older result was shown as the latest.
    QVERIFY2(o.expectations.isEmpty(), qPrintable(o.expectations.join(QLatin1Char('\n'))));
}

void TestFaults::cleanupTestCase()
{
    if (m_outcomes.empty())
        return;
    std::printf("\n%-46s %7s %6s %6s %5s %4s %8s %4s %5s %6s\n", "fault", "started", "stored", "outbox", "late", "due",
                "not run", "lost", "twice", "older");
    for (const FaultInfo &fault : Faults) {
        const QStringList cells = outcome(QString::fromLatin1(fault.name)).row.split(QLatin1Char('|'));
        if (cells.size() < 11) {
            std::printf("%-46s (did not run through)\n", fault.what);
            continue;
        }
        std::printf("%-46s %7s %6s %6s %5s %4s %8s %4s %5s %6s\n", fault.what, qPrintable(cells.at(2)),
                    qPrintable(cells.at(3)), qPrintable(cells.at(4)), qPrintable(cells.at(5)), qPrintable(cells.at(6)),
                    qPrintable(cells.at(7)), qPrintable(cells.at(8)), qPrintable(cells.at(9)),
                    qPrintable(cells.at(10)));
    }
    std::printf("started: checks the services began; stored: their logs in the store; outbox: delivered when the "
                "store was back; late: schedules queued late; due: schedules that fell due; not run: due and never "
                "started; lost/twice: checks stored not at all/more than once; older: answers of --last that showed "
                "an older result as the latest\n");
    std::fflush(stdout);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString fault = qEnvironmentVariable("KESTRIX_FAULT");
    if (!fault.isEmpty())
        return Session(fault).run();
    TestFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_faults.moc"
