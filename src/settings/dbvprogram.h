#pragma once

#include <QString>

// What a path says about the dbverify program it should name.
enum class DbvProgramCheck {
    Ok = 0,            // an existing file with a dbverify program's name
    Missing = -1,      // no file at the path (a directory does not count)
    NotDbverify = -2,  // a file, but not named like a dbverify program
};

DbvProgramCheck checkDbvProgramPath(const QString &path);

// Whether the file-name part of a path is dbv, dbverf80 or dbverf73 (letter
// case ignored; ".exe" assumed when the name has no extension).
bool isDbvProgramName(const QString &path);
