#pragma once

#include "store/tasks.h"

// The tasks of a tasklist in the order a run of the whole tasklist queues
// them: descending task id.
QList<TaskRow> tasksToRun(const Store &store, int tasklistid);
