// The task list of the main window and the task commands.
#include "app/mainwindow.h"

#include <QAction>
#include <QTreeWidget>

void TFrmVeltrane::setUpTasks() {}

void TFrmVeltrane::AcAddTaskExecute() {}

void TFrmVeltrane::AcModifyTaskExecute() {}

void TFrmVeltrane::AcDelTaskExecute() {}

void TFrmVeltrane::lvtasksKeyDown(int key)
{
    if (key == Qt::Key_Delete)
        AcDelTaskExecute();
}

void TFrmVeltrane::UpdateTaskActions()
{
    AcAddTask->setEnabled(isTasklistNode(selectedNode()));
    const bool rowSelected = !lvtasks->selectedItems().isEmpty();
    for (QAction *action : {AcModifyTask, AcDelTask, AcRunTask, AcDelAllTaskLog})
        action->setEnabled(rowSelected);
}

void TFrmVeltrane::CollectSelectedTasks() {}
