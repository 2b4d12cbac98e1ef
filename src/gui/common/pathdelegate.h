#pragma once

#include <QStyledItemDelegate>

class QFontMetrics;

// A datafile's path in at most width pixels, its own name kept whole where
// there is room for it: the folder gives way first, cut in its middle
// ("/u01/or…/users01.dbf"). Oracle names nearly every datafile "...01.dbf",
// so a path cut at its end names none.
QString elidedPath(const QString &path, const QFontMetrics &metrics, int width);

// Draws a column of paths with elidedPath(); the full path is the cell's tooltip.
class PathDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
