#pragma once

#include <QString>
#include <QStringList>

// The Oracle home: on Windows the registry value ORACLE_HOME, elsewhere the
// home field of the first entry of the oratab file. Empty when there is none.
QString oracleHome();

// The home field of the first entry of an oratab file ("SID:HOME:FLAG" lines,
// '#' comments and blank lines skipped); empty when there is none.
QString oratabHome(const QString &oratabPath);

// The dbverify programs of a home, in the order they are tried.
QStringList dbvCandidates(const QString &home);

// The first candidate of the Oracle home that exists as a file, else the
// last candidate; the bare name "dbv" when there is no home.
QString findDbvProgram();
