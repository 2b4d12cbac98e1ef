#pragma once

#include "core/exec/sections.h"
#include "core/exec/taskrec.h"

#include <QByteArray>
#include <QString>

// Blocks a run covers: the file's blocks, or the start..end range when given.
// Throws KestrixError for a block size of 0.
qint64 blockCount(const TTaskRec &task);

// A value as the parameter file holds it: as it is when it has only letters,
// digits and / \ : . _ - + ~ @ $, else between double quotes, which dbverify
// reads as one value whole (blanks, '=' and '#' included). The value never
// holds a double quote (see datafilePathProblem()).
QString parFileValue(const QString &value);

// The parameter file's text, lines ending in CR LF. Throws KestrixError when
// the datafile path holds a control character or a double quote: written into
// the file it could add parameters of its own.
QByteArray parFileText(const TTaskRec &task);
// The same for one section of the whole file: its range as start and end, and
// the feedback of the whole file, so that the progress marks of all sections
// add up to those of one check of the whole file.
QByteArray sectionParFileText(const TTaskRec &task, const BlockRange &range, qint64 fileBlocks);

// tmp.par in the folder of the parameter files (the program's directory of a
// self-contained program folder).
QString parFilePath();
// A parameter file of its own for one of several processes running at once:
// beside base, named after it, this program and serial.
QString uniqueParFilePath(const QString &base, quint64 serial);

// Writes the parameter file; throws KestrixError with the reason on failure.
void writeParFile(const QString &path, const QByteArray &text);

// The line that gives dbverify its login (USERID) for a datafile in ASM.
QByteArray useridLine(const QString &userid);
// Where a parameter file holding a login goes: a new name in the private
// run folder, random so that nobody can know it in advance, with the
// writer's process id so that the files of a program that was killed can be
// told. Throws KestrixError when that folder cannot be made safely.
QString loginParFilePath();
// Writes a parameter file holding a login: made new by an exclusive create,
// never over a file that is there, and the owner's alone from its first
// byte. Throws KestrixError with the reason; nothing of it is left then.
void writeLoginParFile(const QString &path, const QByteArray &text);
