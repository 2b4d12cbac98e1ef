#pragma once

#include "core/common/blockrange.h"
#include "core/exec/taskrec.h"

#include <QDateTime>
#include <QList>

// The sections a check of a whole datafile is split into: blocks 1 to the
// file's last block (fileSize / blocksize - 1) in ranges of about
// sectionBytes, in order, each block in exactly one. Empty when the file is
// no larger than one section, when sectionBytes is 0, or when the task names a
// start or end block of its own: such a task is checked in one piece. A
// file of more than MaxSections sections gets larger ones.
inline constexpr qint64 MaxSections = 1024;
QList<BlockRange> sectionRanges(const TTaskRec &task, qint64 fileSize, qint64 sectionBytes);

// A section of a task's datafile, numbered among all of the file's sections.
struct TaskSection {
    int number = 0; // from 1
    int count = 0;
    BlockRange range;
};

// A window's share of a task: these sections of its file, in this order
// (none: the task as the settings check it), none of which starts after
// startBy, the window's end.
struct WindowShare {
    QList<TaskSection> sections;
    QDateTime startBy;
};
