#pragma once

#include <QAbstractItemView>
#include <QList>
#include <QRect>
#include <QString>

// The tiles of the Overview: a grid of equal tiles that fills the width,
// under a heading per host when the tiles belong to several. Only the tiles
// in sight are painted, so a thousand tasklists cost no more than a dozen.
// The tiles grow to the lines their counts take when these wrap, and by a
// line naming the worst datafile when a tile has one.
class TileView : public QAbstractItemView {
    Q_OBJECT

public:
    explicit TileView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;

    QSize tileSize() const;
    // The lines of a tile's counts at the tile's width, broken after a comma.
    QStringList countLines(const QModelIndex &index) const;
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

    int tileHeight() const;
    int textWidth() const;

    QList<QRect> m_tiles; // by row, in content coordinates
    int m_tileWidth = 0;
    int m_countLines = 1;     // the most any tile's counts take
    bool m_worstLine = false; // some tile names its worst datafile
    struct Heading {
        QRect rect;
        QString text;
    };
    QList<Heading> m_headings;
    int m_contentHeight = 0;
    int m_hovered = -1;
};
