#pragma once

#include <QtGlobal>
#include <qnamespace.h>

class QSqlDatabase;

// Gives up on a PostgreSQL server that does not answer. While a watch lives,
// a statement on its connection that has had no answer by the deadline has
// the connection's socket shut, so that libpq returns at once with an error
// instead of waiting for good. A server or network that hangs without
// refusing (a stopped process, a frozen machine, a proxy that holds the
// connection) is seen by nothing else: the far side's system still
// acknowledges every packet, so TCP keepalives find nothing wrong.
class StatementWatch {
public:
    // Watches nothing for a connection of another driver, or without a socket.
    StatementWatch(const QSqlDatabase &db, int limitMs);
    ~StatementWatch();
    StatementWatch(const StatementWatch &) = delete;
    StatementWatch &operator=(const StatementWatch &) = delete;

    // Whether the deadline passed and the connection was shut.
    bool cut() const;
    // Shuts the connections of the statements that thread is waiting on now,
    // as their deadlines would: for a program that will not wait any longer.
    static void giveUpOn(Qt::HANDLE thread);

private:
    quint64 m_ticket = 0;
};
