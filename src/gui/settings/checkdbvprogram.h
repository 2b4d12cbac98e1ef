#pragma once

#include <QString>

class QWidget;

// 0 when path names an existing dbverify program that can be run; otherwise
// tells the person why not and returns -1 (no such file), -2 (not a dbverify
// program) or -3 (not executable), so callers only test for 0.
int CheckDbvProgram(QWidget *parent, const QString &path);
