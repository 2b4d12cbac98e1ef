#pragma once

#include <QList>

class QTreeWidget;
class QTreeWidgetItem;

// The positions of a list's selected rows, ascending. Read from the selection
// ranges, so a list of thousands of rows is not walked row by row.
QList<int> selectedRows(const QTreeWidget *list);
// The selected row nearest the top; nullptr when none is selected.
QTreeWidgetItem *firstSelectedItem(const QTreeWidget *list);
