/*
 * Shows a model's rows as a grid of equally tall tiles, under host headings where the model has
 * hosts. relayout measures the rows and stores a rectangle for each, with the row number as its
 * place in m_tiles; it runs again when rows change or the view is resized. Those rectangles are in
 * content coordinates, from the top of the first tile's margin, and hit testing, selection,
 * scrolling and painting add or subtract the scroll offset. Heights are reserved by tileHeight and
 * used up by paintEvent, so the two have to be changed together.
 */
#include "gui/overview/tileview.h"

#include "core/store/overview.h"
#include "gui/common/resultcolors.h"
#include "gui/common/smallimages.h"
#include "gui/overview/overviewmodel.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {
constexpr int Margin = 10;
constexpr int Spacing = 10;
// The minimum decides how many columns fit; the maximum keeps a few tiles from stretching across a
// wide window.
constexpr int MinTileWidth = 210;
constexpr int MaxTileWidth = 300;
constexpr int Padding = 10;
constexpr int Band = 5; // the coloured edge

// Amber, readable on a light tile.
const QColor OverdueColor(0xb4, 0x53, 0x09);

// A share of 0 gives a, 1 gives b. Alpha is not carried over, so the result is opaque.
QColor mixed(const QColor &a, const QColor &b, double share)
{
    return QColor::fromRgbF(float(a.redF() * (1 - share) + b.redF() * share),
                            float(a.greenF() * (1 - share) + b.greenF() * share),
                            float(a.blueF() * (1 - share) + b.blueF() * share));
}

// A state's word is written in its colour, darkened where that is too light to read.
QColor wordColor(CheckState state)
{
    switch (state) {
    case CheckState::Corrupt: return resultTextColor(Verdict::Kind::Corrupt);
    case CheckState::Error: return resultTextColor(Verdict::Kind::Error);
    case CheckState::Incomplete: return resultTextColor(Verdict::Kind::Incomplete);
    case CheckState::Influx: return resultTextColor(Verdict::Kind::Influx);
    case CheckState::Clean: return resultTextColor(Verdict::Kind::Clean);
    // No verdict stands behind this state, so it leaves the switch and gets the grey below.
    case CheckState::NeverChecked: break;
    }
    return QColor(0x5f, 0x64, 0x6b);
}

int lineHeight(const QFontMetrics &metrics)
{
    return metrics.height() + 2;
}

// Breaks at the commas between counts and nowhere else, leaving the comma at the end of the line.
// If two of three parts fit, "3 corrupt, 2 error, 9 clean" becomes "3 corrupt, 2 error," and "9
// clean". Empty text gives no lines at all.
QStringList wrapped(const QString &text, const QFontMetrics &metrics, int width)
{
    const QStringList parts = text.split(QStringLiteral(", "));
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString part = parts.at(i) + (i + 1 < parts.size() ? QStringLiteral(",") : QString());
        const QString longer = line.isEmpty() ? part : line + QLatin1Char(' ') + part;
        // A part wider than the tile gets a line to itself and is not split; paintEvent elides it.
        // Without the test for an empty line, such a part would leave a blank line before it.
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
            lines << line;
            line = part;
        } else {
            line = longer;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}
} // namespace

TileView::TileView(QWidget *parent) : QAbstractItemView(parent)
{
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    // Without tracking, moves arrive only while a button is down and no tile would light up under
    // the mouse.
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    setFrameStyle(QFrame::NoFrame);
    // The page shows between the tiles.
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::PointingHandCursor);
}

void TileView::setModel(QAbstractItemModel *model)
{
    QAbstractItemView::setModel(model);
    // Tiles have one size: a change of rows only moves them.
    connect(model, &QAbstractItemModel::modelReset, this, &TileView::relayout);
    connect(model, &QAbstractItemModel::layoutChanged, this, &TileView::relayout);
    connect(model, &QAbstractItemModel::rowsInserted, this, &TileView::relayout);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TileView::relayout);
    relayout();
}

QSize TileView::minimumSizeHint() const
{
    // A row of tiles, however many there are.
    return {MinTileWidth + 2 * Margin, tileSize().height() + 2 * Margin};
}

QSize TileView::sizeHint() const
{
    return {4 * MinTileWidth, std::max(m_contentHeight, minimumSizeHint().height())};
}

// The width is the minimum, not the one in use, which is m_tileWidth; relayout takes just the
// height from here.
QSize TileView::tileSize() const
{
    return {MinTileWidth, tileHeight()};
}

// Adds up the steps by which paintEvent moves down a tile. With lines of 18 pixels, one line of
// counts and no worst file, that is 10 + 18 + 4 + 18 + 4 * 18 + 10 = 132.
int TileView::tileHeight() const
{
    const QFontMetrics metrics(font());
    QFont bold = font();
    bold.setBold(true);
    const int line = lineHeight(metrics);
    const int name = lineHeight(QFontMetrics(bold));
    // The counts, the worst datafile, the age of the checks, the coverage and the next run.
    const int lines = m_countLines + (m_worstLine ? 1 : 0) + 3;
    // The result's word gets at least 18 pixels, so that its 16 pixel icon fits where the font is
    // small.
    return Padding + name + 4 + std::max(line, 18) + lines * line + Padding;
}

// Must give the same width as paintEvent works out, 184 for a tile of 210. If it were wider,
// counts could wrap into more lines there than were reserved here, and the last would not be
// drawn.
int TileView::textWidth() const
{
    // As paintEvent finds it, inside the tile's outline.
    return std::max(m_tileWidth, MinTileWidth) - Band - 2 * Padding - 1;
}

QStringList TileView::countLines(const QModelIndex &index) const
{
    return wrapped(index.data(OverviewModel::CountsRole).toString(), QFontMetrics(font()), textWidth());
}

// The order matters: countLines needs the new m_tileWidth, tileSize needs m_countLines and
// m_worstLine, and the tiles can be placed only when their common height is known.
void TileView::relayout()
{
    m_tiles.clear();
    m_headings.clear();
    // The row under the mouse may now be another tile, so the highlight waits for the next mouse
    // move.
    m_hovered = -1;
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const int width = std::max(viewport()->width(), MinTileWidth + 2 * Margin);
    // One spacing is added because n columns have n - 1 gaps. A width of 900 gives (880 + 10) /
    // 220 = 4 columns, which share the 850 pixels left between the gaps: 212 each.
    const int columns = std::max(1, (width - 2 * Margin + Spacing) / (MinTileWidth + Spacing));
    const int tileWidth = std::min(MaxTileWidth, (width - 2 * Margin - (columns - 1) * Spacing) / columns);
    // Every tile as tall as the one with the most to show.
    m_tileWidth = tileWidth;
    // Starts at one, so a line is kept for the counts even where no tile has any.
    m_countLines = 1;
    m_worstLine = false;
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        m_countLines = std::max(m_countLines, int(countLines(index).size()));
        m_worstLine = m_worstLine || !index.data(OverviewModel::WorstFileRole).toString().isEmpty();
    }
    const QSize size = tileSize();
    const auto *overview = qobject_cast<const OverviewModel *>(model());
    const bool headings = overview && overview->hasHosts();
    const int headingHeight = fontMetrics().height() + 12;

    int y = Margin;
    int column = 0;
    QString host;
    m_tiles.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        if (headings) {
            const QString rowHost = model()->index(row, 0, rootIndex()).data(OverviewModel::HostRole).toString();
            // A heading is set wherever the host differs from the row before, so rows of one host
            // have to be neighbours in the model or its heading repeats. The first row is tested
            // apart, as its host may be empty like the initial value.
            if (row == 0 || rowHost != host) {
                // A row of tiles left unfinished is closed before the heading; a full one has
                // already moved y on.
                if (column > 0)
                    y += size.height() + Spacing;
                column = 0;
                host = rowHost;
                m_headings.append({QRect(Margin, y, width - 2 * Margin, headingHeight),
                                   host.isEmpty() ? QStringLiteral("This host") : host});
                y += headingHeight;
            }
        }
        m_tiles.append(QRect(Margin + column * (tileWidth + Spacing), y, tileWidth, size.height()));
        if (++column == columns) {
            column = 0;
            y += size.height() + Spacing;
        }
    }
    if (column > 0)
        y += size.height() + Spacing;
    // y stands one spacing below the last row, which is exchanged for the margin. One row of 132
    // ends at y = 152, and the content is 10 + 132 + 10 = 152 high.
    m_contentHeight = y - Spacing + Margin;
    // No taller than its tiles, so that a few tasklists leave the room to the chart.
    setMaximumHeight(std::max(minimumSizeHint().height(), m_contentHeight + 2 * frameWidth()));
    updateGeometries();
    viewport()->update();
}

void TileView::updateGeometries()
{
    // Four steps of the wheel or arrow move by about one tile. The range is zero when everything
    // fits, which leaves nothing to scroll.
    verticalScrollBar()->setSingleStep(tileSize().height() / 4);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
    QAbstractItemView::updateGeometries();
}

void TileView::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    relayout();
}

QRect TileView::visualRect(const QModelIndex &index) const
{
    // The model can have more rows than were laid out, between an insertion and the relayout that
    // follows it. The empty rectangle tells scrollTo to do nothing.
    if (!index.isValid() || index.row() >= m_tiles.size())
        return {};
    return m_tiles.at(index.row()).translated(0, -verticalOffset());
}

void TileView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const QRect rect = visualRect(index);
    if (rect.isEmpty())
        return;
    // Moves just far enough to bring the tile in with a margin: with the bar at 100 and the tile's
    // top at -40, it goes to 50. Hints other than PositionAtTop get this same treatment, and the
    // bar itself keeps the value in range.
    QScrollBar *bar = verticalScrollBar();
    if (hint == PositionAtTop || rect.top() < 0)
        bar->setValue(bar->value() + rect.top() - Margin);
    else if (rect.bottom() > viewport()->height())
        bar->setValue(bar->value() + rect.bottom() - viewport()->height() + Margin);
}

QModelIndex TileView::indexAt(const QPoint &point) const
{
    // The point comes in viewport coordinates and the tiles are in content coordinates. Gaps and
    // headings belong to no tile and give an invalid index.
    const QPoint content = point + QPoint(0, verticalOffset());
    for (int row = 0; row < m_tiles.size(); ++row) {
        if (m_tiles.at(row).contains(content))
            return model()->index(row, 0, rootIndex());
    }
    return {};
}

QModelIndex TileView::nearestInRow(int row, int direction) const
{
    // The tile above or below the given one: the closest in that direction
    // whose column overlaps it most.
    const QRect from = m_tiles.at(row);
    int best = -1;
    int bestDistance = 0;
    for (int other = 0; other < m_tiles.size(); ++other) {
        const QRect rect = m_tiles.at(other);
        // The direction turns the sign, so tiles on the wanted side come out positive whether
        // going up or down. The tile itself and its neighbours in the same row give zero and are
        // passed over.
        const int dy = (rect.top() - from.top()) * direction;
        if (dy <= 0)
            continue;
        // Height weighs four times as much as sideways distance. With rows 142 apart and columns
        // 220 apart, the tile straight below scores 568 and the one beside it 788, while two rows
        // down scores 1136.
        const int distance = dy * 4 + std::abs(rect.center().x() - from.center().x());
        if (best < 0 || distance < bestDistance) {
            best = other;
            bestDistance = distance;
        }
    }
    // With nothing further in that direction the cursor stays where it is.
    return best < 0 ? model()->index(row, 0, rootIndex()) : model()->index(best, 0, rootIndex());
}

QModelIndex TileView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int rows = int(m_tiles.size());
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    // Without a current tile, whichever key was pressed leads to the first one.
    if (!current.isValid())
        return model()->index(0, 0, rootIndex());
    switch (cursorAction) {
    case MoveLeft:
    // Left and right follow the order of the rows, so they run on from the end of one line of
    // tiles to the next and stop at the first and last.
    case MovePrevious: return model()->index(std::max(0, row - 1), 0, rootIndex());
    case MoveRight:
    case MoveNext: return model()->index(std::min(rows - 1, row + 1), 0, rootIndex());
    case MoveUp: return nearestInRow(row, -1);
    case MoveDown: return nearestInRow(row, 1);
    case MoveHome: return model()->index(0, 0, rootIndex());
    case MoveEnd: return model()->index(rows - 1, 0, rootIndex());
    case MovePageUp:
    case MovePageDown: {
        // Looks for a tile one viewport height from the centre of this one. The target may lie
        // outside the viewport, as indexAt searches the whole content. A point that hits no tile
        // leads to the first or last.
        const QPoint target = visualRect(current).center()
            + QPoint(0, cursorAction == MovePageUp ? -viewport()->height() : viewport()->height());
        const QModelIndex there = indexAt(target);
        return there.isValid() ? there : model()->index(cursorAction == MovePageUp ? 0 : rows - 1, 0, rootIndex());
    }
    }
    return current;
}

int TileView::horizontalOffset() const
{
    return 0;
}

int TileView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool TileView::isIndexHidden(const QModelIndex &) const
{
    return false;
}

void TileView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    // The rectangle is normalized because a drag may run up or to the left, then moved into
    // content coordinates.
    const QRect content = rect.normalized().translated(0, verticalOffset());
    QItemSelection selection;
    for (int row = 0; row < m_tiles.size(); ++row) {
        if (m_tiles.at(row).intersects(content)) {
            const QModelIndex index = model()->index(row, 0, rootIndex());
            selection.select(index, index);
        }
    }
    // Called even when no tile was hit, so that a command that clears still takes effect on a
    // click between tiles.
    selectionModel()->select(selection, command);
}

QRegion TileView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    for (const QModelIndex &index : selection.indexes())
        region += visualRect(index);
    return region;
}

void TileView::mouseMoveEvent(QMouseEvent *event)
{
    // An invalid index has row -1, which is also how m_hovered says that no tile is under the
    // mouse.
    const int hovered = indexAt(event->position().toPoint()).row();
    if (hovered != m_hovered) {
        m_hovered = hovered;
        viewport()->update();
    }
    QAbstractItemView::mouseMoveEvent(event);
}

bool TileView::viewportEvent(QEvent *event)
{
    // Once the mouse is outside, no more moves come to take the highlight away.
    if (event->type() == QEvent::Leave && m_hovered >= 0) {
        m_hovered = -1;
        viewport()->update();
    }
    return QAbstractItemView::viewportEvent(event);
}

void TileView::paintEvent(QPaintEvent *event)
{
    // A scroll area draws its content on the viewport, not on the view itself.
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const int offset = verticalOffset();
    const QRect exposed = event->rect().translated(0, offset);
    const QPalette &pal = palette();
    const QFontMetrics metrics(font());
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    const int line = lineHeight(metrics);

    for (const Heading &heading : std::as_const(m_headings)) {
        if (!heading.rect.intersects(exposed))
            continue;
        const QRect rect = heading.rect.translated(0, -offset);
        painter.setFont(bold);
        painter.setPen(pal.color(QPalette::WindowText));
        painter.drawText(rect.adjusted(0, 0, 0, -4), Qt::AlignLeft | Qt::AlignBottom, heading.text);
        painter.setPen(pal.color(QPalette::Mid));
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    }

    const QModelIndex current = currentIndex();
    for (int row = 0; row < m_tiles.size(); ++row) {
        if (!m_tiles.at(row).intersects(exposed))
            continue;
        const QModelIndex index = model()->index(row, 0, rootIndex());
        // Half a pixel inwards puts the centre of a one pixel outline on the middle of the pixels,
        // which keeps its straight sides sharp under antialiasing.
        const QRectF rect = QRectF(m_tiles.at(row).translated(0, -offset)).adjusted(0.5, 0.5, -0.5, -0.5);
        const auto state = CheckState(index.data(OverviewModel::StateRole).toInt());
        const QColor color = OverviewModel::stateColor(state);
        const bool selected = selectionModel() && selectionModel()->isSelected(index);
        const bool hovered = row == m_hovered;

        QPainterPath shape;
        shape.addRoundedRect(rect, 6, 6);
        painter.fillPath(shape, mixed(pal.color(QPalette::Base), color, 0.09));
        // The clip rounds the band's corners along with the tile's. Restoring removes it, so that
        // the outline is not cut to its inner half.
        painter.save();
        painter.setClipPath(shape);
        painter.fillRect(QRectF(rect.left(), rect.top(), Band, rect.height()), color);
        painter.restore();
        QPen border(selected ? pal.color(QPalette::Highlight) : hovered ? color : mixed(pal.color(QPalette::Base), color, 0.45));
        border.setWidthF(selected || hovered ? 2 : 1);
        painter.setPen(border);
        painter.drawPath(shape);

        const int left = int(rect.left()) + Band + Padding;
        // textWidth repeats this sum in whole numbers; a change to the padding or the band has to
        // reach both.
        const int width = int(rect.right()) - Padding - left;
        int y = int(rect.top()) + Padding;

        painter.setFont(bold);
        painter.setPen(pal.color(QPalette::Text));
        const int nameHeight = lineHeight(boldMetrics);
        painter.drawText(QRect(left, y, width, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         boldMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
        y += nameHeight + 4;

        const int wordHeight = std::max(line, 18);
        const QRect iconRect(left, y + (wordHeight - 16) / 2, 16, 16);
        if (state == CheckState::NeverChecked) {
            painter.setPen(QPen(color, 1.6));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(iconRect).adjusted(2, 2, -2, -2));
        } else {
            // Indexed by the state's number, so the order has to be that of CheckState.
            // NeverChecked has no entry here, which is why it is drawn as a ring above.
            const Verdict::Kind kinds[] = {Verdict::Kind::Corrupt, Verdict::Kind::Error, Verdict::Kind::Incomplete,
                                           Verdict::Kind::Influx, Verdict::Kind::Clean};
            verdictIcon(kinds[int(state)]).paint(&painter, iconRect);
        }
        painter.setPen(wordColor(state));
        const QString word = index.data(OverviewModel::WordRole).toString();
        painter.drawText(QRect(left + 22, y, width - 22, wordHeight), Qt::AlignLeft | Qt::AlignVCenter, word);
        // The blocks still bad follow the word they explain.
        if (const QString blocks = index.data(OverviewModel::BlocksRole).toString(); !blocks.isEmpty()) {
            // The word was drawn while the painter still had the bold font, so it is measured in
            // bold. The 22 pixels are the icon and a gap of 6.
            const int after = left + 22 + boldMetrics.horizontalAdvance(word) + 8;
            painter.setFont(font());
            painter.setPen(pal.color(QPalette::Text));
            painter.drawText(
                QRect(after, y, left + width - after, wordHeight), Qt::AlignLeft | Qt::AlignVCenter,
                metrics.elidedText(QStringLiteral("\u00b7 ") + blocks, Qt::ElideRight, left + width - after));
        }
        y += wordHeight;

        painter.setFont(font());
        painter.setPen(pal.color(QPalette::Text));
        const QStringList counts = wrapped(index.data(OverviewModel::CountsRole).toString(), metrics, width);
        // Runs to the common number of lines and not to this tile's own, so that the lines below
        // stand at the same height across tiles.
        for (int i = 0; i < m_countLines; ++i) {
            if (i < counts.size())
                painter.drawText(QRect(left, y, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                                 metrics.elidedText(counts.at(i), Qt::ElideRight, width));
            y += line;
        }

        if (m_worstLine) {
            // The file's own name gives way first; what its check found stays whole.
            const QString file = index.data(OverviewModel::WorstFileRole).toString();
            if (!file.isEmpty()) {
                const QString found = QStringLiteral(": ") + index.data(OverviewModel::WorstResultRole).toString();
                // With 184 pixels and a result 60 wide, the name gets 124. Where the result alone
                // is too wide the name gets nothing, and the second eliding below cuts the result.
                const QString shown =
                    metrics.elidedText(file, Qt::ElideMiddle, std::max(0, width - metrics.horizontalAdvance(found)))
                    + found;
                painter.setPen(wordColor(state));
                painter.drawText(QRect(left, y, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                                 metrics.elidedText(shown, Qt::ElideRight, width));
            }
            y += line;
        }

        // More than age puts this line in bold amber: unchecked datafiles, a service clash,
        // waiting or a problem with reading do so too.
        const bool overdue = index.data(OverviewModel::OverdueRole).toBool()
                             || index.data(OverviewModel::UncheckedRole).toInt() > 0
                             || !index.data(OverviewModel::ServiceClashRole).toString().isEmpty()
                             || index.data(OverviewModel::WaitingRole).toBool()
                             || !index.data(OverviewModel::ReadProblemRole).toString().isEmpty();
        painter.setPen(overdue ? OverdueColor : pal.color(QPalette::PlaceholderText));
        if (overdue)
            painter.setFont(bold);
        // Eliding has to measure with the font that draws, since bold text is wider and would
        // otherwise run past the edge.
        const QFontMetrics &ageMetrics = overdue ? boldMetrics : metrics;
        painter.drawText(QRect(left, y, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                         ageMetrics.elidedText(index.data(OverviewModel::AgeRole).toString(), Qt::ElideRight, width));
        painter.setFont(font());
        y += line;

        // A piece not checked within the tasklist's days is overdue, as is a run that was missed.
        const bool uncovered = index.data(OverviewModel::CoverageOverdueRole).toBool();
        painter.setPen(uncovered ? OverdueColor : pal.color(QPalette::Text));
        painter.drawText(QRect(left, y, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(index.data(OverviewModel::CoverageRole).toString(), Qt::ElideRight, width));
        y += line;

        // A missed run takes the place of the next one, in amber, so the tile needs no further
        // line for it.
        const QString missed = index.data(OverviewModel::MissedRole).toString();
        painter.setPen(missed.isEmpty() ? pal.color(QPalette::PlaceholderText) : OverdueColor);
        painter.drawText(
            QRect(left, y, width, line), Qt::AlignLeft | Qt::AlignVCenter,
            metrics.elidedText(missed.isEmpty() ? index.data(OverviewModel::NextRunRole).toString() : missed,
                               Qt::ElideRight, width));

        // The current tile can differ from the selected one, so the keyboard's place gets a dotted
        // frame of its own inside the outline, shown while the view has the focus.
        if (index == current && hasFocus()) {
            QPen focus(pal.color(QPalette::Highlight), 1, Qt::DotLine);
            painter.setPen(focus);
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(rect.adjusted(3, 3, -3, -3), 4, 4);
        }
    }
}
