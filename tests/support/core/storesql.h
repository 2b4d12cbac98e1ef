#pragma once

#include <QByteArray>
#include <QString>

// Direct access to a store behind the window's back, for fixtures and checks.
void execSql(const QString &storePath, const QString &sql);
// The first column of the first row as an integer; -1 without a row.
int countRows(const QString &storePath, const QString &sql);
// A digest of a file's bytes, to show that something left it unchanged.
QByteArray fileDigest(const QString &path);
