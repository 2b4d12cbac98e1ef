#pragma once

#include <QIcon>

#include <initializer_list>

class QTreeWidget;
class QWidget;

struct ListColumn {
    const char *caption;
    int width; // 0: a hidden key column
};

// A list in report style: whole-row and multiple selection, not editable,
// hidden key columns, headerIcon on the first column's header.
QTreeWidget *makeReportList(QWidget *parent, const char *name, std::initializer_list<ListColumn> columns,
                            const QIcon &headerIcon);

// Sizes the visible columns to their content and header; the stretch column
// takes the width that is left.
void fitColumns(QTreeWidget *list, int stretchColumn);
