#pragma once

#include "core/store/store.h"
#include "core/store/storeaddress.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class QSqlError;

// Connections to where a store is, before it is known to hold one: for the
// store itself and for the commands that make or fill a store.

// The lock every writing transaction on a PostgreSQL store takes first, as
// SQLite's BEGIN IMMEDIATE takes the file's write lock: programs on several
// hosts then write one after the other, and ids chosen inside stay free.
inline constexpr qint64 StoreLockKey = 0x4B45535452495800; // "KESTRIX"
// Writers of logs that take it shared keep apart with locks of two keys, the
// first of them one of these spaces: the task whose log is being stored, and
// the id it is being stored with. Every host and version must use the same.
inline constexpr int TaskLogLockSpace = 0x4B58544B; // "KXTK"
inline constexpr int LogIdLockSpace = 0x4B584C47;   // "KXLG"

// Opens a connection named connection to address, set up as the store uses
// it; throws StoreError naming the cause, with the server's own words. A
// SQLite file must exist unless create is set. A statement waits up to
// busyMs for another program's lock.
QSqlDatabase connectStore(const StoreAddress &address, const QString &connection, bool create = false,
                          int busyMs = Store::DefaultBusyTimeoutMs);
// Closes and forgets the connection.
void disconnectStore(const QString &connection);
// Sets up a connection that was opened again.
QString configureConnection(const QSqlDatabase &db, StoreBackend backend, int busyMs);

// The message of an error, on one line; for PostgreSQL libpq's words without
// the severity and the driver's additions.
QString storeErrorText(const QSqlError &error, StoreBackend backend);
// The first words of a failed PostgreSQL connection, libpq's after them; a
// server that could not be verified is one sentence of its own.
// unreachable hears whether the server could not be reached at all.
QString connectProblem(const StoreAddress &address, const QSqlError &error, bool *unreachable = nullptr);
// How an open PostgreSQL connection to address is protected.
ConnectionProtection connectionProtection(const QSqlDatabase &db, const StoreAddress &address);
// The tables and views of the schema a PostgreSQL connection works in, from
// the catalogue, so that tables the role may not read count too.
QStringList postgresSchemaTables(const QSqlDatabase &db);
