#include "core/store/answerwatch.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QThread>
#include <QVariant>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <dlfcn.h>
#include <sys/socket.h>
#endif

namespace {

using Steady = std::chrono::steady_clock;

#ifdef Q_OS_UNIX
using SocketOf = int (*)(const void *);

// libpq's PQsocket, from the library that Qt's driver loaded: nothing of
// libpq is linked into the program itself, which needs it for a shared store only.
SocketOf socketFunction(const QSqlDriver &driver)
{
    static const SocketOf function = [&driver]() -> SocketOf {
        if (void *const loaded = dlsym(RTLD_DEFAULT, "PQsocket"))
            return reinterpret_cast<SocketOf>(loaded);
        Dl_info where;
        if (!dladdr(driver.metaObject(), &where) || !where.dli_fname)
            return nullptr;
        void *const plugin = dlopen(where.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
        if (!plugin)
            return nullptr;
        // The plugin stays loaded by Qt; this handle only found it.
        void *const found = dlsym(plugin, "PQsocket");
        dlclose(plugin);
        return reinterpret_cast<SocketOf>(found);
    }();
    return function;
}
#endif

int socketOf(const QSqlDatabase &db)
{
#ifdef Q_OS_UNIX
    const QSqlDriver *driver = db.driver();
    if (!driver)
        return -1;
    const QVariant handle = driver->handle();
    // QPSQL names libpq's PGconn by its struct.
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return -1;
    const void *connection = *static_cast<void *const *>(handle.constData());
    const SocketOf function = connection ? socketFunction(*driver) : nullptr;
    return function ? function(connection) : -1;
#else
    Q_UNUSED(db);
    return -1;
#endif
}

// One thread for every watch of the program: it sleeps until the earliest
// deadline, which statements that are answered in time never reach.
class Watchdog {
public:
    Watchdog() : m_thread([this] { run(); }) {}
    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    quint64 arm(int socket, Steady::time_point deadline)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const quint64 ticket = ++m_lastTicket;
        m_watched.emplace(ticket, Watched{socket, deadline, QThread::currentThreadId(), false});
        // Most deadlines lie beyond the one it sleeps until: no wake-up then.
        if (deadline < m_sleepsUntil)
            m_wake.notify_all();
        return ticket;
    }

    // After this, the socket is never touched again for this ticket.
    void disarm(quint64 ticket)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_watched.erase(ticket);
    }

    void giveUpOn(Qt::HANDLE thread)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (auto &[ticket, watched] : m_watched) {
            if (watched.thread == thread && !watched.fired)
                cut(watched);
        }
    }

    bool fired(quint64 ticket) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_watched.find(ticket);
        return found != m_watched.end() && found->second.fired;
    }

private:
    struct Watched {
        int socket;
        Steady::time_point deadline;
        Qt::HANDLE thread;
        bool fired;
    };

    // The socket stays open (its connection closes it), so its number cannot
    // meanwhile name another file; the statement waiting on it wakes with an
    // error. Called with the mutex held.
    static void cut(Watched &watched)
    {
#ifdef Q_OS_UNIX
        ::shutdown(watched.socket, SHUT_RDWR);
#endif
        watched.fired = true;
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_quit) {
            const Steady::time_point now = Steady::now();
            m_sleepsUntil = Steady::time_point::max();
            for (auto &[ticket, watched] : m_watched) {
                if (watched.fired)
                    continue;
                if (watched.deadline <= now)
                    cut(watched);
                else if (watched.deadline < m_sleepsUntil) {
                    m_sleepsUntil = watched.deadline;
                }
            }
            if (m_sleepsUntil == Steady::time_point::max())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, m_sleepsUntil);
        }
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<quint64, Watched> m_watched;
    quint64 m_lastTicket = 0;
    Steady::time_point m_sleepsUntil = Steady::time_point::max();
    bool m_quit = false;
    std::thread m_thread;
};

Watchdog &watchdog()
{
    static Watchdog instance;
    return instance;
}

} // namespace

StatementWatch::StatementWatch(const QSqlDatabase &db, int limitMs)
{
    if (limitMs <= 0)
        return;
    const int socket = socketOf(db);
    if (socket >= 0)
        m_ticket = watchdog().arm(socket, Steady::now() + std::chrono::milliseconds(limitMs));
}

StatementWatch::~StatementWatch()
{
    if (m_ticket)
        watchdog().disarm(m_ticket);
}

bool StatementWatch::cut() const
{
    return m_ticket && watchdog().fired(m_ticket);
}

void StatementWatch::giveUpOn(Qt::HANDLE thread)
{
    watchdog().giveUpOn(thread);
}
