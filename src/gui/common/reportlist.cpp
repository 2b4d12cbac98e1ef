/*
 * Builds flat, read-only tree lists from a table of columns and sizes their columns.
 * makeReportList sets the behaviour, captions and starting widths; fitColumns is a later step that
 * replaces those widths for the visible columns.
 */
#include "gui/common/reportlist.h"

#include <QHeaderView>
#include <QTreeWidget>

QTreeWidget *makeReportList(QWidget *parent, const char *name, std::initializer_list<ListColumn> columns,
                            const QIcon &headerIcon)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setRootIsDecorated(false);
    // The view takes one row's height for all rows, so the rows of these lists must be equally
    // tall.
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setAllColumnsShowFocus(true);
    list->setExpandsOnDoubleClick(false);
    list->setColumnCount(int(columns.size()));
    QStringList captions;
    for (const ListColumn &column : columns)
        captions << QLatin1String(column.caption);
    list->setHeaderLabels(captions);
    list->headerItem()->setIcon(0, headerIcon);
    // Otherwise the last section would take the spare width, which fitColumns gives to a column of
    // the caller's choice.
    list->header()->setStretchLastSection(false);
    // Columns fit the rows a window shows, not thousands of rows further down.
    list->header()->setResizeContentsPrecision(100);
    int index = 0;
    for (const ListColumn &column : columns) {
        // {"Status", 85} gives a column 85 pixels wide; {"taskid", 0} gives a hidden one whose
        // text can still be read from the items.
        if (column.width == 0)
            list->setColumnHidden(index, true);
        else
            list->setColumnWidth(index, column.width);
        ++index;
    }
    return list;
}

void fitColumns(QTreeWidget *list, int stretchColumn)
{
    QHeaderView *header = list->header();
    for (int column = 0; column < list->columnCount(); ++column) {
        if (list->isColumnHidden(column))
            continue;
        // An index that matches no visible column leaves every visible column at its content width
        // and none stretched.
        if (column == stretchColumn) {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
            continue;
        }
        // The view looks at a bounded number of rows, so long lists stay fast.
        list->resizeColumnToContents(column);
    }
}
