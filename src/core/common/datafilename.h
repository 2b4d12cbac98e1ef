#pragma once

#include <QString>

// The name a datafile is shown by where its whole path would not fit: the
// last part of its path ("users01.dbf").
QString datafileShortName(const QString &path);

// Why path can never be a task's datafile, as a phrase after the path
// ("holds a double quote"); empty when it can. A control character would end
// the line of the path in the parameter file of a run, a double quote its
// quoted value: what follows would reach dbverify as parameters of its own.
QString datafilePathProblem(const QString &path);
