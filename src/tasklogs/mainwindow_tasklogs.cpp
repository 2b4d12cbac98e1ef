// The log list and log text of the main window and the log commands.
#include "app/mainwindow.h"

#include "app/listcolumns.h"
#include "app/smallimages.h"
#include "common/prompt.h"
#include "common/runstate.h"
#include "store/listselection.h"
#include "store/tasks.h"
#include "tasklogs/tasklogstore.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTreeWidget>

namespace {
// Key columns of LvTasklog.
constexpr int LogIdColumn = 2;
constexpr int LogTaskIdColumn = 3;
constexpr int LogTasklistIdColumn = 4;

TaskLogKey logKey(const QTreeWidgetItem *item)
{
    return TaskLogKey{item->text(LogIdColumn).toInt(), item->text(LogTaskIdColumn).toInt(),
                      item->text(LogTasklistIdColumn).toInt()};
}

QTreeWidgetItem *newLogItem(const TaskLogEntry &log, const QIcon &icon)
{
    auto *item = new QTreeWidgetItem({beginTimeText(log.begintime), QString::number(durationSeconds(log.duration)),
                                      QString::number(log.id), QString::number(log.taskid),
                                      QString::number(log.tasklistid)});
    item->setIcon(0, icon);
    return item;
}
} // namespace

void TFrmVeltrane::setUpTaskLogs()
{
    connect(LvTasklog->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected) {
                const bool gained = !selected.isEmpty();
                guarded([this, gained] { LvTasklogSelectItem(gained); });
            });
}

void TFrmVeltrane::lvtasksSelectItem(bool selected)
{
    LvTasklog->clear();
    MmTaskLog->clear();
    UpdateTaskActions();
    UpdateTaskLogActions();
    if (!selected)
        return;
    const QTreeWidgetItem *task = firstSelectedItem(lvtasks);
    if (!task)
        return;
    {
        LvTasklog->setUpdatesEnabled(false);
        const auto resume = qScopeGuard([this] { LvTasklog->setUpdatesEnabled(true); });
        const QList<TaskLogEntry> logs =
            loadTaskLogs(m_store, task->text(TaskColumn::TaskId).toInt(),
                         task->text(TaskColumn::TasklistId).toInt());
        // One shared icon: an icon per row would render the image once per row.
        const QIcon icon = smallImage(ImgTasklog);
        QList<QTreeWidgetItem *> items;
        items.reserve(logs.size());
        for (const TaskLogEntry &log : logs)
            items << newLogItem(log, icon);
        LvTasklog->addTopLevelItems(items);
    }
    if (LvTasklog->topLevelItemCount() > 0)
        LvTasklog->setCurrentItem(LvTasklog->topLevelItem(0));
}

void TFrmVeltrane::LvTasklogSelectItem(bool selected)
{
    UpdateTaskLogActions();
    if (!selected)
        return;
    const QTreeWidgetItem *item = firstSelectedItem(LvTasklog);
    if (!item)
        return;
    MmTaskLog->clear();
    if (const std::optional<QByteArray> content = readTaskLogContent(m_store, logKey(item)))
        MmTaskLog->setPlainText(taskLogText(*content));
}

void TFrmVeltrane::AcDelTasklogExecute()
{
    CollectSelectedTaskLogs();
    if (SelectedItems.isEmpty())
        return;
    if (!prompts::confirm(this, QStringLiteral("Delete task log?")))
        return;
    MmTaskLog->clear();

    QList<TaskLogKey> keys;
    keys.reserve(SelectedItems.size());
    for (const TlistitemRec &entry : std::as_const(SelectedItems))
        keys << TaskLogKey{entry.LogId, entry.TaskId, entry.TasklistId};
    const QList<bool> deleted = deleteTaskLogRows(m_store, keys);

    // Last to first, so the positions still to be removed stay valid; at the
    // end top is the position of the topmost row removed.
    int top = 0;
    for (qsizetype i = SelectedItems.size() - 1; i >= 0; --i) {
        if (!deleted.at(i))
            continue;
        top = SelectedItems.at(i).ListIndex;
        delete LvTasklog->takeTopLevelItem(top);
    }
    const int rows = LvTasklog->topLevelItemCount();
    if (rows > 0 && rows >= top)
        LvTasklog->setCurrentItem(LvTasklog->topLevelItem(top > 0 ? top - 1 : 0));
}

void TFrmVeltrane::AcDelAllTaskLogExecute()
{
    const QTreeWidgetItem *task = firstSelectedItem(lvtasks);
    if (!task)
        return;
    DeleteTaskLogs(m_store, task->text(TaskColumn::TaskId).toInt(), task->text(TaskColumn::TasklistId).toInt());
    lvtasksSelectItem(true);
}

void TFrmVeltrane::AcEmptytaskLogExecute()
{
    if (!prompts::confirm(this, QStringLiteral("Empty all tasklogs?")))
        return;
    try {
        emptyTaskLogs(m_store);
    } catch (const std::exception &) {
        prompts::error(this, QStringLiteral("System error while deleting tasklog."));
        return;
    }
    LvTasklog->clear();
    MmTaskLog->clear();
    UpdateTaskLogActions();
}

void TFrmVeltrane::LvTasklogKeyDown(int key)
{
    if (key == Qt::Key_Delete)
        AcDelTasklogExecute();
}

void TFrmVeltrane::UpdateTaskLogActions()
{
    // The popup of the log list exists only while a log row is selected.
    const bool rowSelected = LvTasklog->selectionModel()->hasSelection();
    AcDelTasklog->setEnabled(rowSelected);
    m_tasklogPopup = rowSelected ? Pmtasklog : nullptr;
}

void TFrmVeltrane::CollectSelectedTaskLogs()
{
    SelectedItems.clear();
    for (const int row : selectedRows(LvTasklog)) {
        const TaskLogKey key = logKey(LvTasklog->topLevelItem(row));
        TlistitemRec entry;
        entry.ListIndex = row;
        entry.TaskId = key.taskid;
        entry.TasklistId = key.tasklistid;
        entry.LogId = key.id;
        SelectedItems << entry;
    }
}
