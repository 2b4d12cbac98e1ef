#include "gui/tasklogs/verdictcell.h"

#include "gui/app/smallimages.h"

#include <QBrush>
#include <QColor>
#include <QTreeWidgetItem>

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
        return verdict->isProblem() ? QVariant(QBrush(QColor(0xa0, 0x0c, 0x24))) : QVariant();
    default:
        return {};
    }
}

void setVerdictCell(QTreeWidgetItem *item, int column, const std::optional<Verdict> &verdict)
{
    for (const int role : {int(Qt::DisplayRole), int(Qt::DecorationRole), int(Qt::ToolTipRole),
                           int(Qt::ForegroundRole)})
        item->setData(column, role, verdictData(verdict, role));
}
