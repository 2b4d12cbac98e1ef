#pragma once

// The order a window checks a tasklist in, and the runs that order makes.

#include "core/exec/sections.h"
#include "core/exec/taskrec.h"
#include "core/windows/pieces.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Store;

// Order of need: pieces never checked completely first, then those whose
// latest complete check is oldest. Checks made on one day count as equally
// recent, and among them the order of a run of the whole tasklist holds, so
// that a window goes on where the one before stopped, file by file.
void sortByNeed(QList<CheckPiece> &pieces);

// One run of the queue in a window: a task with the pieces it checks.
struct WindowRow {
    TTaskRec task;
    WindowShare share; // its sections, unless it is checked in one piece
    QList<CheckPiece> pieces;
    qint64 blocks() const;
};

// The pieces in order of need, as runs of the queue: pieces of one task that
// come one after the other are checked by one run, whose sections may run
// at once.
QList<WindowRow> windowRows(const QList<CheckPiece> &ordered, const QHash<int, TaskRow> &tasks);

// What a window has left to check, in order.
class WindowPlan {
public:
    WindowPlan() = default;
    explicit WindowPlan(QList<WindowRow> rows) : m_rows(std::move(rows)) {}

    // Takes the first row whose task is not busy (a task has one row in the
    // queue at a time): a row that must wait goes at once when its task is free.
    std::optional<WindowRow> take(const std::function<bool(int taskid)> &busy);
    bool isEmpty() const { return m_rows.isEmpty(); }
    int piecesLeft() const;
    const QList<WindowRow> &rows() const { return m_rows; }

private:
    QList<WindowRow> m_rows;
};

// A tasklist's pieces in order of need, read at once (as a window opens).
WindowPlan readWindowPlan(const Store &store, int tasklistid, qint64 sectionBytes);

// A check a window would start, for --dry-run: "/u01/users01.dbf blocks 1 to
// 65536 (section 1 of 8): never checked", "...: last complete check on 3 Jan
// 2027 02:14".
QString plannedCheckText(const TTaskRec &task, const CheckPiece &piece);
