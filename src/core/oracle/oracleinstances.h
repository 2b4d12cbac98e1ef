#pragma once

// The Oracle instances this machine knows of, to choose a database's SID from.

#include <QList>
#include <QString>

struct LocalInstance {
    QString sid;
    QString oracleHome;
};

// The entries of an oratab file ("SID:HOME:FLAG"), in file order, each SID
// once: comments, blank lines, '*' entries (a home with no database of its
// own) and ASM instances ("+ASM") are left out.
QList<LocalInstance> oratabInstances(const QString &oratabPath);

// On Windows the ORACLE_SID and ORACLE_HOME values of the KEY_* homes under
// HKLM\SOFTWARE\ORACLE, elsewhere the entries of Paths::oratabPath().
QList<LocalInstance> localInstances();

// The Oracle home of sid among localInstances(); empty when it is not there.
QString localOracleHome(const QString &sid);
