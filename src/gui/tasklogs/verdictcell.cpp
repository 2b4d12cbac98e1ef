/*
 * Shows a verdict in list cells. verdictData answers for one role at a time, and setVerdictCell
 * writes the same four answers into a tree item, remembering those of the last verdict it was
 * given.
 */
#include "gui/tasklogs/verdictcell.h"

#include "gui/common/resultcolors.h"
#include "gui/common/smallimages.h"

#include <QBrush>
#include <QTreeWidgetItem>

#include <tuple>

QVariant verdictData(const std::optional<Verdict> &verdict, int role)
{
    if (!verdict)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return verdict->text();
    case Qt::DecorationRole:
        return verdictIcon(verdict->kind());
    case Qt::ToolTipRole:
        return verdict->description();
    case Qt::ForegroundRole:
        return verdict->isProblem() ? QVariant(QBrush(resultTextColor(verdict->kind()))) : QVariant();
    default:
        return {};
    }
}

void setVerdictCell(QTreeWidgetItem *item, int column, const std::optional<Verdict> &verdict)
{
    static constexpr int Roles[] = {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole, Qt::ForegroundRole};
    // Rows of a list mostly repeat the verdict of the row before; its texts
    // and picture are made once for the run of them.
    struct Cell {
        // Holds no value before the first call and after a row without a verdict; both make the
        // next call build the data again.
        std::optional<std::tuple<int, qint64, QString>> key;
        QVariant data[4];
    };
    // One per thread, so the remembered icon and texts need no lock.
    static thread_local Cell last;
    const std::optional<std::tuple<int, qint64, QString>> key =
        verdict ? std::optional(std::make_tuple(verdict->storedCode(), verdict->storedBadPages(), verdict->storedDetail()))
                : std::nullopt;
    if (!last.key || key != last.key) {
        last.key = key;
        for (int i = 0; i < 4; ++i)
            last.data[i] = verdictData(verdict, Roles[i]);
    }
    // Invalid variants are written too, so a reused item loses the icon or colour of its former
    // verdict.
    for (int i = 0; i < 4; ++i)
        item->setData(column, Roles[i], last.data[i]);
}
