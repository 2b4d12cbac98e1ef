#pragma once

#include <QString>

// Making a new store, and moving a whole store from one backend to the other.

// Makes an empty store at address: a new SQLite file where there is none, or
// the tables of a store in a PostgreSQL database (its schema on the role's
// search_path) that holds no table yet. Anything else is refused with a
// StoreError and left unchanged: an existing file, a database that already
// holds a store or holds other tables.
void createStore(const QString &address);

struct StoreCopyReport {
    qint64 databases = 0;
    qint64 tasklists = 0;
    qint64 tasks = 0;
    qint64 logs = 0;
    QString checksum; // of the log contents, the same on both stores
};

// Copies every row of the store at from into the store at to, with their ids
// and in their order, in one transaction on the target: a new SQLite file, an
// empty PostgreSQL database, or a store without rows. Before committing, the
// row counts and a checksum of the log contents of both are compared; on any
// difference or error nothing is left in the target (a SQLite file made for
// the copy is removed again). The source is read in one snapshot and never
// written, except that opening it upgrades an older store as any program does.
StoreCopyReport copyStore(const QString &from, const QString &to);
