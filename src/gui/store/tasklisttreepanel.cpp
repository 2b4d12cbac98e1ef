#include "gui/store/tasklisttreepanel.h"

#include "core/common/clock.h"
#include "core/common/errors.h"
#include "core/exec/remoteruns.h"
#include "core/exec/runqueue.h"
#include "core/schedule/schedulecode.h"
#include "core/settings/settings.h"
#include "core/store/oracledatabases.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"
#include "gui/common/commands.h"
#include "gui/common/prompt.h"
#include "gui/common/resultcolors.h"
#include "gui/common/smallimages.h"
#include "gui/exec/hostrequest.h"
#include "gui/oracle/databasedialog.h"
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
    TasklistNode(int id, const QString &name, const QString &scheduletable, const QString &host, int databaseid = 0,
                 const ScheduleWindow &window = {})
        : QTreeWidgetItem(QStringList{name}), m_id(id), m_scheduletable(scheduletable), m_host(shownHost(host)),
          m_remote(isRemoteHost(host)), m_databaseid(databaseid), m_window(window)
    {}

    // The database it follows; 0 for none.
    int databaseid() const { return m_databaseid; }
    bool isRemote() const { return m_remote; }

    void showWindow(const ScheduleWindow &window)
    {
        m_window = window;
        emitDataChanged();
    }

    void showHost(const QString &host)
    {
        m_host = shownHost(host);
        m_remote = isRemoteHost(host);
        emitDataChanged();
    }

    QVariant data(int column, int role) const override
    {
        if (column == 0) {
            switch (role) {
            case Qt::ToolTipRole:
                return describeScheduleWindow(parseScheduleTable(m_scheduletable), m_window, Clock::current());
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
    bool m_remote;
    int m_databaseid;
    ScheduleWindow m_window;
};

const TasklistNode *tasklistNode(const QTreeWidgetItem *node)
{
    return node && node->parent() ? static_cast<const TasklistNode *>(node) : nullptr;
}

// The mark of a tasklist: its worst latest check, or else a read of its
// database that failed; none without either.
void setMark(QTreeWidgetItem *node, std::optional<Verdict::Kind> problem, const QString &readProblem = QString())
{
    // Every cell change costs the tree a relayout of the row: a tree of a
    // thousand tasklists changes only the marks that changed.
    const QString word =
        problem ? (*problem == Verdict::Kind::Corrupt ? QStringLiteral("Corrupt") : QStringLiteral("Error"))
        : !readProblem.isEmpty() ? QStringLiteral("Not read")
                                 : QString();
    const QString tip = problem                 ? (*problem == Verdict::Kind::Corrupt
                                                       ? QStringLiteral("The latest check of a datafile found corrupt pages")
                                                       : QStringLiteral("The latest check of a datafile stopped with an error"))
                        : readProblem.isEmpty() ? QString()
                                                : readProblem + QStringLiteral("; its runs go on the datafiles known");
    if (node->text(MarkColumn) == word && node->toolTip(MarkColumn) == tip
        && (!word.isEmpty() || node->icon(MarkColumn).isNull()))
        return;
    if (word.isEmpty()) {
        node->setText(MarkColumn, QString());
        node->setIcon(MarkColumn, QIcon());
        node->setToolTip(MarkColumn, QString());
        node->setForeground(MarkColumn, QBrush());
        return;
    }
    node->setText(MarkColumn, word);
    node->setToolTip(MarkColumn, tip);
    if (problem) {
        node->setIcon(MarkColumn, verdictIcon(*problem));
        node->setForeground(MarkColumn, QBrush(resultTextColor(*problem)));
    } else {
        node->setIcon(MarkColumn, node->treeWidget()
                                      ? node->treeWidget()->style()->standardIcon(QStyle::SP_MessageBoxWarning)
                                      : QIcon());
        node->setForeground(MarkColumn, QBrush(QColor(0xb4, 0x53, 0x09)));
    }
}
} // namespace

TasklistTreePanel::TasklistTreePanel(Store &store, RunQueue &queue, RemoteRuns &remote, const Settings &settings,
                                     DatafileRefresher &refresher, const OracleAccess &oracle, QWidget *parent)
    : QFrame(parent), m_store(store), m_queue(queue), m_remote(remote), m_settings(settings), m_refresher(refresher)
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
    AcAddDatabase =
        makeAction(this, "AcAddDatabase", QStringLiteral("Add Data&base..."), [this] { AcAddDatabaseExecute(); });
    AcAddDatabase->setStatusTip(QStringLiteral("Make a tasklist of the datafiles of an Oracle instance"));
    AcRefreshDatafiles = makeAction(this, "AcRefreshDatafiles", QStringLiteral("&Refresh Datafiles"),
                                    [this] { AcRefreshDatafilesExecute(); });
    AcRefreshDatafiles->setStatusTip(QStringLiteral("Read the tasklist's datafiles from its database again"));

    PmRoot = makePopup(
        this, "PmRoot",
        {{QStringLiteral("Add Tasklist"), AcAddTasklist}, {QStringLiteral("Add Database..."), AcAddDatabase}});

    FrmTasklist = new TFrmTasklist(this);
    FrmSchedule = new TFrmSchedule(this);
    FrmDatabase = new TFrmDatabase(m_refresher, oracle, this);
    connect(&m_refresher, &DatafileRefresher::refreshed, this, &TasklistTreePanel::refreshed);
    connect(&m_refresher, &DatafileRefresher::added, this, &TasklistTreePanel::databaseAdded);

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
                            {QStringLiteral("Refresh Datafiles"), AcRefreshDatafiles},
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

void TasklistTreePanel::showSchedule(QTreeWidgetItem *node, const QString &scheduletable, const ScheduleWindow &window)
{
    node->setData(0, ScheduleRole, scheduletable);
    if (auto *tasklist = dynamic_cast<TasklistNode *>(node))
        tasklist->showWindow(window);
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
        const bool bound = std::any_of(tasklists.cbegin(), tasklists.cend(),
                                       [](const TasklistRow &row) { return row.databaseid != 0; });
        // A store without bound tasklists is not asked about databases: a
        // role may have no rights on them.
        QHash<int, QString> unread;
        if (bound) {
            for (const DatabaseReadProblem &problem : loadDatabaseReadProblems(m_store))
                unread.insert(problem.tasklistid, problem.text());
        }
        for (const TasklistRow &row : tasklists) {
            auto *node = new TasklistNode(row.id, row.name, row.scheduletable, row.host, row.databaseid, row.window);
            const auto problem = problems.constFind(row.id);
            const QString readProblem = unread.value(row.id);
            if (problem != problems.cend() || !readProblem.isEmpty()) {
                setMark(node, problem != problems.cend() ? std::optional<Verdict::Kind>(*problem) : std::nullopt,
                        readProblem);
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
    const QHash<int, QString> unread = readProblems();
    QList<int> marked;
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem *node = root->child(i);
        const auto problem = problems.constFind(nodeTasklistId(node));
        const QString readProblem = unread.value(nodeTasklistId(node));
        setMark(node, problem == problems.cend() ? std::nullopt : std::optional<Verdict::Kind>(*problem), readProblem);
        if (problem != problems.cend() || !readProblem.isEmpty())
            marked << i;
    }
    fitMarkColumn(marked);
}

QHash<int, QString> TasklistTreePanel::readProblems() const
{
    QHash<int, QString> unread;
    const QTreeWidgetItem *root = rootNode();
    bool bound = false;
    for (int i = 0; root && i < root->childCount() && !bound; ++i)
        bound = tasklistNode(root->child(i))->databaseid() != 0;
    // A store without bound tasklists is not asked about databases: a role
    // may have no rights on them.
    if (bound) {
        for (const DatabaseReadProblem &problem : loadDatabaseReadProblems(m_store))
            unread.insert(problem.tasklistid, problem.text());
    }
    return unread;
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
    AcAddDatabase->setEnabled(node != nullptr);
    for (QAction *action : {AcModifytasklist, AcDelTasklist, AcRunTasklist, AcModifySchedule})
        action->setEnabled(tasklist);
    // Another host's instance is read by its service, before each run.
    const TasklistNode *bound = tasklistNode(node);
    AcRefreshDatafiles->setEnabled(bound && bound->databaseid() != 0 && !bound->isRemote());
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
    if (refusedAsReadOnly(this, m_store))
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
    FrmSchedule->fill(row->name, row->scheduletable, row->window, row->coveragedays,
                      row->host.isEmpty() ? thisHostName() : row->host);
    if (FrmSchedule->exec() != QDialog::Accepted)
        return;
    const QString scheduletable = scheduleTableText(FrmSchedule->schedule());
    const ScheduleWindow window = FrmSchedule->window();
    try {
        bool stored = false;
        m_store.transaction([&] {
            stored = setTasklistSchedule(m_store, row->id, scheduletable, window, Clock::current())
                     && setTasklistCoverageDays(m_store, row->id, FrmSchedule->coverageDays());
        });
        if (!stored)
            return;
    } catch (const KestrixError &error) {
        // Nobody may believe a tasklist runs by itself when it does not.
        prompts::error(this, QStringLiteral("The schedule could not be stored; it stays as it was.\n")
                                 + error.message());
        return;
    }
    showSchedule(node, scheduletable, window);
    emit scheduleChanged(row->id, scheduletable, window);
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

void TasklistTreePanel::AcAddDatabaseExecute()
{
    if (m_adding) {
        prompts::information(this, QStringLiteral("A database's tasklist is being made; wait until it is there."));
        return;
    }
    FrmDatabase->fill(defaultTasklistHost(m_store));
    if (FrmDatabase->exec() != QDialog::Accepted)
        return;
    const std::optional<DatabaseInfo> answer = FrmDatabase->answer();
    if (!answer)
        return;
    const OracleDatabaseRow database = FrmDatabase->database();
    // The name is refused before thousands of tasks are written for it.
    if (findOracleDatabaseByName(m_store, database.host, database.name)) {
        prompts::error(
            this,
            QStringLiteral("There is already a database named %1; give this one another name.").arg(database.name));
        return;
    }
    m_adding = true;
    emit hint(QStringLiteral("Making the tasklist of the %1 datafiles of %2...")
                  .arg(answer->files.size())
                  .arg(database.name));
    m_refresher.add(database, *answer);
}

void TasklistTreePanel::databaseAdded(int tasklistid, const QString &error)
{
    m_adding = false;
    emit hint(QString());
    if (tasklistid == 0) {
        prompts::error(this, QStringLiteral("The database's tasklist was not made: ") + error);
        return;
    }
    LoadTasklistTree();
    selectTasklist(tasklistid);
    TvwTips->setFocus();
}

void TasklistTreePanel::AcRefreshDatafilesExecute()
{
    const std::optional<TasklistRow> tasklist = selectedTasklistRow();
    if (!tasklist || tasklist->databaseid == 0)
        return;
    const std::optional<OracleDatabaseRow> database = findOracleDatabase(m_store, tasklist->databaseid);
    if (!database)
        return;
    m_refreshAsked.insert(database->id);
    DatafileRefresher::Request request;
    request.databaseid = database->id;
    // A read under way (before a scheduled run) answers this one too.
    m_refresher.refresh(request);
    emit hint(QStringLiteral("Reading the datafiles of %1...").arg(database->name));
}

void TasklistTreePanel::refreshed(const DatabaseRefresh &result)
{
    refreshResultMarks();
    emit datafilesRead(result);
    if (!m_refreshAsked.remove(result.databaseid))
        return;
    emit hint(QString());
    switch (result.outcome) {
    case DatabaseRefresh::Outcome::Synced: prompts::information(this, result.text()); return;
    case DatabaseRefresh::Outcome::ReadFailed:
    case DatabaseRefresh::Outcome::StoreFailed: {
        QString text = result.text();
        text[0] = text.at(0).toUpper();
        prompts::error(this, text + QStringLiteral(".\nThe tasks stay as they were."));
        return;
    }
    case DatabaseRefresh::Outcome::DbidChanged: break;
    }
    const qint64 answered = result.info ? result.info->dbid : 0;
    const QString question =
        QStringLiteral("%1 now answers with DBID %2, but its datafiles were read from DBID %3: the database was "
                       "re-created, or restored elsewhere, under the same SID.\n\nTake the datafiles of DBID %2 into "
                       "its tasklist? Its tasks are matched to them by file number and keep their logs.")
            .arg(result.database)
            .arg(answered)
            .arg(result.knownDbid);
    if (!result.info || !prompts::confirm(this, question))
        return;
    m_refreshAsked.insert(result.databaseid);
    DatafileRefresher::Request request;
    request.databaseid = result.databaseid;
    request.acceptedDbid = answered;
    request.read = result.info;
    m_refresher.refresh(request);
}
