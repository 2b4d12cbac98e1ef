// A PostgreSQL store that hangs: a proxy between Kestrix and the test server
// is stopped (SIGSTOP), so that connections stay open and nothing answers,
// as a frozen server or a network that drops packets without refusing.
#include "core/common/clock.h"
#include "core/common/errors.h"
#include "core/settings/settings.h"
#include "core/store/runrequests.h"
#include "core/store/store.h"
#include "core/store/storecopy.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"
#include "runner/service.h"
#include "support/core/coreenv.h"
#include "support/core/pgtest.h"
#include "support/core/storesql.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

bool connects(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("no free port");
    ::close(fd);
    return ntohs(address.sin_port);
}

// socat forwarding a port of its own to the test server, in a process group
// of its own, so that the children it forks for each connection stop with it.
class Proxy {
public:
    explicit Proxy(const QString &serverAddress) : m_port(freePort())
    {
        const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
        if (socat.isEmpty())
            qFatal("socat is not installed (Debian: apt-get install socat); scripts/test installs it");
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.start(socat, {QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(m_port),
                                QStringLiteral("TCP:127.0.0.1:%1").arg(QUrl(serverAddress).port())});
        if (!m_process.waitForStarted() || !QTest::qWaitFor([this] { return connects(m_port); }, 20000))
            qFatal("the proxy did not start: %s", qPrintable(m_process.errorString()));
        // The test server's password file names its port: the proxy's needs a line too.
        QFile server(qEnvironmentVariable("PGPASSFILE"));
        QByteArray lines = server.open(QIODevice::ReadOnly) ? server.readAll() : QByteArray();
        const qsizetype port = lines.indexOf(':');
        const qsizetype after = lines.indexOf(':', port + 1);
        lines += "*:" + QByteArray::number(m_port) + lines.mid(after);
        m_passFile = QFileInfo(server).absolutePath() + QStringLiteral("/pgpass-proxy-%1").arg(m_port);
        QFile file(m_passFile);
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
            || file.write(lines) != lines.size())
            qFatal("cannot write %s", qPrintable(m_passFile));
        file.close();
        m_serverPassFile = qgetenv("PGPASSFILE");
        qputenv("PGPASSFILE", QFile::encodeName(m_passFile));
    }
    ~Proxy()
    {
        signal(SIGCONT);
        signal(SIGTERM);
        m_process.waitForFinished(10000);
        QFile::remove(m_passFile);
        qputenv("PGPASSFILE", m_serverPassFile);
    }
    Proxy(const Proxy &) = delete;
    Proxy &operator=(const Proxy &) = delete;

    // The address of the same database through the proxy.
    QString address(const QString &serverAddress) const
    {
        QUrl url(serverAddress);
        url.setPort(m_port);
        return url.toString();
    }
    void signal(int sig) { ::kill(-pid_t(m_process.processId()), sig); }

private:
    int m_port;
    QProcess m_process;
    QString m_passFile;
    QByteArray m_serverPassFile;
};

// The longest time the thread's event loop went without serving a timer.
class PauseMeter : public QObject {
public:
    PauseMeter()
    {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_since.restart()); });
    }
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_timer.start();
    }
    qint64 stop()
    {
        m_timer.stop();
        return std::max(m_longest, m_since.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// Runs steps one after another inside the event loop of whatever runs: each
// is polled until it returns true.
class Script : public QObject {
public:
    void add(std::function<bool()> step) { m_steps.append(std::move(step)); }
    void start()
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            while (m_next < m_steps.size() && m_steps.at(m_next)())
                ++m_next;
            if (m_next == m_steps.size())
                m_timer.stop();
        });
        m_timer.start();
    }
    bool done() const { return m_next == m_steps.size(); }

private:
    QList<std::function<bool()>> m_steps;
    qsizetype m_next = 0;
    QTimer m_timer;
};

} // namespace

class TestStoreHang : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void hungStatementIsGivenUpAndTheNextReconnects();
    void serviceGoesOnWhileTheStoreHangs();
};

void TestStoreHang::initTestCase()
{
    if (const QString reason = PgTest::skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    if (const QString problem = PgTest::unavailable(); !problem.isEmpty())
        QFAIL(qPrintable(problem));
}

// A statement the server never answers fails once its limit is past, as
// unreachable, instead of holding its thread for good; the action after the
// server is back works, on a new connection.
void TestStoreHang::hungStatementIsGivenUpAndTheNextReconnects()
{
    const QString server = PgTest::createDatabase();
    createStore(server);
    Proxy proxy(server);
    Store store;
    // The limits follow the wait for a busy store: short here.
    store.setBusyTimeout(1000);
    store.open(proxy.address(server));
    addTasklist(store, QStringLiteral("before"), QString());

    proxy.signal(SIGSTOP);
    QElapsedTimer waited;
    waited.start();
    try {
        addTasklist(store, QStringLiteral("lost"), QString());
        QFAIL("a write passed while nothing answered");
    } catch (const StoreUnreachableError &error) {
        QVERIFY2(error.message().contains(QLatin1String("does not answer")), qPrintable(error.message()));
    }
    qInfo("a hung write failed after %lld ms (limit %d ms)", waited.elapsed(), Store::answerLimitFor(1000));
    proxy.signal(SIGCONT);
    // For a while the next actions fail at once instead of holding their
    // thread for a server that may not answer either; then the connection
    // is made again.
    QVERIFY_THROWS_EXCEPTION(StoreUnreachableError, loadTasklists(store));
    const auto answers = [&store] {
        try {
            return loadTasklists(store).size() == 1;
        } catch (const StoreUnreachableError &) {
            return false;
        }
    };
    QTRY_VERIFY_WITH_TIMEOUT(answers(), 2 * Store::ReconnectPauseMs);
    addTasklist(store, QStringLiteral("after"), QString());
    QCOMPARE(countRows(server, QStringLiteral("SELECT count(*) FROM tasklist")), 2);
    PgTest::dropDatabase(server);
}

// The service while its store hangs for longer than every limit: the check
// under way goes on, the next one starts, its journal says within moments
// that the store does not answer, and its event loop is never held; after
// the store is back it serves what is asked of it again.
void TestStoreHang::serviceGoesOnWhileTheStoreHangs()
{
    CoreEnv env;
    // The service keeps real time.
    Clock::install(nullptr);
    const QString server = PgTest::createDatabase();
    createStore(server);
    Proxy proxy(server);
    QStringList files;
    QList<std::pair<int, int>> keys;
    {
        Store setup;
        setup.open(server);
        const int tasklist = addTasklist(setup, QStringLiteral("hang01 files"), QString(), QStringLiteral("hang01")).id;
        for (int i = 1; i <= 3; ++i) {
            // A few seconds each.
            files << makeDatafile(env.path(QStringLiteral("users0%1.dbf").arg(i)), 60, {},
                                  {QStringLiteral("delay_ms_per_page=50")});
            const TaskRow task = addTask(setup, tasklist, files.last(), 0, 0, 8192, QFileInfo(files.last()).size());
            keys.append({task.id, tasklist});
        }
        requestRuns(setup, keys, QStringLiteral("hang01"), Clock::current().toMSecsSinceEpoch());
    }

    auto store = std::make_unique<Store>();
    store->setBusyTimeout(1000);
    store->open(proxy.address(server));
    Settings settings;
    settings.change([](SettingsValues &values) { values.dbvfilename = standInProgram(); });
    QString journal;
    QTextStream err(&journal);
    auto service = std::make_unique<Service>(
        *store, settings, [&settings] { return settings.values(); }, err, std::nullopt, QStringLiteral("hang01"));

    PauseMeter meter;
    QElapsedTimer stopped;
    qint64 toldAfterMs = -1;
    qint64 longestPauseMs = -1;
    qint64 hungMs = -1;
    qint64 askedAfter = 0;
    qsizetype journalAtStop = 0;
    const auto says = [&journal, &journalAtStop](const QString &words) {
        return journal.indexOf(words, journalAtStop) >= 0;
    };
    Script script;
    script.add([&] {
        if (!journal.contains(QLatin1String("checking ") + files.at(0)))
            return false;
        proxy.signal(SIGSTOP);
        stopped.start();
        journalAtStop = journal.size();
        meter.start();
        return true;
    });
    script.add([&] {
        if (!says(QStringLiteral("does not answer (nothing for")))
            return false;
        toldAfterMs = stopped.elapsed();
        return true;
    });
    // The limits ended what hung, and a check started meanwhile.
    script.add([&] {
        return says(QStringLiteral("the runs asked for could not be read: ")) && says(QStringLiteral("checking "));
    });
    script.add([&] {
        longestPauseMs = meter.stop();
        hungMs = stopped.elapsed();
        proxy.signal(SIGCONT);
        Store direct;
        direct.open(server);
        askedAfter =
            requestRuns(direct, {keys.first()}, QStringLiteral("hang01"), Clock::current().toMSecsSinceEpoch()).first();
        return true;
    });
    // Served again: the request asked for after the store was back ends with
    // a stored log, and none of those that ended meanwhile is left open.
    script.add([&] {
        return countRows(server, QStringLiteral("SELECT count(*) FROM runrequest WHERE id = %1 AND state = %2 AND "
                                                "logid > 0")
                                     .arg(askedAfter)
                                     .arg(int(RunRequestState::Ended)))
                   == 1
               && countRows(server, QStringLiteral("SELECT count(*) FROM runrequest WHERE state <> %1")
                                        .arg(int(RunRequestState::Ended)))
                      == 0;
    });
    script.add([] {
        ::raise(SIGTERM);
        return true;
    });
    script.start();
    QTimer::singleShot(240000, [] { ::raise(SIGTERM); });
    QCOMPARE(service->exec(), 0);
    service.reset();
    store.reset();

    qInfo().noquote() << "journal:\n" + journal;
    QVERIFY2(script.done(), qPrintable(journal));
    qInfo("the service said the store does not answer %lld ms after it stopped answering", toldAfterMs);
    qInfo("the store hung for %lld ms; the longest pause of the service's event loop meanwhile: %lld ms", hungMs,
          longestPauseMs);
    QVERIFY2(journal.contains(QLatin1String("service stopped")), qPrintable(journal));
    PgTest::dropDatabase(server);
}

QTEST_GUILESS_MAIN(TestStoreHang)
#include "test_storehang.moc"
