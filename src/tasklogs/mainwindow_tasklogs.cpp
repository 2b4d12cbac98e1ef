// The log list and log text of the main window and the log commands.
#include "app/mainwindow.h"

#include <QAction>
#include <QTreeWidget>

void TFrmVeltrane::setUpTaskLogs() {}

void TFrmVeltrane::lvtasksSelectItem(bool) {}

void TFrmVeltrane::LvTasklogSelectItem(bool) {}

void TFrmVeltrane::AcDelTasklogExecute() {}

void TFrmVeltrane::AcDelAllTaskLogExecute() {}

void TFrmVeltrane::AcEmptytaskLogExecute() {}

void TFrmVeltrane::LvTasklogKeyDown(int key)
{
    if (key == Qt::Key_Delete)
        AcDelTasklogExecute();
}

void TFrmVeltrane::UpdateTaskLogActions()
{
    AcDelTasklog->setEnabled(!LvTasklog->selectedItems().isEmpty());
}

void TFrmVeltrane::CollectSelectedTaskLogs() {}
