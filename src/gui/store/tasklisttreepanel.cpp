#include "gui/store/tasklisttreepanel.h"

#include "core/common/clock.h"
#include "core/common/errors.h"
#include "core/exec/remoteruns.h"
#include "core/exec/runqueue.h"
#include "core/schedule/schedulecode.h"
#include "core/settings/settings.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"
#include "gui/common/commands.h"
#include "gui/common/prompt.h"
#include "gui/common/smallimages.h"
#include "gui/exec/hostrequest.h"
#include "gui/schedule/scheduledialog.h"
#include "gui/settings/checkdbvprogram.h"
#include "gui/store/tasklistdialog.h"

#include <QAction>
#include <QBrush>
#include <QColor>
#include <QContextMenuEvent>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int TasklistIdRole = Qt::UserRole;
constexpr int ScheduleRole = Qt::UserRole + 1; // the stored scheduletable text

// A second column beside the name carries a tasklist's problem mark, a
// third the host of a tasklist that is not this machine's.
constexpr int MarkColumn = 1;
constexpr int HostColumn = 2;

// A tasklist of the tree. Its tooltip, when it runs next, is worked out when
// it is asked for: a tree of many tasklists opens without reading every
// schedule, and the time it tells is never stale. Its icon, its id, its
// schedule and its host cells are answered from members: kept in the item's
// cells, they took most of the time of making a tree of a thousand tasklists.
class TasklistNode : public QTreeWidgetItem {
public:
    TasklistNode(int id, const QString &name, const QString &scheduletable, const QString &host)
        : QTreeWidgetItem(QStringList{name}), m_id(id), m_scheduletable(scheduletable), m_host(shownHost(host))
    {}

    void showHost(const QString &host)
    {
        m_host = shownHost(host);
        emitDataChanged();
    }

    QVariant data(int column, int role) const override
    {
        if (column == 0) {
            switch (role) {
            case Qt::ToolTipRole: return describeSchedule(parseScheduleTable(m_scheduletable), Clock::current());
            case Qt::DecorationRole: return tasklistNodeIcon();
            case TasklistIdRole: return m_id;
            case ScheduleRole: return m_scheduletable;
            default: break;
            }
        } else if (column == HostColumn) {
            switch (role) {
            case Qt::DisplayRole:
            case Qt::EditRole: return m_host;
            case Qt::ToolTipRole:
                return m_host.isEmpty() ? QString()
                                        : QStringLiteral("Runs on host %1, by its kestrix-run --service").arg(m_host);
            case Qt::ForegroundRole: return QBrush(QColor(0x55, 0x5a, 0x64));
            default: break;
            }
        }
        return QTreeWidgetItem::data(column, role);
    }

    void setData(int column, int role, const QVariant &value) override
    {
        if (column == 0 && role == ScheduleRole) {
            m_scheduletable = value.toString();
            emitDataChanged();
            return;
        }
        QTreeWidgetItem::setData(column, role, value);
    }

private:
    // This machine's own tasklists show no host.
    static QString shownHost(const QString &host) { return isRemoteHost(host) ? host : QString(); }

    int m_id;
    QString m_scheduletable;
    QString m_host;
};

void setMark(QTreeWidgetItem *node, std::optional<Verdict::Kind> problem)
{
    // Every cell change costs the tree a relayout of the row: a tree of a
    // thousand tasklists changes only the marks that changed.
    const QString word = !problem ? QString()
        : *problem == Verdict::Kind::Corrupt ? QStringLiteral("Corrupt")
                                             : QStringLiteral("Error");
    if (node->text(MarkColumn) == word && (problem || node->icon(MarkColumn).isNull()))
        return;
    if (!problem) {
        node->setText(MarkColumn, QString());
        node->setIcon(MarkColumn, QIcon());
        node->setToolTip(MarkColumn, QString());
        node->setForeground(MarkColumn, QBrush());
        return;
    }
    const bool corrupt = *problem == Verdict::Kind::Corrupt;
    node->setText(MarkColumn, corrupt ? QStringLiteral("Corrupt") : QStringLiteral("Error"));
    node->setIcon(MarkColumn, verdictIcon(*problem));
    node->setToolTip(MarkColumn, corrupt ? QStringLiteral("The latest check of a datafile found corrupt pages")
                                         : QStringLiteral("The latest check of a datafile stopped with an error"));
    node->setForeground(MarkColumn, QBrush(QColor(0xa0, 0x0c, 0x24)));
}
} // namespace

TasklistTreePanel::TasklistTreePanel(Store &store, RunQueue &queue, RemoteRuns &remote, const Settings &settings,
                                     QWidget *parent)
    : QFrame(parent), m_store(store), m_queue(queue), m_remote(remote), m_settings(settings)
{
    setObjectName(QStringLiteral("PnlTree"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    TvwTips = new QTreeWidget(this);
    TvwTips->setObjectName(QStringLiteral("TvwTips"));
    TvwTips->setHeaderHidden(true);
    TvwTips->setColumnCount(3);
    TvwTips->header()->setStretchLastSection(false);
    TvwTips->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Sized from the marked nodes alone (fitMarkColumn): measuring every node
    // of a large tree after each load took longer than a frame.
    TvwTips->header()->setSectionResizeMode(MarkColumn, QHeaderView::Fixed);
    TvwTips->header()->setSectionResizeMode(HostColumn, QHeaderView::Fixed);
    TvwTips->header()->resizeSection(HostColumn, 0);
    TvwTips->setFrameStyle(QFrame::NoFrame);
    TvwTips->setIndentation(19);
    TvwTips->setExpandsOnDoubleClick(false);
    TvwTips->setUniformRowHeights(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(TvwTips);

    AcAddTasklist = makeAction(this, "AcAddTasklist", QStringLiteral("&Add Tasklist"), [this] { AcAddTasklistExecute(); });
    AcDelTasklist = makeAction(this, "AcDelTasklist", QStringLiteral("&Delete Tasklist"), [this] { AcDelTasklistExecute(); });
    AcModifytasklist = makeAction(this, "AcModifytasklist", QStringLiteral("&Modify Tasklist"),
                                  [this] { AcModifytasklistExecute(); });
    AcEmptyTasklist = makeAction(this, "AcEmptyTasklist", QStringLiteral("Empty Task&list"),
                                 [this] { AcEmptyTasklistExecute(); });
    AcModifySchedule = makeAction(this, "AcModifySchedule", QStringLiteral("Schedule"),
                                  [this] { AcModifyScheduleExecute(); });
    AcRunTasklist = makeAction(this, "AcRunTasklist", QStringLiteral("Run Tasklist"), [this] { AcRunTasklistExecute(); });

    PmRoot = makePopup(this, "PmRoot", {{QStringLiteral("Add Tasklist"), AcAddTasklist}});

    FrmTasklist = new TFrmTasklist(this);
    FrmSchedule = new TFrmSchedule(this);

    connect(TvwTips, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { runGuarded(this, [this, current] { TvwTipsChange(current); }); });
    connect(TvwTips, &QTreeWidget::itemDoubleClicked, this,
            [this] { runGuarded(this, [this] { AcModifytasklistExecute(); }); });
    TvwTips->installEventFilter(this);
    TvwTips->viewport()->installEventFilter(this);

    // Any change of the nodes or their names makes the widest name unknown.
    const QAbstractItemModel *model = TvwTips->model();
    const auto forgetWidest = [this] { m_widestName.reset(); };
    connect(model, &QAbstractItemModel::rowsInserted, this, forgetWidest);
    connect(model, &QAbstractItemModel::rowsRemoved, this, forgetWidest);
    connect(model, &QAbstractItemModel::modelReset, this, forgetWidest);
    connect(model, &QAbstractItemModel::layoutChanged, this, forgetWidest);
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &topLeft) {
        if (topLeft.column() == 0)
            m_widestName.reset();
    });
}

TasklistTreePanel::~TasklistTreePanel()
{
    // The tree empties its model as it goes, after this panel's members.
    disconnect(TvwTips->model(), nullptr, this, nullptr);
}

void TasklistTreePanel::buildPopups(QAction *addTask)
{
    PmTasklist = makePopup(this, "PmTasklist",
                           {{QStringLiteral("Add Task"), addTask},
                            PopupSeparator,
                            {QStringLiteral("Add Tasklist"), AcAddTasklist},
                            {QStringLiteral("Delete Tasklist"), AcDelTasklist},
                            {QStringLiteral("Modify tasklist"), AcModifytasklist},
                            PopupSeparator,
                            {QStringLiteral("Schedule"), AcModifySchedule},
                            PopupSeparator,
                            {QStringLiteral("Run Tasklist"), AcRunTasklist}});
}

QTreeWidgetItem *TasklistTreePanel::rootNode() const
{
    return TvwTips->topLevelItemCount() > 0 ? TvwTips->topLevelItem(0) : nullptr;
}

QTreeWidgetItem *TasklistTreePanel::selectedNode() const
{
    return TvwTips->currentItem();
}

bool TasklistTreePanel::isTasklistNode(const QTreeWidgetItem *node)
{
    return node && node->parent();
}

int TasklistTreePanel::nodeTasklistId(const QTreeWidgetItem *node)
{
    return node ? node->data(0, TasklistIdRole).toInt() : 0;
}

std::optional<int> TasklistTreePanel::selectedTasklistId() const
{
    const QTreeWidgetItem *node = selectedNode();
    if (!isTasklistNode(node))
        return std::nullopt;
    return nodeTasklistId(node);
}

void TasklistTreePanel::selectRoot()
{
    if (QTreeWidgetItem *root = rootNode())
        TvwTips->setCurrentItem(root);
}

bool TasklistTreePanel::selectTasklist(int tasklistid)
{
    const QTreeWidgetItem *root = rootNode();
    for (int i = 0; root && i < root->childCount(); ++i) {
        if (nodeTasklistId(root->child(i)) == tasklistid) {
            TvwTips->setCurrentItem(root->child(i));
            TvwTips->scrollToItem(root->child(i));
            return true;
        }
    }
    return false;
}

void TasklistTreePanel::focusTree()
{
    TvwTips->setFocus();
}

QTreeWidgetItem *TasklistTreePanel::addTasklistNode(int id, const QString &name, const QString &scheduletable,
                                                    const QString &host)
{
    auto *node = new TasklistNode(id, name, scheduletable, host);
    rootNode()->addChild(node);
    return node;
}

void TasklistTreePanel::showSchedule(QTreeWidgetItem *node, const QString &scheduletable)
{
    node->setData(0, ScheduleRole, scheduletable);
}

void TasklistTreePanel::LoadTasklistTree()
{
    const QList<TasklistRow> tasklists = loadTasklists(m_store);
    const QHash<int, Verdict::Kind> problems = loadProblemTasklists(m_store);
    QList<int> marked;
    {
        const QSignalBlocker blocker(TvwTips);
        TvwTips->clear();
        auto *root = new QTreeWidgetItem(TvwTips, {QStringLiteral("Kestrix for Oracle")});
        root->setIcon(0, smallImage(ImgRoot));
        // The root has no mark; its name takes the whole row.
        root->setFirstColumnSpanned(true);
        // All at once: the tree takes in a list of nodes as fast as one node,
        // and nodes marked before they are in the tree cost it no relayout.
        QList<QTreeWidgetItem *> nodes;
        nodes.reserve(tasklists.size());
        QSet<QString> hosts;
        for (const TasklistRow &row : tasklists) {
            auto *node = new TasklistNode(row.id, row.name, row.scheduletable, row.host);
            if (const auto problem = problems.constFind(row.id); problem != problems.cend()) {
                setMark(node, *problem);
                marked << int(nodes.size());
            }
            nodes << node;
            hosts.insert(row.host);
        }
        root->addChildren(nodes);
        root->setExpanded(true);
        TvwTips->header()->resizeSection(HostColumn, 0);
        fitHostColumn(hosts);
    }
    fitMarkColumn(marked);
    emit tasklistsChanged();
    // The root may have become current while signals were blocked.
    if (TvwTips->currentItem() == rootNode())
        TvwTipsChange(rootNode());
    else
        TvwTips->setCurrentItem(rootNode());
}

void TasklistTreePanel::refreshResultMarks()
{
    const QTreeWidgetItem *root = rootNode();
    if (!root)
        return;
    const QHash<int, Verdict::Kind> problems = loadProblemTasklists(m_store);
    QList<int> marked;
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem *node = root->child(i);
        const auto problem = problems.constFind(nodeTasklistId(node));
        setMark(node, problem == problems.cend() ? std::nullopt : std::optional<Verdict::Kind>(*problem));
        if (problem != problems.cend())
            marked << i;
    }
    fitMarkColumn(marked);
}

void TasklistTreePanel::fitHostColumn(const QSet<QString> &hosts)
{
    // As wide as the widest host shown, measured by name: the tree's hosts are few.
    int width = TvwTips->header()->sectionSize(HostColumn);
    const QFontMetrics metrics = TvwTips->fontMetrics();
    for (const QString &host : hosts) {
        if (isRemoteHost(host))
            width = std::max(width, metrics.horizontalAdvance(host) + 2 * metrics.averageCharWidth());
    }
    TvwTips->header()->resizeSection(HostColumn, width);
    emit fittingWidthChanged();
}

int TasklistTreePanel::fittingWidth() const
{
    const QTreeWidgetItem *root = rootNode();
    if (!root || root->childCount() == 0)
        return 0;
    // Names measured by the font alone: a size hint for every node of a
    // large tree takes longer than a frame. One node's hint gives what
    // comes beside the text (icon, margins).
    const QFontMetrics metrics = TvwTips->fontMetrics();
    const QAbstractItemModel *model = TvwTips->model();
    const QModelIndex first = model->index(0, 0, model->index(0, 0));
    const int besideText =
        TvwTips->sizeHintForIndex(first).width() - metrics.horizontalAdvance(root->child(0)->text(0));
    // The widest name is kept until a name changes: loading the tree asks
    // for the width several times, and a thousand names take milliseconds.
    if (!m_widestName || m_widestNameFont != TvwTips->font()) {
        int widest = 0;
        for (int i = 0; i < root->childCount(); ++i)
            widest = std::max(widest, metrics.horizontalAdvance(root->child(i)->text(0)));
        m_widestName = widest;
        m_widestNameFont = TvwTips->font();
    }
    const int indent = TvwTips->indentation() * (TvwTips->rootIsDecorated() ? 2 : 1);
    const QHeaderView *header = TvwTips->header();
    // Room for a scroll bar whether it shows or not: a long tree would
    // otherwise cut its names again.
    const int scrollBar = TvwTips->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, TvwTips);
    const QMargins margins = layout()->contentsMargins();
    const int frames = 2 * frameWidth() + margins.left() + margins.right() + 2 * TvwTips->frameWidth();
    return indent + besideText + *m_widestName + header->sectionSize(MarkColumn) + header->sectionSize(HostColumn)
           + scrollBar + frames;
}

void TasklistTreePanel::fitMarkColumn(const QList<int> &markedRows)
{
    // As wide as its widest mark; without one, as an empty cell. Marks of
    // one word are alike: one of each word is measured.
    const QAbstractItemModel *model = TvwTips->model();
    const QModelIndex root = model->index(0, 0);
    int width = 0;
    QSet<QString> measured;
    for (const int row : markedRows.isEmpty() ? QList<int>{0} : markedRows) {
        const QModelIndex cell = model->index(row, MarkColumn, root);
        if (!cell.isValid())
            continue;
        const QString word = cell.data().toString();
        if (measured.contains(word))
            continue;
        measured.insert(word);
        width = std::max(width, TvwTips->sizeHintForIndex(cell).width());
    }
    TvwTips->header()->resizeSection(MarkColumn, width);
    emit fittingWidthChanged();
}

void TasklistTreePanel::TvwTipsChange(QTreeWidgetItem *node)
{
    UpdateTasklistActions();
    emit tasklistChanged(isTasklistNode(node) ? std::optional<int>(nodeTasklistId(node)) : std::nullopt);
}

void TasklistTreePanel::UpdateTasklistActions()
{
    const QTreeWidgetItem *node = selectedNode();
    const bool tasklist = isTasklistNode(node);
    AcAddTasklist->setEnabled(node != nullptr);
    for (QAction *action : {AcModifytasklist, AcDelTasklist, AcRunTasklist, AcModifySchedule})
        action->setEnabled(tasklist);
}

void TasklistTreePanel::AcAddTasklistExecute()
{
    FrmTasklist->fill(QString(), QString(), defaultTasklistHost(m_store));
    if (FrmTasklist->exec() != QDialog::Accepted)
        return;
    TvwTips->setFocus();
    const TasklistRow row = addTasklist(m_store, FrmTasklist->title(), FrmTasklist->description(), FrmTasklist->host());
    TvwTips->setCurrentItem(addTasklistNode(row.id, row.name, row.scheduletable, row.host));
    fitHostColumn({row.host});
    emit tasklistsChanged();
}

std::optional<TasklistRow> TasklistTreePanel::selectedTasklistRow() const
{
    const QTreeWidgetItem *node = selectedNode();
    if (!isTasklistNode(node))
        return std::nullopt;
    return findTasklist(m_store, nodeTasklistId(node));
}

void TasklistTreePanel::AcModifytasklistExecute()
{
    QTreeWidgetItem *node = selectedNode();
    const std::optional<TasklistRow> row = selectedTasklistRow();
    if (!row)
        return;
    FrmTasklist->fill(row->name, row->description, row->host);
    if (FrmTasklist->exec() != QDialog::Accepted)
        return;
    const QString title = FrmTasklist->title();
    const QString host = FrmTasklist->host();
    updateTasklist(m_store, row->id, title, FrmTasklist->description(), host);
    node->setText(0, title);
    static_cast<TasklistNode *>(node)->showHost(host);
    emit fittingWidthChanged();
    fitHostColumn({host});
    emit tasklistsChanged();
}

void TasklistTreePanel::AcDelTasklistExecute()
{
    QTreeWidgetItem *node = selectedNode();
    if (!isTasklistNode(node))
        return;
    if (!prompts::confirm(this, QStringLiteral("Delete this tasklist ?")))
        return;
    if (!deleteTasklist(m_store, nodeTasklistId(node)))
        return;
    delete node;
    emit tasklistsChanged();
    emit logsRemoved();
    if (!TvwTips->currentItem())
        TvwTips->setCurrentItem(rootNode());
}

void TasklistTreePanel::AcEmptyTasklistExecute()
{
    if (!prompts::confirm(this, QStringLiteral("Empty all tasklists and tasks?")))
        return;
    try {
        emptyTasklists(m_store);
    } catch (const std::exception &) {
        prompts::error(this, QStringLiteral("System error while deleting tasklist."));
        return;
    }
    LoadTasklistTree();
    emit logsRemoved();
}

void TasklistTreePanel::AcRunTasklistExecute()
{
    const std::optional<TasklistRow> tasklist = selectedTasklistRow();
    if (!tasklist)
        return;
    // Another host's datafiles are not here: its service runs them.
    const bool remote = isRemoteHost(tasklist->host);
    if (!remote && CheckDbvProgram(this, m_settings.values().dbvfilename) != 0)
        return;
    const QList<TaskRow> tasks = loadTasksToRun(m_store, tasklist->id);
    if (tasks.isEmpty()) {
        prompts::information(this, QStringLiteral("No existing task in this tasklist!"));
        return;
    }
    if (remote) {
        QList<TTaskRec> runs;
        for (const TaskRow &task : tasks)
            runs << taskRec(task);
        if (requestRunsOnHost(this, m_remote, runs, tasklist->host))
            emit runsQueued();
        return;
    }
    for (const TaskRow &task : tasks)
        m_queue.enqueue(taskRec(task));
    if (m_queue.count() > 0)
        emit runsQueued();
}

void TasklistTreePanel::AcModifyScheduleExecute()
{
    QTreeWidgetItem *node = selectedNode();
    const std::optional<TasklistRow> row = selectedTasklistRow();
    if (!row)
        return;
    FrmSchedule->fill(row->name, row->scheduletable);
    if (FrmSchedule->exec() != QDialog::Accepted)
        return;
    const QString scheduletable = scheduleTableText(FrmSchedule->schedule());
    try {
        if (!setTasklistSchedule(m_store, row->id, scheduletable))
            return;
    } catch (const KestrixError &error) {
        // Nobody may believe a tasklist runs by itself when it does not.
        prompts::error(this, QStringLiteral("The schedule could not be stored; it stays as it was.\n")
                                 + error.message());
        return;
    }
    showSchedule(node, scheduletable);
    emit scheduleChanged(row->id, scheduletable);
}

void TasklistTreePanel::TvwTipsMouseDown(Qt::MouseButton button, const QPoint &pos)
{
    m_treePopup = nullptr;
    if (button != Qt::RightButton)
        return;
    QTreeWidgetItem *node = TvwTips->itemAt(pos);
    if (!node)
        return;
    TvwTips->setCurrentItem(node);
    m_treePopup = node->parent() ? PmTasklist : PmRoot;
}

QMenu *TasklistTreePanel::popupForCurrentNode() const
{
    const QTreeWidgetItem *node = selectedNode();
    if (!node)
        return nullptr;
    return node->parent() ? PmTasklist : PmRoot;
}

void TasklistTreePanel::showPopup(QMenu *popup, const QPoint &globalPos)
{
    if (popup)
        popup->popup(globalPos);
}

bool TasklistTreePanel::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (watched == TvwTips && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
            runGuarded(this, [this] { AcDelTasklistExecute(); });
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
        if (watched == TvwTips->viewport()) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            TvwTipsMouseDown(mouse->button(), mouse->position().toPoint());
        }
        break;
    case QEvent::ContextMenu: {
        const auto *menu = static_cast<QContextMenuEvent *>(event);
        if (menu->reason() == QContextMenuEvent::Mouse) {
            showPopup(m_treePopup, menu->globalPos());
        } else if (const QTreeWidgetItem *node = selectedNode()) {
            // The menu key acts on the current node, not on the last click.
            const QRect rect = TvwTips->visualItemRect(node);
            showPopup(popupForCurrentNode(), TvwTips->viewport()->mapToGlobal(rect.center()));
        }
        return true;
    }
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}
