#include "gui/common/listselection.h"

#include <QItemSelectionModel>
#include <QTreeWidget>

#include <algorithm>

QList<int> selectedRows(const QTreeWidget *list)
{
    QList<int> rows;
    const QItemSelection selection = list->selectionModel()->selection();
    for (const QItemSelectionRange &range : selection) {
        if (range.parent().isValid())
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows << row;
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QTreeWidgetItem *firstSelectedItem(const QTreeWidget *list)
{
    int first = -1;
    const QItemSelection selection = list->selectionModel()->selection();
    for (const QItemSelectionRange &range : selection) {
        if (!range.parent().isValid() && (first < 0 || range.top() < first))
            first = range.top();
    }
    return first < 0 ? nullptr : list->topLevelItem(first);
}
