#pragma once

#include <QString>

// The PostgreSQL server the tests of the PostgreSQL store use, started by
// tests/support/pgserver.sh (a CTest fixture) and described in the file that
// KESTRIX_TEST_PGSERVER names. When it could not start they fail the test
// with the reason; only when no server is installed at all they end the test
// program as skipped (SkipExitCode), saying so.
namespace PgTest {

inline constexpr int SkipExitCode = 77;

// Whether this run of a test program is the PostgreSQL one
// (KESTRIX_TEST_BACKEND=postgresql): its stores are then PostgreSQL stores.
bool isBackend();
// The reason there is no server to test against; empty when there is one.
QString unavailable();
// Set when that reason is that no server is installed: then the tests skip.
QString skipReason();
// The address of database on the test server, as the superuser of the tests
// (whose password libpq reads from the PGPASSFILE this sets), with the
// server's certificate checked (sslmode=verify-full) against the CA of the
// tests.
QString address(const QString &database, const QString &user = QString());
// The CA that signed the server's certificate, and one that did not.
QString caFile();
QString otherCaFile();
// An address of database by a host name that is not this machine's own
// (reached through hostaddr=127.0.0.1), with query after it; the server's
// certificate holds the name kestrix-test-db.
QString addressByName(const QString &database, const QString &query, const QString &name = QString());
// A new empty database; returns its address.
QString createDatabase();
// Drops the database of address, ending its connections.
void dropDatabase(const QString &address);
// Runs a statement on database as the superuser; fails the test on error.
void adminExec(const QString &sql, const QString &database = QStringLiteral("postgres"));

} // namespace PgTest
