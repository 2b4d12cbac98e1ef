#pragma once

#include <QString>

// What a path says about the dbverify program it should name.
enum class DbvProgramCheck {
    Ok = 0,             // an executable file with a dbverify program's name
    Missing = -1,       // no file at the path (a directory does not count)
    NotDbverify = -2,   // a file, but not named like a dbverify program
    NotExecutable = -3, // a dbverify program's name, but the file cannot be run
};

// The program a run starts for path: an absolute path as it is; a relative
// path against the program's directory; a bare name from the program's
// directory, then from PATH. Empty when there is no such file. The check and
// the run both use this, so the program accepted is the one that runs.
QString resolveDbvProgram(const QString &path);

DbvProgramCheck checkDbvProgramPath(const QString &path);

// Whether the file-name part of a path is dbv, dbverf80 or dbverf73 (letter
// case ignored; ".exe" assumed when the name has no extension).
bool isDbvProgramName(const QString &path);
