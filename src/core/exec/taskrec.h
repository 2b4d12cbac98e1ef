#pragma once

#include "core/store/tasks.h"

#include <QString>

// One task handed from the run queue to the worker that runs it.
struct TTaskRec {
    QString filename;
    qint64 filesize = 0;
    int startblock = 0;
    int endblock = 0;
    int blocksize = 0;
    int taskid = 0;
    int tasklistid = 0;
};

inline TTaskRec taskRec(const TaskRow &task)
{
    return TTaskRec{task.filename, task.filesize, task.startblock, task.endblock, task.blocksize, task.id,
                    task.tasklistid};
}
