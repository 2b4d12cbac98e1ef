#pragma once

#include <QtGlobal>

// Whether a process of this id runs on this machine, whoever's it is.
bool processRuns(qint64 pid);
