#include "core/windows/windoworder.h"

#include "core/common/datetimetext.h"

#include <QDir>

#include <algorithm>

void sortByNeed(QList<CheckPiece> &pieces)
{
    std::stable_sort(pieces.begin(), pieces.end(), [](const CheckPiece &a, const CheckPiece &b) {
        if (a.neverChecked() != b.neverChecked())
            return a.neverChecked();
        if (const int byDay = a.checkedDay().compare(b.checkedDay()); byDay != 0)
            return byDay < 0;
        if (a.taskOrder != b.taskOrder)
            return a.taskOrder < b.taskOrder;
        return a.first < b.first;
    });
}

qint64 WindowRow::blocks() const
{
    qint64 sum = 0;
    for (const CheckPiece &piece : pieces)
        sum += piece.blocks;
    return sum;
}

QList<WindowRow> windowRows(const QList<CheckPiece> &ordered, const QHash<int, TaskRow> &tasks)
{
    QList<WindowRow> rows;
    for (const CheckPiece &piece : ordered) {
        const auto task = tasks.constFind(piece.taskid);
        if (task == tasks.cend())
            continue;
        // A task in one piece is a row of its own, as any run of it.
        const bool joins = !rows.isEmpty() && rows.last().task.taskid == piece.taskid && piece.number > 0
                           && rows.last().pieces.last().number > 0;
        if (!joins) {
            rows.append(WindowRow{taskRec(*task), {}, {}});
        }
        WindowRow &row = rows.last();
        row.pieces.append(piece);
        if (piece.number > 0)
            row.share.sections.append(TaskSection{piece.number, piece.count, {piece.first, piece.last}});
    }
    return rows;
}

std::optional<WindowRow> WindowPlan::take(const std::function<bool(int taskid)> &busy)
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (!busy(m_rows.at(i).task.taskid))
            return m_rows.takeAt(i);
    }
    return std::nullopt;
}

int WindowPlan::piecesLeft() const
{
    int count = 0;
    for (const WindowRow &row : m_rows)
        count += int(row.pieces.size());
    return count;
}

WindowPlan readWindowPlan(const Store &store, int tasklistid, qint64 sectionBytes)
{
    QHash<int, TaskRow> tasks;
    QList<CheckPiece> pieces = readPieces(store, tasklistid, sectionBytes, &tasks);
    sortByNeed(pieces);
    return WindowPlan(windowRows(pieces, tasks));
}

QString plannedCheckText(const TTaskRec &task, const CheckPiece &piece)
{
    QString text = QDir::toNativeSeparators(task.filename);
    text += QStringLiteral(" blocks %1 to %2").arg(piece.first).arg(piece.last);
    if (piece.number > 0)
        text += QStringLiteral(" (section %1 of %2)").arg(piece.number).arg(piece.count);
    text += piece.neverChecked() ? QStringLiteral(": never checked")
                                 : QStringLiteral(": last complete check on ") + storedTimeText(piece.lastComplete);
    return text;
}
