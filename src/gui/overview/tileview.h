#pragma once

#include <QAbstractItemView>
#include <QList>
#include <QRect>
#include <QString>

// The tiles of the Overview: a grid of equal tiles that fills the width,
// under a heading per host when the tiles belong to several. Only the tiles
// in sight are painted, so a thousand tasklists cost no more than a dozen.
class TileView : public QAbstractItemView {
    Q_OBJECT

public:
    explicit TileView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;

    QSize tileSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void relayout();
    QModelIndex nearestInRow(int row, int direction) const;

    QList<QRect> m_tiles; // by row, in content coordinates
    struct Heading {
        QRect rect;
        QString text;
    };
    QList<Heading> m_headings;
    int m_contentHeight = 0;
    int m_hovered = -1;
};
