#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;
class QFontMetrics;

// A datafile's path in at most width pixels, its own name kept whole where
// there is room for it: the folder gives way first, cut in its middle
// ("/u01/or…/users01.dbf"). Oracle names nearly every datafile "...01.dbf",
// so a path cut at its end names none.
QString elidedPath(const QString &path, const QFontMetrics &metrics, int width);

// Keeps the stretched column of paths of a list wide enough for the file
// names of its first rows, with room for the folder's ellipsis: where the
// other columns leave less, the column takes that width and the list scrolls
// sideways rather than cutting the names.
void keepFileNamesInView(QAbstractItemView *view, int column);

// Draws a column of paths with elidedPath(); the full path is the cell's tooltip.
class PathDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
