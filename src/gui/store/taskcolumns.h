#pragma once

// Columns of the task list lvtasks; the last two are hidden key columns.
namespace TaskColumn {
enum {
    Filename = 0,
    Size = 1,
    Startblock = 2,
    Endblock = 3,
    Blocksize = 4,
    TaskId = 5,
    TasklistId = 6,
};
}
