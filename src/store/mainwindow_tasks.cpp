// The task list of the main window and the task commands.
#include "app/mainwindow.h"

#include "app/listcolumns.h"
#include "common/prompt.h"
#include "common/runstate.h"
#include "common/texttrim.h"
#include "settings/settingsvalues.h"
#include "store/listselection.h"
#include "store/taskdialog.h"
#include "store/tasks.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QScopeGuard>
#include <QTreeWidget>

namespace {
// Cuts only the space character, unlike QString::trimmed, which would also drop tabs and line
// breaks at the ends and so hide them from the control character check in AcAddTaskExecute. For "
// a b " begin becomes 2 and end 5, which gives "a b"; a text of spaces only gives an empty one.
QString withoutBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}
} // namespace

void TFrmVeltrane::setUpTasks()
{
    FrmTask = new TFrmTask(this);
    connect(lvtasks->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected) {
                // selected holds just the newly selected rows, so a change that only deselects
                // passes false.
                const bool gained = !selected.isEmpty();
                guarded([this, gained] { lvtasksSelectItem(gained); });
            });
}

void TFrmVeltrane::AcAddTaskExecute()
{
    TvwTips->setFocus();
    QTreeWidgetItem *node = selectedNode();
    if (!isTasklistNode(node))
        return;
    // Taken before the file dialog opens, so the files go to the tasklist that was selected at
    // that point.
    const int tasklistid = nodeTasklistId(node);
    const QStringList files = Prompt::instance().openFileNames(this, QString(), QString(), QString());
    if (files.isEmpty())
        return;

    QStringList refused;
    {
        lvtasks->setUpdatesEnabled(false);
        // Turns updates on again even when addTask throws halfway; the tasks added before that
        // stay in the store and in the list.
        const auto resume = qScopeGuard([this] { lvtasks->setUpdatesEnabled(true); });
        for (const QString &entry : files) {
            const QString filename = withoutBlanks(entry);
            // A refused name skips only that file. The names are collected and shown in one
            // message after the loop, once the list is being redrawn again.
            if (hasControlCharacter(filename)) {
                refused << visibleControlCharacters(filename);
                continue;
            }
            const TaskRow task = addTask(m_store, tasklistid, filename, appSettings.startblock, appSettings.endblock,
                                         appSettings.blocksize, datafileSize(filename));
            // Built from the row that addTask returned, so the item carries the task's id, which
            // later commands need.
            lvtasks->addTopLevelItem(newTaskItem(task));
        }
    }
    if (!refused.isEmpty()) {
        prompts::error(this, QStringLiteral("Not added as a task, because the file name holds a control "
                                            "character:\n")
                                 + refused.join(QLatin1Char('\n')));
    }
}

void TFrmVeltrane::AcModifyTaskExecute()
{
    QTreeWidgetItem *node = selectedNode();
    QTreeWidgetItem *item = firstSelectedItem(lvtasks);
    if (!isTasklistNode(node) || !item)
        return;
    // The ids come from the selected row and node, but the dialog is filled with the stored
    // values, not with the column texts.
    const std::optional<TaskRow> task =
        findTask(m_store, item->text(TaskColumn::TaskId).toInt(), nodeTasklistId(node));
    if (!task)
        return;

    FrmTask->fill(task->filename, task->startblock, task->endblock, task->blocksize);
    if (FrmTask->exec() != QDialog::Accepted)
        return;
    const int startblock = typedInt(FrmTask->startblockText(), appSettings.startblock);
    // The end block is clamped against the start block, so the start block has to be worked out
    // first.
    const int endblock = clampedEndBlock(startblock, typedInt(FrmTask->endblockText(), appSettings.endblock));
    const int blocksize = typedInt(FrmTask->blocksizeText(), appSettings.blocksize);
    if (!updateTaskBlocks(m_store, task->id, task->tasklistid, startblock, endblock, blocksize))
        return;
    // Reached only when the store reports the update. The item is changed in place, so it keeps
    // its position, file name and size.
    item->setText(TaskColumn::Startblock, QString::number(startblock));
    item->setText(TaskColumn::Endblock, QString::number(endblock));
    item->setText(TaskColumn::Blocksize, QString::number(blocksize));
}

void TFrmVeltrane::AcDelTaskExecute()
{
    CollectSelectedTasks();
    if (SelectedItems.isEmpty())
        return;
    if (!prompts::confirm(this, QStringLiteral("Delete task?")))
        return;

    // The keys follow the order of SelectedItems, because deleted.at(i) is read below as the
    // answer for SelectedItems.at(i).
    QList<TaskKey> keys;
    keys.reserve(SelectedItems.size());
    for (const TlistitemRec &entry : std::as_const(SelectedItems))
        keys << TaskKey{entry.TaskId, entry.TasklistId};
    const QList<bool> deleted = deleteTasks(m_store, keys);

    bool removed = false;
    {
        lvtasks->setUpdatesEnabled(false);
        const auto resume = qScopeGuard([this] { lvtasks->setUpdatesEnabled(true); });
        // Last to first, so the positions still to be removed stay valid.
        for (qsizetype i = SelectedItems.size() - 1; i >= 0; --i) {
            // A task the store did not delete keeps its row.
            if (!deleted.at(i))
                continue;
            // takeTopLevelItem hands the item over to the caller, hence the delete. With rows 2
            // and 5 selected, 5 goes first and 2 is still the right index; this relies on
            // SelectedItems being in ascending row order.
            delete lvtasks->takeTopLevelItem(SelectedItems.at(i).ListIndex);
            removed = true;
        }
    }
    // The logs on screen may belong to a removed task.
    if (removed)
        lvtasksSelectItem(false);
}

void TFrmVeltrane::lvtasksKeyDown(int key)
{
    // Takes the same path as the delete action, confirmation included.
    if (key == Qt::Key_Delete)
        AcDelTaskExecute();
}

void TFrmVeltrane::UpdateTaskActions()
{
    // Adding depends on the tree alone, so it also works while the task list is empty; the other
    // actions need a selected row.
    AcAddTask->setEnabled(isTasklistNode(selectedNode()));
    const bool rowSelected = lvtasks->selectionModel()->hasSelection();
    for (QAction *action : {AcModifyTask, AcDelTask, AcRunTask, AcDelAllTaskLog})
        action->setEnabled(rowSelected);
}

void TFrmVeltrane::CollectSelectedTasks()
{
    // Rebuilt from scratch on each call. ListIndex is a position in the list as it is now, so the
    // entries must be used before rows are added or removed.
    SelectedItems.clear();
    for (const int row : selectedRows(lvtasks)) {
        const QTreeWidgetItem *item = lvtasks->topLevelItem(row);
        TlistitemRec entry;
        entry.ListIndex = row;
        // The ids are parsed back from the column texts that newTaskItem wrote.
        entry.TaskId = item->text(TaskColumn::TaskId).toInt();
        entry.TasklistId = item->text(TaskColumn::TasklistId).toInt();
        SelectedItems << entry;
    }
}
