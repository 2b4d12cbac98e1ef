// The tasklist tree of the main window and the tasklist commands.
#include "app/mainwindow.h"

#include "app/smallimages.h"
#include "common/prompt.h"
#include "store/tasklistdialog.h"
#include "store/tasklists.h"
#include "store/tasks.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>

namespace {
// Column 0 of a tasklist node holds its id under this role. The root has no such data, so
// nodeTasklistId gives 0 for it, as it does for null.
constexpr int TasklistIdRole = Qt::UserRole;
}

QTreeWidgetItem *TFrmVeltrane::rootNode() const
{
    return TvwTips->topLevelItemCount() > 0 ? TvwTips->topLevelItem(0) : nullptr;
}

QTreeWidgetItem *TFrmVeltrane::selectedNode() const
{
    return TvwTips->currentItem();
}

bool TFrmVeltrane::isTasklistNode(const QTreeWidgetItem *node) const
{
    // The root is the only node without a parent, so having one marks a tasklist. Null gives
    // false, which lets callers pass selectedNode() unchecked.
    return node && node->parent();
}

int TFrmVeltrane::nodeTasklistId(const QTreeWidgetItem *node) const
{
    return node ? node->data(0, TasklistIdRole).toInt() : 0;
}

QTreeWidgetItem *TFrmVeltrane::addTasklistNode(int id, const QString &name)
{
    // The root must exist by now: the new item is appended to it and owned by it.
    auto *node = new QTreeWidgetItem(rootNode(), {name});
    node->setIcon(0, tasklistNodeIcon());
    node->setData(0, TasklistIdRole, id);
    return node;
}

void TFrmVeltrane::LoadTasklistTree()
{
    // Read before the tree is cleared, so that a failed load leaves the old tree standing.
    const QList<TasklistRow> tasklists = loadTasklists(m_store);
    {
        // Keeps the tree from signalling while it is half built. The blocker ends with this block,
        // so the selection of the root below does send its signal.
        const QSignalBlocker blocker(TvwTips);
        TvwTips->clear();
        auto *root = new QTreeWidgetItem(TvwTips, {QStringLiteral("Kestrix for Oracle")});
        root->setIcon(0, smallImage(ImgRoot));
        for (const TasklistRow &row : tasklists)
            addTasklistNode(row.id, row.name);
        root->setExpanded(true);
    }
    TvwTips->setCurrentItem(rootNode());
}

void TFrmVeltrane::clearTaskDetails()
{
    lvtasks->setUpdatesEnabled(false);
    lvtasks->clear();
    lvtasks->setUpdatesEnabled(true);
    LvTasklog->clear();
    MmTaskLog->clear();
    // Comes after the list is cleared, because the task actions are set from its selection, which
    // is now empty.
    UpdateTaskActions();
    UpdateTaskLogActions();
}

void TFrmVeltrane::TvwTipsChange(QTreeWidgetItem *node)
{
    // Done before the branch, so the actions are also right for the root and for no node.
    UpdateTasklistActions();
    if (!isTasklistNode(node)) {
        clearTaskDetails();
        return;
    }
    PageControl1->setCurrentIndex(0);
    // The logs shown always belong to a task on screen.
    clearTaskDetails();
    // fillTaskList only appends, so the list must have been cleared before this call.
    fillTaskList(nodeTasklistId(node));
}

void TFrmVeltrane::fillTaskList(int tasklistid)
{
    // Loaded while updates are still on: if this throws, the list is not left frozen.
    const QList<TaskRow> tasks = loadTasks(m_store, tasklistid);
    lvtasks->setUpdatesEnabled(false);
    QList<QTreeWidgetItem *> items;
    items.reserve(tasks.size());
    for (const TaskRow &task : tasks)
        items << newTaskItem(task);
    // One call for the whole batch, so the view handles a single insertion instead of one for each
    // task.
    lvtasks->addTopLevelItems(items);
    lvtasks->setUpdatesEnabled(true);
}

QTreeWidgetItem *TFrmVeltrane::newTaskItem(const TaskRow &task) const
{
    // The texts must stand in the order of the TaskColumn indexes. The two ids at the end are read
    // back from their columns when a task is modified or deleted.
    auto *item = new QTreeWidgetItem({task.filename, QString::number(task.filesize), QString::number(task.startblock),
                                      QString::number(task.endblock), QString::number(task.blocksize),
                                      QString::number(task.id), QString::number(task.tasklistid)});
    item->setIcon(0, smallImage(ImgTask));
    return item;
}

void TFrmVeltrane::UpdateTasklistActions()
{
    const QTreeWidgetItem *node = selectedNode();
    const bool tasklist = isTasklistNode(node);
    // Adding works from any node, the root included; the other commands need a tasklist.
    AcAddTasklist->setEnabled(node != nullptr);
    for (QAction *action : {AcModifytasklist, AcDelTasklist, AcRunTasklist, AcAddTask, AcModifySchedule})
        action->setEnabled(tasklist);
}

void TFrmVeltrane::AcAddTasklistExecute()
{
    FrmTasklist->fill(QString(), QString());
    if (FrmTasklist->exec() != QDialog::Accepted)
        return;
    TvwTips->setFocus();
    const TasklistRow row = addTasklist(m_store, FrmTasklist->title(), FrmTasklist->description());
    // The node goes under the root whichever node was selected, with the id from the row that
    // addTasklist returned.
    TvwTips->setCurrentItem(addTasklistNode(row.id, row.name));
}

void TFrmVeltrane::AcModifytasklistExecute()
{
    QTreeWidgetItem *node = selectedNode();
    if (!isTasklistNode(node))
        return;
    // The dialog is filled from the store, since the node has only the name and the id. A row that
    // no longer exists ends the command quietly.
    const std::optional<TasklistRow> row = findTasklist(m_store, nodeTasklistId(node));
    if (!row)
        return;
    FrmTasklist->fill(row->name, row->description);
    if (FrmTasklist->exec() != QDialog::Accepted)
        return;
    const QString title = FrmTasklist->title();
    updateTasklist(m_store, row->id, title, FrmTasklist->description());
    // Renamed after the store was written, so a failed write leaves the old name on screen.
    node->setText(0, title);
}

void TFrmVeltrane::AcDelTasklistExecute()
{
    QTreeWidgetItem *node = selectedNode();
    if (!isTasklistNode(node))
        return;
    if (!prompts::confirm(this, QStringLiteral("Delete this tasklist ?")))
        return;
    if (!deleteTasklist(m_store, nodeTasklistId(node)))
        return;
    // Deleting the item also takes it out of the tree. If that leaves no current node, the root
    // becomes current.
    delete node;
    if (!TvwTips->currentItem())
        TvwTips->setCurrentItem(rootNode());
}

void TFrmVeltrane::AcEmptyTasklistExecute()
{
    if (!prompts::confirm(this, QStringLiteral("Empty all tasklists and tasks?")))
        return;
    try {
        emptyTasklists(m_store);
    } catch (const std::exception &) {
        prompts::error(this, QStringLiteral("System error while deleting tasklist."));
        // Leaves before the reload, so after a failure the tree stays as it was.
        return;
    }
    LoadTasklistTree();
}
