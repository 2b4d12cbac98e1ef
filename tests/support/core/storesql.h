#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

// Direct access to a store behind the window's back, for fixtures and checks.
void execSql(const QString &storePath, const QString &sql);
// The first column of the first row as an integer; -1 without a row.
int countRows(const QString &storePath, const QString &sql);
// Rows put in the way fixtures want them, past the program's own checks. A
// tasklist has no schedule ("0000") unless given one; a null code is stored
// as null, a null host as this machine's.
void insertTasklist(const QString &storePath, int id, const QString &name,
                    const QString &scheduletable = QStringLiteral("0000"), const QString &host = QString());
// A task of a datafile of 8192-byte pages, checked whole; a size of -1 is the
// file's own now.
void insertTask(const QString &storePath, int tasklistid, int id, const QString &filename, qint64 filesize = -1,
                int blocksize = 8192, int startblock = 0, int endblock = 0);
// A stored run with no verdict yet, its times as the store keeps them.
void insertTaskLog(const QString &storePath, int id, int taskid, int tasklistid, const QByteArray &content,
                   const QDateTime &begin, const QDateTime &end, qint64 durationMs);
// A digest of a file's bytes, to show that something left it unchanged.
QByteArray fileDigest(const QString &path);

// A store as the first Kestrix wrote it (version 1), for upgrade tests.
void makeVersion1Store(const QString &path);
// Takes from a store what version 14 added, as a store of version 13 is.
void undoVersion14(const QString &address);
// Takes from a store what versions 13 and 14 added, as a store of version 12 is.
void undoVersion13(const QString &address);
// Takes from a store what versions 12 to 14 added, as a store of version 11 is.
void undoVersion12(const QString &address);
// The register of bad blocks, its tables and triggers, as undoVersion11() takes it.
void dropBlockRegister(const QString &address);
// Takes from a store what versions 11 to 14 added, as a store of version 10 is.
void undoVersion11(const QString &address);
// Takes from a store what versions 10 to 13 added, as a store of version 9 is.
void undoVersion10(const QString &address);
// Takes from a store what versions 9 to 13 added, as a store of version 8 is.
void undoVersion9(const QString &address);
// Takes from a store what versions 8 to 13 added, as a store of version 7 is.
void undoVersion8(const QString &address);
// Takes from a store what versions 7 to 13 added, as a store of version 6 is.
void undoVersion7(const QString &address);
// Takes from a store what versions 6 to 13 added, as a store of version 5 is.
void undoVersion6(const QString &address);
// Runs one statement on a store (a file or a PostgreSQL address) without
// opening it as a Store, so that nothing is upgraded; fails the test on error.
void execRawSql(const QString &path, const QString &sql);
// The first column of the first row, read the same way; invalid without a row.
QVariant rawValue(const QString &path, const QString &sql);
// Writes the version a store says it has, behind its back.
void setStoreVersion(const QString &address, int version);
