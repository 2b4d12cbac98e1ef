#pragma once

// The pieces a tasklist is checked in, each with its latest complete check.

#include "core/store/sectionchecks.h"
#include "core/store/tasks.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class Store;

// A piece of a tasklist's work: a section of a datafile checked in sections
// (the section size of the settings), or a task checked in one piece. Its
// latest complete check is the oldest of the latest complete checks of its
// blocks: ranges checked with another section size, or the task whole,
// count for the blocks they hold.
struct CheckPiece {
    int taskid = 0;
    int taskOrder = 0; // its task's place in a run of the whole tasklist
    int number = 0;    // its section, from 1; 0 for a task in one piece
    int count = 0;     // the task's sections; 0 for a task in one piece
    qint64 first = 0;  // its blocks
    qint64 last = 0;
    qint64 blocks = 0;    // at least 1, also where the file's size is not known
    QString lastComplete; // stored time; empty when some block was never checked completely

    bool neverChecked() const { return lastComplete.isEmpty(); }
    // The day of the latest complete check: checks of one day count as equally recent.
    QStringView checkedDay() const { return QStringView(lastComplete).left(10); }
};

// The size a task's datafile is checked at: the file as it is now where it
// can be read (a file that has grown is checked to its end), else the size
// the task holds (a device, a file in ASM).
qint64 checkedFileSize(const TaskRow &task);
// The task's pieces, in block order, without their checks.
QList<CheckPiece> taskPieces(const TaskRow &task, int taskOrder, qint64 fileSize, qint64 sectionBytes);
// Sets each piece's latest complete check from the task's latest checks of
// block ranges (as forEachLatestRangeCheck() gives them, of this task only).
void applyRangeChecks(QList<CheckPiece> &pieces, const QList<LatestRangeCheck> &checks);

// Reads a tasklist's pieces with their checks, a number of tasks at a time,
// so that a caller on the event loop never pauses long: the tasks are read
// at the first step, each later step looks up the checks of the next tasks.
class PieceReader {
public:
    PieceReader(int tasklistid, qint64 sectionBytes);

    // True once everything is read. Throws StoreError.
    bool step(const Store &store, int tasks);
    bool atEnd() const { return m_done; }
    int lastStepTasks() const { return m_lastStepTasks; }
    int tasklistid() const { return m_tasklistid; }
    // Complete once atEnd(): the pieces of every task, task by task in the
    // order of a run, each task's in block order.
    const QList<CheckPiece> &pieces() const { return m_pieces; }
    // The tasks, by id.
    const QHash<int, TaskRow> &tasks() const { return m_tasks; }

private:
    int m_tasklistid;
    qint64 m_sectionBytes;
    bool m_tasksRead = false;
    bool m_done = false;
    int m_lastStepTasks = 0;
    QList<TaskRow> m_byId; // ascending id: the order the checks are read in
    qsizetype m_next = 0;
    QHash<int, TaskRow> m_tasks;
    QHash<int, QList<CheckPiece>> m_taskPieces;
    QList<CheckPiece> m_pieces;
};

// Every piece of a tasklist with its checks, at once.
QList<CheckPiece> readPieces(const Store &store, int tasklistid, qint64 sectionBytes,
                             QHash<int, TaskRow> *tasks = nullptr);
