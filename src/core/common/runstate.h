#pragma once

#include <QVector>

// One selected list row, taken just before a delete or remove command works on it.
struct TlistitemRec {
    int ListIndex = 0;
    int TaskId = 0;
    int TasklistId = 0;
    int LogId = 0;
};

using TSelectedListitem = QVector<TlistitemRec>;

// Refilled by the collect operations of the three lists.
extern TSelectedListitem SelectedItems;

// Posted by a worker to the run it belongs to.
inline constexpr int WM_TASKNOTIFY = 0x040A;

// Puts the shared state back as it is at start-up.
void resetRunState();
