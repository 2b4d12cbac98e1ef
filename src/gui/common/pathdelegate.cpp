#include "gui/common/pathdelegate.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

QString elidedPath(const QString &path, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
    const QString name = path.mid(cut);
    const int nameWidth = metrics.horizontalAdvance(name);
    if (cut > 0 && nameWidth < width) {
        const QString folder = metrics.elidedText(path.left(cut), Qt::ElideMiddle, width - nameWidth);
        if (!folder.isEmpty())
            return folder + name;
    }
    return metrics.elidedText(name, Qt::ElideMiddle, width);
}

namespace {
// Watches the view's width and its other columns; switches the path column
// between Stretch and a fixed width of the names it needs.
class NameWidthKeeper : public QObject {
public:
    NameWidthKeeper(QAbstractItemView *view, QHeaderView *header, int column)
        : QObject(view), m_view(view), m_header(header), m_column(column)
    {
        view->viewport()->installEventFilter(this);
        connect(header, &QHeaderView::sectionResized, this, [this](int section) {
            if (section != m_column)
                schedule();
        });
        if (QAbstractItemModel *model = view->model()) {
            connect(model, &QAbstractItemModel::rowsInserted, this, &NameWidthKeeper::schedule);
            connect(model, &QAbstractItemModel::modelReset, this, &NameWidthKeeper::schedule);
            connect(model, &QAbstractItemModel::dataChanged, this, &NameWidthKeeper::schedule);
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            schedule();
        return QObject::eventFilter(watched, event);
    }

private:
    void schedule()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_scheduled = false;
            update();
        });
    }

    int neededWidth() const
    {
        // The rows a window shows, as the other columns are fitted to.
        const QAbstractItemModel *model = m_view->model();
        const QFontMetrics metrics = m_view->fontMetrics();
        int names = 0;
        bool icons = false;
        const int rows = std::min(model->rowCount(m_view->rootIndex()), 100);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = model->index(row, m_column, m_view->rootIndex());
            const QString path = index.data().toString();
            const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
            names = std::max(names, metrics.horizontalAdvance(path.mid(cut + 1)));
            icons = icons || !index.data(Qt::DecorationRole).isNull();
        }
        if (names == 0)
            return 0;
        const int icon = icons ? m_view->iconSize().isValid() && m_view->iconSize().width() > 0
                                     ? m_view->iconSize().width()
                                     : m_view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, m_view)
                               : 0;
        const int widest = metrics.horizontalAdvance(QLatin1Char('x')) * 40;
        return std::min(names, widest) + metrics.horizontalAdvance(QStringLiteral("\u2026/")) + icon + 16;
    }

    void update()
    {
        if (!m_view->model())
            return;
        int others = 0;
        for (int section = 0; section < m_header->count(); ++section) {
            if (section != m_column && !m_header->isSectionHidden(section))
                others += m_header->sectionSize(section);
        }
        const int needed = neededWidth();
        if (m_view->viewport()->width() - others >= needed) {
            if (m_header->sectionResizeMode(m_column) != QHeaderView::Stretch)
                m_header->setSectionResizeMode(m_column, QHeaderView::Stretch);
        } else {
            if (m_header->sectionResizeMode(m_column) != QHeaderView::Interactive)
                m_header->setSectionResizeMode(m_column, QHeaderView::Interactive);
            if (m_header->sectionSize(m_column) != needed)
                m_header->resizeSection(m_column, needed);
        }
    }

    QAbstractItemView *m_view;
    QHeaderView *m_header;
    int m_column;
    bool m_scheduled = false;
};
} // namespace

void keepFileNamesInView(QAbstractItemView *view, int column)
{
    QHeaderView *header = nullptr;
    if (auto *tree = qobject_cast<QTreeView *>(view))
        header = tree->header();
    else if (auto *table = qobject_cast<QTableView *>(view))
        header = table->horizontalHeader();
    if (header)
        new NameWidthKeeper(view, header, column);
}

void PathDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem shown = option;
    initStyleOption(&shown, index);
    const QWidget *widget = shown.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The style draws the text inside a margin on either side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &shown, widget);
    shown.text = elidedPath(shown.text, shown.fontMetrics, text.width() - 2 * margin);
    style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, widget);
}
