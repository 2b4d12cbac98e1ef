#pragma once

#include <QString>

// The name a datafile is shown by where its whole path would not fit: the
// last part of its path ("users01.dbf").
QString datafileShortName(const QString &path);
