#pragma once

// Columns of the task list lvtasks; TaskId and TasklistId are hidden key
// columns. The results come after the keys, so that the keys keep their places.
namespace TaskColumn {
enum {
    Filename = 0,
    Size = 1,
    Startblock = 2,
    Endblock = 3,
    Blocksize = 4,
    TaskId = 5,
    TasklistId = 6,
    LastResult = 7,
    LastRun = 8,
};
}
