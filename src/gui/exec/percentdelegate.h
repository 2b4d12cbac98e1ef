#pragma once

#include <QStyledItemDelegate>

// Draws a Percent cell such as "42%" as a progress bar with its text; other
// texts ("unknown", "Terminated", "Failed") stay plain.
class PercentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
