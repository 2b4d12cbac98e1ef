#include "core/windows/pieces.h"

#include "core/exec/sections.h"
#include "core/exec/taskrec.h"
#include "core/oracle/dbvlogin.h"

#include <QFileInfo>

#include <algorithm>
#include <queue>
#include <vector>

qint64 checkedFileSize(const TaskRow &task)
{
    if (isAsmFile(task.filename))
        return task.filesize;
    const QFileInfo file(task.filename);
    return file.isFile() && file.size() > 0 ? file.size() : task.filesize;
}

QList<CheckPiece> taskPieces(const TaskRow &task, int taskOrder, qint64 fileSize, qint64 sectionBytes)
{
    QList<CheckPiece> pieces;
    const QList<BlockRange> sections = sectionRanges(taskRec(task), fileSize, sectionBytes);
    const int count = int(sections.size());
    for (int i = 0; i < count; ++i) {
        const BlockRange &range = sections.at(i);
        pieces.append(CheckPiece{task.id, taskOrder, i + 1, count, range.first, range.last, range.count(), {}});
    }
    if (!pieces.isEmpty())
        return pieces;
    // In one piece: the task's own range, else the file's blocks after its header.
    const qint64 fileBlocks = task.blocksize > 0 ? fileSize / task.blocksize - 1 : 0;
    const qint64 first = task.startblock > 0 ? task.startblock : 1;
    const qint64 last = task.endblock > 0 ? task.endblock : fileBlocks;
    pieces.append(CheckPiece{task.id, taskOrder, 0, 0, first, last, std::max<qint64>(1, last - first + 1), {}});
    return pieces;
}

void applyRangeChecks(QList<CheckPiece> &pieces, const QList<LatestRangeCheck> &checks)
{
    QString whole; // the latest check of the task in one piece covers every block
    std::vector<const LatestRangeCheck *> ranges;
    for (const LatestRangeCheck &check : checks) {
        if (check.first == 0 && check.last == 0)
            whole = std::max(whole, check.checkedat);
        else if (check.first > 0 && check.last >= check.first)
            ranges.push_back(&check);
    }
    if (ranges.empty()) {
        for (CheckPiece &piece : pieces)
            piece.lastComplete = whole;
        return;
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const LatestRangeCheck *a, const LatestRangeCheck *b) { return a->first < b->first; });
    std::sort(pieces.begin(), pieces.end(), [](const CheckPiece &a, const CheckPiece &b) { return a.first < b.first; });

    // The blocks fall into stretches between the ends of ranges and pieces;
    // within one, the same ranges hold every block. A sweep over them keeps
    // the ranges that hold the stretch, latest first.
    std::vector<qint64> bounds;
    bounds.reserve(2 * (ranges.size() + size_t(pieces.size())));
    for (const LatestRangeCheck *range : ranges) {
        bounds.push_back(range->first);
        bounds.push_back(range->last + 1);
    }
    for (const CheckPiece &piece : std::as_const(pieces)) {
        bounds.push_back(piece.first);
        bounds.push_back(piece.last + 1);
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

    using Held = std::pair<QString, qint64>; // latest check, last block
    std::priority_queue<Held> holding;
    struct Oldest {
        bool seen = false;
        bool never = false;
        QString at;
    };
    std::vector<Oldest> oldest(size_t(pieces.size()));
    size_t nextRange = 0;
    qsizetype piece = 0;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const qint64 start = bounds[i];
        while (nextRange < ranges.size() && ranges[nextRange]->first <= start) {
            holding.emplace(ranges[nextRange]->checkedat, ranges[nextRange]->last);
            ++nextRange;
        }
        while (!holding.empty() && holding.top().second < start)
            holding.pop();
        while (piece < pieces.size() && pieces.at(piece).last < start)
            ++piece;
        if (piece == pieces.size())
            break;
        if (pieces.at(piece).first > start)
            continue;
        const QString latest = std::max(whole, holding.empty() ? QString() : holding.top().first);
        Oldest &o = oldest[size_t(piece)];
        if (latest.isEmpty())
            o.never = true;
        else if (!o.seen || latest < o.at)
            o.at = latest;
        o.seen = true;
    }
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const Oldest &o = oldest[size_t(i)];
        pieces[i].lastComplete = o.never || !o.seen ? QString() : o.at;
    }
}

PieceReader::PieceReader(int tasklistid, qint64 sectionBytes) : m_tasklistid(tasklistid), m_sectionBytes(sectionBytes)
{}

bool PieceReader::step(const Store &store, int tasks)
{
    m_lastStepTasks = 0;
    if (m_done)
        return true;
    if (!m_tasksRead) {
        m_tasksRead = true;
        m_byId = loadTasks(store, m_tasklistid, TaskOrder::Ascending);
        // A file no longer in its database is kept, not checked.
        m_byId.removeIf([](const TaskRow &task) { return !task.isChecked(); });
        for (const TaskRow &task : std::as_const(m_byId))
            m_tasks.insert(task.id, task);
        m_done = m_byId.isEmpty();
        return m_done;
    }
    const qsizetype end = std::min<qsizetype>(m_next + std::max(tasks, 1), m_byId.size());
    QHash<int, QList<LatestRangeCheck>> checks;
    forEachLatestRangeCheck(store, m_tasklistid, m_byId.at(m_next).id, m_byId.at(end - 1).id,
                            [&checks](const LatestRangeCheck &check) { checks[check.taskid].append(check); });
    const qsizetype count = m_byId.size();
    for (qsizetype i = m_next; i < end; ++i) {
        const TaskRow &task = m_byId.at(i);
        // A run of the whole tasklist takes its tasks by descending id.
        QList<CheckPiece> pieces = taskPieces(task, int(count - 1 - i), checkedFileSize(task), m_sectionBytes);
        applyRangeChecks(pieces, checks.value(task.id));
        m_taskPieces.insert(task.id, pieces);
    }
    m_lastStepTasks = int(end - m_next);
    m_next = end;
    if (m_next < count)
        return false;
    for (qsizetype i = count - 1; i >= 0; --i)
        m_pieces += m_taskPieces.take(m_byId.at(i).id);
    m_done = true;
    return true;
}

QList<CheckPiece> readPieces(const Store &store, int tasklistid, qint64 sectionBytes, QHash<int, TaskRow> *tasks)
{
    PieceReader reader(tasklistid, sectionBytes);
    while (!reader.step(store, 5000)) {
    }
    if (tasks)
        *tasks = reader.tasks();
    return reader.pieces();
}
