/*
 * Paints a cell in two layers, the item background and then a progress bar, when its text is an
 * integer followed by a percent sign; other cells take the default painting.
 */
#include "gui/exec/percentdelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

void PercentDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString text = index.data().toString();
    bool ok = false;
    // "42%" gives 42. For "unknown" ok keeps its false, and a lone "%" fails to convert.
    const int percent = text.endsWith(QLatin1Char('%')) ? text.chopped(1).toInt(&ok) : 0;
    if (!ok) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Without its text the item draws just the background and selection, so no words show behind
    // the bar.
    background.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, background.widget);

    QStyleOptionProgressBar bar;
    bar.rect = option.rect.adjusted(2, 2, -2, -2);
    bar.minimum = 0;
    bar.maximum = 100;
    // The count can pass 100 before the run ends; the bar stays full then.
    bar.progress = std::min(percent, 100);
    // The label keeps the real count: at "104%" the bar is full but still reads 104%.
    bar.text = text;
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    bar.state = option.state | QStyle::State_Horizontal;
    bar.palette = option.palette;
    bar.fontMetrics = option.fontMetrics;
    QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
}
