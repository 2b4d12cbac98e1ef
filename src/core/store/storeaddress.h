#pragma once

#include <QList>
#include <QString>

#include <utility>

// Where a store is: a SQLite file, or a PostgreSQL database given as
// postgresql://user@host:port/dbname?sslmode=require. A password never
// belongs to an address: libpq reads it from ~/.pgpass, PGPASSFILE or
// PGPASSWORD, so that it is never kept in the settings or shown.
struct StoreAddress {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    QString path; // SQLite
    // PostgreSQL; an empty host or user and port -1 leave libpq its defaults.
    QString host;
    int port = -1;
    QString user;
    QString database;
    QList<std::pair<QString, QString>> parameters; // further libpq parameters (sslmode, ...)

    // Whether text is meant as a PostgreSQL address (and not a file path).
    static bool isPostgres(const QString &text);
    // A file path, or a PostgreSQL address checked for form; throws
    // StoreError naming what is wrong with it, never repeating a password.
    static StoreAddress parse(const QString &text);

    bool isPostgres() const { return kind == Kind::Postgres; }
    // The address for messages and the window: the path, or the URL without
    // a password.
    QString display() const;
    // The parameters in the form QPSQL passes to libpq, with a connect
    // timeout unless the address sets one.
    QString connectOptions() const;
};

// The store a program opens: the setting store when it holds a PostgreSQL
// address, kestrix.db in the store folder when it is empty. Throws
// StoreError for anything else.
QString chosenStore(const QString &setting);
