#pragma once

#include "core/exec/taskrec.h"

#include <QByteArray>
#include <QString>

// Blocks a run covers: the file's blocks, or the start..end range when given.
// Throws KestrixError for a block size of 0.
qint64 blockCount(const TTaskRec &task);

// The parameter file's text, lines ending in CR LF. Throws KestrixError when
// the datafile path holds a control character: written into the file it could
// add parameters of its own.
QByteArray parFileText(const TTaskRec &task);

// tmp.par in the folder of the parameter files (the program's directory of a
// self-contained program folder).
QString parFilePath();

// Writes the parameter file; throws KestrixError with the reason on failure.
void writeParFile(const QString &path, const QByteArray &text);
