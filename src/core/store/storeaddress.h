#pragma once

#include <QList>
#include <QString>

#include <utility>

// Where a store is: a SQLite file, or a PostgreSQL database given as
// postgresql://user@host:port/dbname?param=value. A password never
// belongs to an address: libpq reads it from ~/.pgpass, PGPASSFILE or
// PGPASSWORD, so that it is never kept in the settings or shown. Without
// sslmode the server's certificate is checked (verify-full), unless the
// server is on this machine.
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
    // timeout, TCP keepalives, a TCP user timeout and the sslmode unless the
    // address sets them.
    QString connectOptions() const;
    // The value of a parameter after the '?'; empty when it is not given.
    QString parameter(const QString &name) const;
    // Whether the connection stays on this machine (a socket folder,
    // localhost, a loopback address): then nothing crosses a network.
    bool isLocal() const;
    // The sslmode libpq is given: the address's own; else verify-full, or
    // libpq's default prefer for a server on this machine. PGSSLMODE is
    // not read, so that the address alone says how the server is checked.
    QString sslMode() const;
    // The file of CA certificates the server's certificate is checked
    // against, as libpq finds it.
    QString rootCertificate() const;
};

// How a connection to a PostgreSQL store is protected on its way.
struct ConnectionProtection {
    enum class Level {
        NotEncrypted,
        Unverified, // encrypted, but any server (with a certificate of the CA, for verify-ca) may pose as the store
        Verified,   // encrypted to the server the address names, its certificate checked
    };
    Level level = Level::NotEncrypted;
    bool local = false; // the server is on this machine
    QString sslmode;

    // "encrypted, server verified", "encrypted, server not verified" or "not encrypted".
    QString text() const;
    // Whether someone on the network could read or pose as the store.
    bool exposed() const { return !local && level != Level::Verified; }
    // What an exposed connection allows and how to close it, as a sentence.
    QString risk() const;
};

// The store a program opens: the setting store when it holds a PostgreSQL
// address, kestrix.db in the store folder when it is empty. Throws
// StoreError for anything else.
QString chosenStore(const QString &setting);
